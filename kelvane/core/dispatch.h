// Which instruction set's kernels the passes run.
#ifndef KELVANE_CORE_DISPATCH_H
#define KELVANE_CORE_DISPATCH_H

#include <vector>

#include "formats.h"
#include "kernels.h"

namespace depthmask {

// Every build has its baseline (SSE2 on x86-64, NEON on 64-bit ARM,
// portable code elsewhere) and, where a processor of its kind may have
// more, kernels for those.
enum class InstructionSet { kPortable, kSse2, kSse41, kAvx, kAvx2, kNeon };

const char* nameOf(InstructionSet set);
// Those this build has and this processor runs, narrowest first.
std::vector<InstructionSet> availableInstructionSets();
// The passes use the widest available, unless one of the others is chosen
// here (the tests and the benchmark do, to run every path on one machine);
// false, and nothing changes, for one that is not available.
bool useInstructionSet(InstructionSet set);
InstructionSet instructionSet();

// Runs the chosen instruction set's kernel for the form and the switches.
void runKernel(LaneForm form, unsigned switches, const Pass& pass);
// Gathers the Stats of the pass's pixels as they stand.
void runStatsKernel(LaneForm form, unsigned switches, const Pass& pass, uint8_t* columns,
                    Stats& stats);
// Readies the frame and the marks for the pass (see steady.h).
void runSteadyKernel(SteadyForm form, const SteadyPass& pass);
// Makes the box's columns from their halves (see ColumnTableKernel).
ColumnSummary runColumnTableKernel(const DepthRange* above, const DepthRange* below,
                                   size_t count, DepthRange* columns);
// Writes a plan's column lanes (see ColumnLanes).
void runColumnLanesKernel(LaneForm form, const DepthRange* columns, size_t count,
                          const ColumnLanes& to);
// Settles the ranges of an axis's lines side by side (see SettleKernel).
void runSettleKernel(int sign, bool growing, const LineFactors& lines, float bound,
                     DepthRange* out, size_t from, size_t end);

}  // namespace depthmask

#endif
