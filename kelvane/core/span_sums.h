// The sums of a span of a row's pixels that need their depths: for the
// regions, whose spans of passing pixels are known only once the frame is
// marked.
#ifndef KELVANE_CORE_SPAN_SUMS_H
#define KELVANE_CORE_SPAN_SUMS_H

#include <cstddef>
#include <cstdint>

#include "kernel_kind.h"

namespace depthmask {

// Of the pixels first..end - 1: their depths, their columns times their
// depths, and the smallest depth above 0 (0 where all read 0) and the
// first column at it.
struct SpanSums {
    uint64_t depths = 0, columnDepths = 0;
    uint32_t nearest = 0, nearestColumn = 0;
};

// The kernels that sum a span of a row of `width` pixels, which they read
// no byte beyond; one for each size of pixel (pixelForm).
struct SpanSumsKernels
    : KernelKind<SpanSums(const uint8_t* row, size_t width, uint32_t first, uint32_t end), 2> {
    static constexpr size_t pixelForm(size_t pixelBytes) { return pixelBytes == 4 ? 0 : 1; }
};

}  // namespace depthmask

#endif
