// The kernels of one instruction set, written once for all of them. A file
// per instruction set includes this with three names defined:
//   KELVANE_TARGET            the namespace its kernels live in;
//   KELVANE_TARGET_POLICY     how it decodes pixels (shifts.h, byte_shuffle.h);
//   KELVANE_TARGET_ATTRIBUTES what its kernels are compiled for.
// Each such file turns -Wpsabi off for itself, before it includes anything
// (see vectors.h). Everything here is inlined into the kernels, which are
// the only functions compiled for the instruction set, so nothing built for
// it reaches code that runs on processors without it.
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "formats.h"
#include "kernels.h"
#include "pass.h"
#include "row_plan.h"
#include "switches.h"
#include "vectors.h"

namespace depthmask {
namespace KELVANE_TARGET {
namespace {

// Whether no bit of a vector is set: one test where the instruction set
// has one, the lanes otherwise.
template <typename Isa, typename Vector>
KELVANE_INLINE bool noneSet(const Vector& v)
{
    if constexpr (Isa::kTestsBits) {
        return Isa::noBitsInCommon(v, v);
    } else {
        using Quads = LanesLike<uint64_t, Vector>;
        const Quads quads = reinterpret_cast<Quads>(v);
        uint64_t any = 0;
        for (size_t i = 0; i < sizeof(Vector) / sizeof(uint64_t); ++i)
            any |= quads[i];
        return any == 0;
    }
}

// Whether a span tests the lower end of the row's range. Inverting, a pixel
// below the band turns white whatever the box says, so where the band's
// lower end lies at or above the box's, the band's test does for both.
enum class LowerEnd { kTested, kImplied };

template <typename Isa, typename Format>
struct RowLanes {
    // The lanes of the band, which every row of a pass shares; the row's
    // own are set for each run. Inlined like every vector helper: out of
    // line it would be built for the baseline and called from the AVX2
    // kernels.
    KELVANE_INLINE explicit RowLanes(Bounds b) : band(b)
    {
        if constexpr ((Format::kSwitches & kInvert) && (Format::kSwitches & kUserColoring))
            belowNearest = broadcast(Format::belowLane(band.lo));
        if constexpr (Format::kShiftedBand) {
            const ShiftedBand shifted = shiftedBand(band);
            bandOffset = broadcast(shifted.offset);
            bandLast = broadcast(shifted.last);
        }
        if constexpr ((Format::kSwitches & kUserColoring) != 0) {
            const Bounds unlabelled = Format::unlabelledBeyond(band.hi);
            unlabelledBeyondOffset = broadcast(unlabelled.lo);
            unlabelledBeyondLimit = broadcast(unlabelled.hi);
        }
    }
    // The shifted form needs a band that holds a depth.
    bool bandHoldsDepth() const { return holdsDepth(band); }
    KELVANE_INLINE explicit RowLanes(const RowBounds& b) : RowLanes(Bounds{b.nearest, b.farthest})
    {
        setRow(b);
    }
    KELVANE_INLINE void setRow(const RowBounds& b)
    {
        lo = broadcast(b.lo);
        hi = broadcast(b.hi);
        if constexpr (Format::kShiftedBand)
            keepBelow = broadcast(shiftedLimit(band, b.hi));
        setLabelledEnd(b.hiLabelled);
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
    Bounds band;
    VectorOf<Isa, Format> lo{}, hi{}, hiLabelled{};
    VectorOf<Isa, Format> belowNearest{};  // inverting with labels
    // The band and the row's upper ends in the shifted form.
    VectorOf<Isa, Format> bandOffset{}, bandLast{}, keepBelow{}, keepBelowLabelled{};
    VectorOf<Isa, Format> unlabelledBeyondOffset{}, unlabelledBeyondLimit{};  // and with labels
};

// How much of a column's range a span has to test, and whether the row's
// ends count too: alone, the column's range lies within the row's.
enum class ColumnTest { kBothEnds, kUpperEnd, kBothEndsAlone, kUpperEndAlone, kNone };

constexpr ColumnTest aloneOf(ColumnTest t)
{
    return t == ColumnTest::kBothEnds ? ColumnTest::kBothEndsAlone : ColumnTest::kUpperEndAlone;
}
constexpr bool testsColumnLowerEnds(ColumnTest t)
{
    return t == ColumnTest::kBothEnds || t == ColumnTest::kBothEndsAlone;
}
constexpr bool isAlone(ColumnTest t)
{
    return t == ColumnTest::kBothEndsAlone || t == ColumnTest::kUpperEndAlone;
}

// Whether the kernels know that a vector holds no labelled pixel (see
// maskSpan), so that its pixels take the rule for unlabelled ones.
enum class Labels { kAny, kNone };

template <typename Isa, typename Format, unsigned kSwitches, ColumnTest kColumns,
          LowerEnd kLower, Labels kLabels = Labels::kAny>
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

    // Without labels the labelled lanes hold the depth as it is.
    Vector v = kLabels == Labels::kNone ? Isa::labelledDepthRGBA(word)
                                        : Format::template depth<Isa>(word);
    // GCC sees that the depth is the lanes' lower half and tests the label
    // as lanes <= 0xFFFF, in two operations; unseen, it compares.
    if constexpr (labels)
        Isa::hideFromCompiler(v);
    // The row's range and, when trimming, the column's. A labelled pixel is
    // never too far: its upper end is the trim range's. Where the
    // instruction set has a minimum and a maximum of these lanes, the
    // column's ends narrow the row's before one test; elsewhere each is
    // tested apart, which takes fewer operations than the compare and
    // select of a minimum. A column whose range lies within the row's takes
    // its own ends alone, whatever the label.
    constexpr bool shifted = kShifted<Format, kSwitches>;
    constexpr bool columnUpperEnd = trim && kColumns != ColumnTest::kNone;
    constexpr bool columnLowerEnd = trim && testsColumnLowerEnds(kColumns);
    constexpr bool alone = isAlone(kColumns);
    constexpr bool narrow = Isa::template kMinMax<typename Format::Lane>;
    Vector lo = row.lo, hi = shifted ? row.keepBelow : row.hi;
    if constexpr (labels && !invert && !alone)
        hi = Isa::choose(Format::template unlabelled<Isa>(word, v), hi,
                         shifted ? row.keepBelowLabelled : row.hiLabelled);
    Vector columnLoLanes{}, columnHiLanes{};
    if constexpr (columnLowerEnd) {
        std::memcpy(&columnLoLanes, columnLo + column, sizeof columnLoLanes);
        if constexpr (alone)
            lo = columnLoLanes;
        else if constexpr (narrow)
            lo = vectorMax(lo, columnLoLanes);
    }
    if constexpr (columnUpperEnd) {
        std::memcpy(&columnHiLanes, columnHi + column, sizeof columnHiLanes);
        if constexpr (alone)
            hi = columnHiLanes;
        else if constexpr (narrow)
            hi = vectorMin(hi, columnHiLanes);
    }
    const auto atMostEnds = [&](const Vector& x, auto atMost) KELVANE_LAMBDA_INLINE {
        Vector in = atMost(x, hi);
        if constexpr (columnUpperEnd && !narrow && !alone)
            in &= atMost(x, columnHiLanes);
        return in;
    };
    const auto atLeastEnds = [&](const Vector& x) KELVANE_LAMBDA_INLINE {
        Vector in = Format::atLeast(x, lo);
        if constexpr (columnLowerEnd && !narrow && !alone)
            in &= Format::atLeast(x, columnLoLanes);
        return in;
    };
    // `keep`: the pixels that pass (in the band, and in the box when
    // trimming); inverting, `out`: those out of the band.
    Vector keep, out{};
    if constexpr (shifted) {
        // The column lanes hold the upper ends in the shifted form, in
        // which the band's lower end bounds every range.
        const Vector moved = wrappingAdd(v, row.bandOffset);
        keep = atMostEnds(moved, [](const Vector& x, const Vector& end)
                                     KELVANE_LAMBDA_INLINE { return end > x; });
        if constexpr (kLower == LowerEnd::kTested)
            keep &= atLeastEnds(v);
        if constexpr (invert)
            out = moved > row.bandLast;
    } else {
        keep = atMostEnds(v, [](const Vector& x, const Vector& end)
                                 KELVANE_LAMBDA_INLINE { return Format::atMost(x, end); });
        if constexpr (kLower == LowerEnd::kTested)
            keep &= atLeastEnds(v);
        // Inverting with labels, a pixel is out of the band when it lies
        // too near, or without a label too far: two tests, or where no
        // pixel is labelled, one of the shifted form.
        if constexpr (invert && kLabels == Labels::kNone)
            out = wrappingAdd(v, row.bandOffset) > row.bandLast;
        else if constexpr (invert)
            out = Format::below(v, row.belowNearest) |
                  Format::template unlabelledBeyond<Isa>(word, row.unlabelledBeyondOffset,
                                                         row.unlabelledBeyondLimit);
    }
    // The outcome table. Out of the band: white inverting, clear otherwise.
    // In the band outside the box: clear. Passing: unchanged, or whitened
    // white, cleared inverting. Without the shifted form `keep` may hold
    // pixels out of the band too (their lower end untested, a labelled
    // pixel's upper end), which `out` overrides.
    if constexpr (!invert)
        return whitening ? keep : (keep & word);
    else if constexpr (whitening)
        return out;
    else if constexpr (!trim)
        return out | word;
    else if constexpr (shifted)
        return Isa::keepOrOut(keep, word, out);
    else
        return out | (keep & word);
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

// Copies fewer bytes than a vector of kVectorBytes holds in pieces of fixed
// size, which the compiler keeps inline, where a copy of any size would call
// the library.
template <size_t kVectorBytes>
KELVANE_INLINE void copyPart(uint8_t* to, const uint8_t* from, size_t bytes)
{
    size_t at = 0;
    for (size_t piece = kVectorBytes / 2; piece != 0; piece /= 2) {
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

// Inverting with labels, the rule for a labelled pixel takes more than the
// one for an unlabelled pixel: where the instruction set tests bits in one
// instruction, groups of vectors without labels take the shorter rule. Not
// where the box is tested: there the branch, taken where a user's outline
// begins and ends, cost what the shorter rule saved.
template <typename Isa, unsigned kSwitches>
constexpr bool kGroupsByLabel = Isa::kTestsBits && (kSwitches & kInvert) &&
                                (kSwitches & kUserColoring) && !(kSwitches & kTrim);
constexpr size_t kLabelGroup = 4;
constexpr int32_t kLabelByte = 0x00FF0000;  // byte 2 of a pixel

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
            copyPart<Isa::kVectorBytes>(reinterpret_cast<uint8_t*>(&word),
                                        pixels + first * Format::kBytes, bytes);
        else
            std::memcpy(&word, pixels + window * Format::kBytes, sizeof word);
        word = maskVector<Isa, Format, kSwitches, kColumns, kLower>(word, row, columnLo, columnHi,
                                                                    window);
        const uint8_t* masked = reinterpret_cast<const uint8_t*>(&word);
        copyPart<Isa::kVectorBytes>(pixels + first * Format::kBytes,
                                    masked + (first - window) * Format::kBytes, bytes);
    };
    size_t i = kHead == Head::kToBoundary ? alignmentHead<Isa, Format>(pixels, count) : 0;
    if (i != 0)
        maskPart(0, i);
    RowLanes<Isa, Format> held = row;
    // Pointers that step, rather than an index: indexed, GCC computes each
    // vector's address apart where the processor has no scaled addressing.
    uint8_t* at = pixels + i * Format::kBytes;
    const size_t vectors = (count - i) / lanes;
    const typename Format::Lane *lo = columnLo, *hi = columnHi;
    if constexpr (kColumns != ColumnTest::kNone) {
        lo += i;
        hi += i;
    }
    const auto advance = [&](size_t n) KELVANE_LAMBDA_INLINE {
        at += n * Isa::kVectorBytes;
        if constexpr (kColumns != ColumnTest::kNone) {
            lo += n * lanes;
            hi += n * lanes;
        }
    };
    using AnyLabels = std::integral_constant<Labels, Labels::kAny>;
    using NoLabels = std::integral_constant<Labels, Labels::kNone>;
    const auto mask = [&](Vector& word, size_t k, auto labels) KELVANE_LAMBDA_INLINE {
        Isa::holdInRegister(word);
        word = maskVector<Isa, Format, kSwitches, kColumns, kLower, decltype(labels)::value>(
            word, held, lo, hi, k * lanes);
    };
    const auto one = [&]() KELVANE_LAMBDA_INLINE {
        held.template holdInRegisters<kSwitches, kLower>();
        Vector word;
        std::memcpy(&word, at, sizeof word);
        mask(word, 0, AnyLabels());
        std::memcpy(at, &word, sizeof word);
        advance(1);
    };
    if constexpr (Isa::kPairs) {
        // Two pairs a step, loaded first and stored last, which GCC
        // schedules into the shortest loop.
#pragma GCC unroll 4
        for (size_t k = vectors / 4; k != 0; --k) {
            held.template holdInRegisters<kSwitches, kLower>();
            Vector a, b, c, d;
            Isa::loadPair(at, a, b);
            Isa::loadPair(at + 2 * Isa::kVectorBytes, c, d);
            mask(a, 0, AnyLabels());
            mask(b, 1, AnyLabels());
            mask(c, 2, AnyLabels());
            mask(d, 3, AnyLabels());
            Isa::storePair(at, a, b);
            Isa::storePair(at + 2 * Isa::kVectorBytes, c, d);
            advance(4);
        }
        if (vectors % 4 >= 2) {
            held.template holdInRegisters<kSwitches, kLower>();
            Vector a, b;
            Isa::loadPair(at, a, b);
            mask(a, 0, AnyLabels());
            mask(b, 1, AnyLabels());
            Isa::storePair(at, a, b);
            advance(2);
        }
        if (vectors % 2 != 0)
            one();
    } else if constexpr (kGroupsByLabel<Isa, kSwitches>) {
        // Labels mark the tracked users alone, so most pixels carry none:
        // where a group of vectors holds no label and the band a depth, its
        // pixels take the rule for unlabelled ones, one test for the group.
        const Vector labelBytes = RowLanes<Isa, Format>::broadcast(kLabelByte);
        const bool shiftedBandHolds = held.bandHoldsDepth();
        for (size_t k = vectors / kLabelGroup; k != 0; --k) {
            Vector a, b, c, d;
            std::memcpy(&a, at, sizeof a);
            std::memcpy(&b, at + Isa::kVectorBytes, sizeof b);
            std::memcpy(&c, at + 2 * Isa::kVectorBytes, sizeof c);
            std::memcpy(&d, at + 3 * Isa::kVectorBytes, sizeof d);
            const auto maskGroup = [&](auto labels) KELVANE_LAMBDA_INLINE {
                held.template holdInRegisters<kSwitches, kLower>();
                mask(a, 0, labels);
                mask(b, 1, labels);
                mask(c, 2, labels);
                mask(d, 3, labels);
            };
            if (shiftedBandHolds && Isa::noBitsInCommon((a | b) | (c | d), labelBytes))
                maskGroup(NoLabels());
            else
                maskGroup(AnyLabels());
            std::memcpy(at, &a, sizeof a);
            std::memcpy(at + Isa::kVectorBytes, &b, sizeof b);
            std::memcpy(at + 2 * Isa::kVectorBytes, &c, sizeof c);
            std::memcpy(at + 3 * Isa::kVectorBytes, &d, sizeof d);
            advance(kLabelGroup);
        }
        for (size_t k = vectors % kLabelGroup; k != 0; --k)
            one();
    } else {
        for (uint8_t* const end = at + vectors * Isa::kVectorBytes; at != end;)
            one();
    }
    i += vectors * lanes;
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
    if constexpr (bandTestsLowerEnd && !testsColumnLowerEnds(kColumns)) {
        if (lowerImplied) {
            maskSpan<Isa, Format, kSwitches, kColumns, LowerEnd::kImplied>(pixels, count, row,
                                                                           columnLo, columnHi);
            return;
        }
    }
    maskSpan<Isa, Format, kSwitches, kColumns, LowerEnd::kTested>(pixels, count, row, columnLo,
                                                                  columnHi);
}

// A row of a run that tests the columns: all but those that hold none of
// what the row lets through, which clear what the band does not whiten, and
// those that hold all of it, which the row's lanes mask alone.
template <typename Isa, typename Format, unsigned kSwitches, ColumnTest kColumns>
KELVANE_INLINE void maskTestedRow(const RowColumns& spans, uint8_t* pixels, size_t width,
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
    const auto tested = [&](size_t first, size_t end, auto test) KELVANE_LAMBDA_INLINE {
        const auto [p, count] = span(first, end);
        if (count != 0)
            maskRowSpan<Isa, Format, kSwitches, decltype(test)::value>(
                lowerImplied, p, count, lanes, columnLo + first, columnHi + first);
    };
    // Columns alone save the row's ends and, keeping labelled pixels, the
    // choice between them; where the plan finds none, their spans are not
    // built at all.
    using Both = std::integral_constant<ColumnTest, kColumns>;
    using Alone = std::integral_constant<ColumnTest, aloneOf(kColumns)>;
    constexpr bool alone = masksColumnsAlone(kSwitches);
    outside(0, spans.meetFirst);
    if constexpr (alone) {
        tested(spans.meetFirst, spans.exceedFirst, Alone());
        tested(spans.exceedFirst, spans.freeFirst, Both());
    } else {
        tested(spans.meetFirst, spans.freeFirst, Both());
    }
    const auto [free, count] = span(spans.freeFirst, spans.freeEnd);
    maskRowSpan<Isa, Format, kSwitches, ColumnTest::kNone>(lowerImplied, free, count, lanes,
                                                           nullptr, nullptr);
    if constexpr (alone) {
        tested(spans.freeEnd, spans.exceedEnd, Both());
        tested(spans.exceedEnd, spans.meetEnd, Alone());
    } else {
        tested(spans.freeEnd, spans.meetEnd, Both());
    }
    outside(spans.meetEnd, width);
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
        RowLanes<Isa, Format> lanes(Format::bounds(pass.band));
        const size_t endRow = pass.rowsEnd();
        const auto [firstRun, endRun] = pass.rows->runsWithin(pass.firstRow, endRow);
        for (const RowRun* at = firstRun; at != endRun; ++at) {
            const RowRun& run = *at;
            const auto [first, end] = run.rowsWithin(pass.firstRow, endRow);
            const size_t count = end - first;
            uint8_t* pixels = pass.pixels + first * rowBytes;
            lanes.setRow(run.bounds);
            const bool lowerImplied = run.bounds.lo <= run.bounds.nearest;
            const int32_t* hiLabelled = pass.rows->hiLabelled.data() + first;
            const auto eachRow = [&](auto maskRow) KELVANE_LAMBDA_INLINE {
                for (size_t r = 0; r < count; ++r, pixels += rowBytes) {
                    if constexpr (kOwnLabelledEnds<kSwitches>)
                        lanes.setLabelledEnd(hiLabelled[r]);
                    maskRow();
                }
            };
            switch (run.columns.kind) {
            case RowColumns::Kind::kCleared:
                std::memset(pixels, 0, count * rowBytes);
                break;
            case RowColumns::Kind::kNoColumn:
                if constexpr (kOwnLabelledEnds<kSwitches>)
                    eachRow([&]() KELVANE_LAMBDA_INLINE {
                        maskRowSpan<Isa, Format, kSwitches, ColumnTest::kNone>(
                            lowerImplied, pixels, pass.width, lanes, nullptr, nullptr);
                    });
                else
                    maskRowSpan<Isa, Format, kSwitches, ColumnTest::kNone>(
                        lowerImplied, pixels, count * pass.width, lanes, nullptr, nullptr);
                break;
            case RowColumns::Kind::kColumnUpperEnds:
                eachRow([&]() KELVANE_LAMBDA_INLINE {
                    maskTestedRow<Isa, Format, kSwitches, ColumnTest::kUpperEnd>(
                        run.columns, pixels, pass.width, lanes, lowerImplied, columnLo, columnHi);
                });
                break;
            case RowColumns::Kind::kColumnBothEnds:
                eachRow([&]() KELVANE_LAMBDA_INLINE {
                    maskTestedRow<Isa, Format, kSwitches, ColumnTest::kBothEnds>(
                        run.columns, pixels, pass.width, lanes, lowerImplied, columnLo, columnHi);
                });
                break;
            }
        }
    } else {
        // Without the box every pixel follows the same rule: one span.
        const RowLanes<Isa, Format> lanes(rowBounds<Format>(pass.band, kAllDepths, invert, labels));
        constexpr LowerEnd lower =
            kShifted<Format, kSwitches> ? LowerEnd::kImplied : LowerEnd::kTested;
        const size_t first = std::min(pass.firstRow, pass.rowsEnd());
        maskSpan<Isa, Format, kSwitches, ColumnTest::kNone, lower, Head::kToBoundary>(
            pass.pixels + first * pass.width * Format::kBytes,
            (pass.rowsEnd() - first) * pass.width, lanes, nullptr, nullptr);
    }
}

template <typename Format, unsigned kSwitches>
KELVANE_TARGET_ATTRIBUTES void kernel(const Pass& pass)
{
    maskImage<KELVANE_TARGET_POLICY, Format, passSwitches(kSwitches, Format::kSwitches)>(pass);
}

// Each kind's kernels for this instruction set, by form and rule: `at`,
// given by each kind's file.
template <typename Kind>
struct KernelsOf;

template <>
struct KernelsOf<PassKernels> {
    template <size_t kForm, size_t kSwitches>
    static constexpr PassKernels::Kernel at = &kernel<FormatAt<kForm>, kSwitches>;
};

}  // namespace
}  // namespace KELVANE_TARGET
}  // namespace depthmask

#include "background-inl.h"
#include "column_lanes-inl.h"
#include "column_table-inl.h"
#include "settle-inl.h"
#include "span_sums-inl.h"
#include "stats-inl.h"
#include "steady-inl.h"

namespace depthmask {
namespace KELVANE_TARGET {
namespace {

template <typename Kind, size_t kForm, size_t... kRules>
constexpr std::array<typename Kind::Kernel, Kind::kRules> kernelsOfForm(
    std::index_sequence<kRules...>)
{
    return {KernelsOf<Kind>::template at<kForm, kRules>...};
}

template <typename Kind, size_t... kForms>
constexpr typename Kind::Table tableOf(std::index_sequence<kForms...>)
{
    return {kernelsOfForm<Kind, kForms>(std::make_index_sequence<Kind::kRules>())...};
}

template <typename... Kinds>
constexpr KernelSet setOf(KernelKindList<Kinds...>)
{
    return KernelSet{tableOf<Kinds>(std::make_index_sequence<Kinds::kForms>())...};
}

}  // namespace

const KernelSet& kernelSet()
{
    static constexpr KernelSet set = setOf(KernelKinds());
    return set;
}

}  // namespace KELVANE_TARGET
}  // namespace depthmask
