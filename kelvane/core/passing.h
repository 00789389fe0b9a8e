// The pixels that pass as the numbers and the regions count them: in the
// band, where a labelled pixel is never too far, and with the box in the
// depths its row and its column let through. Marked in vectors by a kernel,
// or decided one at a time.
#ifndef KELVANE_CORE_PASSING_H
#define KELVANE_CORE_PASSING_H

#include <cstddef>
#include <cstdint>

#include "depths.h"
#include "formats.h"
#include "kernel_kind.h"
#include "lane_forms.h"
#include "pass.h"
#include "switches.h"
#include "trim_tables.h"

namespace depthmask {

// The kernels that mark the pixels that pass, a bit each (column c of a
// row is bit c % 64 of the row's word c / 64), rows rowBytes() apart, into
// markBytes() bytes of their caller's, whose rows of the pass's block they
// write all of; by the box and the labels alone (see StatsKernels::ruleOf),
// from a pass with the numbers' plan. A row's marks past its last pixel
// are 0.
struct PassingKernels : KernelKind<void(const Pass& pass, uint8_t* marks), kLaneFormCount, 4> {
    static constexpr size_t kWordBits = 64;
    // Whole words, and room for the last vector's marks past the row's end.
    static constexpr size_t rowWords(size_t width)
    {
        return (width + kLanePadding + kWordBits - 1) / kWordBits;
    }
    static constexpr size_t rowBytes(size_t width) { return rowWords(width) * sizeof(uint64_t); }
    static constexpr size_t markBytes(size_t width, size_t height)
    {
        return rowBytes(width) * height;
    }
};

template <typename Format>
class PassingPixels {
public:
    // By the numbers' rules (statsRules) of `pass`.
    PassingPixels(const Pass& pass, unsigned rules)
        : m_band(pass.band), m_trim(rules & kTrim ? pass.trim : nullptr),
          m_labels(Format::kBytes == RGBA::kBytes && (rules & kUserColoring))
    {
    }

    DepthRange rowRange(size_t r) const { return m_trim ? m_trim->rows()[r] : kAllDepths; }

    static int32_t depthOf(const uint8_t* pixel) { return pixel[0] * 256 + pixel[1]; }

    // Whether the pixel of column `c` in a row of `rowRange` passes.
    bool passes(const uint8_t* pixel, size_t c, DepthRange rowRange) const
    {
        const int32_t depth = depthOf(pixel);
        const bool labelled = m_labels && pixel[2] != 0;
        const DepthRange band{m_band.lo, labelled ? INT32_MAX : m_band.hi};
        DepthRange inside = intersect(band, rowRange);
        if (m_trim)
            inside = intersect(inside, m_trim->columns()[c]);
        return inside.lo <= depth && depth <= inside.hi;
    }

private:
    DepthRange m_band;
    const TrimTables* m_trim;
    bool m_labels;
};

}  // namespace depthmask

#endif
