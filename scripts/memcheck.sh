#!/usr/bin/env bash
# Runs the octave voice's, block shifter's and shimmer tank's unit tests under
# valgrind's memcheck: the stretcher library must see no read past its buffers
# and no uninitialised value from our calls. Uses the release tree in build/
# (built by scripts/build.sh); fails on the first memcheck error.
# Usage: bash scripts/memcheck.sh [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh --target nimbus_tests_dsp >/dev/null

# Short renders that reach every call we make into the library: construction
# and a first delay measurement, both ends of the scale range, glides, non-finite
# input, resets, and the tank's loop. (The allocation tests count through our own
# allocator, which valgrind replaces; the longer renders add minutes and reach
# nothing new.)
tests=(
    BlockShifter.ResetGivesTheSameOutputAsAFreshShifter
    BlockShifter.ReportsAShortBlockAndZeroesItsTail
    RbVoice.GlideToTheOctaveTakesEightBlocksAndLandsExactly
    RbVoice.OneSampleCallsEqualOneLargeCall
    RbVoice.NothingReachesStandardErrorEvenWithNonFiniteInput
    RbVoice.ResetAfterSignalAtTheOctaveLeavesNothingBehind
    ShimmerTank.AmountZeroAddsNothing
    ShimmerTank.AfterAmountReturnsToZeroTheLoopHoldsHalfASecondThenIdles
    ShimmerTank.NonFiniteInputGivesZerosNotNaNsAndTheLoopLivesOn
    ShimmerTank.ResetSilencesTheLoop
)
filter=${1:-$(IFS=:; echo "${tests[*]}")}

valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --track-origins=yes --num-callers=30 \
    --suppressions=scripts/memcheck.supp \
    build/tests/nimbus_tests_dsp --gtest_filter="$filter" --gtest_brief=1
