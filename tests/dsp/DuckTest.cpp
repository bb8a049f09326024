#include "dsp/Duck.h"
#include "dsp/PhotocellEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using nimbtest::rms;
const auto db = nimbtest::toDb;
using nimb::Duck;

constexpr double rate = 48000.0;
constexpr float engineDepth = 0.55f;

float thresholdFor (float depth) { return std::pow (10.0f, -50.0f * depth / 20.0f); }

// Gain reduction in dB the compressor's static curve gives for an envelope
// `over` dB above the threshold.
double curveReduction (double over, bool steep)
{
    const double ratio = steep ? 0.5 * over + 8.0 : 0.1 * over + 2.5;
    return over - over / ratio;
}

// A wet signal and a key, both stereo-identical, run through a ducker in calls of `block`.
struct Run
{
    std::vector<float> left, right;
};

Run duck (Duck& d, const std::vector<float>& wet, const std::vector<float>& key, float depth, int block = 256)
{
    Run out { wet, wet };
    for (int p = 0; p < (int) wet.size(); p += block)
    {
        const int n = std::min (block, (int) wet.size() - p);
        d.process (out.left.data() + p, out.right.data() + p, key.data() + p, key.data() + p, n, depth);
    }
    return out;
}

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

//==============================================================================
TEST (Photocell, RatioGrowsWithTheOvershoot)
{
    // A steady (DC) key, no key filter: the envelope settles exactly on the key
    // level and the reduction is the static curve: 2.5:1 at the threshold,
    // 3.5:1 at 10 dB over (-7.1 dB), 4.5:1 at 20 dB over (-15.6 dB); the steep
    // curve is 8:1 growing by 0.5 per dB.
    const int n = 24000;
    const auto audio = nimbtest::sine (n, 1000.0, rate, 0.1f);
    struct Row { double overDb; bool steep; double expectedDb; };
    for (const auto [overDb, steep, expectedDb] :
         { Row { -3.0, false, 0.0 }, Row { 1.0, false, curveReduction (1.0, false) }, Row { 10.0, false, 7.1429 },
           Row { 20.0, false, 15.5556 }, Row { 10.0, true, curveReduction (10.0, true) },
           Row { 30.0, true, curveReduction (30.0, true) } })
    {
        photocell::PhotocellEngine pc;
        pc.sampleRate = rate;
        pc.drive = 57.5;
        pc.useKey = true;
        pc.steepCurve = steep;
        pc.clearState();
        pc.computeTimeCoefficients();
        const std::vector<float> key ((size_t) n, 0.0421697f * (float) std::pow (10.0, overDb / 20.0));
        std::vector<float> outL ((size_t) n), outR ((size_t) n);
        pc.process (audio.data(), audio.data(), key.data(), key.data(), outL.data(), outR.data(), n);
        const double measured = -db (rms (outL, n / 2, n) / rms (audio, n / 2, n));
        EXPECT_NEAR (measured, expectedDb, 0.02) << "over " << overDb << (steep ? " steep" : "");
        EXPECT_EQ (outL, outR);
    }
}

TEST (Photocell, MixAndBypass)
{
    const int n = 4800;
    const auto audio = nimbtest::noise (n, 0.5f, 99u);
    const std::vector<float> key ((size_t) n, 1.0f); // far over the threshold
    auto render = [&] (double mix, bool enabled)
    {
        photocell::PhotocellEngine pc;
        pc.sampleRate = rate;
        pc.drive = 57.5;
        pc.useKey = true;
        pc.mix = mix;
        pc.mixEnabled = enabled;
        pc.clearState();
        pc.computeTimeCoefficients();
        std::vector<float> outL ((size_t) n), outR ((size_t) n);
        pc.process (audio.data(), audio.data(), key.data(), key.data(), outL.data(), outR.data(), n);
        return outL;
    };
    EXPECT_EQ (render (1.0, false), audio) << "mix switched off passes the input unchanged";
    EXPECT_EQ (render (0.0, true), audio) << "mix 0 is all input";
    const auto full = render (1.0, true), half = render (0.5, true);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (half[(size_t) i], 0.5f * audio[(size_t) i] + 0.5f * full[(size_t) i], 1e-6f) << i;
    EXPECT_LT (rms (full, 2400, n), 0.2 * rms (audio, 2400, n)) << "a key 27 dB over squeezes hard";
}

//==============================================================================
TEST (Duck, ThresholdFollowsDepth)
{
    // Depth 0.55 (the engine's): -27.5 dBFS; depth 1: -50 dBFS. A key 2 dB
    // under the threshold leaves the wet alone; 3 dB over pushes it down.
    const int n = 19200;
    const auto wet = nimbtest::sine (n, 300.0, rate, 0.2f);
    struct Row { float depth; double thresholdDb; };
    for (const auto [depth, thresholdDb] : { Row { 0.55f, -27.5 }, Row { 1.0f, -50.0 }, Row { 0.2f, -10.0 },
                                             Row { 1.7f, -50.0 } })
    {
        for (const double relativeDb : { -2.0, 3.0 })
        {
            const auto key = nimbtest::sine (n, 1000.0, rate, (float) std::pow (10.0, (thresholdDb + relativeDb) / 20.0));
            Duck d;
            d.prepare (rate, 256);
            const auto out = duck (d, wet, key, depth);
            EXPECT_NEAR (db (d.getCompressor().getThreshold (0)), thresholdDb, 1e-4) << depth;
            const double reduction = -db (rms (out.left, n / 2, n) / rms (wet, n / 2, n));
            if (relativeDb < 0)
                EXPECT_NEAR (reduction, 0.0, 0.01) << "depth " << depth << ", key under the threshold";
            else
                EXPECT_GT (reduction, 0.5) << "depth " << depth << ", key over the threshold";
        }
    }
}

TEST (Duck, KeyOverTheThresholdSettlesOnTheCurve)
{
    // A sung-level key, its peaks 10 or 20 dB over the engine's threshold. The
    // detector's envelope rides a little under a sine's peaks, so the reduction
    // lands a few tenths of a dB short of the static curve (7.1 and 15.6 dB).
    const int n = 48000;
    const auto wet = nimbtest::sine (n, 300.0, rate, 0.2f);
    for (const double overDb : { 10.0, 20.0 })
    {
        const auto key = nimbtest::sine (n, 1000.0, rate, thresholdFor (engineDepth) * (float) std::pow (10.0, overDb / 20.0));
        Duck d;
        d.prepare (rate, 256);
        const auto out = duck (d, wet, key, engineDepth);
        const double reduction = -db (rms (out.left, n / 2, n) / rms (wet, n / 2, n));
        std::printf ("key %.0f dB over: %.2f dB of reduction\n", overDb, reduction);
        EXPECT_NEAR (reduction, curveReduction (overDb, false), 0.5) << overDb;
        EXPECT_LT (reduction, curveReduction (overDb, false)) << overDb;
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (Duck, SilentKeyLeavesTheBandPassedWet)
{
    // No key: gain 1, and the output is the wet through the wide tone band-pass
    // (unity in the audio band, DC removed).
    const int n = 96000;
    auto wet = nimbtest::sine (n, 1000.0, rate, 0.3f);
    for (auto& x : wet)
        x += 0.2f;
    const std::vector<float> key ((size_t) n, 0.0f);
    Duck d;
    d.prepare (rate, 256);
    const auto out = duck (d, wet, key, engineDepth);
    EXPECT_EQ (d.getCompressor().getGain (0), 1.0);
    EXPECT_EQ (d.getCompressor().getEnvelope (0), 0.0f);

    double mean = 0;
    for (int i = n - 48000; i < n; ++i)
        mean += out.left[(size_t) i];
    mean /= 48000.0;
    EXPECT_NEAR (mean, 0.0, 1e-3) << "the DC offset is gone";
    EXPECT_NEAR (rms (out.left, n - 48000, n), 0.3 / std::sqrt (2.0), 0.3 / std::sqrt (2.0) * 0.002);
}

TEST (Duck, OffPassesTheWetBitForBit)
{
    const int n = 4800;
    const auto wet = nimbtest::noise (n, 0.5f, 5u);
    const auto key = nimbtest::noise (n, 0.9f, 6u);
    for (const float depth : { 0.0f, -1.0f })
    {
        Duck d;
        d.prepare (rate, 256);
        const auto out = duck (d, wet, key, depth);
        EXPECT_EQ (out.left, wet);
        EXPECT_EQ (out.right, wet);
        EXPECT_FALSE (d.isRunning());
    }
}

TEST (Duck, FadesInOver20Milliseconds)
{
    // A key 20 dB over from the first sample: the compressed wet (-15.6 dB)
    // is cross-faded in linearly over 960 samples.
    const int n = 4800;
    const auto wet = nimbtest::sine (n, 1200.0, rate, 0.2f);
    const auto key = nimbtest::sine (n, 1000.0, rate, thresholdFor (engineDepth) * 10.0f);
    Duck d;
    d.prepare (rate, 256);
    const auto out = duck (d, wet, key, engineDepth, 240);
    EXPECT_TRUE (d.isRunning());
    EXPECT_EQ (d.getMixPosition(), 1.0f);

    const double settled = rms (out.left, 2400, n) / rms (wet, 2400, n);
    for (const int centre : { 240, 480, 720 })
    {
        const double mixPos = centre / 960.0;
        const double level = rms (out.left, centre - 40, centre + 40) / rms (wet, centre - 40, centre + 40);
        EXPECT_NEAR (level, 1.0 - mixPos + mixPos * settled, 0.05) << "at sample " << centre;
    }
    EXPECT_NEAR (rms (out.left, 1000, 1400) / rms (wet, 1000, 1400), settled, 0.02) << "the fade is over";
}

TEST (Duck, FadesOutOver20MillisecondsThenStops)
{
    const int n = 24000;
    const auto wet = nimbtest::sine (n, 1200.0, rate, 0.2f);
    const auto key = nimbtest::sine (n, 1000.0, rate, thresholdFor (engineDepth) * 10.0f);
    Duck d;
    d.prepare (rate, 256);
    duck (d, wet, key, engineDepth);
    ASSERT_TRUE (d.isRunning());

    // Depth 0 with the key still loud: back to the untouched wet in 20 ms.
    const std::vector<float> fadeWet (wet.begin(), wet.begin() + 1200), fadeKey (key.begin(), key.begin() + 1200);
    const auto fade = duck (d, fadeWet, fadeKey, 0.0f, 64);
    EXPECT_FALSE (d.isRunning());
    EXPECT_EQ (d.getMixPosition(), 0.0f);
    EXPECT_LT (rms (fade.left, 0, 96) / rms (fadeWet, 0, 96), 0.4) << "starts from the ducked level";
    EXPECT_NEAR (rms (fade.left, 400, 560) / rms (fadeWet, 400, 560), 0.5 + 0.5 * 0.166, 0.06) << "half way";
    for (int i = 962; i < 1200; ++i)
        ASSERT_EQ (fade.left[(size_t) i], fadeWet[(size_t) i]) << "untouched once the fade is over, " << i;

    const auto after = duck (d, wet, key, 0.0f);
    EXPECT_EQ (after.left, wet) << "stopped: the wet passes bit for bit";

    // Switched on again, it restarts from a clean state with a new fade-in.
    duck (d, fadeWet, fadeKey, engineDepth);
    EXPECT_TRUE (d.isRunning());
}

TEST (Duck, StopKeepsDuckingAcrossAnEngineReset)
{
    // stop() between two blocks keeps the ducking where it was (no fade-in, no
    // release) and only forgets the past audio held in the tone filter.
    const int n = 24000;
    const auto wet = nimbtest::noise (n, 0.3f, 11u);
    const auto key = nimbtest::sine (n, 700.0, rate, 0.3f);
    Duck a, b;
    a.prepare (rate, 256);
    b.prepare (rate, 256);
    const std::vector<float> firstWet (wet.begin(), wet.begin() + n / 2), firstKey (key.begin(), key.begin() + n / 2);
    const std::vector<float> restWet (wet.begin() + n / 2, wet.end()), restKey (key.begin() + n / 2, key.end());
    duck (a, firstWet, firstKey, engineDepth);
    duck (b, firstWet, firstKey, engineDepth);
    b.stop();
    EXPECT_TRUE (b.isRunning());
    EXPECT_EQ (b.getMixPosition(), 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (b.getCompressor().getEnvelope (c), a.getCompressor().getEnvelope (c));
        EXPECT_EQ (b.getCompressor().getGain (c), a.getCompressor().getGain (c));
    }
    const auto ra = duck (a, restWet, restKey, engineDepth), rb = duck (b, restWet, restKey, engineDepth);
    EXPECT_LT (rms (rb.left, 0, 480), 0.5 * rms (restWet, 0, 480)) << "still ducking right after stop";
    EXPECT_NEAR (rms (rb.left, 4800, 12000), rms (ra.left, 4800, 12000), 1e-3 * rms (ra.left, 4800, 12000))
        << "the same ducking once the filter has filled again";

    // No past audio rings on after stop(): silence in is silence out.
    Duck ringing;
    ringing.prepare (rate, 256);
    duck (ringing, firstWet, firstKey, engineDepth);
    ringing.stop();
    const std::vector<float> silence (4800, 0.0f);
    const auto quiet = duck (ringing, silence, silence, engineDepth);
    for (size_t i = 0; i < quiet.left.size(); ++i)
        ASSERT_EQ (quiet.left[i], 0.0f) << i;

    // stop() on a ducker that never ran keeps it off.
    Duck idle;
    idle.prepare (rate, 256);
    idle.stop();
    EXPECT_FALSE (idle.isRunning());
}

TEST (Duck, RateChangeWhileRunningRetimesTheDetector)
{
    // After prepare at 96 kHz the envelope releases with the 96 kHz
    // coefficients (about 84 ms), i.e. twice as many samples as at 48 kHz.
    auto releasePer4000 = [] (double newRate)
    {
        const int n = 24000;
        Duck d;
        d.prepare (rate, 256);
        const auto wet = nimbtest::sine (n, 300.0, rate, 0.2f);
        const auto key = nimbtest::sine (n, 1000.0, rate, 0.5f);
        duck (d, wet, key, engineDepth);
        d.prepare (newRate, 256);
        const std::vector<float> silence (500, 0.0f), quiet (4000, 0.0f);
        duck (d, silence, silence, engineDepth); // key filter transients die away
        const float before = d.getCompressor().getEnvelope (0);
        duck (d, quiet, quiet, engineDepth);
        return d.getCompressor().getEnvelope (0) / before;
    };
    auto expected = [] (double r)
    {
        const float c = 0.7f * (float) std::exp (-1.0 / (0.06 * r)) + 0.3f * (float) std::exp (-1.0 / (1.2 * r));
        return std::pow ((double) c, 4000.0);
    };
    EXPECT_NEAR (releasePer4000 (96000.0), expected (96000.0), 0.01);
    EXPECT_NEAR (releasePer4000 (48000.0), expected (48000.0), 0.01);
    EXPECT_GT (expected (96000.0), expected (48000.0) + 0.2);
}

TEST (Duck, LongBlocksRenderLikeScratchSizedBlocks)
{
    const int n = 9600;
    const auto wet = nimbtest::noise (n, 0.3f, 21u);
    const auto key = concat (nimbtest::sine (n / 2, 500.0, rate, 0.4f), nimbtest::sine (n / 2, 900.0, rate, 0.05f));
    Duck a, b;
    a.prepare (rate, 64);
    b.prepare (rate, 64);
    const auto whole = duck (a, wet, key, engineDepth, 1000);
    const auto pieces = duck (b, wet, key, engineDepth, 64);
    EXPECT_EQ (whole.left, pieces.left);
    EXPECT_EQ (whole.right, pieces.right);
}

TEST (Duck, ProcessingNeverAllocates)
{
    Duck d;
    d.prepare (rate, 256);
    const auto wet = nimbtest::noise (4096, 0.4f, 31u);
    const auto key = nimbtest::noise (4096, 0.4f, 32u);
    std::vector<float> l (4096), r (4096);
    juce::Random random (33);
    nimbtest::AllocationScope scope;
    for (int b = 0; b < 200; ++b)
    {
        std::copy (wet.begin(), wet.end(), l.begin());
        std::copy (wet.begin(), wet.end(), r.begin());
        d.process (l.data(), r.data(), key.data(), key.data(), 1 + random.nextInt (4095),
                   random.nextInt (4) == 0 ? 0.0f : random.nextFloat());
        if (random.nextInt (20) == 0)
            d.stop();
    }
    EXPECT_EQ (scope.allocations(), 0u);
}
} // namespace
