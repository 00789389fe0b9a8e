// Which instruction set's kernels the passes run.
#ifndef KELVANE_CORE_DISPATCH_H
#define KELVANE_CORE_DISPATCH_H

#include <vector>

#include "kernels.h"
#include "trim_tables.h"

namespace depthmask {

// Every build has its baseline (SSE2 on x86-64, NEON on 64-bit ARM,
// portable code elsewhere) and, where a processor of its kind may have
// more, kernels for those.
enum class InstructionSet { kPortable, kSse2, kSse41, kAvx, kAvx2, kAvx512, kNeon };

const char* nameOf(InstructionSet set);
// Those this build has and this processor runs, narrowest first.
std::vector<InstructionSet> availableInstructionSets();
// The passes use the widest available, unless one of the others is chosen
// here (the tests and the benchmark do, to run every path on one machine);
// false, and nothing changes, for one that is not available.
bool useInstructionSet(InstructionSet set);
InstructionSet instructionSet();

// The chosen instruction set's kernels.
const KernelSet& chosenKernels();
// The ones the box's tables are made by, of the chosen set.
TableKernels tableKernels();

}  // namespace depthmask

#endif
