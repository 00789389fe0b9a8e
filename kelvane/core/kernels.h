// Every kind of kernel, and an instruction set's kernels: a table of each
// kind, built once per set from the kinds listed here.
#ifndef KELVANE_CORE_KERNELS_H
#define KELVANE_CORE_KERNELS_H

#include <cstddef>
#include <tuple>
#include <type_traits>

#include "background.h"
#include "geometry.h"
#include "pass.h"
#include "passing.h"
#include "row_plan.h"
#include "span_sums.h"
#include "stats.h"
#include "steady.h"
#include "trim_tables.h"

namespace depthmask {

template <typename... Kinds>
struct KernelKindList {
    // The position of `Kind` among the kinds.
    template <typename Kind>
    static constexpr size_t indexOf()
    {
        constexpr bool is[] = {std::is_same_v<Kind, Kinds>...};
        for (size_t i = 0; i < sizeof...(Kinds); ++i)
            if (is[i])
                return i;
        return sizeof...(Kinds);
    }

    // A table of each kind.
    class Set {
    public:
        constexpr explicit Set(const typename Kinds::Table&... tables) : m_tables{tables...} {}
        template <typename Kind>
        constexpr const typename Kind::Table& of() const
        {
            static_assert(indexOf<Kind>() < sizeof...(Kinds), "a kind of the list");
            return std::get<indexOf<Kind>()>(m_tables);
        }

    private:
        std::tuple<typename Kinds::Table...> m_tables;
    };
};

using KernelKinds = KernelKindList<PassKernels, StatsKernels, PassingKernels, SpanSumsKernels,
                                   SteadyKernels, BackgroundKernels, ColumnTableKernels,
                                   ColumnLanesKernels, SettleKernels>;
using KernelSet = KernelKinds::Set;

// Each instruction set's, where the build has them (see targets.h).
namespace baseline { const KernelSet& kernelSet(); }
namespace avx2 { const KernelSet& kernelSet(); }
namespace sse2 { const KernelSet& kernelSet(); }
namespace sse41 { const KernelSet& kernelSet(); }
namespace avx { const KernelSet& kernelSet(); }
namespace avx512 { const KernelSet& kernelSet(); }
namespace neon { const KernelSet& kernelSet(); }

}  // namespace depthmask

#endif
