#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using awtest::StereoF;

namespace
{
constexpr double rampSlope = 1e-4;

// A rising ramp makes the read position visible: through a linearly
// interpolated delay of d samples, output n equals the ramp at n - d.
StereoF ramp (int numSamples)
{
    StereoF s (numSamples);
    for (int i = 0; i < numSamples; ++i)
        s.left[(size_t) i] = s.right[(size_t) i] = (float) ((i - numSamples / 2) * rampSlope);
    return s;
}

double delayAt (const StereoF& input, const StereoF& output, int n)
{
    const double inputNow = input.left[(size_t) n];
    return (inputNow - output.left[(size_t) n]) / rampSlope;
}
} // namespace

TEST (Flutter2, DepthFollowsTheRateAndSaturatesAt498Samples)
{
    // Speed 0 holds the sweep at pi, where the read sits exactly depth samples back.
    struct Case
    {
        double rate;
        float flutter;
        double expectedDelay;
    };

    const Case cases[] = {
        { 44100.0, 0.0f, 0.0 },                   // depth 0: the written sample itself
        { 44100.0, 0.5f, 0.0625 * 90.0 },         // A^4 * 90
        { 44100.0, 1.0f, 90.0 },
        { 96000.0, 1.0f, 90.0 * 96000.0 / 44100.0 },
        { 300000.0, 1.0f, 498.0 },                // 612 samples asked, saturated
        { 384000.0, 1.0f, 498.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, flutter " << c.flutter);
        auto flutter = awtest::make ("Flutter2", "echo.wobble");
        awtest::configure (*flutter, c.rate, { c.flutter, 0.0f, 1.0f });

        const auto input = ramp (1400);
        const auto output = awtest::run (*flutter, input);

        for (int n = 600; n < 1400; n += 50)
            ASSERT_NEAR (delayAt (input, output, n), c.expectedDelay, 0.01) << n;
    }
}

TEST (Flutter2, SweepRunsAtTheSameSpeedInSecondsAtEveryRate)
{
    // Speed 1 at the starting speed factor 0.5: the sweep moves 0.01 / (rate / 44100)
    // radians per sample from pi, so the delay is depth * (1 + sin(pi + 0.01 n / os)).
    for (const double rate : { 44100.0, 88200.0 })
    {
        SCOPED_TRACE (rate);
        const double os = rate / 44100.0;
        const double depth = 90.0 * os;
        auto flutter = awtest::make ("Flutter2", "echo.wobble");
        awtest::configure (*flutter, rate, { 1.0f, 1.0f, 1.0f });

        const auto input = ramp (2000);
        const auto output = awtest::run (*flutter, input);

        // Up to the end of the first cycle, wherever the read lands on written input.
        const int firstCycleEnd = (int) (M_PI / (0.01 / os));
        int deepest = 0;
        double deepestDelay = 1e9;

        for (int n = 0; n < firstCycleEnd; ++n)
        {
            const double expected = depth * (1.0 + std::sin (M_PI + 0.01 * n / os));
            if (n - expected < 1.0)
                continue;
            ASSERT_NEAR (delayAt (input, output, n), expected, 0.02) << n;

            if (delayAt (input, output, n) < deepestDelay)
            {
                deepestDelay = delayAt (input, output, n);
                deepest = n;
            }
        }

        // The shortest delay comes a quarter turn in, 15.7 ms whatever the rate.
        EXPECT_NEAR (deepest / rate, (M_PI / 2.0) / 0.01 / 44100.0, 1.5 / rate);
        EXPECT_LT (deepestDelay, 0.02);
    }
}

TEST (Flutter2, FullWetOutputsOnlyTheDelayedSignal)
{
    for (const auto& [wet, expected] : { std::pair { 1.0f, 0.0 }, std::pair { 0.999f, 0.5 * (1.0 - 0.999f) } })
    {
        auto flutter = awtest::make ("Flutter2", "echo.wobble");
        awtest::configure (*flutter, 44100.0, { 1.0f, 0.0f, wet });
        const auto out = awtest::run (*flutter, awtest::impulse (200, 0, 0.5));
        EXPECT_NEAR (out.left[0], expected, 1e-6) << "wet " << wet;
        EXPECT_NEAR (out.left[90], 0.5 * wet, 1e-6) << "wet " << wet; // the impulse, 90 samples on
    }
}

TEST (Flutter2, EachNewCycleDrawsItsSpeedFromTheDitherState)
{
    // Speed 1 at 44.1 kHz: a cycle at speed factor m lasts 2 pi / (0.02 m) samples.
    // The first cycle runs at 0.5 from pi; the second at a factor drawn from
    // the dither state, 0.24..0.98, which differs from instance to instance.
    std::vector<double> drawn;

    for (const char* role : { "echo.wobble", "a", "b", "c", "d", "e" })
    {
        auto flutter = awtest::make ("Flutter2", role);
        awtest::configure (*flutter, 44100.0, { 1.0f, 1.0f, 1.0f });
        const auto input = ramp (3000);
        const auto output = awtest::run (*flutter, input);

        // Upward crossings of the centre delay (90 samples) mark the cycle starts.
        std::vector<int> starts;
        for (int n = 200; n < 3000; ++n)
            if (delayAt (input, output, n - 1) < 90.0 && delayAt (input, output, n) >= 90.0)
                starts.push_back (n);

        ASSERT_GE (starts.size(), 2u) << role;
        EXPECT_NEAR (starts[0], M_PI / 0.01, 2.0) << role;
        const double factor = 2.0 * M_PI / (0.02 * (starts[1] - starts[0]));
        EXPECT_GE (factor, 0.24 - 0.005) << role;
        EXPECT_LE (factor, 0.98 + 0.005) << role;
        drawn.push_back (factor);
    }

    EXPECT_GT (*std::max_element (drawn.begin(), drawn.end()) - *std::min_element (drawn.begin(), drawn.end()), 0.05);
}
