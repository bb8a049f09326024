/*
 * Tests for the feedback delay loop, which takes left and right input plus a per-sample feedback
 * curve and writes the delayed, filtered repeats to separate output buffers. Every test builds a
 * loop with makeLoop, which prepares it, applies settings and snaps them so no glide runs first,
 * then drives it through run in fixed-size calls. The tests compare the output with a reference
 * built from a plain delay and two state-variable filters, or measure energy, peaks, zero
 * crossings and correlation over chosen sample windows. The fixture swaps the registered flutter
 * and saturator effects for spies or for factories that return nothing.
 */
#include "dsp/DubLoop.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using nimbtest::energy;
using nimbtest::peak;
using nimb::DubLoop;
using nimb::LoopSettings;

// Printed at the start of the first test so a failing run can be repeated; a second, decorrelated
// channel uses seed + 1 or seed + 7.
constexpr std::uint32_t seed = 2024u;

// The loop as the engine sets it: 300 Hz / 5 kHz, neutral saturation, no wobble.
LoopSettings engineSettings (double delaySamples)
{
    // Only the delay is set, the same on both sides; every other field keeps the default that the
    // engine uses.
    LoopSettings s;
    s.delayL = s.delayR = delaySamples;
    return s;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Runs the loop over (left, right) with a constant feedback in calls of `block` samples.
Stereo run (DubLoop& loop, const std::vector<float>& left, const std::vector<float>& right, float feedback,
            int block)
{
    const int n = (int) left.size();
    // Outputs start zeroed and are written only by process, so each sample that is checked comes
    // from the loop.
    Stereo out { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    // process reads one feedback value per sample, so a constant curve is just n copies of the
    // value; each call reads it at offset p like the audio.
    const std::vector<float> curve ((size_t) n, feedback);
    // The last call takes the remainder, for example 6000 samples in blocks of 4096 give one call
    // of 4096 and one of 1904.
    for (int p = 0; p < n; p += block)
    {
        const int b = std::min (block, n - p);
        loop.process (left.data() + p, right.data() + p, curve.data() + p, out.left.data() + p,
                      out.right.data() + p, b);
    }
    return out;
}

std::unique_ptr<DubLoop> makeLoop (double rate, const LoopSettings& settings)
{
    auto loop = std::make_unique<DubLoop> ("NimbusVocals", "echo");
    // Block size 256 and 3.0 seconds of delay room; DelayIsClampedToItsRange shows that 200000
    // requested samples at 48 kHz stop at 144000 = 3 × 48000.
    loop->prepare (rate, 256, 3.0);
    loop->set (settings);
    // Makes the settings take effect at once; without it a new delay glides (see
    // DelayChangesGlideOver200Milliseconds).
    loop->snap();
    return loop;
}

// A noise burst of `length` samples followed by silence.
std::vector<float> burst (int total, int length, float amplitude, std::uint32_t s = seed)
{
    auto x = nimbtest::noise (total, amplitude, s);
    // Zeroes everything from `length` on, so `length` must not exceed `total`.
    std::fill (x.begin() + length, x.end(), 0.0f);
    return x;
}

// The repeat as it should sound: the input delayed by whole samples, through
// the loop's 300 Hz high-pass and 5 kHz low-pass (Butterworth state-variable).
std::vector<float> filteredReference (const std::vector<float>& x, int delay, double rate)
{
    juce::dsp::StateVariableTPTFilter<float> hp, lp;
    for (auto* f : { &hp, &lp })
    {
        f->prepare ({ rate, 128, 1 });
        // Resonance 1/√2 gives the Butterworth response, so each cutoff sits 3 dB down (level
        // 0.7071 in RepeatsAreBandLimited).
        f->setResonance (0.70710677f);
    }
    hp.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    hp.setCutoffFrequency (300.0f);
    lp.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lp.setCutoffFrequency (5000.0f);
    std::vector<float> y (x.size(), 0.0f);
    // Samples before `delay` stay zero; from there each sample is the input `delay` samples back
    // through the high-pass, then the low-pass, one sample at a time so the result does not depend
    // on any block size.
    for (size_t i = (size_t) delay; i < x.size(); ++i)
        y[i] = lp.processSample (0, hp.processSample (0, x[i - (size_t) delay]));
    return y;
}


// Zero crossings per second of x over [from, to): twice the frequency of a sine.
double frequencyOf (const std::vector<float>& x, int from, int to, double rate)
{
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        crossings += (x[(size_t) i - 1] < 0.0f) != (x[(size_t) i] < 0.0f) ? 1 : 0;
    // A sine crosses zero twice per period: 200 crossings over 4800 samples at 48 kHz give 200 ×
    // 48000 / (2 × 4800) = 1000 Hz.
    return crossings * rate / (2.0 * (to - from));
}

//==============================================================================
TEST (EchoLoop, FeedbackZeroGivesOneFilteredRepeat)
{
    std::printf ("seed %u\n", seed);
    struct Row { double rate; int delay; };
    // 287999 samples at 96 kHz is one sample under the 288000 that the 3-second room allows.
    for (const auto [rate, delay] : { Row { 48000.0, 24000 }, Row { 48000.0, 7200 }, Row { 44100.0, 1000 },
                                      Row { 96000.0, 287999 } })
    {
        // Room for the repeat plus 9600 samples of tail; for delay 1000 the burst is 500 samples
        // long, so it ends before its repeat begins.
        const int total = 2 * delay + 9600, length = std::min (4800, delay / 2);
        const auto left = burst (total, length, 0.5f);
        const auto right = burst (total, length, 0.5f, seed + 1);
        auto loop = makeLoop (rate, engineSettings (delay));
        const auto out = run (*loop, left, right, 0.0f, 256);

        const auto refL = filteredReference (left, delay, rate);
        const auto refR = filteredReference (right, delay, rate);
        for (int i = 0; i < total; ++i)
        {
            // With feedback 0, neutral saturation and no wobble, each output sample must match the
            // delayed, filtered input within 1e-5.
            ASSERT_NEAR (out.left[(size_t) i], refL[(size_t) i], 1e-5f) << rate << " Hz, delay " << delay << ", " << i;
            ASSERT_NEAR (out.right[(size_t) i], refR[(size_t) i], 1e-5f) << rate << " Hz, delay " << delay << ", " << i;
        }
        EXPECT_GT (energy (out.left, delay, delay + length), 1.0) << "the repeat must be there";
        // 960 samples after the repeat ends let the filter tails die out; anything later would be
        // a second repeat.
        EXPECT_LT (peak (out.left, delay + length + 960, total), 1e-5f) << "feedback 0: nothing after the first repeat";
    }
}

TEST (EchoLoop, RepeatsAreBandLimited)
{
    // A low and a high tone hardly come back; a mid tone comes back whole.
    const double rate = 48000.0;
    const int delay = 4800, total = 3 * 4800;
    auto level = [&] (double hz)
    {
        const auto x = nimbtest::sine (total, hz, rate, 0.5f);
        auto loop = makeLoop (rate, engineSettings (delay));
        const auto out = run (*loop, x, x, 0.0f, 256);
        // Skipping to 2 × delay leaves out the onset of the repeat and of the filters; the square
        // root of the energy ratio is the RMS gain of the repeat.
        return std::sqrt (energy (out.left, 2 * delay, total) / energy (x, 2 * delay, total));
    };
    EXPECT_NEAR (level (1200.0), 1.0, 0.03);
    EXPECT_LT (level (60.0), 0.05);    // two octaves and more under 300 Hz, 12 dB per octave
    EXPECT_LT (level (18000.0), 0.1);  // almost two octaves over 5 kHz
    EXPECT_NEAR (level (300.0), 0.7071, 0.02);
    EXPECT_NEAR (level (5000.0), 0.7071, 0.02);
}

TEST (EchoLoop, RepeatsAreLimitedAndDecayAtTheHighestFeedback)
{
    // Engine feedback reaches 0.7; 1.0 and beyond must still stay bounded.
    const double rate = 48000.0;
    // Twelve delays give room for the nine repeats checked below; the 4.0 amplitude drives the
    // loop far past full scale.
    const int delay = 9600, total = 12 * delay;
    for (const float amplitude : { 0.3f, 4.0f })
        for (const float feedback : { 0.7f, 1.0f, 1.5f })
        {
            const auto x = burst (total, 2400, amplitude);
            auto loop = makeLoop (rate, engineSettings (delay));
            const auto out = run (*loop, x, x, feedback, 512);
            for (const auto* side : { &out.left, &out.right })
                for (const float y : *side)
                    ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 1.0f) << y;

            // Only 0.7 reaches the decay check; at 1.0 and above only the bound is tested.
            if (feedback <= 0.7f)
            {
                double previous = INFINITY;
                for (int k = 1; k < 10; ++k)
                {
                    // Each window holds the 2400-sample burst's repeat plus 480 samples of tail.
                    // The first repeat is compared against INFINITY, so from the second on each
                    // must be below the previous one times feedback², with a 2% margin: 0.49 ×
                    // 1.02 ≈ 0.50 at 0.7.
                    const double e = energy (out.left, k * delay, k * delay + 2400 + 480);
                    EXPECT_LT (e, previous * feedback * feedback * 1.02) << "repeat " << k << ", amp " << amplitude;
                    EXPECT_GT (e, 0.0);
                    previous = e;
                }
            }
        }
}

TEST (EchoLoop, FeedbackFollowsTheCurveSampleBySample)
{
    // The second repeat scales with the feedback value at the sample it is written.
    const double rate = 48000.0;
    const int delay = 4800, total = 3 * delay;
    const auto x = burst (total, 960, 0.3f);
    auto firstAndSecond = [&] (float f)
    {
        auto loop = makeLoop (rate, engineSettings (delay));
        return run (*loop, x, x, f, 128);
    };
    const auto half = firstAndSecond (0.5f), quarter = firstAndSecond (0.25f);
    // The second repeat has passed the feedback once, so its amplitude ratio is 0.5 / 0.25 = 2.
    // The first repeat has not passed it and must be the same in both runs.
    const double ratio = std::sqrt (energy (half.left, 2 * delay, 2 * delay + 1500)
                                    / energy (quarter.left, 2 * delay, 2 * delay + 1500));
    EXPECT_NEAR (ratio, 2.0, 0.01);
    EXPECT_NEAR (energy (half.left, delay, delay + 1500) / energy (quarter.left, delay, delay + 1500), 1.0, 1e-6);

    // Negative feedback counts as 0.
    const auto negative = firstAndSecond (-0.5f);
    // From 100 samples before the second repeat on, nothing may come back when the feedback is
    // negative.
    EXPECT_LT (peak (negative.left, 2 * delay - 100, total), 1e-5f);
}

TEST (EchoLoop, DelayChangesGlideOver200Milliseconds)
{
    // A 1 kHz tone through a delay sweeping 250 -> 350 ms in 200 ms: the delay
    // grows by half a sample per sample, so the repeat sounds an octave lower
    // during the glide and back at 1 kHz once it ends.
    const double rate = 48000.0;
    // 12000 and 16800 samples are 250 and 350 ms at 48 kHz, and the ramp of 9600 is 200 ms: 4800
    // extra samples over 9600 make the delay grow by 0.5 per sample, halving the pitch of the
    // repeat to 500 Hz.
    const int d1 = 12000, d2 = 16800, ramp = 9600;
    const int change = 24000, total = change + 3 * ramp;
    const auto x = nimbtest::sine (total, 1000.0, rate, 0.3f);

    for (const bool snap : { false, true })
    {
        auto loop = makeLoop (rate, engineSettings (d1));
        std::vector<float> before (x.begin(), x.begin() + change), after (x.begin() + change, x.end());
        // The first half is rendered at d1, then the new delay is set between two calls, just as
        // the engine would between blocks.
        auto out = run (*loop, before, before, 0.0f, 256).left;
        loop->set (engineSettings (d2));
        if (snap)
            loop->snap();
        const auto rest = run (*loop, after, after, 0.0f, 256).left;
        out.insert (out.end(), rest.begin(), rest.end());

        // Before the change the repeat is the steady 1 kHz; the windows below trim 200 samples at
        // each edge of the glide.
        EXPECT_NEAR (frequencyOf (out, change - 4800, change, rate), 1000.0, 5.0);
        if (snap)
        {
            // Snapped, the delay jumps at once, so the repeat keeps 1 kHz where a glide would
            // sound 500 Hz.
            EXPECT_NEAR (frequencyOf (out, change + 200, change + ramp - 200, rate), 1000.0, 5.0);
        }
        else
        {
            EXPECT_NEAR (frequencyOf (out, change + 200, change + ramp - 200, rate), 500.0, 5.0);
            EXPECT_NEAR (frequencyOf (out, change + ramp + 200, total, rate), 1000.0, 5.0);
        }
    }
}

TEST (EchoLoop, SubBlocksNeverReadWhatTheyAreAboutToWrite)
{
    // Whole calls must render like sample-by-sample calls, at the 8-sample
    // minimum delay (sub-blocks of 4) and at 1000 samples (128), with feedback
    // so the loop reads back what it wrote moments ago. Reading a sample before
    // it is written would be off by the signal itself (~0.1); the only allowed
    // difference is where the filters' tiny states (1e-8) are flushed.
    const double rate = 48000.0;
    juce::Random random (seed);
    // 9.5 checks a fractional delay, and 3.0 checks one below the 8-sample minimum.
    for (const double delay : { 8.0, 9.5, 1000.0, 3.0 })
    {
        const int total = 6000;
        const auto left = burst (total, 300, 0.4f), right = burst (total, 300, 0.4f, seed + 7);
        auto one = makeLoop (rate, engineSettings (delay));
        // Calls of one sample can never read inside the block they write, so they are the
        // reference for larger calls.
        const auto reference = run (*one, left, right, 0.9f, 1);
        for (const int block : { 4096, 1000, 128, 5 })
        {
            auto loop = makeLoop (rate, engineSettings (delay));
            const auto out = run (*loop, left, right, 0.9f, block);
            for (int i = 0; i < total; ++i)
            {
                ASSERT_NEAR (out.left[(size_t) i], reference.left[(size_t) i], 1e-6f)
                    << "delay " << delay << ", block " << block << ", sample " << i;
                ASSERT_NEAR (out.right[(size_t) i], reference.right[(size_t) i], 1e-6f)
                    << "delay " << delay << ", block " << block << ", sample " << i;
            }
        }

        // A click comes back after `delay` samples (8 at least). (A fractional
        // delay's interpolator reaches one sample earlier.)
        if (delay != std::floor (delay))
            continue;
        // A single-sample click at the start, with the same click on both sides.
        std::vector<float> click ((size_t) total, 0.0f);
        click[0] = 0.5f;
        auto loop = makeLoop (rate, engineSettings (delay));
        const auto out = run (*loop, click, click, 0.9f, 4096).left;
        // The repeat must start at the clamped delay, 8 for 3.0; the sum of two neighbouring
        // samples allows the click to spread over both.
        const int first = (int) std::max (8.0, std::floor (delay));
        EXPECT_LT (peak (out, 0, first), 1e-6f) << "delay " << delay;
        EXPECT_GT (std::abs (out[(size_t) first]) + std::abs (out[(size_t) first + 1]), 0.05f) << "delay " << delay;
    }
}

TEST (EchoLoop, PingPongAlternatesSides)
{
    const double rate = 48000.0;
    const int delay = 4800, total = 7 * delay;
    // Left-only input with silence on the right, so any energy on the right comes from ping-pong.
    const auto x = burst (total, 1200, 0.4f);
    const std::vector<float> silence ((size_t) total, 0.0f);
    for (const bool pingPong : { true, false })
    {
        auto settings = engineSettings (delay);
        settings.pingPong = pingPong;
        auto loop = makeLoop (rate, settings);
        const auto out = run (*loop, x, silence, 0.6f, 256);
        for (int k = 1; k <= 6; ++k)
        {
            const double l = energy (out.left, k * delay, k * delay + 1800);
            const double r = energy (out.right, k * delay, k * delay + 1800);
            // With ping-pong, odd repeats land on the left and even ones on the right; without it
            // every repeat stays on the left.
            const bool leftSide = ! pingPong || k % 2 == 1;
            EXPECT_GT (leftSide ? l : r, 1e-4) << "repeat " << k << (pingPong ? " ping-pong" : "");
            EXPECT_LT (leftSide ? r : l, 1e-9) << "repeat " << k << (pingPong ? " ping-pong" : "");
        }
    }
}

TEST (EchoLoop, FlutterShorteningKeepsTheEchoTime)
{
    // The flutter's own delay, from its depth: 90 samples at 44.1 kHz, 195.9 at
    // 96 kHz, never more than 498.
    struct Row { double rate; float wobble; double expected; };
    // flutterDelay needs only prepare. The rows show it grows with the rate, is 0 at no wobble,
    // stops at 498 at 384 kHz, and at half wobble (6.1224 at 48 kHz) is not half of the full
    // value.
    for (const auto [rate, wobble, expected] : { Row { 44100.0, 0.0f, 0.0 }, Row { 44100.0, 1.0f, 90.0 },
                                                 Row { 96000.0, 1.0f, 195.918 }, Row { 48000.0, 0.5f, 6.1224 },
                                                 Row { 384000.0, 1.0f, 498.0 } })
    {
        DubLoop loop ("NimbusVocals", "echo");
        loop.prepare (rate, 256, 3.0);
        EXPECT_NEAR (loop.flutterDelay (wobble), expected, 1e-3) << rate << " " << wobble;
    }

    // With full wobble the repeats wander around the requested delay: the mean
    // lag between a fluttered and a steady repeat is 0, not the flutter's 90.
    const double rate = 44100.0;
    const int delay = 4410, total = 4 * 44100;
    const auto x = nimbtest::noise (total, 0.3f, seed);
    auto steady = makeLoop (rate, engineSettings (delay));
    auto wobbly = engineSettings (delay);
    wobbly.wobble = 1.0f;
    auto fluttered = makeLoop (rate, wobbly);
    const auto a = run (*steady, x, x, 0.0f, 512).left;
    const auto b = run (*fluttered, x, x, 0.0f, 512).left;

    double weighted = 0, weights = 0;
    for (int lag = -250; lag <= 250; ++lag)
    {
        double c = 0;
        // The window starts 600 samples after the first repeat and stops 600 before the end, so i
        // + lag stays in range for lags up to ±250.
        for (int i = delay + 600; i < total - 600; ++i)
            c += (double) a[(size_t) i] * b[(size_t) (i + lag)];
        // Weighting each lag by the size of its correlation gives the centre of the correlation
        // peak; it must lie within 10 samples of 0, far from the 90-sample flutter delay.
        weighted += std::abs (c) * lag;
        weights += std::abs (c);
    }
    const double meanLag = weighted / weights;
    std::printf ("mean lag of the fluttered repeat: %.2f samples\n", meanLag);
    EXPECT_NEAR (meanLag, 0.0, 10.0);
}

TEST (EchoLoop, DelayIsClampedToItsRange)
{
    // Requests below 8 samples run at 8; above the prepared maximum at the maximum.
    const double rate = 48000.0;
    struct Row { double requested; int expected; };
    // 0 and -50 clamp up to the 8-sample minimum; 200000 clamps down to 3 s × 48000 = 144000.
    for (const auto [requested, expected] : { Row { 0.0, 8 }, Row { -50.0, 8 }, Row { 200000.0, 144000 } })
    {
        const int total = expected + 200;
        std::vector<float> click ((size_t) total, 0.0f);
        click[0] = 0.5f;
        auto loop = makeLoop (rate, engineSettings (requested));
        const auto out = run (*loop, click, click, 0.0f, 4096).left;
        EXPECT_LT (peak (out, 0, expected), 1e-6f) << requested;
        // The click must return within the 16 samples from the clamped delay on, and not before
        // it.
        EXPECT_GT (peak (out, expected, expected + 16), 0.05f) << requested;
    }
}

//==============================================================================
namespace aw = orvane::airwindows;

// Stands in for a hosted effect: passes audio through and records every
// parameter it is handed.
struct Spy final : aw::Effect
{
    explicit Spy (const char* registeredName) : effectName (registeredName) {}
    const char* name() const override { return effectName; }
    std::uint64_t seed() const override { return 0; }
    void setSampleRate (double r) override { rate = r; }
    // Four parameters; values records the last value given for each index, and calls counts every
    // setParameter call.
    int numParameters() const override { return 4; }
    void setParameter (int i, float v) override
    {
        ++calls;
        values[i] = v;
    }
    float getParameter (int i) override { return values[i]; }
    std::string parameterName (int) override { return {}; }
    std::string parameterDisplay (int) override { return {}; }
    void process (float** in, float** out, int n) override
    {
        // Copies only when input and output are different buffers; in place, the audio is already
        // where it belongs.
        for (int c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy_n (in[c], n, out[c]);
    }
    void process (double** in, double** out, int n) override
    {
        for (int c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy_n (in[c], n, out[c]);
    }
    void reset() override { ++resets; }
    void skip (int n) override { skipped += n; }
    void absorb (const float* const*, int) override {}
    void clearMemory() override {}

    const char* effectName;
    double rate = 0;
    int calls = 0, resets = 0, skipped = 0;
    std::map<int, float> values;
};

// Replaces "Flutter2" and "Density2" in the registry for one test (with spies,
// or with factories that fail) and puts the real ones back afterwards.
class EchoLoopEffects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        aw::create ("Air3", {}); // the built-ins register first, so ours replace them
    }

    void TearDown() override
    {
        // Re-registers the real effects so that later tests, including those without this fixture,
        // get the built-ins again.
        aw::detail::register_Flutter2();
        aw::detail::register_Density2();
    }

    void installSpies()
    {
        aw::detail::registerEffect ("Flutter2", [this] (std::uint64_t)
                                    {
                                        auto spy = std::make_unique<Spy> ("Flutter2");
                                        // The loop owns the spy through the returned unique_ptr;
                                        // the raw pointer stays valid only while that loop lives.
                                        flutter = spy.get();
                                        return std::unique_ptr<aw::Effect> (std::move (spy));
                                    });
        aw::detail::registerEffect ("Density2", [this] (std::uint64_t)
                                    {
                                        auto spy = std::make_unique<Spy> ("Density2");
                                        density = spy.get();
                                        return std::unique_ptr<aw::Effect> (std::move (spy));
                                    });
    }

    static void removeEffects()
    {
        for (const char* name : { "Flutter2", "Density2" })
            aw::detail::registerEffect (name, [] (std::uint64_t) { return std::unique_ptr<aw::Effect>(); });
    }

    // They stay null until the loop asks the registry for the effect, which the ASSERT_NE checks
    // below rely on.
    Spy* flutter = nullptr;
    Spy* density = nullptr;
};

TEST_F (EchoLoopEffects, ParametersAreHandedOverOnlyWhenTheyChange)
{
    installSpies();
    const double rate = 48000.0;
    auto loop = makeLoop (rate, engineSettings (4800));
    // makeLoop has already created both effects, so their initial parameters can be read before
    // any audio runs.
    ASSERT_NE (flutter, nullptr);
    ASSERT_NE (density, nullptr);
    EXPECT_EQ (flutter->rate, rate);
    EXPECT_EQ (flutter->values[2], 1.0f) << "flutter fully wet";
    EXPECT_EQ (density->values[1], 0.0f) << "no pre-saturation high-pass";
    EXPECT_EQ (density->values[3], 1.0f) << "saturator fully wet";

    const std::vector<float> x = nimbtest::noise (9600, 0.2f, seed);
    run (*loop, x, x, 0.5f, 256);
    EXPECT_EQ (flutter->values[0], 0.0f);
    EXPECT_EQ (flutter->values[1], 0.5f);
    EXPECT_EQ (density->values[0], 0.2f);
    EXPECT_EQ (density->values[2], 1.0f);
    // The call counts after one run; a second run with the same settings must not add any.
    const int flutterCalls = flutter->calls, densityCalls = density->calls;
    run (*loop, x, x, 0.5f, 256);
    EXPECT_EQ (flutter->calls, flutterCalls) << "steady settings: no parameter traffic";
    EXPECT_EQ (density->calls, densityCalls) << "steady settings: no parameter traffic";

    // A new saturation glides over 50 ms: new values while it moves, then none.
    auto settings = engineSettings (4800);
    settings.saturation = 0.6f;
    settings.saturationDivisor = 2.0f;
    settings.wobble = 0.5f;
    settings.wobbleSpeed = 0.25f;
    loop->set (settings);
    // 2400 samples are 50 ms at 48 kHz, so the saturation glide finishes within this run and the
    // last values are its targets.
    std::vector<float> glide (x.begin(), x.begin() + 2400);
    run (*loop, glide, glide, 0.5f, 256);
    EXPECT_GT (density->calls, densityCalls + 10) << "the glide reaches the saturator every sub-block";
    EXPECT_NEAR (density->values[0], 0.6f, 1e-6f);
    EXPECT_NEAR (density->values[2], 0.5f, 1e-6f) << "output level 1 / divisor";
    EXPECT_NEAR (flutter->values[0], 0.5f, 1e-6f);
    EXPECT_EQ (flutter->values[1], 0.25f);
    // Once the glide is over, further runs send nothing.
    const int settled = density->calls;
    run (*loop, x, x, 0.5f, 256);
    EXPECT_EQ (density->calls, settled);

    // A divisor below 1 cannot raise the level; below 0.1 it counts as 0.1.
    settings.saturationDivisor = 0.01f;
    loop->set (settings);
    loop->snap();
    run (*loop, glide, glide, 0.5f, 256);
    EXPECT_EQ (density->values[2], 1.0f);
}

TEST_F (EchoLoopEffects, CarriesOnWithoutFlutterAndSaturator)
{
    // Must run before makeLoop so that the loop's factories return nothing.
    removeEffects();
    const double rate = 48000.0;
    const int delay = 4800, total = 3 * delay;
    auto loop = makeLoop (rate, engineSettings (delay));
    EXPECT_FALSE (loop->hasFlutter());
    EXPECT_FALSE (loop->hasDensity());

    const auto x = burst (total, 2400, 0.5f);
    const auto out = run (*loop, x, x, 0.0f, 256).left;
    const auto reference = filteredReference (x, delay, rate);
    // Without flutter and saturator the loop is a plain filtered delay, so the output matches the
    // reference within 1e-6.
    for (int i = 0; i < total; ++i)
        ASSERT_NEAR (out[(size_t) i], reference[(size_t) i], 1e-6f) << i;

    auto hot = makeLoop (rate, engineSettings (delay));
    // Three times as long and at amplitude 3 with feedback 1.5: output must stay within ±1, yet
    // the repeats must still be loud by the eighth delay.
    const auto loud = burst (total * 3, 2400, 3.0f);
    const auto bounded = run (*hot, loud, loud, 1.5f, 256);
    for (const float y : bounded.left)
        ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 1.0f);
    EXPECT_GT (peak (bounded.left, 8 * delay, 9 * delay), 0.5f) << "the repeats go on, limited";
}

TEST (EchoLoop, ProcessingNeverAllocates)
{
    auto loop = makeLoop (44100.0, engineSettings (4410));
    const auto x = nimbtest::noise (4096, 0.5f, seed);
    std::vector<float> curve (4096, 0.6f), outL (4096), outR (4096);
    juce::Random random (seed);
    nimbtest::AllocationScope scope;
    for (int b = 0; b < 300; ++b)
    {
        // Up to about 140008 samples, which is more than the 3 s × 44100 = 132300 the loop has
        // room for, so some requests go through the clamp too.
        auto s = engineSettings (8.0 + random.nextDouble() * 140000.0);
        s.wobble = random.nextFloat();
        s.saturation = random.nextFloat();
        s.pingPong = random.nextBool();
        loop->set (s);
        if (random.nextInt (10) == 0)
            loop->snap();
        // Call lengths from 1 to 4096 fit the 4096-sample buffers; with random snaps and resets,
        // no path through process may allocate.
        loop->process (x.data(), x.data(), curve.data(), outL.data(), outR.data(), 1 + random.nextInt (4095));
        if (random.nextInt (50) == 0)
            loop->reset();
    }
    EXPECT_EQ (scope.allocations(), 0u);
}
} // namespace
