#include "dispatch.h"

#include "targets.h"

#if defined(KELVANE_NEON_KERNELS)
#include <sys/auxv.h>
#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)
#endif
#endif

namespace depthmask {

namespace {

// AVX2 (and SSE2 on 32-bit x86) by the processor's own report, NEON on
// 32-bit ARM by the kernel's.
bool runs(InstructionSet set)
{
    if (set == KELVANE_BASELINE_SET)
        return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // may be asked before the constructors have run
#endif
    switch (set) {
#if defined(KELVANE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
        return __builtin_cpu_supports("avx2");
#endif
#if defined(KELVANE_SSE2_KERNELS)
    case InstructionSet::kSse2:
        return __builtin_cpu_supports("sse2");
#endif
#if defined(KELVANE_SSE41_KERNELS)
    case InstructionSet::kSse41:
        return __builtin_cpu_supports("sse4.1");
#endif
#if defined(KELVANE_AVX_KERNELS)
    case InstructionSet::kAvx:
        return __builtin_cpu_supports("avx");
#endif
#if defined(KELVANE_NEON_KERNELS)
    case InstructionSet::kNeon:
        return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#endif
    default:
        return false;
    }
}

const KernelTables& kernelsOf(InstructionSet set)
{
    switch (set) {
#if defined(KELVANE_AVX2_KERNELS)
    case InstructionSet::kAvx2:
        return avx2::kernels();
#endif
#if defined(KELVANE_SSE2_KERNELS)
    case InstructionSet::kSse2:
        return sse2::kernels();
#endif
#if defined(KELVANE_SSE41_KERNELS)
    case InstructionSet::kSse41:
        return sse41::kernels();
#endif
#if defined(KELVANE_AVX_KERNELS)
    case InstructionSet::kAvx:
        return avx::kernels();
#endif
#if defined(KELVANE_NEON_KERNELS)
    case InstructionSet::kNeon:
        return neon::kernels();
#endif
    default:
        return baseline::kernels();
    }
}

struct Choice {
    InstructionSet set;
    const KernelTables* kernels;
};

Choice& chosen()
{
    static Choice choice = [] {
        const InstructionSet widest = availableInstructionSets().back();
        return Choice{widest, &kernelsOf(widest)};
    }();
    return choice;
}

}  // namespace

const char* nameOf(InstructionSet set)
{
    switch (set) {
    case InstructionSet::kSse2:
        return "sse2";
    case InstructionSet::kSse41:
        return "sse4.1";
    case InstructionSet::kAvx:
        return "avx";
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
                               InstructionSet::kSse41, InstructionSet::kAvx, InstructionSet::kNeon,
                               InstructionSet::kAvx2})
        if (runs(set))
            sets.push_back(set);
    return sets;
}

bool useInstructionSet(InstructionSet set)
{
    if (!runs(set))
        return false;
    chosen() = {set, &kernelsOf(set)};
    return true;
}

InstructionSet instructionSet()
{
    return chosen().set;
}

void runKernel(LaneForm form, unsigned switches, const Pass& pass)
{
    (*chosen().kernels)[static_cast<size_t>(form)][switches](pass);
}

}  // namespace depthmask
