/*
 * Tests SincInterpolator against JUCE's WindowedSincInterpolator and a double-precision kernel.
 * prepare must find the exact phase grid of rate ratios that reduce to a small fraction and report
 * 0 otherwise. Each call must consume as many inputs as JUCE's does, and each output must equal
 * the 200-tap Hann-windowed sinc at the exact position.
 */
#include "dsp/hall/SincInterpolator.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using orvdsp::SincInterpolator;

TEST (SincInterpolator, FindsTheExactPhaseGridOfCommonRatePairs)
{
    struct Row { double ratio; int grid; };
    // The grid is the denominator of the reduced ratio: 44100/48000 = 147/160 gives 160,
    // 32000/48000 = 2/3 gives 3, and 96000/48000 = 2 gives 1. The last two rows get 0.
    for (const auto& row : { Row { 44100.0 / 48000.0, 160 }, Row { 48000.0 / 44100.0, 147 },
                             Row { 22050.0 / 48000.0, 320 }, Row { 88200.0 / 48000.0, 80 },
                             Row { 96000.0 / 48000.0, 1 }, Row { 48000.0 / 96000.0, 2 },
                             Row { 32000.0 / 48000.0, 3 }, Row { 37800.0 / 48000.0, 80 },
                             Row { 0.9123456789, 0 }, Row { 48000.0 / 44101.0, 0 } })
    {
        SincInterpolator interpolator;
        interpolator.prepare (row.ratio, 0.37);
        EXPECT_EQ (interpolator.getGridSize(), row.grid) << row.ratio;
    }
}

// The kernel straight from its definition, in double precision.
double windowedSinc (double x)
{
    // Zero outside ±100; at x = 0 the sinc's limit of 1 leaves only the window.
    if (std::abs (x) >= 100.0)
        return 0.0;
    const double window = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * x / 100.0));
    const double px = juce::MathConstants<double>::pi * x;
    return x == 0.0 ? window : std::sin (px) / px * window;
}

TEST (SincInterpolator, StepsLikeJuceAndMatchesTheKernelOnBothPaths)
{
    // The consumed counts agree with JUCE's windowed-sinc interpolator call by call, and each output
    // equals the kernel evaluated at the exact position over the last 200 inputs: on the exact phase
    // grid and on the interpolated table (the last ratio has no grid).
    const auto left = nimbtest::noise (40000, 0.5f, 4u);
    const auto right = nimbtest::noise (40000, 0.5f, 5u);
    for (const double ratio : { 44100.0 / 48000.0, 48000.0 / 44100.0, 0.5, 2.0, 0.9123456789 })
    {
        SCOPED_TRACE (testing::Message() << "ratio " << ratio);
        SincInterpolator ours;
        ours.prepare (ratio, 0.0);
        juce::WindowedSincInterpolator juceL;
        size_t at = 0;
        // position tracks the fractional phase. Starting it at 1 makes the first wrap bring it to
        // 0 before the first output is checked.
        double position = 1.0;
        double worst = 0.0;
        for (int i = 0; i < 15000; ++i)
        {
            float l = 0.0f, r = 0.0f, unused = 0.0f;
            const int used = ours.process (ratio, left.data() + at, right.data() + at, &l, &r, 1);
            ASSERT_EQ (juceL.process (ratio, left.data() + at, &unused, 1), used) << "output " << i;
            at += (size_t) used;
            while (position >= 1.0)
                position -= 1.0;

            double expectedL = 0.0, expectedR = 0.0;
            for (int j = 0; j < SincInterpolator::taps; ++j)
            {
                // Indices before the start of the signal count as zero input.
                const auto k = (std::ptrdiff_t) at - SincInterpolator::taps + j; // oldest first
                const double w = windowedSinc (1.0 - position + j - 100);
                expectedL += k >= 0 ? w * left[(size_t) k] : 0.0;
                expectedR += k >= 0 ? w * right[(size_t) k] : 0.0;
            }
            worst = std::max ({ worst, std::abs (l - expectedL), std::abs (r - expectedR) });
            position += ratio;
        }
        // Outputs on the exact grid are held to 1e-6, and outputs from the interpolated table to
        // 5e-6.
        EXPECT_LT (worst, ours.getGridSize() > 0 ? 1.0e-6 : 5.0e-6) << "grid " << ours.getGridSize();
    }
}
} // namespace
