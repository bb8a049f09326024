/*
 * Tests makeHallMode, which scales a size in [0, 1] into the integer offsets of the tank's early
 * and late allpasses, output taps and loop points. Size 1 must equal kMode0, and sizes 0.85 and 0
 * pin their scale factors and offsets. A sweep of 101 sizes checks the layout that the
 * figure-of-eight needs. toVector lets gtest compare the fixed arrays with literal lists.
 */
#include "dsp/hall/HallMode.h"

#include <gtest/gtest.h>

#include <vector>

using orvhalla::HallMode;
using orvhalla::kMode0;
using orvhalla::makeHallMode;

namespace
{
template <std::size_t N>
std::vector<int> toVector (const std::array<int32_t, N>& a)
{
    return { a.begin(), a.end() };
}
} // namespace

TEST (HallMode, SizeOneReproducesModeZeroExactly)
{
    const HallMode m = makeHallMode (1.0f);
    EXPECT_EQ (m.earlyInput, kMode0.earlyInput);
    EXPECT_EQ (m.earlyOutput, kMode0.earlyOutput);
    EXPECT_EQ (m.earlyGain, kMode0.earlyGain);
    EXPECT_EQ (m.lateInput, kMode0.lateInput);
    EXPECT_EQ (m.lateOutput, kMode0.lateOutput);
    EXPECT_EQ (m.lateGain, kMode0.lateGain);
    EXPECT_EQ (m.leftTaps, kMode0.leftTaps);
    EXPECT_EQ (m.rightTaps, kMode0.rightTaps);
    EXPECT_EQ (m.loop, kMode0.loop);
    EXPECT_EQ (m.earlyCount, 4);
    EXPECT_EQ (m.lateCount, 10);
}

// At 0.85 the late network scales by 1.056 and the early one by 1.2, while both sets of gains stay
// as in mode 0.
TEST (HallMode, ProductSizeGivesReferenceOffsets)
{
    EXPECT_FLOAT_EQ (orvhalla::hallScaleForSize (0.85f), 1.056f);
    EXPECT_FLOAT_EQ (orvhalla::hallEarlyScaleForSize (0.85f), 1.2f);

    const HallMode m = makeHallMode (0.85f);
    EXPECT_EQ (toVector (m.earlyInput), (std::vector<int> { 3, 172, 6360, 6505 }));
    EXPECT_EQ (toVector (m.earlyOutput), (std::vector<int> { 171, 460, 6504, 6745 }));
    EXPECT_EQ (toVector (m.lateInput),
               (std::vector<int> { 1056, 1172, 2956, 3062, 3168, 7413, 7518, 9313, 9419, 9525 }));
    EXPECT_EQ (toVector (m.lateOutput),
               (std::vector<int> { 2743, 2365, 5364, 4545, 4076, 9003, 8777, 11837, 11009, 10583 }));
    EXPECT_EQ (toVector (m.leftTaps), (std::vector<int> { 642, 2766, 9123, 5702 }));
    EXPECT_EQ (toVector (m.rightTaps), (std::vector<int> { 6841, 9292, 2935, 11843 }));
    EXPECT_EQ (toVector (m.loop), (std::vector<int> { 11848, 0, 6336, 6357 }));
    EXPECT_EQ (m.earlyGain, kMode0.earlyGain);
    EXPECT_EQ (m.lateGain, kMode0.lateGain);
}

// Size 0 gives the smallest scales, 0.24 for the late network and 0.48 for the early one, and the
// first early input falls to offset 0.
TEST (HallMode, SizeZeroIsTheSmallestRoom)
{
    EXPECT_FLOAT_EQ (orvhalla::hallScaleForSize (0.0f), 0.24f);
    EXPECT_FLOAT_EQ (orvhalla::hallEarlyScaleForSize (0.0f), 0.48f);

    const HallMode m = makeHallMode (0.0f);
    EXPECT_EQ (m.earlyInput[0], 0);
    EXPECT_EQ (m.earlyOutput[0], 67);
    EXPECT_EQ (m.loop[orvhalla::returnToA], 2692); // int (0.24 * 11220)
    EXPECT_EQ (m.lateOutput[7], 2690);             // int (0.24 * 11210)
}

// The figure-of-eight only works when every element of a half lies between that half's start and the
// point where the other half reads it back, and every allpass has its input before its output.
TEST (HallMode, EveryElementStaysInsideItsHalfAtAnySize)
{
    for (int step = 0; step <= 100; ++step)
    {
        const float size = static_cast<float> (step) / 100.0f;
        SCOPED_TRACE (size);
        const HallMode m = makeHallMode (size);

        const auto startA = m.loop[orvhalla::startOfA], endA = m.loop[orvhalla::returnToB];
        const auto startB = m.loop[orvhalla::startOfB], endB = m.loop[orvhalla::returnToA];
        // Half A must end before half B starts, and half B's return point must stay below 2^18 =
        // 262144.
        ASSERT_LT (endA, startB);
        ASSERT_LT (endB, 1 << 18);

        // Input before output, both inside the given half.
        const auto inside = [&] (int a, int b, bool inA)
        {
            const int lo = inA ? startA : startB;
            const int hi = inA ? endA : endB;
            // The half's start is inclusive and its end exclusive, and an allpass's input must
            // come strictly before its output.
            return a >= lo && a < b && b < hi;
        };

        for (std::size_t i = 0; i < 4; ++i)
        {
            const bool inA = i < 2;
            EXPECT_TRUE (inside (m.earlyInput[i], m.earlyOutput[i], inA)) << i;
        }

        // Within each half the two early allpasses sit back to back: the second one's input is the
        // step right after the first one's output.
        EXPECT_EQ (m.earlyInput[1], m.earlyOutput[0] + 1);
        EXPECT_EQ (m.earlyInput[3], m.earlyOutput[2] + 1);

        for (std::size_t i = 0; i < 10; ++i)
        {
            const bool inA = i < 5;
            EXPECT_TRUE (inside (m.lateInput[i], m.lateOutput[i], inA)) << i;
        }

        // Taps are held only to the whole loop, between 0 and half B's return point, so a tap may
        // read from either half.
        for (std::size_t i = 0; i < 4; ++i)
        {
            EXPECT_GE (m.leftTaps[i], 0);
            EXPECT_LE (m.leftTaps[i], endB);
            EXPECT_GE (m.rightTaps[i], 0);
            EXPECT_LE (m.rightTaps[i], endB);
        }
    }
}
