#include "dsp/RbVoice.h"
#include "ShimmerTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{
using shimmertest::AnyAllocationScope;

using nimb::RbVoice;

// Runs a mono signal through the voice in calls of `callSize` samples.
std::vector<float> run (RbVoice& voice, const std::vector<float>& input, int callSize, bool live = true)
{
    std::vector<float> out (input.size());
    for (size_t pos = 0; pos < input.size(); pos += (size_t) callSize)
    {
        const int n = (int) std::min ((size_t) callSize, input.size() - pos);
        const float* in[1] = { input.data() + pos };
        float* o[1] = { out.data() + pos };
        voice.process (in, o, n, live);
    }
    return out;
}

// The lag (0..maxLag) at which `out` best matches `in` over out[from, to).
int bestLag (const std::vector<float>& in, const std::vector<float>& out, int maxLag, size_t from, size_t to)
{
    int best = 0;
    double bestSum = -1.0e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (size_t k = from; k < to; ++k)
            sum += (double) in[k - (size_t) lag] * out[k];
        if (sum > bestSum)
            bestSum = sum, best = lag;
    }
    return best;
}

void goUpAnOctave (RbVoice& voice)
{
    voice.pitchSetting = voice.targetPitch = 2.0;
    voice.reset();
}

TEST (RbVoice, SteadyToneComesOutAnOctaveUp)
{
    struct Case { double rate; bool shortWindow; double hz; };
    for (const auto& c : { Case { 48000.0, false, 440.0 }, Case { 48000.0, true, 440.0 }, Case { 44100.0, false, 311.0 } })
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " short " << c.shortWindow << " tone " << c.hz);
        RbVoice voice;
        voice.prepare (c.rate, 1, c.shortWindow);
        goUpAnOctave (voice);

        const auto tone = nimbtest::sine ((int) (1.5 * c.rate), c.hz, c.rate, 0.3f);
        const auto out = run (voice, tone, 256);

        constexpr int order = 14;
        const auto mags = shimmertest::spectrum (out, out.size() - ((size_t) 1 << order), order);
        const double width = 3.0 * shimmertest::binHz (order, c.rate);
        EXPECT_NEAR (shimmertest::peakHz (mags, order, c.rate), 2.0 * c.hz, width);
        const double octaveDb = shimmertest::toDb (shimmertest::bandPeak (mags, order, c.rate, 2.0 * c.hz, width));
        const double originalDb = shimmertest::toDb (shimmertest::bandPeak (mags, order, c.rate, c.hz, width));
        EXPECT_GT (octaveDb - originalDb, 30.0);
        EXPECT_EQ (voice.getErrorCount(), 0);
    }
}

TEST (RbVoice, SubAudioDoesNotPassUnshiftedWhileTheVoiceRangeDoes)
{
    // Regression: the stretcher let a few hertz through at their own pitch,
    // which closed the shimmer loop on itself (a subsonic rumble out of
    // silence). Now everything below about 15 Hz of input stays 20 dB down,
    // while a low voice comes out an octave up at its own level.
    struct Row { double hz; double minDb, maxDb; };
    for (const double rate : { 22050.0, 48000.0 })
    {
        RbVoice voice;
        voice.prepare (rate, 1, false);
        for (const auto& row : { Row { 3.0, -200.0, -20.0 }, Row { 5.0, -200.0, -20.0 }, Row { 7.0, -200.0, -20.0 },
                                 Row { 90.0, -0.5, 0.5 }, Row { 160.0, -0.5, 0.5 } })
        {
            goUpAnOctave (voice);
            const auto tone = nimbtest::sine ((int) (4.0 * rate), row.hz, rate, 0.25f);
            const auto out = run (voice, tone, 256);
            double in2 = 0.0, out2 = 0.0;
            for (size_t i = tone.size() / 2; i < tone.size(); ++i)
                in2 += (double) tone[i] * tone[i], out2 += (double) out[i] * out[i];
            const double gainDb = 10.0 * std::log10 (out2 / in2 + 1.0e-30);
            EXPECT_GE (gainDb, row.minDb) << row.hz << " Hz at " << rate;
            EXPECT_LE (gainDb, row.maxDb) << row.hz << " Hz at " << rate;
        }
    }
}

TEST (RbVoice, GlideToTheOctaveTakesEightBlocksAndLandsExactly)
{
    RbVoice voice;
    voice.prepare (48000.0, 1, false);
    ASSERT_EQ (voice.currentPitch, 1.0);
    voice.targetPitch = 2.0;

    const int block = voice.getBlockSize();
    const std::vector<float> silence ((size_t) block, 0.0f);
    std::vector<double> pitches;
    for (int b = 0; b < 12; ++b)
    {
        run (voice, silence, block);
        pitches.push_back (voice.currentPitch);
    }

    double previous = 1.0;
    for (int b = 0; b < 8; ++b)
    {
        const double step = 12.0 * std::log2 (pitches[(size_t) b] / previous);
        EXPECT_GT (step, 1.49) << "block " << b;
        EXPECT_LE (step, 1.5 + 12.0 * std::log2 (1.0 + 1.0 / 8192.0)) << "block " << b;
        EXPECT_EQ (pitches[(size_t) b] * 8192.0, std::round (pitches[(size_t) b] * 8192.0)) << "quantised";
        previous = pitches[(size_t) b];
    }
    EXPECT_LT (pitches[6], 2.0);
    for (size_t b = 7; b < pitches.size(); ++b)
        EXPECT_EQ (pitches[b], 2.0) << "block " << b;
}

TEST (RbVoice, OneSampleCallsEqualOneLargeCall)
{
    const std::uint32_t seed = 99u;
    SCOPED_TRACE (testing::Message() << "noise seed " << seed);
    const auto input = nimbtest::noise (24000, 0.3f, seed);

    RbVoice a, b;
    a.prepare (48000.0, 1, false);
    b.prepare (48000.0, 1, false);
    a.targetPitch = b.targetPitch = 2.0; // the whole run includes the glide

    const auto whole = run (a, input, (int) input.size());
    const auto single = run (b, input, 1);
    ASSERT_EQ (whole.size(), single.size());
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ (whole[i], single[i]) << "sample " << i;
    EXPECT_GT (*std::max_element (whole.begin(), whole.end()), 0.01f);
}

TEST (RbVoice, DelayIsMeasuredOncePerConfigurationAndIsTheRealDelay)
{
    // A rate no other test uses, so this test sees the cache empty.
    constexpr double rate = 47000.0;
    const int before = RbVoice::delayMeasurementCount();

    RbVoice first, second, shortOne;
    first.prepare (rate, 1, false);
    EXPECT_EQ (RbVoice::delayMeasurementCount(), before + 1);
    second.prepare (rate, 1, false);
    EXPECT_EQ (RbVoice::delayMeasurementCount(), before + 1);
    EXPECT_EQ (second.getMeasuredDelay(), first.getMeasuredDelay());
    EXPECT_EQ (second.getReportedDelay(), first.getReportedDelay());
    shortOne.prepare (rate, 1, true);
    EXPECT_EQ (RbVoice::delayMeasurementCount(), before + 2);

    // At pitch 1 the output is the input late by the measured delay, early in
    // the stream and much later alike: the latency holds steady.
    for (auto* voice : { &first, &shortOne })
    {
        const int delay = voice->getMeasuredDelay();
        EXPECT_GT (delay, voice->getBlockSize());
        const std::uint32_t seed = 4242u;
        SCOPED_TRACE (testing::Message() << "delay " << delay << " noise seed " << seed);
        const auto input = nimbtest::noise ((int) (4 * rate), 0.25f, seed);
        const auto out = run (*voice, input, 100);
        const int maxLag = delay + 2000;
        const size_t span = 6000;
        // (The path's delay is fractional, so the best whole lag may sit one
        // sample off while the stretcher settles.)
        for (const size_t from : { (size_t) maxLag + 1000, input.size() - span })
            EXPECT_NEAR (bestLag (input, out, maxLag, from, from + span), delay, 1) << "from " << from;
    }
}

TEST (RbVoice, NothingReachesStandardErrorEvenWithNonFiniteInput)
{
    // The library writes some warnings (a NaN in its median filters, ring
    // buffer overruns) straight to standard error, which in a plug-in is the
    // host's. Through a first prepare at a new rate, glides to both ends of the
    // range, NaN and infinite input and a reset, it must have nothing to say,
    // and the voice nothing but finite samples.
    std::fflush (stderr);
    const int saved = dup (STDERR_FILENO);
    std::FILE* capture = std::tmpfile();
    ASSERT_TRUE (saved >= 0 && capture != nullptr);
    dup2 (fileno (capture), STDERR_FILENO);

    const std::uint32_t seed = 404u;
    auto input = nimbtest::noise (48000, 0.3f, seed);
    for (size_t i = 1000; i < input.size(); i += 7919)
        input[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    bool finite = true;
    {
        RbVoice voice;
        voice.prepare (45000.0, 1, false);
        for (const double target : { nimb::PitchFeed::lowestScale, nimb::PitchFeed::highestScale, 2.0 })
        {
            voice.targetPitch = target;
            for (const auto x : run (voice, input, 300))
                finite = finite && std::isfinite (x);
        }
        voice.reset();
        for (const auto x : run (voice, input, 300))
            finite = finite && std::isfinite (x);
    }

    std::fflush (stderr);
    dup2 (saved, STDERR_FILENO);
    close (saved);
    std::fseek (capture, 0, SEEK_END);
    const long written = std::ftell (capture);
    std::string text ((size_t) std::max (0L, std::min (written, 2000L)), '\0');
    std::rewind (capture);
    if (! text.empty())
        text.resize (std::fread (text.data(), 1, text.size(), capture));
    std::fclose (capture);
    EXPECT_EQ (written, 0) << "noise seed " << seed << ", standard error got: " << text;
    EXPECT_TRUE (finite);
}

TEST (RbVoice, SilenceInGivesSilenceOut)
{
    for (const bool octaveFromStart : { false, true })
    {
        RbVoice voice;
        voice.prepare (48000.0, 1, false);
        if (octaveFromStart)
            goUpAnOctave (voice);
        else
            voice.targetPitch = 2.0;
        const std::vector<float> silence (96000, 0.0f);
        const auto out = run (voice, silence, 333);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f) << "sample " << i << " octaveFromStart " << octaveFromStart;
    }
}

TEST (RbVoice, ResetAfterSignalAtTheOctaveLeavesNothingBehind)
{
    // Regression: the stretcher replayed the last signal it shifted upwards
    // once the scale rose above 1.0 again after a reset.
    for (const bool shortWindow : { false, true })
    {
        RbVoice voice;
        voice.prepare (48000.0, 1, shortWindow);
        voice.targetPitch = 2.0;
        run (voice, nimbtest::sine (48000, 330.0, 48000.0, 0.25f), 256);
        voice.pitchSetting = voice.targetPitch = 2.0;
        voice.reset();
        const auto out = run (voice, std::vector<float> (96000, 0.0f), 256);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f) << "sample " << i << " short window " << shortWindow;
    }
}

TEST (RbVoice, LiveInputArmsTheFlushCountdown)
{
    RbVoice voice;
    voice.prepare (48000.0, 1, false);
    const std::vector<float> block (64, 0.1f);
    run (voice, block, 64, false);
    EXPECT_EQ (voice.flushCountdown, 0);
    run (voice, block, 64, true);
    EXPECT_EQ (voice.flushCountdown, 2 * voice.getBlockSize() + voice.getReportedDelay());
}

TEST (RbVoice, NoAllocationAfterPrepareIncludingTheGlideAndReset)
{
    for (const bool shortWindow : { false, true })
    {
        RbVoice voice;
        voice.prepare (48000.0, 2, shortWindow);
        const std::uint32_t seed = 17u;
        const auto input = nimbtest::noise (48000, 0.3f, seed);
        std::vector<float> left (input.size()), right (input.size());

        AnyAllocationScope scope;
        auto render = [&] (size_t length)
        {
            for (size_t pos = 0; pos < length; pos += 200)
            {
                const int n = (int) std::min ((size_t) 200, length - pos);
                const float* in[2] = { input.data() + pos, input.data() + pos };
                float* out[2] = { left.data() + pos, right.data() + pos };
                voice.process (in, out, n, true);
            }
        };
        voice.targetPitch = 2.0;   // glide up
        render (input.size());
        voice.targetPitch = 0.5;   // two octaves down, through 1.0
        render (input.size());
        voice.pitchSetting = voice.targetPitch = 2.0;
        voice.reset();             // jump straight to the octave
        render (input.size());

        // Glides between seeded random scales over the whole range: every
        // intermediate scale the shifter meets is new to it.
        juce::Random random (seed);
        for (int g = 0; g < 12; ++g)
        {
            voice.targetPitch = RbVoice::quantisePitch (0.25 * std::pow (32.0, random.nextDouble()));
            render (60 * 512);
            EXPECT_EQ (voice.currentPitch, voice.targetPitch);
        }
        EXPECT_EQ (scope.allocations(), 0u) << "short window " << shortWindow << " seed " << seed;
    }
}

TEST (RbVoice, AllocationProbeSeesTheLibrarysAlignedBuffers)
{
    // The stretcher allocates resampler tables the first time it shifts pitch
    // to a new scale (the shifter never asks it to); the counter must be able
    // to see exactly that kind of allocation inside the library.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds count operator new only";
#endif
    using Stretcher = RubberBand::RubberBandStretcher;
    Stretcher stretcher (48000, 1, nimb::BlockShifter::stretcherOptionsFor (RbVoice::optionsFor (false)));
    std::vector<float> in (512, 0.1f);
    const float* inPtr[1] = { in.data() };
    stretcher.process (inPtr, in.size(), false);

    AnyAllocationScope scope;
    stretcher.setPitchScale (7.9998779296875);
    stretcher.process (inPtr, in.size(), false);
    EXPECT_GT (scope.allocations(), 0u);
}

TEST (RbVoice, QuantisedPitchesStayOnTheGrid)
{
    struct Row { double in, out; };
    for (const auto& row : { Row { 0.0, 0.25 }, Row { -3.0, 0.25 }, Row { 0.2, 0.25 }, Row { 100.0, 8.0 },
                             Row { 1.0, 1.0 }, Row { 2.0, 2.0 }, Row { 1.0 + 0.4 / 8192.0, 1.0 },
                             Row { 1.0 + 0.5 / 8192.0, 1.0 + 1.0 / 8192.0 }, Row { std::nan (""), 0.25 } })
        EXPECT_EQ (RbVoice::quantisePitch (row.in), row.out) << row.in;
}
} // namespace

namespace
{
TEST (RbVoice, GlideToTheOctaveHasNoJump)
{
    // A tone held through the glide up to the octave never moves faster than
    // the steady octave tone does: no splice or jump anywhere on the way.
    for (const double rate : { 48000.0, 32000.0 })
    {
        SCOPED_TRACE (rate);
        RbVoice voice;
        voice.prepare (rate, 1, false);
        voice.targetPitch = 2.0;
        const float amplitude = 0.3f;
        const auto out = run (voice, nimbtest::sine ((int) rate * 2, 330.0, rate, amplitude), 256);

        float largestStep = 0.0f;
        for (size_t i = 1; i < out.size(); ++i)
            largestStep = std::max (largestStep, std::abs (out[i] - out[i - 1]));
        const double octaveToneStep = amplitude * juce::MathConstants<double>::twoPi * 660.0 / rate;
        EXPECT_GT (largestStep, 0.8 * octaveToneStep);
        EXPECT_LT (largestStep, 1.5 * octaveToneStep); // onsets overshoot a little; a splice is 4x or more
    }
}
} // namespace
