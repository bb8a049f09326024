#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using awtest::StereoF;

namespace
{
enum
{
    replace,
    brightness,
    detune,
    derez,
    bigness,
    dryWet
};

std::unique_ptr<orvane::airwindows::Effect> makeTank (double sampleRate, std::vector<float> values)
{
    auto tank = awtest::make ("Galactic3", "shimmer.tank");
    awtest::configure (*tank, sampleRate, values);
    return tank;
}

int firstAbove (const std::vector<float>& v, double threshold)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (std::fabs (v[i]) > threshold)
            return (int) i;
    return -1;
}

// Core steps an impulse needs to reach the output: through the shortest line
// of each stage (S1d, S2d, S3d), each delaying by its length + 1.
int shortestPathSteps (float bignessValue)
{
    const double size = bignessValue * 1.77 + 0.1;
    return (int) (size * 331) + 1 + (int) (size * 461) + 1 + (int) (size * 1597) + 1;
}

// With Detune 0 the vibrato phase stays at 3.0: the left channel's read sits
// (sin 3 + 1) * 127 places after the oldest of 257 samples.
double leftVibratoDelay() { return 256.0 - (std::sin (3.0) + 1.0) * 127.0; }
} // namespace

TEST (Galactic3, ReplaceSetsRegenerationAndInputAttenuation)
{
    // Replace 0: regen 0.125, attenuate 0: nothing enters the tank.
    auto frozen = makeTank (44100.0, { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f });
    const auto silent = awtest::run (*frozen, awtest::noise (44100, 7u, 0.8));
    EXPECT_LT (awtest::peak (silent.left, 0, silent.size()), 1e-6);
    EXPECT_LT (awtest::peak (silent.right, 0, silent.size()), 1e-6);

    // Replace 1 lets the input in (attenuate 0.6665).
    auto open = makeTank (44100.0, { 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f });
    const auto sounding = awtest::run (*open, awtest::noise (44100, 7u, 0.8));
    EXPECT_GT (awtest::rms (sounding.left, 22050, 44100), 0.01);
}

TEST (Galactic3, FullRegenerationHoldsTheTailAndLowRegenerationLetsItDie)
{
    // Fill the tank, then switch to the given Replace and listen to silence:
    // at Replace 0 the loop gain is exactly one and the tail holds; at Replace 1
    // it halves on every pass.
    auto tailLevels = [] (float replaceValue) {
        auto tank = makeTank (48000.0, { 0.5f, 0.8f, 0.3f, 1.0f, 0.3f, 1.0f });
        awtest::run (*tank, awtest::noise (24000, 8u, 0.5));
        tank->setParameter (replace, replaceValue);
        const auto tail = awtest::run (*tank, StereoF (48000 * 10));
        return std::pair { awtest::rms (tail.left, 48000, 96000), awtest::rms (tail.left, 8 * 48000, 9 * 48000) };
    };

    const auto [heldEarly, heldLate] = tailLevels (0.0f);
    EXPECT_GT (heldEarly, 1e-3);
    EXPECT_NEAR (heldLate / heldEarly, 1.0, 0.5);

    const auto [dyingEarly, dyingLate] = tailLevels (1.0f);
    EXPECT_LT (dyingLate / dyingEarly, 1e-3);
}

TEST (Galactic3, BignessSetsTheLineLengths)
{
    // At 44.1 kHz with Derez 1 the core steps on every second sample, so the
    // first sound arrives after the vibrato delay plus two samples per core step.
    for (const float bignessValue : { 0.0f, 1.0f })
    {
        auto tank = makeTank (44100.0, { 1.0f, 1.0f, 0.0f, 1.0f, bignessValue, 1.0f });
        const int steps = shortestPathSteps (bignessValue);
        const auto out = awtest::run (*tank, awtest::impulse (2 * steps + 2000, 0, 1.0));
        const int expected = (int) leftVibratoDelay() + 2 * steps;

        EXPECT_NEAR (firstAbove (out.left, 1e-4), expected, 6) << "Bigness " << bignessValue;
    }

    // The lengths themselves: int(3407 * 1.87) and int(7607 * 1.87) at Bigness 1, int(3407 * 0.1) at 0.
    EXPECT_EQ ((int) ((1.0 * 1.77 + 0.1) * 3407), 6371);
    EXPECT_EQ ((int) ((1.0 * 1.77 + 0.1) * 7607), 14225);
    EXPECT_EQ ((int) ((0.0 * 1.77 + 0.1) * 3407), 340);
}

TEST (Galactic3, DerezSnapsToWholeStepRatios)
{
    // Derez 0.3 at 44.1 kHz snaps to 1/3: the core steps once every four samples
    // (the third accumulation lands on exactly 1.0, which does not count).
    auto tank = makeTank (44100.0, { 1.0f, 1.0f, 0.0f, 0.3f, 0.0f, 1.0f });
    const int steps = shortestPathSteps (0.0f);
    const auto out = awtest::run (*tank, awtest::impulse (4 * steps + 2000, 0, 1.0));
    EXPECT_NEAR (firstAbove (out.left, 1e-4), (int) leftVibratoDelay() + 4 * steps, 10);

    // Every Derez that snaps to the same ratio sounds identical, sample for sample.
    auto renderWith = [] (float derezValue) {
        auto t = makeTank (44100.0, { 0.5f, 0.6f, 0.3f, derezValue, 0.5f, 1.0f });
        return awtest::run (*t, awtest::noise (8192, 9u, 0.5));
    };

    const auto a = renderWith (0.26f); // 1 / int(3.85) = 1/3
    const auto b = renderWith (0.30f); // 1 / int(3.33) = 1/3
    const auto c = renderWith (0.34f); // 1 / int(2.94) = 1/2
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_NE (b.left, c.left);
}

TEST (Galactic3, DryWetBelowOneMixesInTheDryInput)
{
    // Replace 0 keeps the wet path silent, so the output is the dry share alone:
    // wet = 1 - (1 - 0.5)^3 = 0.875, dry share 0.125.
    const auto input = awtest::noise (4800, 10u, 0.5);
    auto tank = makeTank (48000.0, { 0.0f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f });
    const auto out = awtest::run (*tank, input);

    for (size_t i = 0; i < input.left.size(); ++i)
        ASSERT_NEAR (out.left[i], 0.125 * input.left[i], 1e-6) << i;

    auto fullWet = makeTank (48000.0, { 0.0f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f });
    const auto wetOnly = awtest::run (*fullWet, input);
    EXPECT_LT (awtest::peak (wetOnly.left, 0, wetOnly.size()), 1e-6);
}

TEST (Galactic3, EachChannelFeedsTheOtherOnly)
{
    // Sound in one channel alone reaches the other output only through the
    // feedback that crosses over: after one full pass of its own tank
    // (S1d + S2d + S3d at the least) and another through the other one.
    for (const bool fromLeft : { true, false })
    {
        SCOPED_TRACE (fromLeft ? "left in" : "right in");
        auto tank = makeTank (44100.0, { 0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f });
        auto input = awtest::impulse (20000, 0, 1.0);
        auto& silentInput = fromLeft ? input.right : input.left;
        std::fill (silentInput.begin(), silentInput.end(), 0.0f);
        const auto out = awtest::run (*tank, input);

        const auto& same = fromLeft ? out.left : out.right;
        const auto& other = fromLeft ? out.right : out.left;
        const int sameArrival = firstAbove (same, 1e-4);
        const int otherArrival = firstAbove (other, 1e-4);
        ASSERT_GT (sameArrival, 0);
        ASSERT_GT (otherArrival, 0);

        // One more pass through the shortest lines, two samples per core step.
        EXPECT_NEAR (otherArrival - sameArrival, 2 * shortestPathSteps (0.0f), 8);
        EXPECT_LT (awtest::peak (other, 0, otherArrival), 1e-6);
    }
}
