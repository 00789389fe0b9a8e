// A pass over a whole image, and the kernels that make it: one for each
// lane form and combination of switches.
#ifndef KELVANE_CORE_PASS_H
#define KELVANE_CORE_PASS_H

#include <cstddef>
#include <cstdint>

#include "depths.h"
#include "kernel_kind.h"
#include "lane_forms.h"
#include "switches.h"

namespace depthmask {

class TrimTables;
struct RowPlan;

struct Pass {
    uint8_t* pixels;
    size_t width, height;
    DepthRange band;  // the truncated limits
    const TrimTables* trim;
    const RowPlan* rows;  // with the box on
};

struct PassKernels : KernelKind<void(const Pass&), kLaneFormCount, kSwitchCombinations> {};

}  // namespace depthmask

#endif
