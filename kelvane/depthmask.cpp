#include "depthmask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)
#endif
#endif

namespace depthmask {

namespace {

// The pinhole view the box is measured in: a 640 x 480 image whose extent
// at unit distance is 1.1114666 across and 0.8336 up. The view's size is
// fixed and does not follow the image's.
constexpr double kInverseViewHeight = 1.0 / 480;
constexpr double kInverseViewWidth = 1.0 / 640;
constexpr double kVerticalExtent = 0.833599984645844;
constexpr float kHorizontalExtent = 1.1114666f;
constexpr double kHalf = 0.5;

constexpr float kInt32Limit = 2147483648.0f;  // 2^31, exact in a float

constexpr DepthRange kAllDepths{0, kMaxDepth};
constexpr DepthRange kNoDepths{1, 0};
constexpr DepthRange kEmptyColumn{kMaxDepth + 1, -1};

DepthRange intersect(DepthRange a, DepthRange b)
{
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}

bool holdsAll(DepthRange outer, DepthRange inner)
{
    return inner.lo > inner.hi || (inner.lo >= outer.lo && inner.hi <= outer.hi);
}

// The depths for which a predicate that is monotone in the depth holds:
// all, none, or a range that reaches one end of 0..kMaxDepth. The search for
// where the answer changes starts at a guess and widens from there, so a
// close guess takes a few steps and a wrong one (even NaN) only more.
template <typename Predicate>
DepthRange monotoneRange(Predicate holds, double guess)
{
    const bool atNearest = holds(0);
    const bool atFarthest = holds(kMaxDepth);
    if (atNearest == atFarthest)
        return atNearest ? kAllDepths : kNoDepths;
    int32_t sameAsNearest = 0;
    int32_t sameAsFarthest = kMaxDepth;
    const int32_t start =
        guess > 0 && guess < kMaxDepth ? static_cast<int32_t>(guess) : kMaxDepth / 2;
    if (holds(start) == atNearest) {
        sameAsNearest = start;
        for (int32_t step = 1; sameAsFarthest - sameAsNearest > 1; step *= 2) {
            const int32_t probe = std::min(sameAsNearest + step, sameAsFarthest - 1);
            if (holds(probe) != atNearest) {
                sameAsFarthest = probe;
                break;
            }
            sameAsNearest = probe;
        }
    } else {
        sameAsFarthest = start;
        for (int32_t step = 1; sameAsFarthest - sameAsNearest > 1; step *= 2) {
            const int32_t probe = std::max(sameAsFarthest - step, sameAsNearest + 1);
            if (holds(probe) == atNearest) {
                sameAsNearest = probe;
                break;
            }
            sameAsFarthest = probe;
        }
    }
    while (sameAsFarthest - sameAsNearest > 1) {
        const int32_t mid = sameAsNearest + (sameAsFarthest - sameAsNearest) / 2;
        if (holds(mid) == atNearest)
            sameAsNearest = mid;
        else
            sameAsFarthest = mid;
    }
    return atNearest ? DepthRange{0, sameAsNearest} : DepthRange{sameAsFarthest, kMaxDepth};
}

// Depths whose coordinate, factor x depth, lies strictly between the two
// bounds; a NaN bound fails every comparison and so lets nothing through.
// The depths where the coordinate meets a bound are first guessed in double
// precision.
DepthRange strictlyBetween(Extended factor, float lower, float upper)
{
    const double approximateFactor = factor.toDouble();
    const auto coordinate = [factor](int32_t v) { return factor * Extended(v); };
    return intersect(monotoneRange([&](int32_t v) { return coordinate(v) > lower; },
                                   lower / approximateFactor),
                     monotoneRange([&](int32_t v) { return coordinate(v) < upper; },
                                   upper / approximateFactor));
}

// How the vector passes hold a range of depths in a lane.
//
// RGBA lanes are 32 bits wide and compare strictly with the depths just
// outside the range (lo - 1 and hi + 1), which fit a lane for every range.
//
// YUV lanes are 16 bits wide and hold a depth offset by 2^15, so that signed
// comparisons order them as the depths. The depths just outside 0..65535 do
// not fit, so the strict form clamps the range to 1..65534 first; that is
// exact whenever the band itself lies within 1..65534, as it does unless a
// limit reaches 0 or 65535. Such a band takes the inclusive full-range form.
// A band that ends below 2^15 - 1, as nearly every band does, lets YUV lanes
// hold the depths as they are, without the offset: deeper pixels read as
// negative there, below every lane, and fail as they should. Unless labels
// count (a labelled pixel beyond the band passes), RGBA lanes then hold the
// depth in their upper half and whatever bytes 2 and 3 hold in the lower,
// which saves clearing them: the ranges' ends are scaled to match.
struct Bounds {
    int32_t lo, hi;
};

constexpr int32_t kLaneOffset16 = 0x8000;
constexpr int32_t kNearDepthMax = INT16_MAX - 1;  // the deepest far limit for those forms
constexpr int32_t kHalfLane32 = 0x10000;

// Clamping each end to first..last + 1 (or first - 1..last) keeps a range
// that holds no depth of first..last empty there, and the lane values in
// reach.
Bounds strictBounds(DepthRange r, int32_t first, int32_t last, int32_t offset)
{
    const int32_t lo = std::clamp(r.lo, first, last + 1);
    const int32_t hi = std::clamp(r.hi, first - 1, last);
    return {lo - 1 - offset, hi + 1 - offset};
}

Bounds strictBounds32(DepthRange r)
{
    return strictBounds(r, 0, kMaxDepth, 0);
}

Bounds strictBounds16(DepthRange r)
{
    return strictBounds(r, 1, kMaxDepth - 1, kLaneOffset16);
}

Bounds nearBounds16(DepthRange r)
{
    return strictBounds(r, 0, kNearDepthMax, 0);
}

// A lane above lo - 1 in its upper half is above (lo - 1) x 2^16 + 0xFFFF,
// and one below hi + 1 there is below (hi + 1) x 2^16.
Bounds nearBounds32(DepthRange r)
{
    const Bounds b = strictBounds(r, 0, kNearDepthMax, 0);
    return {b.lo * kHalfLane32 + (kHalfLane32 - 1), b.hi * kHalfLane32};
}

Bounds inclusiveBounds16(DepthRange r)
{
    const DepthRange c{std::max(r.lo, 0), std::min(r.hi, kMaxDepth)};
    if (c.lo > c.hi)
        return {INT16_MAX, INT16_MIN};
    return {c.lo - kLaneOffset16, c.hi - kLaneOffset16};
}

// RGBA passes test the band as one range: a lane moved by `offset`
// (wrapping) lies at or below `last` only if it was in the band, for the
// lanes in the band are those of one interval, which the move takes to the
// lowest signed values. What a row or a column lets through lies below a
// limit of its own in the same form, so that a pixel kept is one comparison
// away. Strict lanes only. `last` is read only by the passes that invert
// without labels, and needs a band that holds a depth: without labels, a pass
// whose band holds none fills the image instead.
struct ShiftedBand {
    int32_t offset, last;
};

int32_t wrapToLane(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

ShiftedBand shiftedBand(Bounds band)
{
    const int64_t first = int64_t{band.lo} + 1;
    const int64_t size = int64_t{band.hi} - first;
    return {wrapToLane(int64_t{INT32_MIN} - first), wrapToLane(int64_t{INT32_MIN} + size - 1)};
}

// The limit below which a moved lane is kept, for the lanes below `hi`
// that are not too near. A labelled pixel is never too far, so an end beyond
// the band stays where it is.
int32_t shiftedLimit(Bounds band, int32_t hi)
{
    const int64_t first = int64_t{band.lo} + 1;
    return wrapToLane(int64_t{INT32_MIN} + (std::max<int64_t>(hi, first) - first));
}

// The widest vector of any instruction set: the column tables are padded,
// and the plan's lanes aligned, for it.
constexpr size_t kWidestVectorBytes = 32;
constexpr size_t kLanePadding = kWidestVectorBytes / 2;  // the most pixels in a vector

template <typename Lane>
void fillColumns(TrimTables::Columns<Lane>& lanes, const std::vector<DepthRange>& columns,
                 Bounds (*toBounds)(DepthRange))
{
    const size_t padded = (columns.size() + kLanePadding - 1) / kLanePadding * kLanePadding;
    lanes.lo.assign(padded, 0);
    lanes.hi.assign(padded, 0);
    for (size_t c = 0; c < columns.size(); ++c) {
        const Bounds b = toBounds(columns[c]);
        lanes.lo[c] = static_cast<Lane>(b.lo);
        lanes.hi[c] = static_cast<Lane>(b.hi);
    }
}

}  // namespace

int32_t truncateLimit(float limit)
{
    if (std::isnan(limit))
        return 0;
    if (limit >= kInt32Limit)
        return INT32_MAX;
    if (limit <= -kInt32Limit)
        return INT32_MIN;
    return static_cast<int32_t>(limit);
}

float creationLimit(float argument, float fallback)
{
    return (argument == 0 || std::isnan(argument)) ? fallback : argument;
}

Extended rowFactor(int64_t row)
{
    return (Extended(kHalf) - Extended(row) * Extended(kInverseViewHeight)) *
           Extended(kVerticalExtent);
}

Extended columnFactor(int64_t column)
{
    return (Extended(column) * Extended(kInverseViewWidth) - Extended(kHalf)) *
           Extended(double{kHorizontalExtent});
}

Extended sceneY(int64_t row, int32_t depth)
{
    return rowFactor(row) * Extended(depth);
}

Extended sceneX(int64_t column, int32_t depth)
{
    return columnFactor(column) * Extended(depth);
}

// Out of line, so that the vectors' code is not inlined into every user.
TrimTables::TrimTables() = default;
TrimTables::~TrimTables() = default;
DepthMask::DepthMask() = default;
DepthMask::~DepthMask() = default;

void TrimTables::update(int width, int height, const Params& params)
{
    // Rows hang on the height and the y bounds only, columns on the width
    // and the x bounds, so a moving bound rebuilds one side. Bounds are
    // compared bit for bit, so that a NaN bound does not force a rebuild on
    // every pass.
    const float xBounds[2] = {params.x_min, params.x_max};
    const float yBounds[2] = {params.y_min, params.y_max};
    const bool rowsStay = height == m_height && std::memcmp(yBounds, m_yBounds, sizeof yBounds) == 0;
    const bool columnsStay =
        width == m_width && std::memcmp(xBounds, m_xBounds, sizeof xBounds) == 0;
    if (rowsStay && columnsStay)
        return;
    if (!rowsStay) {
        m_rows.resize(static_cast<size_t>(height));
        for (int r = 0; r < height; ++r)
            m_rows[r] = strictlyBetween(rowFactor(r + 1), params.y_min, params.y_max);
        m_height = height;
        std::memcpy(m_yBounds, yBounds, sizeof yBounds);
    }
    if (!columnsStay) {
        m_columns.resize(static_cast<size_t>(width));
        m_columnLoMax = 0;
        m_everyColumn = kAllDepths;
        for (int c = 0; c < width; ++c) {
            DepthRange& range = m_columns[c];
            range = strictlyBetween(columnFactor(c + 1), params.x_min, params.x_max);
            if (range.lo > range.hi)
                range = kEmptyColumn;
            else
                m_columnLoMax = std::max(m_columnLoMax, range.lo);
            m_everyColumn = intersect(m_everyColumn, range);
        }
        findNesting();
        fillColumns(m_columns32, m_columns, strictBounds32);
        fillColumns(m_columns32Near, m_columns, nearBounds32);
        fillColumns(m_columns16, m_columns, strictBounds16);
        fillColumns(m_columns16Near, m_columns, nearBounds16);
        fillColumns(m_columns16FullRange, m_columns, inclusiveBounds16);
        m_width = width;
        std::memcpy(m_xBounds, xBounds, sizeof xBounds);
    }
    ++m_generation;
}

void TrimTables::findNesting()
{
    size_t c = 0;
    while (c + 1 < m_columns.size() && holdsAll(m_columns[c + 1], m_columns[c]))
        ++c;
    m_widestColumn = c;
    for (m_columnsNest = !m_columns.empty(); c + 1 < m_columns.size() && m_columnsNest; ++c)
        m_columnsNest = holdsAll(m_columns[c], m_columns[c + 1]);
}

// Where the ranges nest, a predicate that a range keeps when it widens holds
// on one span of columns around the widest.
template <typename Predicate>
TrimTables::ColumnSpan TrimTables::nestedSpan(Predicate holds) const
{
    if (!holds(m_columns[m_widestColumn]))
        return {0, 0};
    const auto widest = m_columns.begin() + static_cast<std::ptrdiff_t>(m_widestColumn);
    const auto first = std::partition_point(m_columns.begin(), widest,
                                            [&](DepthRange c) { return !holds(c); });
    const auto end = std::partition_point(widest, m_columns.end(), holds);
    return {static_cast<size_t>(first - m_columns.begin()),
            static_cast<size_t>(end - m_columns.begin())};
}

bool TrimTables::everyColumnHolds(DepthRange r) const
{
    return holdsAll(m_everyColumn, r);
}

TrimTables::ColumnSpan TrimTables::columnsHolding(DepthRange r) const
{
    if (!m_columnsNest)
        return {0, 0};
    return nestedSpan([r](DepthRange column) { return holdsAll(column, r); });
}

TrimTables::ColumnSpan TrimTables::columnsMeeting(DepthRange r) const
{
    if (!m_columnsNest)
        return {0, m_columns.size()};
    return nestedSpan([r](DepthRange column) { return column.lo <= r.hi && column.hi >= r.lo; });
}

namespace {

// A pass is branch-free integer work on whole vectors of pixels: RGBA
// pixels in 32-bit lanes, YUV pixels in 16-bit lanes. A lane holds the
// depth; comparisons give all-ones or all-zero lanes, which double as the
// white and clear outcomes. The width of a vector is the instruction set's
// (see the policies below); the kernels are written once for any width.
template <typename Lane, size_t kBytes>
struct VectorType {
    typedef Lane type __attribute__((vector_size(kBytes)));
};
template <typename Lane, size_t kBytes>
using Vec = typename VectorType<Lane, kBytes>::type;
// Other lanes in a vector of the same width.
template <typename Lane, typename V>
using LanesLike = Vec<Lane, sizeof(V)>;

using I32x8 = Vec<int32_t, kWidestVectorBytes>;
using I16x16 = Vec<int16_t, kWidestVectorBytes>;
using U8x32 = Vec<uint8_t, kWidestVectorBytes>;

constexpr unsigned kWhitening = 1, kTrim = 2, kInvert = 4, kUserColoring = 8;
constexpr unsigned kSwitchCombinations = 16;

// The switches that a pass of a format obeys. Inverted and whitened, the
// image shows the pixels out of the band alone, whatever the box says, so
// such a pass goes without it.
constexpr unsigned passSwitches(unsigned switches, unsigned formatSwitches)
{
    const unsigned s = switches & formatSwitches;
    return (s & kInvert) && (s & kWhitening) ? s & ~kTrim : s;
}

// Keeping labelled pixels, each row has an upper end of its own for them.
template <unsigned kSwitches>
constexpr bool kOwnLabelledEnds = (kSwitches & kUserColoring) && !(kSwitches & kInvert);

// Whether a pass tests the band in the shifted form. Inverting with labels,
// a pixel out of the band is one that lies too near, or one without a label
// that lies too far, and the form would not save an operation.
template <typename Format>
constexpr bool testsShiftedBand(unsigned switches)
{
    return Format::kShiftedBand && !((switches & kInvert) && (switches & kUserColoring));
}
template <typename Format, unsigned kSwitches>
constexpr bool kShifted = testsShiftedBand<Format>(kSwitches);

// The vector helpers are always inlined into the kernels, so no vector
// crosses a call and the calling convention for them does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
#define KELVANE_INLINE __attribute__((always_inline)) inline
// Lambdas too: one left out of line would be built for the baseline.
#define KELVANE_LAMBDA_INLINE __attribute__((always_inline))

// What depends on the instruction set: the width of a vector; decoding the
// big-endian depth, where the processor has a byte shuffle (AVX2 here) one
// swap of each pair of bytes, where it has none (SSE2) shifts, since the
// compiler would take the shuffle byte by byte; and choosing between two
// words by a mask, which AVX2 does in one blend.
struct Shifts {
    // Vectors of 16 bytes, which SSE2 and NEON hold in one register: wider
    // ones the compiler would take apart lane by lane.
    static constexpr size_t kVectorBytes = 16;
    template <typename V>
    static KELVANE_INLINE V labelledDepthRGBA(const V& word)
    {
        const auto w = reinterpret_cast<LanesLike<uint32_t, V>>(word);
        return reinterpret_cast<V>((w & 0xFF) << 8 | (w >> 8 & 0xFF) | (w & 0xFF0000));
    }
    template <typename V>
    static KELVANE_INLINE V upperDepthRGBA(const V& word)
    {
        const auto w = reinterpret_cast<LanesLike<uint32_t, V>>(word);
        return reinterpret_cast<V>(w << 24 | (w & 0xFF00) << 8);
    }
    template <typename V>
    static KELVANE_INLINE V rawDepthYUV(const V& word)
    {
        using U = LanesLike<uint16_t, V>;
        const U w = reinterpret_cast<U>(word);
        return reinterpret_cast<V>(static_cast<U>(w << 8 | w >> 8));
    }
    template <typename Vector>
    static KELVANE_INLINE void holdInRegister(Vector&)
    {
    }
    // The word where `keep` is set, `out` elsewhere; the two never overlap.
    template <typename Vector>
    static KELVANE_INLINE Vector keepOrOut(const Vector& keep, const Vector& word, const Vector& out)
    {
        return out | (keep & word);
    }
};

struct ByteShuffle {
    static constexpr size_t kVectorBytes = 32;
    template <typename Vector>
    static KELVANE_INLINE Vector swapBytePairs(const Vector& word)
    {
        const U8x32 b = reinterpret_cast<U8x32>(word);
        return reinterpret_cast<Vector>(__builtin_shufflevector(
            b, b, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 17, 16, 19, 18, 21, 20, 23,
            22, 25, 24, 27, 26, 29, 28, 31, 30));
    }
    // The depth in the lower half, the label in both bytes of the upper.
    static KELVANE_INLINE I32x8 labelledDepthRGBA(const I32x8& word)
    {
        const U8x32 b = reinterpret_cast<U8x32>(word);
        return reinterpret_cast<I32x8>(__builtin_shufflevector(
            b, b, 1, 0, 2, 2, 5, 4, 6, 6, 9, 8, 10, 10, 13, 12, 14, 14, 17, 16, 18, 18, 21, 20, 22,
            22, 25, 24, 26, 26, 29, 28, 30, 30));
    }
    static KELVANE_INLINE I32x8 upperDepthRGBA(const I32x8& word)
    {
        const U8x32 b = reinterpret_cast<U8x32>(word);
        return reinterpret_cast<I32x8>(__builtin_shufflevector(
            b, b, 2, 3, 1, 0, 6, 7, 5, 4, 10, 11, 9, 8, 14, 15, 13, 12, 18, 19, 17, 16, 22, 23, 21,
            20, 26, 27, 25, 24, 30, 31, 29, 28));
    }
    static KELVANE_INLINE I16x16 rawDepthYUV(const I16x16& word) { return swapBytePairs(word); }
    // One blend, where the baseline takes two operations.
    template <typename Vector>
    static KELVANE_INLINE Vector keepOrOut(const Vector& keep, const Vector& word, const Vector& out)
    {
        return keep ? word : out;
    }
    // GCC reads the pixels from memory a second time for the final `and`
    // where it may, and loads are what limits these passes: an empty asm
    // that may change the register keeps it from doing so. (Clang takes the
    // operand's size before the function is inlined into AVX2 code, and
    // refuses it.)
    template <typename Vector>
    static KELVANE_INLINE void holdInRegister([[maybe_unused]] Vector& v)
    {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
        asm("" : "+x"(v));
#endif
    }
};

template <typename V>
KELVANE_INLINE V wrappingAdd(const V& a, const V& b)
{
    using U = LanesLike<uint32_t, V>;
    return reinterpret_cast<V>(reinterpret_cast<U>(a) + reinterpret_cast<U>(b));
}

template <typename Vector>
KELVANE_INLINE Vector vectorMax(const Vector& a, const Vector& b)
{
    return a > b ? a : b;
}

template <typename Vector>
KELVANE_INLINE Vector vectorMin(const Vector& a, const Vector& b)
{
    return a < b ? a : b;
}

// How a lane holds the ends of a range: the depths just outside it, to
// compare strictly with, or the ends themselves. Strict lanes also take the
// test for a depth below the band, one comparison with a lane of its own,
// for inverting with labels.
struct StrictLanes {
    template <typename Vector>
    static KELVANE_INLINE Vector atLeast(const Vector& v, const Vector& lo) { return v > lo; }
    template <typename Vector>
    static KELVANE_INLINE Vector atMost(const Vector& v, const Vector& hi) { return hi > v; }
    static int32_t belowLane(int32_t lo) { return lo + 1; }
    template <typename Vector>
    static KELVANE_INLINE Vector below(const Vector& v, const Vector& lo) { return lo > v; }
};

struct InclusiveLanes {
    template <typename Vector>
    static KELVANE_INLINE Vector atLeast(const Vector& v, const Vector& lo) { return v >= lo; }
    template <typename Vector>
    static KELVANE_INLINE Vector atMost(const Vector& v, const Vector& hi) { return v <= hi; }
};

// The pixel formats. A format says how a pixel's bytes hold the depth and
// the label, which switches apply, and how its lanes hold a range.
struct RGBA : StrictLanes {
    static constexpr unsigned kForm = 1;  // tells the formats' row plans apart
    using Lane = int32_t;
    static constexpr size_t kBytes = 4;
    static constexpr unsigned kSwitches = kWhitening | kTrim | kInvert | kUserColoring;
    static constexpr bool kShiftedBand = true;  // see ShiftedBand

    // Bytes 0 and 1 hold the depth high byte first; byte 2 the label.
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector depth(const Vector& word)
    {
        return Isa::labelledDepthRGBA(word) & 0xFFFF;
    }
    // All-ones where byte 2 is 0, from the same lanes as the depth: one
    // comparison, where its complement would take two.
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector unlabelled(const Vector& word, const Vector& depth)
    {
        return Isa::labelledDepthRGBA(word) == depth;
    }

    // All-ones where byte 2 is 0 and the depth lies beyond the band: where
    // the lanes of the labelled depth lie in farthest + 1..0xFFFF, tested as
    // a shifted range of their own (the moved lane below its limit).
    // `beyond` is the lane that `bounds` gives the band's upper end.
    static Bounds unlabelledBeyond(int32_t beyond)
    {
        const Bounds lanes{beyond - 1, kMaxDepth + 1};
        return {shiftedBand(lanes).offset, shiftedLimit(lanes, kMaxDepth + 1)};
    }
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector unlabelledBeyond(const Vector& word, const Vector& offset,
                                                 const Vector& limit)
    {
        return limit > wrappingAdd(Isa::labelledDepthRGBA(word), offset);
    }

    static Bounds bounds(DepthRange r) { return strictBounds32(r); }
    static const TrimTables::Columns<Lane>& columns(const TrimTables& t) { return t.columns32(); }
    static int32_t columnLoMax(const TrimTables& t) { return t.columnLoMax(); }
};

// RGBA for a band that ends below 2^15 - 1, without labels: the depth in the
// lanes' upper half.
struct RGBANear : RGBA {
    static constexpr unsigned kForm = 2;
    static constexpr unsigned kSwitches = kWhitening | kTrim | kInvert;
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector depth(const Vector& word) { return Isa::upperDepthRGBA(word); }
    static Bounds bounds(DepthRange r) { return nearBounds32(r); }
    static const TrimTables::Columns<Lane>& columns(const TrimTables& t)
    {
        return t.columns32Near();
    }
};

struct YUV : StrictLanes {
    static constexpr unsigned kForm = 3;
    using Lane = int16_t;
    static constexpr size_t kBytes = 2;
    static constexpr unsigned kSwitches = kWhitening | kTrim;
    static constexpr bool kShiftedBand = false;

    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector depth(const Vector& word)
    {
        return Isa::rawDepthYUV(word) ^ static_cast<Lane>(kLaneOffset16);
    }
    static Bounds bounds(DepthRange r) { return strictBounds16(r); }
    static const TrimTables::Columns<Lane>& columns(const TrimTables& t) { return t.columns16(); }
    static int32_t columnLoMax(const TrimTables& t) { return t.columnLoMax(); }
};

// YUV for a band that ends below 2^15 - 1: depths as they are.
struct YUVNear : YUV {
    static constexpr unsigned kForm = 4;
    template <typename Isa, typename Vector>
    static KELVANE_INLINE Vector depth(const Vector& word) { return Isa::rawDepthYUV(word); }
    static Bounds bounds(DepthRange r) { return nearBounds16(r); }
    static const TrimTables::Columns<Lane>& columns(const TrimTables& t) { return t.columns16Near(); }
};

// YUV for a band that reaches depth 0 or 65535.
struct YUVFullRange : YUV, InclusiveLanes {
    static constexpr unsigned kForm = 5;
    using InclusiveLanes::atLeast;
    using InclusiveLanes::atMost;
    static Bounds bounds(DepthRange r) { return inclusiveBounds16(r); }
    static const TrimTables::Columns<Lane>& columns(const TrimTables& t)
    {
        return t.columns16FullRange();
    }
    // Inclusive lanes cannot shut a column by its upper end alone: an empty
    // column's upper end is depth 0.
    static int32_t columnLoMax(const TrimTables&) { return INT32_MAX; }
};

// A format's lanes in the vectors of an instruction set.
template <typename Isa, typename Format>
using VectorOf = Vec<typename Format::Lane, Isa::kVectorBytes>;

// What one row lets through: `lo`..`hi` is the band cut by the row's trim
// range and `hiLabelled` the upper end there for labelled pixels, which are
// never too far. Inverting tests the band apart, since pixels out of it turn
// white whatever the box says; the rest are tested against `lo`..`hi`, where
// labelled ones reach the trim range's upper end.
template <typename Format>
RowBounds rowBounds(DepthRange band, DepthRange row, bool invert, bool labels)
{
    const DepthRange cut = intersect(band, row);
    const DepthRange labelledCut{cut.lo, row.hi};
    const Bounds b = Format::bounds(band);
    const Bounds in = Format::bounds(invert && labels ? labelledCut : cut);
    // Set only where it is read, so that rows alike compare equal.
    const int32_t hiLabelled = labels && !invert ? Format::bounds(labelledCut).hi : in.hi;
    return {b.lo, b.hi, in.lo, in.hi, hiLabelled};
}

// Whether a span tests the lower end of the row's range. Inverting, a pixel
// below the band turns white whatever the box says, so where the band's
// lower end lies at or above the box's, the band's test does for both.
enum class LowerEnd { kTested, kImplied };

template <typename Isa, typename Format>
struct RowLanes {
    // Inlined like every vector helper: out of line it would be built for
    // the baseline and called from the AVX2 kernels.
    KELVANE_INLINE explicit RowLanes(const RowBounds& b)
        : lo(broadcast(b.lo)), hi(broadcast(b.hi)), hiLabelled(broadcast(b.hiLabelled)),
          band{b.nearest, b.farthest}
    {
        if constexpr ((Format::kSwitches & kInvert) && (Format::kSwitches & kUserColoring))
            belowNearest = broadcast(Format::belowLane(b.nearest));
        if constexpr (Format::kShiftedBand) {
            const ShiftedBand shifted = shiftedBand(band);
            bandOffset = broadcast(shifted.offset);
            bandLast = broadcast(shifted.last);
            keepBelow = broadcast(shiftedLimit(band, b.hi));
            keepBelowLabelled = broadcast(shiftedLimit(band, b.hiLabelled));
        }
        if constexpr ((Format::kSwitches & kUserColoring) != 0) {
            const Bounds unlabelled = Format::unlabelledBeyond(b.farthest);
            unlabelledBeyondOffset = broadcast(unlabelled.lo);
            unlabelledBeyondLimit = broadcast(unlabelled.hi);
        }
    }
    static KELVANE_INLINE VectorOf<Isa, Format> broadcast(int32_t lane)
    {
        return static_cast<typename Format::Lane>(lane) - VectorOf<Isa, Format>{};
    }
    KELVANE_INLINE void setLabelledEnd(int32_t lane)
    {
        hiLabelled = broadcast(lane);
        if constexpr (Format::kShiftedBand)
            keepBelowLabelled = broadcast(shiftedLimit(band, lane));
    }
    // GCC would keep some of the lanes in memory and read them for every
    // vector, where the loads are what limits a pass: holding the ones a
    // kernel reads keeps them in registers. (Inverting kernels came out
    // slower so: GCC keeps theirs by itself.)
    template <unsigned kSwitches, LowerEnd kLower>
    KELVANE_INLINE void holdInRegisters()
    {
        if constexpr ((kSwitches & kInvert) == 0) {
            constexpr bool shifted = kShifted<Format, kSwitches>;
            Isa::holdInRegister(shifted ? keepBelow : hi);
            if constexpr (kLower == LowerEnd::kTested)
                Isa::holdInRegister(lo);
            if constexpr ((kSwitches & kUserColoring) != 0)
                Isa::holdInRegister(shifted ? keepBelowLabelled : hiLabelled);
        }
    }
    VectorOf<Isa, Format> lo, hi, hiLabelled;
    Bounds band;
    VectorOf<Isa, Format> belowNearest{};  // inverting with labels
    // The band and the row's upper ends in the shifted form.
    VectorOf<Isa, Format> bandOffset{}, bandLast{}, keepBelow{}, keepBelowLabelled{};
    VectorOf<Isa, Format> unlabelledBeyondOffset{}, unlabelledBeyondLimit{};  // and with labels
};

// How much of a column's range a span has to test.
enum class ColumnTest { kBothEnds, kUpperEnd, kNone };

template <typename Isa, typename Format, unsigned kSwitches, ColumnTest kColumns,
          LowerEnd kLower>
KELVANE_INLINE VectorOf<Isa, Format> maskVector(const VectorOf<Isa, Format>& word,
                                                const RowLanes<Isa, Format>& row,
                                                const typename Format::Lane* columnLo,
                                                const typename Format::Lane* columnHi,
                                                size_t column)
{
    using Vector = VectorOf<Isa, Format>;
    constexpr bool whitening = kSwitches & kWhitening;
    constexpr bool trim = kSwitches & kTrim;
    constexpr bool invert = kSwitches & kInvert;
    constexpr bool labels = kSwitches & kUserColoring;

    Vector v = Format::template depth<Isa>(word);
    // GCC sees that the depth is the lanes' lower half and tests the label
    // as lanes <= 0xFFFF, in two operations; unseen, it compares.
    if constexpr (labels)
        Isa::holdInRegister(v);
    // The row's range, narrowed to the column's when trimming. A labelled
    // pixel is never too far: its upper end is the trim range's.
    constexpr bool shifted = kShifted<Format, kSwitches>;
    Vector lo = row.lo, hi = shifted ? row.keepBelow : row.hi;
    if constexpr (labels && !invert)
        hi = Format::template unlabelled<Isa>(word, v)
                 ? hi
                 : (shifted ? row.keepBelowLabelled : row.hiLabelled);
    if constexpr (trim && kColumns != ColumnTest::kNone) {
        if constexpr (kColumns == ColumnTest::kBothEnds) {
            Vector columnLoLanes;
            std::memcpy(&columnLoLanes, columnLo + column, sizeof columnLoLanes);
            lo = vectorMax(lo, columnLoLanes);
        }
        Vector columnHiLanes;
        std::memcpy(&columnHiLanes, columnHi + column, sizeof columnHiLanes);
        hi = vectorMin(hi, columnHiLanes);
    }
    if constexpr (shifted) {
        // The column lanes hold the limits in the shifted form.
        const Vector moved = wrappingAdd(v, row.bandOffset);
        Vector keep = hi > moved;
        if constexpr (kLower == LowerEnd::kTested)
            keep &= Format::atLeast(v, lo);
        if constexpr (invert) {
            // Out of the band turns white; what the band and the box both
            // hold keeps its bytes, the rest is cleared.
            const Vector out = moved > row.bandLast;
            if constexpr (whitening || !trim)
                return whitening ? out : out | word;
            return Isa::keepOrOut(keep, word, out);
        }
        return whitening ? keep : (keep & word);
    }
    Vector inside = Format::atMost(v, hi);
    if constexpr (kLower == LowerEnd::kTested)
        inside &= Format::atLeast(v, lo);
    if constexpr (invert) {
        // As above, where a labelled pixel is never too far and the test
        // of the band takes its two ends apart.
        const Vector out = Format::below(v, row.belowNearest) |
                           Format::template unlabelledBeyond<Isa>(
                               word, row.unlabelledBeyondOffset, row.unlabelledBeyondLimit);
        if constexpr (whitening || !trim)
            return whitening ? out : out | word;
        return out | (inside & word);
    } else {
        return whitening ? inside : (inside & word);
    }
}

// The pixels of a span before its first vector boundary in memory: loads
// and stores that cross a cache line cost more, and Gem hands frames 16
// bytes past one. None where no pixel starts on a boundary.
template <typename Isa, typename Format>
size_t alignmentHead(const uint8_t* pixels, size_t count)
{
    constexpr size_t vectorBytes = Isa::kVectorBytes;
    const size_t misalignment = reinterpret_cast<uintptr_t>(pixels) % vectorBytes;
    if (misalignment == 0 || misalignment % Format::kBytes != 0)
        return 0;
    return std::min((vectorBytes - misalignment) / Format::kBytes, count);
}

// Copies fewer bytes than a vector holds in pieces of fixed size, which the
// compiler keeps inline, where a copy of any size would call the library.
KELVANE_INLINE void copyPart(uint8_t* to, const uint8_t* from, size_t bytes)
{
    size_t at = 0;
    for (size_t piece = kWidestVectorBytes / 2; piece != 0; piece /= 2) {
        if (bytes & piece) {
            std::memcpy(to + at, from + at, piece);
            at += piece;
        }
    }
}

// Whether a span starts with the pixels before its first vector boundary in
// memory. A pass without the box is one span, and gains so. The box's spans
// start on a row's columns: a part at both ends of every row saved nothing
// on rows of 640 x 480 and lost on narrower ones, so they keep the frame's
// placement.
enum class Head { kNone, kToBoundary };

template <typename Isa, typename Format, unsigned kSwitches,
          ColumnTest kColumns = ColumnTest::kNone, LowerEnd kLower = LowerEnd::kTested,
          Head kHead = Head::kNone>
KELVANE_INLINE void maskSpan(uint8_t* pixels, size_t count, const RowLanes<Isa, Format>& row,
                             const typename Format::Lane* columnLo,
                             const typename Format::Lane* columnHi)
{
    using Vector = VectorOf<Isa, Format>;
    constexpr size_t lanes = Isa::kVectorBytes / Format::kBytes;
    // Fewer pixels than a vector: in a span of a vector or more, the vector
    // of the span's first (or last) pixels is masked whole and the part alone
    // is stored, so that no vector is read from a copy just written in
    // pieces; a shorter span goes through a vector-sized copy, whose column
    // lanes start with the span's (the tables are padded to whole vectors).
    const auto maskPart = [&](size_t first, size_t part) KELVANE_LAMBDA_INLINE {
        const size_t bytes = part * Format::kBytes;
        const size_t window = count < lanes ? first : (first == 0 ? 0 : count - lanes);
        Vector word{};
        if (count < lanes)
            copyPart(reinterpret_cast<uint8_t*>(&word), pixels + first * Format::kBytes, bytes);
        else
            std::memcpy(&word, pixels + window * Format::kBytes, sizeof word);
        word = maskVector<Isa, Format, kSwitches, kColumns, kLower>(word, row, columnLo, columnHi,
                                                                    window);
        const uint8_t* masked = reinterpret_cast<const uint8_t*>(&word);
        copyPart(pixels + first * Format::kBytes, masked + (first - window) * Format::kBytes, bytes);
    };
    size_t i = kHead == Head::kToBoundary ? alignmentHead<Isa, Format>(pixels, count) : 0;
    if (i != 0)
        maskPart(0, i);
    RowLanes<Isa, Format> held = row;
    for (; i + lanes <= count; i += lanes) {
        held.template holdInRegisters<kSwitches, kLower>();
        Vector word;
        std::memcpy(&word, pixels + i * Format::kBytes, sizeof word);
        Isa::holdInRegister(word);
        word = maskVector<Isa, Format, kSwitches, kColumns, kLower>(word, held, columnLo,
                                                                    columnHi, i);
        std::memcpy(pixels + i * Format::kBytes, &word, sizeof word);
    }
    if (i < count)
        maskPart(i, count - i);
}

// A span of a row whose lower end may go untested (see LowerEnd).
template <typename Isa, typename Format, unsigned kSwitches, ColumnTest kColumns>
KELVANE_INLINE void maskRowSpan(bool lowerImplied, uint8_t* pixels, size_t count,
                                const RowLanes<Isa, Format>& row,
                                const typename Format::Lane* columnLo,
                                const typename Format::Lane* columnHi)
{
    constexpr bool bandTestsLowerEnd = kShifted<Format, kSwitches> || (kSwitches & kInvert);
    if constexpr (bandTestsLowerEnd && kColumns != ColumnTest::kBothEnds) {
        if (lowerImplied) {
            maskSpan<Isa, Format, kSwitches, kColumns, LowerEnd::kImplied>(pixels, count, row,
                                                                           columnLo, columnHi);
            return;
        }
    }
    maskSpan<Isa, Format, kSwitches, kColumns, LowerEnd::kTested>(pixels, count, row, columnLo,
                                                                  columnHi);
}

struct Pass {
    uint8_t* pixels;
    size_t width, height;
    DepthRange band;  // the truncated limits
    const TrimTables* trim;
    const RowPlan* rows;  // with the box on
};

// A row of a run that tests the columns: all but those that hold none of
// what the row lets through, which clear what the band does not whiten, and
// those that hold all of it, which the row's lanes mask alone.
template <typename Isa, typename Format, unsigned kSwitches, ColumnTest kColumns>
KELVANE_INLINE void maskTestedRow(const RowRun& run, uint8_t* pixels, size_t width,
                                  const RowLanes<Isa, Format>& lanes, bool lowerImplied,
                                  const typename Format::Lane* columnLo,
                                  const typename Format::Lane* columnHi)
{
    const auto span = [&](size_t first, size_t end) KELVANE_LAMBDA_INLINE {
        return std::pair<uint8_t*, size_t>{pixels + first * Format::kBytes, end - first};
    };
    const auto outside = [&](size_t first, size_t end) KELVANE_LAMBDA_INLINE {
        const auto [p, count] = span(first, end);
        if (count == 0)
            return;
        if constexpr ((kSwitches & kInvert) != 0)
            maskSpan<Isa, Format, (kSwitches | kWhitening) & ~kTrim>(p, count, lanes, nullptr,
                                                                     nullptr);
        else
            std::memset(p, 0, count * Format::kBytes);
    };
    const auto tested = [&](size_t first, size_t end) KELVANE_LAMBDA_INLINE {
        const auto [p, count] = span(first, end);
        maskRowSpan<Isa, Format, kSwitches, kColumns>(lowerImplied, p, count, lanes,
                                                      columnLo + first, columnHi + first);
    };
    outside(0, run.meetFirst);
    tested(run.meetFirst, run.freeFirst);
    const auto [free, count] = span(run.freeFirst, run.freeEnd);
    maskRowSpan<Isa, Format, kSwitches, ColumnTest::kNone>(lowerImplied, free, count, lanes,
                                                           nullptr, nullptr);
    tested(run.freeEnd, run.meetEnd);
    outside(run.meetEnd, width);
}

template <typename Isa, typename Format, unsigned kSwitches>
KELVANE_INLINE void maskImage(const Pass& pass)
{
    constexpr bool invert = kSwitches & kInvert, labels = kSwitches & kUserColoring;
    if constexpr (kSwitches & kTrim) {
        using Lane = typename Format::Lane;
        const uint8_t* columnBytes = pass.rows->columnBytes.data();
        const auto* columnLo = reinterpret_cast<const Lane*>(columnBytes + pass.rows->columnLo);
        const auto* columnHi = reinterpret_cast<const Lane*>(columnBytes + pass.rows->columnHi);
        const size_t rowBytes = pass.width * Format::kBytes;
        for (const RowRun& run : pass.rows->runs) {
            uint8_t* pixels = pass.pixels + run.first * rowBytes;
            RowLanes<Isa, Format> lanes(run.bounds);
            const bool lowerImplied = run.bounds.lo <= run.bounds.nearest;
            const int32_t* hiLabelled = pass.rows->hiLabelled.data() + run.first;
            const auto eachRow = [&](auto maskRow) KELVANE_LAMBDA_INLINE {
                for (size_t r = 0; r < run.count; ++r, pixels += rowBytes) {
                    if constexpr (kOwnLabelledEnds<kSwitches>)
                        lanes.setLabelledEnd(hiLabelled[r]);
                    maskRow();
                }
            };
            switch (run.kind) {
            case RowRun::Kind::kCleared:
                std::memset(pixels, 0, run.count * rowBytes);
                break;
            case RowRun::Kind::kNoColumn:
                if constexpr (kOwnLabelledEnds<kSwitches>)
                    eachRow([&]() KELVANE_LAMBDA_INLINE {
                        maskRowSpan<Isa, Format, kSwitches, ColumnTest::kNone>(
                            lowerImplied, pixels, pass.width, lanes, nullptr, nullptr);
                    });
                else
                    maskRowSpan<Isa, Format, kSwitches, ColumnTest::kNone>(
                        lowerImplied, pixels, run.count * pass.width, lanes, nullptr, nullptr);
                break;
            case RowRun::Kind::kColumnUpperEnds:
                eachRow([&]() KELVANE_LAMBDA_INLINE {
                    maskTestedRow<Isa, Format, kSwitches, ColumnTest::kUpperEnd>(
                        run, pixels, pass.width, lanes, lowerImplied, columnLo, columnHi);
                });
                break;
            case RowRun::Kind::kColumnBothEnds:
                eachRow([&]() KELVANE_LAMBDA_INLINE {
                    maskTestedRow<Isa, Format, kSwitches, ColumnTest::kBothEnds>(
                        run, pixels, pass.width, lanes, lowerImplied, columnLo, columnHi);
                });
                break;
            }
        }
    } else {
        // Without the box every pixel follows the same rule: one span.
        const RowLanes<Isa, Format> lanes(rowBounds<Format>(pass.band, kAllDepths, invert, labels));
        constexpr LowerEnd lower =
            kShifted<Format, kSwitches> ? LowerEnd::kImplied : LowerEnd::kTested;
        maskSpan<Isa, Format, kSwitches, ColumnTest::kNone, lower, Head::kToBoundary>(
            pass.pixels, pass.width * pass.height, lanes, nullptr, nullptr);
    }
}

using Kernel = void (*)(const Pass&);
using KernelTable = std::array<Kernel, kSwitchCombinations>;

// The kernels are built once for the baseline of the build and once for
// each wider instruction set that a processor of its kind may have, chosen
// at run time: AVX2 (and SSE2 on 32-bit x86) by the processor's own report,
// NEON on 32-bit ARM by the kernel's (64-bit ARM always has it).
#if defined(__x86_64__)
#define KELVANE_BASELINE_SET InstructionSet::kSse2
#define KELVANE_X86_SETS 1
#elif defined(__i386__)
#define KELVANE_BASELINE_SET InstructionSet::kPortable
#define KELVANE_X86_SETS 1
#define KELVANE_SSE2_AT_RUN_TIME 1
#elif defined(__aarch64__)
#define KELVANE_BASELINE_SET InstructionSet::kNeon
#elif defined(__arm__) && defined(__linux__)
#define KELVANE_BASELINE_SET InstructionSet::kPortable
#define KELVANE_NEON_AT_RUN_TIME 1
#else
#define KELVANE_BASELINE_SET InstructionSet::kPortable
#endif

#define KELVANE_KERNELS(name, Isa, attributes)                                            \
    template <typename Format, unsigned kSwitches>                                        \
    attributes void name(const Pass& pass)                                                \
    {                                                                                     \
        maskImage<Isa, Format, passSwitches(kSwitches, Format::kSwitches)>(pass);         \
    }                                                                                     \
    template <typename Format, size_t... kSwitches>                                       \
    constexpr KernelTable name##Table(std::index_sequence<kSwitches...>)                  \
    {                                                                                     \
        return {&name<Format, kSwitches>...};                                             \
    }

KELVANE_KERNELS(maskBaseline, Shifts, )
#if defined(KELVANE_X86_SETS)
KELVANE_KERNELS(maskAvx2, ByteShuffle, __attribute__((target("avx2"))))
#endif
#if defined(KELVANE_SSE2_AT_RUN_TIME)
KELVANE_KERNELS(maskSse2, Shifts, __attribute__((target("sse2"))))
#endif
#if defined(KELVANE_NEON_AT_RUN_TIME)
KELVANE_KERNELS(maskNeon, Shifts, __attribute__((target("fpu=neon"))))
#endif

bool runs(InstructionSet set)
{
    if (set == KELVANE_BASELINE_SET)
        return true;
#if defined(KELVANE_X86_SETS)
    __builtin_cpu_init();  // may be asked before the constructors have run
#endif
    switch (set) {
#if defined(KELVANE_X86_SETS)
    case InstructionSet::kAvx2:
        return __builtin_cpu_supports("avx2");
#endif
#if defined(KELVANE_SSE2_AT_RUN_TIME)
    case InstructionSet::kSse2:
        return __builtin_cpu_supports("sse2");
#endif
#if defined(KELVANE_NEON_AT_RUN_TIME)
    case InstructionSet::kNeon:
        return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#endif
    default:
        return false;
    }
}

InstructionSet& chosenSet()
{
    static InstructionSet chosen = availableInstructionSets().back();
    return chosen;
}

template <typename Format>
void runKernel(const Pass& pass, unsigned switches)
{
    constexpr auto all = std::make_index_sequence<kSwitchCombinations>();
    static const KernelTable baseline = maskBaselineTable<Format>(all);
    switch (chosenSet()) {
#if defined(KELVANE_X86_SETS)
    case InstructionSet::kAvx2: {
        static const KernelTable avx2 = maskAvx2Table<Format>(all);
        return avx2[switches](pass);
    }
#endif
#if defined(KELVANE_SSE2_AT_RUN_TIME)
    case InstructionSet::kSse2: {
        static const KernelTable sse2 = maskSse2Table<Format>(all);
        return sse2[switches](pass);
    }
#endif
#if defined(KELVANE_NEON_AT_RUN_TIME)
    case InstructionSet::kNeon: {
        static const KernelTable neon = maskNeonTable<Format>(all);
        return neon[switches](pass);
    }
#endif
    default:
        return baseline[switches](pass);
    }
}

bool valid(const uint8_t* pixels, int width, int height)
{
    return pixels != nullptr && width > 0 && height > 0;
}

unsigned switchesOf(const Params& params)
{
    return (params.whitening ? kWhitening : 0) | (params.trim ? kTrim : 0) |
           (params.invert ? kInvert : 0) | (params.usercoloring ? kUserColoring : 0);
}

bool alike(const RowRun& a, const RowRun& b)
{
    return a.kind == b.kind && a.bounds == b.bounds && a.meetFirst == b.meetFirst &&
           a.freeFirst == b.freeFirst && a.freeEnd == b.freeEnd && a.meetEnd == b.meetEnd;
}

// Copies the column lanes a pass reads into the plan, on vector boundaries.
template <typename Format>
void placeColumns(RowPlan& plan, const TrimTables& trim, DepthRange band, bool shifted)
{
    using Lane = typename Format::Lane;
    const TrimTables::Columns<Lane>& columns = Format::columns(trim);
    constexpr size_t vector = kWidestVectorBytes;
    const size_t laneBytes = columns.hi.size() * sizeof(Lane);
    const size_t tableBytes = (laneBytes + vector - 1) / vector * vector;
    plan.columnBytes.assign(2 * tableBytes + vector, 0);
    const size_t start = reinterpret_cast<uintptr_t>(plan.columnBytes.data()) % vector;
    plan.columnLo = (vector - start) % vector;
    plan.columnHi = plan.columnLo + tableBytes;
    uint8_t* lo = plan.columnBytes.data() + plan.columnLo;
    uint8_t* hi = plan.columnBytes.data() + plan.columnHi;
    std::memcpy(lo, columns.lo.data(), laneBytes);
    if (!shifted) {
        std::memcpy(hi, columns.hi.data(), laneBytes);
        return;
    }
    const Bounds bandLanes = Format::bounds(band);
    for (size_t c = 0; c < columns.hi.size(); ++c) {
        const Lane limit = static_cast<Lane>(shiftedLimit(bandLanes, columns.hi[c]));
        std::memcpy(hi + c * sizeof(Lane), &limit, sizeof limit);
    }
}

// Finds the runs of rows alike for a pass with the box, unless the plan
// already holds them.
template <typename Format>
void planRows(RowPlan& plan, const TrimTables& trim, DepthRange band, unsigned switches)
{
    const unsigned rules = switches & (kInvert | kUserColoring);
    if (plan.tables == trim.generation() && plan.band.lo == band.lo && plan.band.hi == band.hi &&
        plan.form == Format::kForm && plan.rules == rules)
        return;
    const bool invert = rules & kInvert, labels = rules & kUserColoring;
    plan.runs.clear();
    plan.hiLabelled.resize(trim.height());
    for (size_t r = 0; r < trim.height(); ++r) {
        const DepthRange row = trim.rows()[r];
        const DepthRange cut = intersect(band, row);
        RowRun next;
        next.first = r;
        next.count = 1;
        // A row that holds no depth of the box is cleared whole, unless
        // inverting, where pixels out of the band turn white, or labelled
        // pixels beyond the band may pass.
        if (invert || labels || cut.lo <= cut.hi) {
            next.bounds = rowBounds<Format>(band, row, invert, labels);
            // A row tests no column when every column holds what it lets
            // through: the band cut by the row's range, where labelled
            // pixels are never too far. Only pixels in the band can keep or
            // lose anything by the box, so the columns' lower ends matter
            // only above the band cut by the row.
            const DepthRange held{cut.lo, labels ? row.hi : cut.hi};
            if (trim.everyColumnHolds(held)) {
                next.kind = RowRun::Kind::kNoColumn;
            } else {
                next.kind = cut.lo < Format::columnLoMax(trim) ? RowRun::Kind::kColumnBothEnds
                                                               : RowRun::Kind::kColumnUpperEnds;
                // The spans in whole vectors, so that the tested ones start
                // on a vector's first column: the free span narrowed, the
                // span that meets the row's range widened.
                constexpr size_t lanes = kWidestVectorBytes / Format::kBytes;
                const TrimTables::ColumnSpan meet = trim.columnsMeeting(held);
                const TrimTables::ColumnSpan free = trim.columnsHolding(held);
                next.meetFirst = meet.first / lanes * lanes;
                next.meetEnd = std::min((meet.end + lanes - 1) / lanes * lanes, trim.width());
                const size_t first = (free.first + lanes - 1) / lanes * lanes;
                const size_t end = free.end / lanes * lanes;
                next.freeFirst = next.freeEnd = next.meetFirst;
                if (first < end) {
                    next.freeFirst = first;
                    next.freeEnd = end;
                }
            }
        }
        if (labels && !invert) {
            plan.hiLabelled[r] = next.bounds.hiLabelled;
            next.bounds.hiLabelled = 0;
        }
        if (!plan.runs.empty() && alike(plan.runs.back(), next))
            ++plan.runs.back().count;
        else
            plan.runs.push_back(next);
    }
    placeColumns<Format>(plan, trim, band, testsShiftedBand<Format>(rules));
    plan.tables = trim.generation();
    plan.band = band;
    plan.form = Format::kForm;
    plan.rules = rules;
}

template <typename Format>
void run(uint8_t* pixels, int width, int height, const Params& params, TrimTables& trim,
         RowPlan& rows)
{
    const unsigned switches = passSwitches(switchesOf(params), Format::kSwitches);
    const DepthRange band{truncateLimit(params.lo_thresh), truncateLimit(params.hi_thresh)};
    if (switches & kTrim) {
        trim.update(width, height, params);
        planRows<Format>(rows, trim, band, switches);
    }
    runKernel<Format>(
        {pixels, static_cast<size_t>(width), static_cast<size_t>(height), band, &trim, &rows},
        switches);
}

}  // namespace

const char* nameOf(InstructionSet set)
{
    switch (set) {
    case InstructionSet::kSse2:
        return "sse2";
    case InstructionSet::kAvx2:
        return "avx2";
    case InstructionSet::kNeon:
        return "neon";
    default:
        return "none";
    }
}

std::vector<InstructionSet> availableInstructionSets()
{
    std::vector<InstructionSet> sets;
    for (InstructionSet set : {InstructionSet::kPortable, InstructionSet::kSse2,
                               InstructionSet::kNeon, InstructionSet::kAvx2})
        if (runs(set))
            sets.push_back(set);
    return sets;
}

bool useInstructionSet(InstructionSet set)
{
    if (!runs(set))
        return false;
    chosenSet() = set;
    return true;
}

InstructionSet instructionSet()
{
    return chosenSet();
}

void DepthMask::processRGBA(uint8_t* pixels, int width, int height, const Params& params)
{
    if (!valid(pixels, width, height))
        return;
    const DepthRange band{truncateLimit(params.lo_thresh), truncateLimit(params.hi_thresh)};
    const DepthRange held = intersect(band, kAllDepths);
    if (!params.usercoloring && held.lo > held.hi) {
        // No depth is in the band, and no label lets a pixel in.
        constexpr int kClearByte = 0, kWhiteByte = 0xFF;
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * RGBA::kBytes;
        std::memset(pixels, params.invert ? kWhiteByte : kClearByte, bytes);
        return;
    }
    if (!params.usercoloring && band.hi <= kNearDepthMax)
        run<RGBANear>(pixels, width, height, params, m_trim, m_rows);
    else
        run<RGBA>(pixels, width, height, params, m_trim, m_rows);
}

void DepthMask::processYUV(uint8_t* pixels, int width, int height, const Params& params)
{
    if (!valid(pixels, width, height))
        return;
    const int32_t nearest = truncateLimit(params.lo_thresh);
    const int32_t farthest = truncateLimit(params.hi_thresh);
    if (farthest <= kNearDepthMax)
        run<YUVNear>(pixels, width, height, params, m_trim, m_rows);
    else if (nearest < 1 || farthest > kMaxDepth - 1)
        run<YUVFullRange>(pixels, width, height, params, m_trim, m_rows);
    else
        run<YUV>(pixels, width, height, params, m_trim, m_rows);
}

}  // namespace depthmask
