#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using awtest::StereoD;
using awtest::StereoF;

namespace
{
StereoD runDouble (double sampleRate, float air, float gnd, const StereoD& input)
{
    auto effect = awtest::make ("Air3", "send.air");
    awtest::configure (*effect, sampleRate, { air, gnd });
    return awtest::run (*effect, input);
}
} // namespace

TEST (Air3, HalfAndHalfPassesTheInputWithinTheDither)
{
    const auto input = awtest::noise (48000, 3u, 0.9);

    for (const double rate : { 44100.0, 96000.0 })
    {
        auto effect = awtest::make ("Air3", "send.air");
        awtest::configure (*effect, rate, { 0.5f, 0.5f });
        const auto out = awtest::run (*effect, input);

        int dithered = 0;
        for (size_t i = 0; i < input.left.size(); ++i)
        {
            ASSERT_LE (std::fabs ((double) out.left[i] - input.left[i]), awtest::ulpOf (input.left[i])) << i;
            ASSERT_LE (std::fabs ((double) out.right[i] - input.right[i]), awtest::ulpOf (input.right[i])) << i;
            dithered += out.left[i] != input.left[i] ? 1 : 0;
        }

        // The float path dithers: a good share of samples move by one step.
        EXPECT_GT (dithered, 1000) << rate;
    }

    // The double path does not dither.
    const auto inputD = awtest::noise<double> (4800, 4u, 0.9);
    const auto outD = runDouble (48000.0, 0.5f, 0.5f, inputD);
    for (size_t i = 0; i < inputD.left.size(); ++i)
        ASSERT_NEAR (outD.left[i], inputD.left[i], 1e-15) << i;
}

TEST (Air3, GainsScaleTheAirAndGroundPartsExactly)
{
    // The split into air (x - ground) and ground does not depend on the gains,
    // so every setting is a linear combination of the two parts.
    const auto input = awtest::noise<double> (9600, 5u, 0.8);

    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto airOnly = runDouble (rate, 0.5f, 0.0f, input);   // gndGain 0: the air part alone
        const auto unity = runDouble (rate, 0.5f, 0.5f, input);     // air + ground
        const auto fullAir = runDouble (rate, 1.0f, 0.0f, input);   // air * (2)^(3 + sqrt(os))
        const auto mixed = runDouble (rate, 0.25f, 0.75f, input);   // 0.5 air + 1.5 ground
        const double boost = std::pow (2.0, 3.0 + std::sqrt (rate / 44100.0));

        if (rate == 44100.0)
        {
            EXPECT_DOUBLE_EQ (boost, 16.0);
        }

        for (size_t i = 0; i < input.left.size(); ++i)
        {
            const double air = airOnly.left[i];
            const double ground = unity.left[i] - air;
            ASSERT_NEAR (fullAir.left[i], boost * air, 1e-9) << i;
            ASSERT_NEAR (mixed.left[i], 0.5 * air + 1.5 * ground, 1e-9) << i;
        }
    }
}

TEST (Air3, SteadyLevelsSettleWhereThePredictorAndCappedFollowerPutThem)
{
    // For a steady x the history settles at a1 = x + g * air with air = -(a1 + x) / 2
    // and the follower pinned at its cap g = 0.3 sqrt(os), so
    // a1 = x (1 - g/2) / (1 + g/2) and ground = x - (air / 2 + x k), k = 0.457 - 0.017 os.
    for (const double rate : { 44100.0, 96000.0 })
    {
        const double os = rate / 44100.0;
        const double cap = 0.3 * std::sqrt (os);
        const double k = 0.457 - 0.017 * os;
        const double x = 0.5;
        const double a1 = x * (1.0 - cap / 2.0) / (1.0 + cap / 2.0);
        const double air = -(a1 + x) / 2.0;
        const double ground = x - (air * 0.5 + x * k);

        const auto groundOff = runDouble (rate, 0.5f, 0.0f, awtest::constant<double> (4410, x));
        const auto airOff = runDouble (rate, 0.0f, 0.5f, awtest::constant<double> (4410, x));
        EXPECT_NEAR (groundOff.left.back(), x - ground, 1e-12) << rate;
        EXPECT_NEAR (airOff.left.back(), ground, 1e-12) << rate;
    }

    // At 44.1 kHz that leaves about half a percent of a steady level in the air part.
    const auto dc = runDouble (44100.0, 0.5f, 0.0f, awtest::constant<double> (4410, 0.5));
    EXPECT_NEAR (dc.left.back() / 0.5, 0.0052174, 1e-6);
}

TEST (Air3, GroundZeroLeavesOnlyTheHighs)
{
    auto levelAt = [] (double frequency) {
        const auto out = runDouble (44100.0, 0.5f, 0.0f, awtest::sine<double> (44100, frequency, 44100.0, 0.5));
        double sum = 0.0;
        for (size_t i = 22050; i < out.left.size(); ++i)
            sum += out.left[i] * out.left[i];
        return std::sqrt (sum / 22050.0) / (0.5 / std::sqrt (2.0));
    };

    EXPECT_LT (levelAt (200.0), 0.05);
    EXPECT_GT (levelAt (8000.0), 0.8);
}

TEST (Air3, AirControlTiltsTheHighs)
{
    // More Air lifts a 12 kHz tone well above a 200 Hz tone; less Air cuts it.
    auto levelAt = [] (float air, double frequency) {
        auto effect = awtest::make ("Air3", "send.air");
        awtest::configure (*effect, 48000.0, { air, 0.5f });
        const auto out = awtest::run (*effect, awtest::sine (48000, frequency, 48000.0, 0.25));
        return awtest::rms (out.left, 24000, 48000) / (0.25 / std::sqrt (2.0));
    };

    EXPECT_NEAR (levelAt (0.75f, 200.0), 1.0, 0.1);
    EXPECT_GT (levelAt (0.75f, 12000.0), 2.0);
    EXPECT_LT (levelAt (0.0f, 12000.0), 0.7);
    EXPECT_NEAR (levelAt (0.0f, 200.0), 1.0, 0.1);
}
