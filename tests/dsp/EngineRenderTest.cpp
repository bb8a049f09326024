/*
 * Tests the engine's rendering contract: each test prepares a fresh engine, feeds it noise or
 * tones through `render`, which cuts the input into host blocks, and compares the result sample
 * for sample with another render or with a reference. Between them the tests cover bypass and its
 * ramp, MIX 0 against a reference high-pass, the output ceiling, bad input samples, the mono fold,
 * the meters and `reset`. The allocation tests count allocations only around `process` or `reset`,
 * so preparing and building buffers outside those scopes may allocate. Later tests measure HALO's
 * detuned doubles with an FFT and swap the effect registry's factories to render without the
 * chorus and the air.
 */
#include "dsp/NimbusEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using nimb::NimbusEngine;
using nimb::NimbusSettings;

constexpr double rate = 48000.0;
// The bound that `nimbtest::allWithin` checks every output sample against, whatever the gains, MIX
// or input.
constexpr float ceiling = 0.8912509f;

// Renders `input` (per channel) through a freshly prepared engine in host
// blocks of the given sizes (cycled), returning the output.
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const NimbusSettings& settings,
                                 std::vector<int> blocks)
{
    NimbusEngine engine;
    // Prepared for at most 1024 samples per block, so every block size passed to `render` in this
    // file stays at or below that.
    engine.prepare (rate, 1024, input.getNumChannels(), settings);
    // The engine works in place on a copy of the input, so the input buffer is left untouched.
    juce::AudioBuffer<float> out (input);
    int pos = 0;
    // Block sizes cycle and the last one is clipped to what is left: blocks {3, 5} over 10 samples
    // give 3 (pos 0), 5 (pos 3), then min(3, 2) = 2 (pos 8).
    for (size_t b = 0; pos < out.getNumSamples(); ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], out.getNumSamples() - pos);
        // The view points into `out`'s own channel data from `pos` for `n` samples, so the engine
        // writes straight into the result with no copy back.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), pos, n);
        engine.process (view, settings);
        pos += n;
    }
    return out;
}

juce::AudioBuffer<float> noiseBuffer (int channels, int length, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, 0, nimbtest::noise (length, amplitude, 7u + (std::uint32_t) c).data(), length);
    return buffer;
}

// ASSERT_EQ inside this helper ends only the helper on the first mismatch, so the calling test
// goes on to its later checks.
void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
}

TEST (EngineRender, NothingHappensBeforePrepareOrOnEmptyBlocks)
{
    NimbusEngine engine;
    auto input = noiseBuffer (2, 64, 0.5f);
    auto buffer = input;
    // Before `prepare` the block must come back unchanged.
    engine.process (buffer, {});
    expectIdentical (buffer, input);

    engine.prepare (rate, 64, 2, {});
    juce::AudioBuffer<float> empty (2, 0);
    engine.process (empty, {});
    juce::AudioBuffer<float> noChannels (0, 64);
    engine.process (noChannels, {});
    // Empty blocks and blocks with no channels must not touch the meters, so every meter still
    // reads 0.
    const auto meters = engine.takeMeters();
    EXPECT_EQ (meters.inL, 0.0f);
    EXPECT_EQ (meters.outL, 0.0f);
    EXPECT_EQ (meters.wet, 0.0f);
}

TEST (EngineRender, HostBlocksAreCutIntoChunksOf256)
{
    // A 1000-sample block renders exactly as host blocks of 256, 256, 256, 232.
    NimbusSettings s;
    s.mix = 0.8f;
    const auto input = noiseBuffer (2, 4000, 0.3f);
    // Over 4000 samples `{ 1000 }` gives four blocks of 1000 and the other list gives 256, 256,
    // 256, 232 four times over; equal output means each 1000-sample block is split into those same
    // pieces inside the engine.
    expectIdentical (render (input, s, { 1000 }), render (input, s, { 256, 256, 256, 232 }));
}

TEST (EngineRender, BypassIsExactAfterTheRamp)
{
    struct Row { float inputDb, outputDb, mix; int channels; };
    // The rows mix extreme input and output gains, several MIX values and a mono case; bypass must
    // ignore all of them.
    for (const auto& row : { Row { 0, 0, 0.35f, 2 }, Row { 24, 24, 1, 2 }, Row { -24, 12, 0.7f, 1 } })
    {
        NimbusSettings s;
        s.bypass = true;
        s.inputDb = row.inputDb;
        s.outputDb = row.outputDb;
        s.mix = row.mix;
        auto input = noiseBuffer (row.channels, 9600, 0.9f);
        // The NaN at channel 0, sample 5000 must come out as exactly 0, while every finite sample
        // passes through unchanged.
        input.setSample (0, 5000, NAN);
        // The comparison starts at sample 0, so an engine that is bypassed when prepared must be
        // exact from its first block, with no ramp.
        const auto out = render (input, s, { 480 });
        for (int c = 0; c < row.channels; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float x = input.getSample (c, i);
                ASSERT_EQ (out.getSample (c, i), std::isfinite (x) ? x : 0.0f) << c << ":" << i;
            }
    }
}

TEST (EngineRender, BypassCrossFadesOver20Milliseconds)
{
    // Two engines in the same state; one is bypassed. Over the 960 samples of
    // 20 ms its output moves linearly from the effect's output to the input.
    NimbusSettings s;
    s.mix = 1.0f;
    NimbusEngine engaged, bypassed;
    engaged.prepare (rate, 960, 2, s);
    bypassed.prepare (rate, 960, 2, s);
    const auto input = noiseBuffer (2, 960, 0.2f);
    auto a = input, b = input;
    // One identical block on both engines gives them the same state, so `a` in the next block is
    // what `bypassed` would have produced had it stayed engaged.
    engaged.process (a, s);
    bypassed.process (b, s);

    auto off = s;
    off.bypass = true;
    a = input;
    b = input;
    engaged.process (a, s);
    bypassed.process (b, off);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 960; ++i)
        {
            const float x = input.getSample (c, i);
            const float effect = a.getSample (c, i);
            // The effect's share falls by 1/960 per sample: 959/960 at i = 0, about 0.5 at i =
            // 479, and 0 at i = 959, where the output is the input.
            const float share = 1.0f - (float) (i + 1) / 960.0f; // of the effect, still in the output
            ASSERT_NEAR (b.getSample (c, i), x + (effect - x) * share, 1e-5f) << "channel " << c << " sample " << i;
        }

    b = input;
    // Once the ramp is over, a further bypassed block is the input exactly.
    bypassed.process (b, off);
    expectIdentical (b, input);
}

TEST (EngineRender, MixZeroIsTheInputHighPassedAt10Hz)
{
    NimbusSettings s;
    s.mix = 0.0f;
    const auto input = noiseBuffer (2, 12000, 0.25f);
    const auto out = render (input, s, { 512 });

    // The reference is a first-order TPT high-pass at 10 Hz prepared at the same rate, and the
    // engine must match it to within 1e-6.
    juce::dsp::FirstOrderTPTFilter<float> reference;
    reference.prepare ({ rate, 512, 2 });
    reference.setType (juce::dsp::FirstOrderTPTFilterType::highpass);
    reference.setCutoffFrequency (10.0f);
    // The loop interleaves channels per sample; the reference filter keeps separate state for each
    // channel index, so the order does not change its result.
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_NEAR (out.getSample (c, i), reference.processSample (c, input.getSample (c, i)), 1e-6f) << i;
}

TEST (EngineRender, HotInputNeverLeavesTheCeiling)
{
    for (const float mix : { 0.0f, 0.35f, 1.0f })
    {
        NimbusSettings s;
        s.mix = mix;
        s.inputDb = 24.0f;
        s.outputDb = 24.0f;
        s.halo = 1.0f;
        auto input = noiseBuffer (2, 24000, 1.0f);
        // A 2000-sample run of 1.0 on the left pushes the engine into its limiter from the first
        // block.
        for (int i = 0; i < 2000; ++i) // a full-scale step at sample 0
            input.setSample (0, i, 1.0f);
        const auto out = render (input, s, { 256 });
        EXPECT_TRUE (nimbtest::allWithin (out, ceiling)) << "mix " << mix;
        // Without this check a quiet output would also pass the ceiling check trivially.
        EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.8f) << "the signal must reach the limiter";
    }
}

TEST (EngineRender, NonFiniteAndTinyInputsAreReadAsZero)
{
    // A bad input sample renders exactly as if it had been 0; nothing bad escapes.
    NimbusSettings s;
    s.mix = 0.6f;
    auto clean = noiseBuffer (2, 4800, 0.3f);
    for (int i = 3000; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            clean.setSample (c, i, 0.0f);
    auto dirty = clean;
    for (const auto& [c, i, value] : { std::tuple { 0, 1000, NAN }, std::tuple { 1, 1000, INFINITY },
                                      std::tuple { 0, 2000, -INFINITY }, std::tuple { 1, 2500, NAN } })
    {
        // The clean render gets 0 exactly where the dirty one gets NaN or ±infinity, so equality
        // proves each bad sample is read as 0.
        clean.setSample (c, i, 0.0f);
        dirty.setSample (c, i, value);
    }
    for (int i = 3000; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            dirty.setSample (c, i, 1e-39f);

    const auto out = render (dirty, s, { 64 });
    expectIdentical (out, render (clean, s, { 64 }));
    EXPECT_TRUE (nimbtest::allWithin (out, ceiling));
    // Sample 1500 follows the NaN at 1000, so it shows processing went on instead of falling
    // silent.
    EXPECT_NE (out.getSample (0, 1500), 0.0f) << "the engine keeps rendering after a NaN";
}

TEST (EngineRender, MonoWetIsTheSumOfBothSidesAtEqualPower)
{
    // With MIX 1 the output is the wet; mono folds a and b into (a + b) * 0.7071.
    NimbusSettings s;
    s.mix = 1.0f;
    s.halo = 0.8f;
    const auto mono = noiseBuffer (1, 9600, 0.2f);
    juce::AudioBuffer<float> stereo (2, 9600);
    // The stereo input carries the mono signal on both sides, so the engine's stereo wet can be
    // folded by hand and compared with the mono render.
    stereo.copyFrom (0, 0, mono, 0, 0, 9600);
    stereo.copyFrom (1, 0, mono, 0, 0, 9600);

    const auto outMono = render (mono, s, { 256 });
    const auto outStereo = render (stereo, s, { 256 });
    double energy = 0;
    for (int i = 0; i < 9600; ++i)
    {
        const float expected = (outStereo.getSample (0, i) + outStereo.getSample (1, i)) * 0.70710678f;
        ASSERT_NEAR (outMono.getSample (0, i), expected, 2e-5f) << i;
        energy += expected * expected;
    }
    // Without this check the test would also pass with an engine whose wet is silent.
    EXPECT_GT (energy, 1.0) << "the voices must be heard in the wet";
}

TEST (EngineRender, MetersHoldPeaksAndMonoMirrorsLeft)
{
    NimbusEngine engine;
    NimbusSettings s;
    s.mix = 1.0f;
    engine.prepare (rate, 512, 1, s);
    auto buffer = noiseBuffer (1, 512, 0.5f);
    buffer.setSample (0, 17, -0.75f);
    engine.process (buffer, s);
    const auto first = engine.takeMeters();
    // The -0.75 at sample 17 is expected as the input peak, so the meters report magnitudes; with
    // one channel the right meters mirror the left.
    EXPECT_EQ (first.inL, 0.75f);
    EXPECT_EQ (first.inR, 0.75f);
    EXPECT_EQ (first.outR, first.outL);
    EXPECT_GT (first.outL, 0.0f);
    EXPECT_GT (first.wet, 0.0f);
    EXPECT_GT (first.halo, 0.0f);

    buffer.clear();
    engine.process (buffer, s);
    // `takeMeters` resets the held peaks to 0 and this block is silent, so the next read is 0.
    EXPECT_EQ (engine.takeMeters().inL, 0.0f) << "taking the meters leaves 0: a silent block reads as silence";

    // Peaks rise until they are taken: the loudest of several blocks is reported once.
    for (const float peak : { 0.25f, 0.75f, 0.5f })
    {
        buffer.clear();
        buffer.setSample (0, 3, peak);
        engine.process (buffer, s);
    }
    // Peaks rise until taken: 0.25, 0.75 and 0.5 report 0.75 once, and the read after that is 0.
    EXPECT_EQ (engine.takeMeters().inL, 0.75f);
    EXPECT_EQ (engine.takeMeters().inL, 0.0f);
}

TEST (EngineRender, FirstBlockAfterResetIsAlreadyAtItsTargets)
{
    // After reset the next block snaps: MIX 0 must be dry from the first sample.
    NimbusEngine engine;
    NimbusSettings s;
    s.mix = 1.0f;
    engine.prepare (rate, 256, 2, s);
    auto buffer = noiseBuffer (2, 256, 0.2f);
    engine.process (buffer, s);
    engine.reset();
    s.mix = 0.0f;
    const auto input = noiseBuffer (2, 256, 0.2f);
    buffer = input;
    engine.process (buffer, s);
    // The reference is a freshly prepared engine at MIX 0, so the engine that was reset must leave
    // no trace of its earlier MIX 1 block and no ramp toward the new MIX.
    const auto reference = render (input, s, { 256 });
    expectIdentical (buffer, reference);
}

// A host may call releaseResources (which resets the engine) from its own
// thread at any time; the reset must clear every tail without allocating,
// whatever the rate (the hall's rate conversion is only idle at 48 kHz).
TEST (EngineRender, ResetClearsEveryTailWithoutAllocatingAtAnyRate)
{
    for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        NimbusSettings s;
        s.mix = 1.0f;
        s.shimmer = 1.0f;
        s.echo = 0.0f; // the send reaches the hall directly
        NimbusEngine engine;
        engine.prepare (sampleRate, 512, 2, s);
        // Twelve blocks of noise with shimmer up fill the voices, the echo and the hall before the
        // reset.
        for (int b = 0; b < 12; ++b)
        {
            auto buffer = noiseBuffer (2, 512, 0.5f);
            engine.process (buffer, s);
        }
        {
            // The scope counts only `reset`; preparing and rendering outside it may allocate.
            nimbtest::AllocationScope scope;
            engine.reset();
            ASSERT_EQ (scope.allocations(), 0u) << sampleRate;
        }
        for (int b = 0; b < 8; ++b)
        {
            juce::AudioBuffer<float> silence (2, 512);
            silence.clear();
            engine.process (silence, s);
            // The hosted effects' dither (near -146 dBFS) is all that may remain.
            for (int c = 0; c < 2; ++c)
                ASSERT_LT (silence.getMagnitude (c, 0, 512), 1.0e-6f)
                    << "a tail survived the reset at " << sampleRate << " Hz, block " << b;
        }
    }
}

TEST (EngineRender, RenderingNeverAllocates)
{
    NimbusEngine engine;
    engine.prepare (44100.0, 4096, 2, {});
    auto input = noiseBuffer (2, 4096, 0.4f);
    juce::Random random (77);
    for (int b = 0; b < 200; ++b)
    {
        NimbusSettings s;
        s.space = random.nextFloat();
        s.halo = random.nextFloat();
        s.echo = random.nextFloat();
        s.mix = random.nextFloat();
        s.sync = random.nextInt (6);
        s.bypass = random.nextBool();
        auto buffer = input;
        // Lengths run from 1 to 4095, never 0 and never above the 4096 prepared for; bypass and
        // SYNC change on every block too.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, 1 + random.nextInt (4095));
        nimbtest::AllocationScope scope;
        engine.process (view, s);
        ASSERT_EQ (scope.allocations(), 0u) << "block " << b;
    }
}
} // namespace

namespace
{
// The two doubles are detuned by 5 to 12 cents: a steady sine comes out with
// its energy spread a few hertz to either side, the more the higher HALO is.
double haloSpreadDb (float halo)
{
    NimbusSettings s;
    s.halo = halo;
    s.mix = 1.0f;
    s.echo = 0.0f;
    s.shimmer = 0.0f;
    s.space = 0.0f;
    NimbusEngine engine;
    // Mono, with space, echo and shimmer off, so the spectrum holds only the tone and its doubles.
    engine.prepare (rate, 512, 1, s);

    // 2^16 = 65536 points: bins 48000 / 65536 ≈ 0.732 Hz apart, fine enough to resolve detunings
    // of a few hertz.
    constexpr int order = 16, size = 1 << order;
    const auto tone = nimbtest::sine (2 * size, 1000.0, rate, 0.3f);
    juce::AudioBuffer<float> buffer (1, 512);
    // Twice the FFT size, because JUCE's frequency-only transform needs 2 × size floats of working
    // space.
    std::vector<float> spectrum (2 * size, 0.0f);
    for (int pos = 0; pos < 2 * size; pos += 512)
    {
        buffer.copyFrom (0, 0, tone.data() + pos, 512);
        engine.process (buffer, s);
        // The first 65536 samples are thrown away while the doubles settle; the second 128 blocks
        // of 512 fill the first half of `spectrum`.
        if (pos >= size)
            std::copy_n (buffer.getReadPointer (0), 512, spectrum.begin() + (pos - size));
    }
    juce::dsp::WindowingFunction<float> (size, juce::dsp::WindowingFunction<float>::hann, false)
        .multiplyWithWindowingTable (spectrum.data(), size);
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data());

    double centre = 0.0, sides = 0.0;
    for (int k = 0; k < size / 2; ++k)
    {
        // For bin 1366, 1366 × 0.732 ≈ 1000.49 Hz gives an offset of 0.49, which counts as centre.
        const double offset = std::abs (k * rate / size - 1000.0);
        const double power = (double) spectrum[(size_t) k] * spectrum[(size_t) k];
        // Offsets between 1.5 and 2.5 Hz are counted in neither band, leaving a margin between the
        // tone's peak and the side band.
        if (offset <= 1.5)
            centre += power;
        else if (offset > 2.5 && offset <= 12.0)
            sides += power;
    }
    // The ratio of the side band to the centre, in dB: 0 means the doubles hold as much energy as
    // the tone.
    return 10.0 * std::log10 (sides / centre);
}

TEST (EngineRender, HaloVoicesFollowHalo)
{
    const double off = haloSpreadDb (0.0f), half = haloSpreadDb (0.5f), full = haloSpreadDb (1.0f);
    EXPECT_LT (off, -30.0) << "no doubles at HALO 0";
    EXPECT_GT (half, 0.0) << "at 50 % the doubles are about as loud as the tone itself";
    EXPECT_GT (full, half + 4.0) << "the doubles grow with HALO";
}

TEST (EngineRender, RendersWithoutTheHostedEffects)
{
    // When the registry cannot make the chorus or the air, the engine skips
    // them and still renders.
    namespace aw = orvane::airwindows;
    // The existing comment covers this call; its result is not kept.
    aw::create ("Air3", {}); // makes sure the built-ins are registered first
    NimbusSettings s;
    s.mix = 1.0f;
    const auto input = noiseBuffer (2, 9600, 0.3f);
    juce::AudioBuffer<float> without;
    {
        // The registry is process-wide: put the built-ins back however this scope ends.
        struct BuiltInsBack
        {
            // Runs even if an assertion leaves the scope early, so later tests again find the real
            // chorus and air.
            ~BuiltInsBack()
            {
                aw::detail::register_ChorusEnsemble();
                aw::detail::register_Air3();
            }
        } restore;
        // A factory that yields an empty pointer makes creating this effect fail, so the engine
        // renders without it.
        aw::detail::registerEffect ("ChorusEnsemble", [] (std::uint64_t) { return std::unique_ptr<aw::Effect>(); });
        aw::detail::registerEffect ("Air3", [] (std::uint64_t) { return std::unique_ptr<aw::Effect>(); });
        without = render (input, s, { 256 });
    }
    // Rendered after `restore` has run, so this render uses the built-in effects again.
    const auto with = render (input, s, { 256 });

    EXPECT_TRUE (nimbtest::allWithin (without, ceiling));
    EXPECT_GT (without.getRMSLevel (0, 0, 9600), 0.01f);
    bool differs = false;
    // Stops at the first differing sample; one is enough to show the effects changed the output.
    for (int i = 0; i < 9600 && ! differs; ++i)
        differs = without.getSample (0, i) != with.getSample (0, i);
    EXPECT_TRUE (differs) << "chorus and air must be heard when present";
}
} // namespace
