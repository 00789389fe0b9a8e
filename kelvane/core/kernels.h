// A pass over a whole image, and the kernels that make it: one for each
// lane form and combination of switches, built for each instruction set.
#ifndef KELVANE_CORE_KERNELS_H
#define KELVANE_CORE_KERNELS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats.h"
#include "geometry.h"
#include "row_plan.h"
#include "switches.h"
#include "trim_tables.h"

namespace depthmask {

struct Pass {
    uint8_t* pixels;
    size_t width, height;
    DepthRange band;  // the truncated limits
    const TrimTables* trim;
    const RowPlan* rows;  // with the box on
};

using Kernel = void (*)(const Pass&);
using KernelTable = std::array<Kernel, kSwitchCombinations>;
using KernelTables = std::array<KernelTable, kLaneFormCount>;

// Each instruction set's kernels, where the build has them (see targets.h).
namespace baseline { const KernelTables& kernels(); }
namespace avx2 { const KernelTables& kernels(); }
namespace sse2 { const KernelTables& kernels(); }
namespace sse41 { const KernelTables& kernels(); }
namespace avx { const KernelTables& kernels(); }
namespace neon { const KernelTables& kernels(); }

}  // namespace depthmask

#endif
