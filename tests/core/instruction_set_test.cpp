#include <gtest/gtest.h>

#include <cstdlib>

#include "instruction_set.h"

namespace {

// Chosen before any test runs; a set that this processor lacks fails the
// run rather than testing another path under its name.
const bool kChosen = useInstructionSetFromEnvironment();

TEST(InstructionSets, TheChosenOneIsInUse)
{
    EXPECT_TRUE(kChosen);
    const auto sets = depthmask::availableInstructionSets();
    ASSERT_FALSE(sets.empty());
    if (std::getenv("KELVANE_SIMD") == nullptr) {
        EXPECT_EQ(depthmask::instructionSet(), sets.back());
    }
}

}  // namespace
