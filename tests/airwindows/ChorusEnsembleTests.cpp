#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using awtest::StereoF;

namespace
{
enum
{
    speed,
    range,
    dryWet
};

// Response of a fresh chorus to a unit impulse placed after `lead` samples,
// cut to the 1000 samples that follow the impulse.
StereoF impulseResponseAfter (double sampleRate, float speedValue, int lead)
{
    auto chorus = awtest::make ("ChorusEnsemble", "halo.chorus");
    awtest::configure (*chorus, sampleRate, { speedValue, 0.5f, 1.0f });
    const auto out = awtest::run (*chorus, awtest::impulse (lead + 1000, lead, 1.0));

    StereoF response (1000);
    std::copy (out.left.begin() + lead, out.left.end(), response.left.begin());
    std::copy (out.right.begin() + lead, out.right.end(), response.right.begin());
    return response;
}

int firstArrival (double sampleRate, float speedValue, int lead)
{
    const auto response = impulseResponseAfter (sampleRate, speedValue, lead);
    for (int i = 0; i < response.size(); ++i)
        if (std::fabs (response.left[(size_t) i]) > 1e-3)
            return i;
    return -1;
}

double largestDifference (const StereoF& a, const StereoF& b)
{
    double d = 0.0;
    for (int i = 0; i < a.size(); ++i)
        d = std::max ({ d, (double) std::fabs (a.left[(size_t) i] - b.left[(size_t) i]),
                        (double) std::fabs (a.right[(size_t) i] - b.right[(size_t) i]) });
    return d;
}
} // namespace

TEST (ChorusEnsemble, SpeedZeroFreezesTheVoicesAtFixedDelays)
{
    // At speed 0 the sweep stays at its starting phase, so an impulse much later
    // meets exactly the same four delays as one at the start.
    const auto early = impulseResponseAfter (44100.0, 0.0f, 0);
    const auto late = impulseResponseAfter (44100.0, 0.0f, 30000);
    EXPECT_LT (largestDifference (early, late), 1e-5);

    // With the sweep running the delays have moved on.
    const auto movingEarly = impulseResponseAfter (44100.0, 0.5f, 0);
    const auto movingLate = impulseResponseAfter (44100.0, 0.5f, 30000);
    EXPECT_GT (largestDifference (movingEarly, movingLate), 0.01);
}

TEST (ChorusEnsemble, FrozenSweepPutsTheFirstVoiceAtTwiceTheRange)
{
    // Range 0.5 spaces the voices by 0.125 * 8176 * 0.12 = 122.64 samples; at the
    // starting phase pi/2 the nearest voice sits at range * (1 + sin(pi/2)) = 245.28.
    // At full wet the air term cancels the impulse's first written sample, so the
    // sound starts with the next one, at sample 245.
    const int firstTap = firstArrival (44100.0, 0.0f, 0);
    EXPECT_EQ (firstTap, 245);

    const auto response = impulseResponseAfter (44100.0, 0.0f, 0);
    EXPECT_LT (awtest::peak (response.left, 0, firstTap), 1e-6);
    EXPECT_LT (awtest::peak (response.right, 0, firstTap), 1e-6);
}

TEST (ChorusEnsemble, SweepAdvancesPerSampleWithTheRateWhileSpacingStaysInSamples)
{
    // Speed 0.5 sweeps 0.125 * 0.001 * os radians per sample. At time n the
    // nearest voice sits at min over k of range * (k + 1 + sin(pi/2 + sweep(n) + k))
    // samples, range in samples whatever the rate. An impulse after `lead`
    // samples is heard t samples later once t reaches that delay (plus one for
    // the air term at full wet), the sweep moving on meanwhile.
    auto expectedArrival = [] (double rate, int lead) {
        const double range = 0.125 * 8176 * 0.12;
        for (int t = 0; t < 1000; ++t)
        {
            const double sweep = M_PI / 2.0 + 0.125 * 0.001 * (rate / 44100.0) * (lead + t);
            double nearest = 1e9;
            for (int k = 0; k < 4; ++k)
                nearest = std::min (nearest, range * (k + 1 + std::sin (sweep + k)));
            if (t >= (int) std::floor (nearest) + 1)
                return t;
        }
        return -1;
    };

    const int at44 = firstArrival (44100.0, 0.5f, 30000);
    const int at88Half = firstArrival (88200.0, 0.5f, 15000);
    const int at88 = firstArrival (88200.0, 0.5f, 30000);

    EXPECT_NEAR (at44, expectedArrival (44100.0, 30000), 1);
    EXPECT_NEAR (at88Half, expectedArrival (88200.0, 15000), 1);
    EXPECT_NEAR (at88, expectedArrival (88200.0, 30000), 1);
    EXPECT_NEAR (at44, at88Half, 1);
    EXPECT_GT (std::abs (at88 - at44), 50);
}

TEST (ChorusEnsemble, FullWetOutputsOnlyTheChorus)
{
    // All voices sit more than 240 samples back, so the first output sample of an
    // impulse is the dry share alone.
    for (const auto& [wet, expected] : { std::pair { 1.0f, 0.0 }, std::pair { 0.999f, 0.5 * (1.0 - 0.999f) } })
    {
        auto chorus = awtest::make ("ChorusEnsemble", "halo.chorus");
        awtest::configure (*chorus, 48000.0, { 0.5f, 0.5f, wet });
        const auto out = awtest::run (*chorus, awtest::impulse (64, 0, 0.5));
        EXPECT_NEAR (out.left[0], expected, 1e-6) << "wet " << wet;
        EXPECT_NEAR (out.right[0], expected, 1e-6) << "wet " << wet;
    }
}

TEST (ChorusEnsemble, LowTonePassesAtUnityThroughTheVoices)
{
    // The four interpolated voices, each twice the signal, scaled by 1/8, sum to
    // the input when they sit close together: with Range 0.1 (voices about one
    // sample apart) a 100 Hz tone keeps its level through the full-wet chorus.
    auto chorus = awtest::make ("ChorusEnsemble", "halo.chorus");
    awtest::configure (*chorus, 48000.0, { 0.3f, 0.1f, 1.0f });
    const auto out = awtest::run (*chorus, awtest::sine (48000, 100.0, 48000.0, 0.5));
    const double level = awtest::rms (out.left, 24000, 48000) / (0.5 / std::sqrt (2.0));
    EXPECT_NEAR (20.0 * std::log10 (level), 0.0, 0.1);
}
