#include "regions.h"

#include <algorithm>
#include <cstring>

#include "depths.h"
#include "formats.h"
#include "passing.h"

namespace depthmask {

RegionRules regionRulesOf(const Params& params)
{
    RegionRules r;
    r.most = std::clamp(truncateLimit(params.blobs), 0, kMostRegions);
    r.gap = std::max(truncateLimit(params.blob_gap), 0);
    r.minPixels = std::max(truncateLimit(params.blob_min), 0);
    r.reach = std::max(truncateLimit(params.blob_reach), 0);
    r.keep = std::max(truncateLimit(params.blob_keep), 0);
    r.speckles = std::max(truncateLimit(params.speckles), 0);
    return r;
}

namespace {

// Whether two passing pixels that are neighbours join.
bool joins(int32_t a, int32_t b, int32_t gap)
{
    return gap == 0 || (a > b ? a - b : b - a) <= gap;
}

}  // namespace

// Room for every pixel its own segment: a frame of specks on a checkerboard
// of depths has as many.
void Regions::resize(size_t width, size_t height, size_t pixelBytes)
{
    if (width == m_width && height == m_height && pixelBytes == m_pixelBytes)
        return;
    m_segments.assign(width * height, Segment{});
    m_rowStart.assign(height + 1, 0);
    m_marks.assign(PassingKernels::markBytes(width, height) / sizeof(uint64_t), 0);
    m_depths.assign(width, 0);
    m_chosen.reserve(kMostRegions);
    m_found.reserve(kMostRegions);
    m_width = width;
    m_height = height;
    m_pixelBytes = pixelBytes;
    m_ids.reset();
}

void Regions::drop()
{
    if (m_width == 0)
        return;
    std::vector<Segment>().swap(m_segments);
    std::vector<uint32_t>().swap(m_rowStart);
    std::vector<uint64_t>().swap(m_marks);
    std::vector<int32_t>().swap(m_depths);
    m_width = m_height = m_pixelBytes = 0;
    m_found.clear();
    m_ids.reset();
}

// Segments link toward the one first in buffer order, which is the root:
// a region's first pixel is its root's first.
uint32_t Regions::root(uint32_t s)
{
    while (m_segments[s].parent != s) {
        const uint32_t grand = m_segments[m_segments[s].parent].parent;
        m_segments[s].parent = grand;
        s = grand;
    }
    return s;
}

void Regions::join(uint32_t a, uint32_t b)
{
    a = root(a);
    b = root(b);
    if (a == b)
        return;
    if (a > b)
        std::swap(a, b);
    m_segments[b].parent = a;
    m_segments[a].pixels += m_segments[b].pixels;
}

namespace {

// The first column from `c` on, before `width`, whose mark is set (or, with
// `set` false, is not), or `width`: a word of marks at a time.
size_t nextMark(const uint64_t* row, size_t c, size_t width, bool set)
{
    constexpr size_t kBits = PassingKernels::kWordBits;
    const uint64_t flip = set ? 0 : ~uint64_t{0};
    size_t w = c / kBits;
    uint64_t marks = (row[w] ^ flip) & (~uint64_t{0} << (c % kBits));
    while (marks == 0) {
        if (++w * kBits >= width)
            return width;
        marks = row[w] ^ flip;
    }
    return std::min(width, w * kBits + static_cast<size_t>(__builtin_ctzll(marks)));
}

}  // namespace

// Each row's segments, each joined with those of the row before that it
// touches: its runs of passing pixels, cut where neighbours' depths step by
// more than the gap.
template <typename Format>
void Regions::segment(const Pass& pass, int32_t gap)
{
    const auto at = [](size_t column) { return static_cast<uint32_t>(column); };
    m_count = 0;
    for (size_t r = 0; r < pass.height; ++r) {
        m_rowStart[r] = m_count;
        const uint64_t* marks = m_marks.data() + r * PassingKernels::rowWords(pass.width);
        const uint8_t* row = pass.pixels + r * pass.width * Format::kBytes;
        // The row's depths where its pixels pass, for the row after.
        const auto depthAt = [&](size_t c) {
            const int32_t depth = PassingPixels<Format>::depthOf(row + c * Format::kBytes);
            m_depths[c] = depth;
            return depth;
        };
        for (size_t c = nextMark(marks, 0, pass.width, true); c < pass.width;
             c = nextMark(marks, c, pass.width, true)) {
            const size_t runEnd = nextMark(marks, c, pass.width, false);
            if (gap == 0) {
                m_segments[m_count] = {at(c), at(runEnd), m_count, at(runEnd - c)};
                ++m_count;
                c = runEnd;
                continue;
            }
            while (c < runEnd) {
                const size_t first = c;
                for (int32_t before = depthAt(c++); c < runEnd; ++c) {
                    const int32_t depth = depthAt(c);
                    if (!joins(before, depth, gap))
                        break;
                    before = depth;
                }
                m_segments[m_count] = {at(first), at(c), m_count, at(c - first)};
                ++m_count;
            }
        }
        m_rowStart[r + 1] = m_count;
        if (r > 0)
            joinRows<Format>(pass, r, gap);
    }
}

// The segments of row `r` with those of the row before: two touch where a
// pixel of one is a neighbour of a pixel of the other, and join where the
// depths of such a pair join.
template <typename Format>
void Regions::joinRows(const Pass& pass, size_t r, int32_t gap)
{
    const uint8_t* above = pass.pixels + (r - 1) * pass.width * Format::kBytes;
    const auto depthAbove = [&](size_t c) {
        return PassingPixels<Format>::depthOf(above + c * Format::kBytes);
    };
    uint32_t p = m_rowStart[r - 1];
    const uint32_t pEnd = m_rowStart[r];
    for (uint32_t s = m_rowStart[r]; s < m_rowStart[r + 1]; ++s) {
        const Segment seg = m_segments[s];
        // Segments above that end before this one's first neighbour column
        // touch neither it nor any after it.
        while (p < pEnd && m_segments[p].end < seg.first)
            ++p;
        for (uint32_t q = p; q < pEnd && m_segments[q].first <= seg.end; ++q) {
            const Segment up = m_segments[q];
            bool touch = gap == 0;
            const uint32_t from = std::max(seg.first, up.first == 0 ? 0 : up.first - 1);
            const uint32_t to = std::min(seg.end, up.end + 1);
            for (uint32_t c = from; !touch && c < to; ++c) {
                const uint32_t lo = std::max(up.first, c == 0 ? 0 : c - 1);
                const uint32_t hi = std::min(up.end, c + 2);
                for (uint32_t u = lo; !touch && u < hi; ++u)
                    touch = joins(m_depths[c], depthAbove(u), gap);
            }
            if (touch)
                join(s, q);
        }
    }
}

// The largest regions of at least the fewest pixels kept and reported,
// largest first and, among equals, the one whose first pixel comes first.
void Regions::choose(const RegionRules& r)
{
    m_chosen.clear();
    const auto before = [&](uint32_t a, uint32_t b) {
        const uint32_t na = m_segments[a].pixels, nb = m_segments[b].pixels;
        return na != nb ? na > nb : a < b;
    };
    const size_t most = static_cast<size_t>(r.most);
    const uint32_t fewest = static_cast<uint32_t>(std::max(r.minPixels, r.speckles));
    for (uint32_t s = 0; most > 0 && s < m_count; ++s) {
        if (m_segments[s].parent != s || m_segments[s].pixels < fewest)
            continue;
        if (m_chosen.size() == most && !before(s, m_chosen.back()))
            continue;
        if (m_chosen.size() == most)
            m_chosen.pop_back();
        m_chosen.insert(std::upper_bound(m_chosen.begin(), m_chosen.end(), s, before), s);
    }
}

// A root's count of pixels is not needed once the regions are chosen: it
// says then what its region is, its place among those reported (from 1) or
// one of these.
namespace {
constexpr uint32_t kUnreported = 0;
constexpr uint32_t kSpeckle = UINT32_MAX;
}  // namespace

void Regions::tag(const RegionRules& r)
{
    m_speckled = false;
    for (uint32_t s = 0; s < m_count; ++s) {
        Segment& seg = m_segments[s];
        if (seg.parent != s)
            continue;
        const bool speckle = seg.pixels < static_cast<uint32_t>(r.speckles);
        seg.pixels = speckle ? kSpeckle : kUnreported;
        m_speckled |= speckle;
    }
    for (size_t k = 0; k < m_chosen.size(); ++k)
        m_segments[m_chosen[k]].pixels = static_cast<uint32_t>(k + 1);
}

namespace {

// Segments shorter than this are summed here, a pixel at a time: a kernel's
// lanes would cost more to set up and to add up than they save.
constexpr uint32_t kShortSegment = 8;

template <typename Format>
SpanSums sumsOfShort(const uint8_t* row, uint32_t first, uint32_t end)
{
    SpanSums sums;
    for (uint32_t c = first; c < end; ++c) {
        const uint32_t v =
            static_cast<uint32_t>(PassingPixels<Format>::depthOf(row + c * Format::kBytes));
        sums.depths += v;
        sums.columnDepths += uint64_t{c} * v;
        if (v != 0 && (sums.nearest == 0 || v < sums.nearest)) {
            sums.nearest = v;
            sums.nearestColumn = c;
        }
    }
    return sums;
}

// Adds a segment, first..end - 1 of row `r`, to the numbers.
void add(Stats& st, uint32_t first, uint32_t end, uint32_t r, const SpanSums& sums)
{
    const uint64_t count = end - first;
    st.count += count;
    st.columns += (uint64_t{first} + end - 1) * count / 2;
    st.rows += count * r;
    st.depths += sums.depths;
    st.columnDepths += sums.columnDepths;
    st.rowDepths += sums.depths * r;
    if (sums.nearest != 0 && (st.nearestDepth == 0 || sums.nearest < st.nearestDepth)) {
        st.nearestDepth = sums.nearest;
        st.nearestColumn = sums.nearestColumn;
        st.nearestRow = r;
    }
    st.firstColumn = std::min(st.firstColumn, first);
    st.lastColumn = std::max(st.lastColumn, end - 1);
    st.firstRow = std::min(st.firstRow, r);
    st.lastRow = std::max(st.lastRow, r);
}

}  // namespace

// The numbers of the reported regions' pixels and, with `totals`, of every
// region kept, in buffer order.
template <typename Format>
void Regions::sum(const Pass& pass, SpanSumsKernels::Kernel sums, Stats* totals)
{
    m_found.assign(m_chosen.size(), Region{});
    for (size_t r = 0; r < pass.height; ++r) {
        const uint8_t* row = pass.pixels + r * pass.width * Format::kBytes;
        const uint32_t rowIndex = static_cast<uint32_t>(r);
        for (uint32_t s = m_rowStart[r]; s < m_rowStart[r + 1]; ++s) {
            const uint32_t region = m_segments[root(s)].pixels;
            if (region == kSpeckle || (region == kUnreported && totals == nullptr))
                continue;
            const Segment& seg = m_segments[s];
            const SpanSums spanSums = seg.end - seg.first < kShortSegment
                                          ? sumsOfShort<Format>(row, seg.first, seg.end)
                                          : sums(row, pass.width, seg.first, seg.end);
            if (region != kUnreported)
                add(m_found[region - 1].stats, seg.first, seg.end, rowIndex, spanSums);
            if (totals)
                add(*totals, seg.first, seg.end, rowIndex, spanSums);
        }
    }
}

template <typename Format>
void Regions::take(const Pass& pass, const RegionKernels& kernels, const RegionRules& r,
                   const View& view, Stats* totals)
{
    resize(pass.width, pass.height, Format::kBytes);
    if (totals) {
        *totals = Stats{};
        totals->pixels = uint64_t{pass.width} * pass.height;
    }
    kernels.mark(pass, reinterpret_cast<uint8_t*>(m_marks.data()));
    segment<Format>(pass, r.gap);
    choose(r);
    tag(r);
    sum<Format>(pass, kernels.sums, totals);
    if (!r.reports()) {
        m_ids.reset();
        return;
    }
    const int width = static_cast<int>(pass.width), height = static_cast<int>(pass.height);
    Summary means[kMostRegions];
    uint32_t ids[kMostRegions];
    for (size_t k = 0; k < m_found.size(); ++k) {
        m_found[k].summary = summaryOf(m_found[k].stats, view, width, height);
        means[k] = m_found[k].summary;
    }
    m_ids.assign(means, m_found.size(), r.reach, r.keep, ids);
    for (size_t k = 0; k < m_found.size(); ++k)
        m_found[k].id = ids[k];
}

void Regions::takeNone(size_t width, size_t height, size_t pixelBytes, const RegionRules& r)
{
    resize(width, height, pixelBytes);
    m_found.clear();
    m_count = 0;
    m_speckled = false;
    if (r.reports())
        m_ids.assign(nullptr, 0, r.reach, r.keep, nullptr);
    else
        m_ids.reset();
}

void Regions::clearSpeckles(uint8_t* pixels, uint8_t outByte)
{
    if (!m_speckled)
        return;
    for (size_t r = 0; r < m_height; ++r)
        for (uint32_t s = m_rowStart[r]; s < m_rowStart[r + 1]; ++s) {
            if (m_segments[root(s)].pixels != kSpeckle)
                continue;
            const Segment& seg = m_segments[s];
            std::memset(pixels + (r * m_width + seg.first) * m_pixelBytes, outByte,
                        (seg.end - seg.first) * m_pixelBytes);
        }
}

template void Regions::take<RGBA>(const Pass&, const RegionKernels&, const RegionRules&,
                                  const View&, Stats*);
template void Regions::take<RGBANear>(const Pass&, const RegionKernels&, const RegionRules&,
                                  const View&, Stats*);
template void Regions::take<YUV>(const Pass&, const RegionKernels&, const RegionRules&,
                                  const View&, Stats*);
template void Regions::take<YUVNear>(const Pass&, const RegionKernels&, const RegionRules&,
                                  const View&, Stats*);
template void Regions::take<YUVFullRange>(const Pass&, const RegionKernels&, const RegionRules&,
                                  const View&, Stats*);

}  // namespace depthmask
