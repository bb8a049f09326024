#include "dsp/NimbusEngine.h"
#include "dsp/ShimmerTank.h"
#include "dsp/Silence.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

// Sleeping blocks against the never-sleeping engine: every render that
// crosses sleep and wake must match the reference bit for bit, or stay within
// the stated distance of it; and each case must actually have slept the block
// it is about, or the comparison proves nothing.
namespace
{
using nimb::NimbusEngine;
using nimb::NimbusSettings;
using Sleeper = bool NimbusEngine::SleepState::*;
using SettingsAt = std::function<void (NimbusSettings&, double seconds)>;
using InputAt = std::function<float (double seconds, int channel, float noise)>;

constexpr unsigned seed = 9u;
constexpr double exact = -HUGE_VAL;

// The engine as it runs; quiet blocks that do their work all the same (and
// drop what it leaves); and an engine whose blocks never go quiet at all.
constexpr nimb::RestPolicy sleeping {};
constexpr nimb::RestPolicy neverResting { true, false };
constexpr nimb::RestPolicy neverQuiet { false, false };

// How far the shimmer wakes from the never-quiet engine (see below): measured
// -74.2 dBFS at 48 kHz, defaults; the bound leaves 4 dB for a library update.
constexpr double shimmerWakeBoundDb = -70.0;

struct Render
{
    std::vector<float> out; // interleaved
    NimbusEngine::SleepState slept;
    bool allAsleep = false;
};

Render render (double rate, const std::vector<int>& blocks, double seconds, const SettingsAt& settingsAt,
               const InputAt& inputAt, nimb::RestPolicy policy)
{
    NimbusSettings settings;
    settingsAt (settings, 0.0);
    NimbusEngine engine;
    engine.setRestPolicy (policy);
    engine.prepare (rate, 4096, 2, settings);

    const int length = (int) (seconds * rate);
    const auto noise = nimbtest::noise (length, 0.05f, seed);
    Render r;
    r.out.reserve ((size_t) length * 2);
    juce::AudioBuffer<float> buffer (2, 4096);
    int pos = 0;
    for (size_t b = 0; pos < length; ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], length - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                view.setSample (c, i, inputAt ((pos + i) / rate, c, noise[(size_t) (pos + i)]));
        settingsAt (settings, pos / rate);
        engine.process (view, settings);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                r.out.push_back (view.getSample (c, i));

        const auto s = engine.getSleepState();
        r.slept.voices |= s.voices;
        r.slept.chorus |= s.chorus;
        r.slept.air |= s.air;
        r.slept.echo |= s.echo;
        r.slept.hall |= s.hall;
        r.slept.shimmer |= s.shimmer;
        r.slept.output |= s.output;
        r.allAsleep |= s.all();
        pos += n;
    }
    return r;
}

double maxDifferenceDb (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    double most = 0.0;
    for (size_t i = from; i < a.size(); ++i)
        most = std::max (most, std::abs ((double) a[i] - (double) b[i]));
    return most > 0.0 ? 20.0 * std::log10 (most) : exact;
}

// A sung line: a tone with breath, and between phrases true digital silence.
float sung (double t, int c, float noise)
{
    return 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) + (c == 0 ? noise : -noise);
}

float phrases (double t, int c, float noise)
{
    return std::fmod (t, 3.0) < 1.5 ? sung (t, c, noise) : 0.0f;
}

// A phrase, then silence longer than every tail, then singing again.
InputAt phraseGapPhrase (double gapSeconds)
{
    return [gapSeconds] (double t, int c, float noise) { return (t < 1.0 || t >= 1.0 + gapSeconds) ? sung (t, c, noise) : 0.0f; };
}

// How close a wake must come to the never-sleeping render, as the largest
// sample difference in dBFS. Every block but the hall goes quiet the same way
// whether or not it may sleep (its memory, only its noise floor by then,
// dropped to zero) and sleeping only skips work whose result is known, so it
// wakes bit for bit. The hall sleeps with its tail under -150 dBFS and wakes
// without it: the whole engine wakes within -100 dB.
constexpr double within100 = -100.0;

struct Case
{
    const char* name;
    double rate;
    std::vector<int> blocks;
    double seconds;
    SettingsAt settings;
    InputAt input;
    Sleeper mustSleep;   // this block sat out at least one chunk
    bool mustSleepWhole; // the whole engine fell asleep
    double toleranceDb;  // exact: bit for bit
};

TEST (EngineSleep, CrossingSleepAndWakeMatchesTheNeverSleepingEngine)
{
    std::printf ("noise seed %u\n", seed);
    const auto haloComesBack = [] (NimbusSettings& s, double t) { s.halo = t < 1.0 ? 0.0f : 0.5f; };
    const auto echoDiesAndReturns = [] (NimbusSettings& s, double t)
    {
        s.halo = 0.0f;
        s.shimmer = 0.0f;
        s.echo = t < 1.0 ? 0.6f : (t < 9.0 ? 0.0f : 0.5f);
    };
    // The same at 240 BPM, with the echo time moved from 500 to 125 ms just
    // before singing resumes: its 200 ms glide crosses the wake and is still
    // under way when the first repeat comes out.
    const auto echoTimeMovesAsleep = [echoDiesAndReturns] (NimbusSettings& s, double t)
    {
        echoDiesAndReturns (s, t);
        s.bpm = 240.0;
        s.sync = t < 8.95 ? 4 : 0;
    };
    const auto noShimmer = [] (NimbusSettings& s, double) { s.shimmer = 0.0f; };
    const auto defaults = [] (NimbusSettings&, double) {};
    const auto onlyHall = [] (NimbusSettings& s, double) { s.halo = s.echo = s.shimmer = 0.0f; };
    const auto movingNoShimmer = [] (NimbusSettings& s, double t)
    {
        s.halo = t < 2 ? 0.0f : 0.5f;
        s.echo = t < 4 ? 0.0f : 0.6f;
        s.shimmer = 0.0f;
    };
    const auto moving = [movingNoShimmer] (NimbusSettings& s, double t)
    {
        movingNoShimmer (s, t);
        s.shimmer = t < 5 ? 0.0f : 0.4f;
    };
    // Longer than every tail at these settings (the engine sleeps about 31 s
    // into the silence at defaults, 48 kHz).
    const double gap = 34.0;
    using S = NimbusEngine::SleepState;

    const Case cases[] = {
        // HALO 0 -> 0.5 on a line that never stops: the voices and their chorus.
        { "HALO voices and chorus", 48000, { 17, 1000, 64 }, 3.0, haloComesBack, sung, &S::voices, false, exact },
        { "HALO voices and chorus, 96 kHz", 96000, { 256 }, 3.0, haloComesBack, sung, &S::voices, false, exact },
        // ECHO 0.6 -> 0, the repeats dying in a long pause, then ECHO 0.5 on singing.
        { "echo loop", 48000, { 256 }, 11.0, echoDiesAndReturns, phraseGapPhrase (8.0), &S::echo, false, exact },
        { "echo loop, time moved asleep", 48000, { 17, 1000, 64 }, 11.0, echoTimeMovesAsleep, phraseGapPhrase (8.0), &S::echo, false, exact },
        // Between phrases: the air on its silent send.
        { "air between phrases", 48000, { 256 }, 6.0, onlyHall, phrases, &S::air, false, exact },
        { "macros moving over phrases", 48000, { 17, 1000, 64 }, 8.0, movingNoShimmer, phrases, &S::air, false, exact },
        // Silence longer than every tail, then singing: the whole engine (hall,
        // pre-delay, ducker, output stage and all).
        { "whole engine, no shimmer, 44.1 kHz", 44100, { 256 }, gap + 3.0, noShimmer, phraseGapPhrase (gap), nullptr, true, within100 },
        { "whole engine, no shimmer, 48 kHz", 48000, { 256 }, gap + 3.0, noShimmer, phraseGapPhrase (gap), nullptr, true, within100 },
        { "whole engine, no shimmer, 96 kHz", 96000, { 333 }, gap + 3.0, noShimmer, phraseGapPhrase (gap), nullptr, true, within100 },
        { "whole engine, only the hall", 48000, { 256 }, gap + 3.0, onlyHall, phraseGapPhrase (gap), nullptr, true, within100 },
        // With the shimmer on: its octave voice turns any difference at its
        // input, however small, into one near -75 dBFS (its analysis picks
        // spectral peaks, and a near tie falls either way), so everything
        // upstream of it must wake bit for bit.
        { "whole engine, defaults", 48000, { 256 }, gap + 3.0, defaults, phraseGapPhrase (gap), nullptr, true, within100 },
        { "macros moving over phrases, shimmer", 48000, { 17, 1000, 64 }, 8.0, moving, phrases, &S::air, false, exact },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto asleep = render (k.rate, k.blocks, k.seconds, k.settings, k.input, sleeping);
        const auto awake = render (k.rate, k.blocks, k.seconds, k.settings, k.input, neverResting);
        ASSERT_EQ (asleep.out.size(), awake.out.size());
        if (k.mustSleep != nullptr)
        {
            EXPECT_TRUE (asleep.slept.*k.mustSleep) << "the block never slept";
        }
        if (k.mustSleepWhole)
        {
            EXPECT_TRUE (asleep.allAsleep) << "the engine never fell asleep";
        }
        EXPECT_FALSE (awake.allAsleep);

        const double difference = maxDifferenceDb (asleep.out, awake.out);
        if (difference == exact)
            std::printf ("%-38s bit for bit\n", k.name);
        else
            std::printf ("%-38s largest difference %.1f dBFS\n", k.name, difference);
        if (k.toleranceDb == exact)
            EXPECT_EQ (difference, exact) << "expected bit for bit, got " << difference << " dBFS";
        else
            EXPECT_LT (difference, k.toleranceDb);
    }
}

// The sleep-and-wake scene against the true reference, an engine that never
// goes quiet: it never drops what its blocks hold and never rests. Going quiet
// only drops noise floors and tails under -140 dBFS, and a block wakes with
// nothing more to do, so without the shimmer the two stay within -100 dBFS.
// The shimmer's octave voice turns any difference at its input, however
// small, into one of its own (its analysis picks spectral peaks, and a near
// tie falls either way): it wakes in a different but equally valid state,
// heard at about the level of its first repeats.
TEST (EngineSleep, GoingQuietIsInaudibleAgainstAnEngineThatNeverGoesQuiet)
{
    const auto noShimmer = [] (NimbusSettings& s, double) { s.shimmer = 0.0f; };
    const auto defaults = [] (NimbusSettings&, double) {};
    struct Bound
    {
        const char* name;
        double rate;
        SettingsAt settings;
        double withinDb;
    };
    const Bound bounds[] = {
        { "no shimmer, 48 kHz", 48000, noShimmer, -100.0 },
        { "no shimmer, 96 kHz", 96000, noShimmer, -100.0 },
        { "defaults, 48 kHz", 48000, defaults, shimmerWakeBoundDb },
    };
    for (const auto& b : bounds)
    {
        SCOPED_TRACE (b.name);
        const auto asleep = render (b.rate, { 256 }, 46.0, b.settings, phraseGapPhrase (40.0), sleeping);
        const auto reference = render (b.rate, { 256 }, 46.0, b.settings, phraseGapPhrase (40.0), neverQuiet);
        EXPECT_TRUE (asleep.allAsleep) << "the engine never fell asleep";
        EXPECT_FALSE (reference.allAsleep);
        const double difference = maxDifferenceDb (asleep.out, reference.out);
        std::printf ("%-20s largest difference against the never-quiet engine %.1f dBFS\n", b.name, difference);
        EXPECT_LT (difference, b.withinDb);
    }
}

// Silence in: the sleeping engine gives what the never-sleeping one gives, or
// less (its floor never rises). From a fresh start and after a phrase.
TEST (EngineSleep, SilenceInNeverRaisesTheFloor)
{
    const auto defaults = [] (NimbusSettings&, double) {};
    const auto silence = [] (double, int, float) { return 0.0f; };
    struct Floor
    {
        const char* name;
        double rate;
        InputAt input;
        double from; // where the floor is measured from, seconds
    };
    const Floor floors[] = {
        { "silence from the start, 48 kHz", 48000, silence, 0.0 },
        { "silence from the start, 44.1 kHz", 44100, silence, 0.0 },
        { "silence after a phrase, 48 kHz", 48000, phraseGapPhrase (100.0), 20.0 },
    };
    const double seconds = 36.0;
    for (const auto& f : floors)
    {
        SCOPED_TRACE (f.name);
        const auto asleep = render (f.rate, { 256 }, seconds, defaults, f.input, sleeping);
        const auto awake = render (f.rate, { 256 }, seconds, defaults, f.input, neverResting);
        EXPECT_TRUE (asleep.allAsleep) << "the engine never fell asleep";

        const size_t from = (size_t) (f.from * f.rate) * 2;
        double asleepPeak = 0.0, awakePeak = 0.0;
        for (size_t i = from; i < asleep.out.size(); ++i)
        {
            asleepPeak = std::max (asleepPeak, (double) std::abs (asleep.out[i]));
            awakePeak = std::max (awakePeak, (double) std::abs (awake.out[i]));
        }
        const bool identical = asleep.out == awake.out;
        std::printf ("%-34s %s; floor %.1f dBFS asleep, %.1f dBFS never sleeping\n", f.name,
                     identical ? "bit for bit" : "differs", 20.0 * std::log10 (asleepPeak + 1e-300),
                     20.0 * std::log10 (awakePeak + 1e-300));
        EXPECT_TRUE (identical || asleepPeak <= awakePeak);
    }
}

// The shimmer tank on its own: a phrase, silence until it sleeps, a phrase.
// Quiet, it holds nothing in either mode, so it wakes bit for bit.
TEST (EngineSleep, ShimmerTankWakesBitForBit)
{
    constexpr double rate = 48000.0;
    for (const float amount : { 0.2f, 0.5f })
    {
        SCOPED_TRACE (amount);
        nimb::ShimmerTank resting, reference;
        resting.prepare (rate);
        reference.prepare (rate);
        // Each tank as the engine runs it; the reference may not rest.
        nimb::Scheduler restingScheduler, referenceScheduler;
        referenceScheduler.setPolicy ({ true, false });
        nimb::Scheduler::Slot restingSlot, referenceSlot;
        std::vector<float> discardL (256), discardR (256);
        auto step = [&] (nimb::Scheduler& scheduler, nimb::Scheduler::Slot& slot, nimb::ShimmerTank& tank,
                         const float* in, float* l, float* r, int n)
        {
            // Blocks of 256 from the start: every block starts on the grid.
            scheduler.run (slot, tank, nimb::silence::firstLoud (in, n), n, true, [&] (int from, int count, bool discard)
            {
                if (! discard)
                {
                    tank.process (in + from, l + from, r + from, count);
                    return;
                }
                std::fill (discardL.begin(), discardL.end(), 0.0f);
                std::fill (discardR.begin(), discardR.end(), 0.0f);
                tank.process (in + from, discardL.data(), discardR.data(), count);
            });
            tank.settle();
        };
        resting.set (amount, 0.2f, true);
        reference.set (amount, 0.2f, true);

        const int total = (int) rate * 30;
        auto input = nimbtest::noise (total, 0.2f, seed);
        std::fill (input.begin() + (int) rate, input.begin() + (int) rate * 26, 0.0f);
        std::vector<float> sl (total), sr (total), rl (total), rr (total);
        bool slept = false;
        for (int p = 0; p < total; p += 256)
        {
            const int n = std::min (256, total - p);
            if (p == (int) rate * 22)
            {
                // A new amount while asleep: its ramps move on as if rendered.
                resting.set (amount + 0.3f, 0.2f, false);
                reference.set (amount + 0.3f, 0.2f, false);
            }
            step (restingScheduler, restingSlot, resting, input.data() + p, sl.data() + p, sr.data() + p, n);
            step (referenceScheduler, referenceSlot, reference, input.data() + p, rl.data() + p, rr.data() + p, n);
            if (restingSlot.rested && ! slept)
                std::printf ("amount %.1f: asleep %.1f s into the silence\n", amount, (p - rate) / rate);
            slept = slept || restingSlot.rested;
        }
        EXPECT_TRUE (slept) << "the tank never slept";
        EXPECT_TRUE (sl == rl && sr == rr) << "largest difference "
                                           << std::max (maxDifferenceDb (sl, rl), maxDifferenceDb (sr, rr)) << " dBFS";
    }
}
} // namespace
