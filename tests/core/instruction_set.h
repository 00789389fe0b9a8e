// Runs the core's tests and the fuzzer on one chosen path: KELVANE_SIMD
// names the instruction set (sse2, sse4.1, avx, avx2, avx512, neon, none) that the
// passes are to use in this process, where the processor runs it. Test-side
// only: the object itself always takes the widest available.
#ifndef KELVANE_TESTS_INSTRUCTION_SET_H
#define KELVANE_TESTS_INSTRUCTION_SET_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dispatch.h"

inline bool useInstructionSetFromEnvironment()
{
    const char* wanted = std::getenv("KELVANE_SIMD");
    if (wanted != nullptr) {
        bool found = false;
        for (depthmask::InstructionSet set : depthmask::availableInstructionSets())
            if (std::strcmp(depthmask::nameOf(set), wanted) == 0)
                found = depthmask::useInstructionSet(set);
        if (!found) {
            std::fprintf(stderr, "KELVANE_SIMD=%s: not available here\n", wanted);
            return false;
        }
    }
    std::fprintf(stderr, "kelvane's passes use %s\n",
                 depthmask::nameOf(depthmask::instructionSet()));
    return true;
}

#endif
