#include "dispatch.h"

#include <cfloat>
#include <cstring>

#include "targets.h"

#if defined(KELVANE_NEON_KERNELS)
#include <sys/auxv.h>
#ifndef HWCAP_NEON
#define HWCAP_NEON (1 << 12)
#endif
#endif

namespace depthmask {

namespace {

// The instruction sets this build has kernels for, narrowest first: the
// baseline, which every processor of the build's kind runs, and those that
// a processor may have more, by its own report (x86) or by the kernel's
// (NEON on 32-bit ARM).
struct Target {
    InstructionSet set;
    bool (*runs)();
    const KernelSet& (*kernels)();
};

// The processor's report may be asked for before the constructors have run.
#define KELVANE_PROCESSOR_HAS(feature)            \
    [] {                                          \
        __builtin_cpu_init();                     \
        return __builtin_cpu_supports(feature) != 0; \
    }

constexpr Target kTargets[] = {
    {KELVANE_BASELINE_SET, [] { return true; }, baseline::kernelSet},
#if defined(KELVANE_SSE2_KERNELS)
    {InstructionSet::kSse2, KELVANE_PROCESSOR_HAS("sse2"), sse2::kernelSet},
#endif
#if defined(KELVANE_SSE41_KERNELS)
    {InstructionSet::kSse41, KELVANE_PROCESSOR_HAS("sse4.1"), sse41::kernelSet},
#endif
#if defined(KELVANE_AVX_KERNELS)
    {InstructionSet::kAvx, KELVANE_PROCESSOR_HAS("avx"), avx::kernelSet},
#endif
#if defined(KELVANE_AVX2_KERNELS)
    {InstructionSet::kAvx2, KELVANE_PROCESSOR_HAS("avx2"), avx2::kernelSet},
#endif
#if defined(KELVANE_AVX512_KERNELS)
    // x86-64-v4's AVX-512 (F, BW, CD, DQ, VL), which the processor reports
    // only where the system saves its registers (XGETBV).
    {InstructionSet::kAvx512,
     [] {
         __builtin_cpu_init();
         return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                __builtin_cpu_supports("avx512vl");
     },
     avx512::kernelSet},
#endif
#if defined(KELVANE_NEON_KERNELS)
    {InstructionSet::kNeon, [] { return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0; },
     neon::kernelSet},
#endif
};

// The build's target for the set, if it runs here.
const Target* running(InstructionSet set)
{
    for (const Target& target : kTargets)
        if (target.set == set)
            return target.runs() ? &target : nullptr;
    return nullptr;
}

struct Choice {
    InstructionSet set;
    const KernelSet* kernels;
};

// The widest available; a build for the benchmark through Gem names the
// one it is to take instead (KELVANE_SET, as nameOf names it), where it
// runs.
InstructionSet firstChoice()
{
    const std::vector<InstructionSet> sets = availableInstructionSets();
#if defined(KELVANE_SET)
    for (InstructionSet set : sets)
        if (std::strcmp(nameOf(set), KELVANE_SET) == 0)
            return set;
#endif
    return sets.back();
}

Choice& chosen()
{
    static Choice choice = [] {
        const InstructionSet first = firstChoice();
        return Choice{first, &running(first)->kernels()};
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
    case InstructionSet::kAvx512:
        return "avx512";
    case InstructionSet::kNeon:
        return "neon";
    default:
        return "none";
    }
}

std::vector<InstructionSet> availableInstructionSets()
{
    std::vector<InstructionSet> sets;
    for (const Target& target : kTargets)
        if (target.runs())
            sets.push_back(target.set);
    return sets;
}

bool useInstructionSet(InstructionSet set)
{
    const Target* target = running(set);
    if (target == nullptr)
        return false;
    // A plain assignment, without a lock: no other thread may be running kernels meanwhile.
    chosen() = {set, &target->kernels()};
    return true;
}

// The geometry asks this too: where floats keep extra precision, kPortable makes it search each
// line alone.
InstructionSet instructionSet()
{
    return chosen().set;
}

const KernelSet& chosenKernels()
{
    return *chosen().kernels;
}

// Side by side, the lines' estimates are floats rounded as floats after
// each operation. The portable kernels of 32-bit x86, for processors
// without SSE2, work in the x87's registers, which keep more precision
// between operations and round where a value happens to be stored: the
// estimates' bounds do not hold there, and each line is searched alone.
TableKernels tableKernels()
{
    const Choice& c = chosen();
    const bool roundsAsFloats = FLT_EVAL_METHOD == 0 || c.set != InstructionSet::kPortable;
    return {c.kernels->of<ColumnTableKernels>()[0][0],
            roundsAsFloats ? &c.kernels->of<SettleKernels>() : nullptr};
}

}  // namespace depthmask
