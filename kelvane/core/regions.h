// The regions of the pixels that pass: two passing pixels that are
// neighbours (the eight around a pixel) belong to one region where their
// depths differ by at most a gap (or by any amount, with a gap of 0). The
// largest regions are reported with the numbers of their pixels, each with
// an id that lasts from frame to frame (see region_ids.h).
#ifndef KELVANE_CORE_REGIONS_H
#define KELVANE_CORE_REGIONS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pass.h"
#include "params.h"
#include "passing.h"
#include "region.h"
#include "region_ids.h"
#include "span_sums.h"
#include "stats.h"

namespace depthmask {

// The settings as the regions take them, truncated like the limits.
struct RegionRules {
    int32_t most = 0;       // regions reported, at most kMostRegions; 0 for off
    int32_t gap = 0;        // depth units; 0 joins any difference
    int32_t minPixels = 0;  // the fewest pixels a region reported has
    int32_t reach = 0;      // depth units (see RegionIds)
    int32_t keep = 0;       // frames (see RegionIds)
    int32_t speckles = 0;   // the fewest pixels of a region kept; 0 for off
    bool reports() const { return most > 0; }
    bool finds() const { return reports() || speckles > 0; }
};
constexpr int32_t kMostRegions = 255;
RegionRules regionRulesOf(const Params& params);

// The kernels the regions run: the marking of the pixels that pass and the
// sums of their segments.
struct RegionKernels {
    PassingKernels::Kernel mark;
    SpanSumsKernels::Kernel sums;
};

// Finds the regions of a frame, and keeps what that needs between frames:
// room for the image's size (so that a pass allocates nothing), and the
// ids.
class Regions {
public:
    // From the frame as it arrives, before the pass rewrites it, through
    // `counted`, the pass with the numbers' plan; the means through
    // `view`. With `totals`, the numbers of the pixels of every region kept
    // (none smaller than the speckles), as the numbers give them.
    template <typename Format>
    void take(const Pass& counted, const RegionKernels& kernels, const RegionRules& r,
              const View& view, Stats* totals);
    // A frame of the size and format given in which no pixel passes.
    void takeNone(size_t width, size_t height, size_t pixelBytes, const RegionRules& r);
    // Nothing found in a frame that did not run (the ids stay).
    void clear() { m_found.clear(); }
    // After the pass, the pixels of the regions too small to keep, as
    // the frame taken last held them, written with `outByte`.
    void clearSpeckles(uint8_t* pixels, uint8_t outByte);
    // Off: the room and the ids go.
    void drop();
    const std::vector<Region>& found() const { return m_found; }

private:
    // Passing pixels next to each other in a row that join, first..end - 1;
    // `parent` links it toward the first segment of its region, in buffer
    // order (see root).
    struct Segment {
        uint32_t first, end, parent, pixels;
    };
    void resize(size_t width, size_t height, size_t pixelBytes);
    uint32_t root(uint32_t s);
    void join(uint32_t a, uint32_t b);
    template <typename Format>
    void segment(const Pass& pass, int32_t gap);
    template <typename Format>
    void joinRows(const Pass& pass, size_t r, int32_t gap);
    void choose(const RegionRules& r);
    void tag(const RegionRules& r);
    template <typename Format>
    void sum(const Pass& pass, SpanSumsKernels::Kernel sums, Stats* totals);

    std::vector<Segment> m_segments;
    std::vector<uint32_t> m_rowStart;  // each row's first segment, and the end
    std::vector<uint64_t> m_marks;     // the pixels that pass (see PassingKernels)
    std::vector<int32_t> m_depths;     // a row's, where its pixels pass (for a gap)
    size_t m_width = 0, m_height = 0, m_pixelBytes = 0;
    uint32_t m_count = 0;              // segments in use
    bool m_speckled = false;           // whether a region is too small to keep
    std::vector<uint32_t> m_chosen;    // the roots reported, in order
    std::vector<Region> m_found;
    RegionIds m_ids;
};

}  // namespace depthmask

#endif
