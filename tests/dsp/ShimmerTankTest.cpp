/*
 * Runs ShimmerTank on its own at fixed rates. Each test prepares a tank, sets amount, space and a
 * snap flag, then feeds mono input through process, which writes the tank's stereo output into the
 * caller's left and right buffers. The tests check five things: amount zero leaves those buffers
 * exactly as they were; full amount yields octave-shifted sound with a fading tail; the tank
 * holds, goes idle and wakes again; SPACE reaches the reverb parameters only when it changes; and
 * bad input, reset and real-time allocation are handled. Spectral checks read the left channel
 * through the shimmertest helpers.
 */
#include "dsp/ShimmerTank.h"
#include "ShimmerTestSupport.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using nimb::ShimmerTank;

constexpr double rate = 48000.0;
// Both counts are at 48 kHz. The idle test measures when the last nonzero output and the idle
// state arrive against this ramp and the following hold.
constexpr int rampSamples = 2400; // 50 ms
constexpr int holdSamples = 24000; // 0.5 s

struct Stereo
{
    std::vector<float> l, r;
};

// Adds the tank's output for `input` into zeroed buffers, in calls of `block`.
Stereo render (ShimmerTank& tank, const std::vector<float>& input, int block = 256)
{
    // The buffers start at zero and process adds into them, so the result is the tank's
    // contribution alone.
    Stereo out { std::vector<float> (input.size(), 0.0f), std::vector<float> (input.size(), 0.0f) };
    for (size_t pos = 0; pos < input.size(); pos += (size_t) block)
    {
        // The last call gets the remainder. For example, 48000 samples in blocks of 256 make 187
        // full calls and then one call of 128.
        const int n = (int) std::min ((size_t) block, input.size() - pos);
        tank.process (input.data() + pos, out.l.data() + pos, out.r.data() + pos, n);
    }
    return out;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    // The max with 1 stops an empty range from dividing by zero; such a range returns 0.
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

bool allFiniteWithin (const std::vector<float>& x, float ceiling)
{
    // A single pass catches NaN and infinity as well as any sample louder than the ceiling.
    return std::all_of (x.begin(), x.end(), [ceiling] (float v) { return std::isfinite (v) && std::abs (v) <= ceiling; });
}

std::vector<float> toneThenSilence (double hz, double toneSeconds, double totalSeconds)
{
    auto x = nimbtest::sine ((int) (totalSeconds * rate), hz, rate, 0.25f);
    // The sine runs for the whole length and is then zeroed from toneSeconds on. For 1.5 s of 4 s
    // at 48 kHz, zeros start at sample 72000.
    std::fill (x.begin() + (std::ptrdiff_t) (toneSeconds * rate), x.end(), 0.0f);
    return x;
}

TEST (ShimmerTank, AmountZeroAddsNothing)
{
    ShimmerTank tank;
    tank.prepare (rate);
    tank.set (0.0f, 0.7f, true);
    const auto input = nimbtest::sine (48000, 330.0, rate, 0.5f);
    // The outputs are prefilled with noise rather than zeros, so any write, even of zeros, breaks
    // the exact equality checked below.
    const auto before = nimbtest::noise ((int) input.size(), 0.1f, 21u);
    auto left = before, right = before;
    for (size_t pos = 0; pos < input.size(); pos += 256)
    {
        tank.process (input.data() + pos, left.data() + pos, right.data() + pos,
                      (int) std::min ((size_t) 256, input.size() - pos));
        // Checking after every block shows that amount zero never switches the tank on, not even
        // for one block.
        ASSERT_FALSE (tank.isActive());
    }
    EXPECT_EQ (left, before);
    EXPECT_EQ (right, before);
}

TEST (ShimmerTank, FullAmountGlowsInOctavesAndRingsOn)
{
    ShimmerTank tank;
    tank.prepare (rate);
    tank.set (1.0f, 0.7f, true);
    const double hz = 330.0;
    const auto input = toneThenSilence (hz, 1.5, 4.0);
    const auto out = render (tank, input);

    ASSERT_TRUE (allFiniteWithin (out.l, 4.0f));
    ASSERT_TRUE (allFiniteWithin (out.r, 4.0f));

    // While the tone plays, the octave dominates: nothing of the tone passes
    // unshifted, and the second pass through the loop adds the next octave.
    constexpr int order = 14;
    // The window holds 16384 samples ending exactly at 1.5 s, so it covers only the tone and none
    // of the silence after it.
    const auto mags = shimmertest::spectrum (out.l, (size_t) (1.5 * rate) - ((size_t) 1 << order), order);
    // Four bins at order 14 come to about 11.7 Hz (48000 / 16384 is about 2.93 Hz per bin).
    const double width = 4.0 * shimmertest::binHz (order, rate);
    const double octave = shimmertest::toDb (shimmertest::bandPeak (mags, order, rate, 2.0 * hz, width));
    const double original = shimmertest::toDb (shimmertest::bandPeak (mags, order, rate, hz, width));
    const double twoOctaves = shimmertest::toDb (shimmertest::bandPeak (mags, order, rate, 4.0 * hz, width));
    EXPECT_GT (octave - original, 20.0);
    EXPECT_GT (twoOctaves - original, 10.0);

    // After the tone stops the loop keeps ringing, and fades.
    const double tailEarly = rms (out.l, (size_t) (1.6 * rate), (size_t) (2.1 * rate));
    // The late window is the last half second. The tail must be quieter there than just after the
    // tone stopped.
    const double tailLate = rms (out.l, (size_t) (3.5 * rate), (size_t) (4.0 * rate));
    EXPECT_GT (tailEarly, 1.0e-3);
    EXPECT_LT (tailLate, tailEarly);
}

TEST (ShimmerTank, AfterAmountReturnsToZeroTheLoopHoldsHalfASecondThenIdles)
{
    ShimmerTank tank;
    tank.prepare (rate);
    tank.set (1.0f, 0.5f, true);
    const auto tone = nimbtest::sine (24000, 330.0, rate, 0.25f);
    // Half a second of tone fills the loop, so the tank is active before the amount drops.
    render (tank, tone);
    ASSERT_TRUE (tank.isActive());

    tank.set (0.0f, 0.5f, false);
    // Blocks of 240 are 5 ms, so the ramp lasts 10 blocks and the hold lasts 100 blocks. The idle
    // state is only seen at block ends, so becameIdle is always a multiple of 240.
    const int block = 240;
    const std::vector<float> silence ((size_t) block, 0.0f);
    std::vector<float> l (block), r (block);
    // The value -1 means "not seen yet"; becameIdle is recorded only the first time.
    int elapsed = 0, lastSound = -1, becameIdle = -1;
    // This runs for 48000 samples, one second, which is twice the hold.
    while (elapsed < 2 * holdSamples)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        tank.process (silence.data(), l.data(), r.data(), block);
        for (int i = 0; i < block; ++i)
            if (l[(size_t) i] != 0.0f || r[(size_t) i] != 0.0f)
                lastSound = elapsed + i;
        elapsed += block;
        if (becameIdle < 0 && ! tank.isActive())
            becameIdle = elapsed;
    }

    // The fading tail reaches the outputs only during the 50 ms level ramp.
    EXPECT_GT (lastSound, rampSamples / 2);
    EXPECT_LT (lastSound, rampSamples);
    // Idle once half a second has passed after the ramp (to the block).
    EXPECT_GT (becameIdle, rampSamples + holdSamples);
    // The upper bound is 2400 + 24000 + 480 = 26880 samples. The two extra blocks allow for the
    // block rounding.
    EXPECT_LE (becameIdle, rampSamples + holdSamples + 2 * block);
    // Idle blocks flushed the voice with silence until its countdown ran out.
    EXPECT_LE (tank.getVoice().flushCountdown, 0);

    // A new amount wakes it at once.
    tank.set (0.5f, 0.5f, false);
    tank.process (silence.data(), l.data(), r.data(), block);
    EXPECT_TRUE (tank.isActive());
}

TEST (ShimmerTank, OctaveOfAToneHasNoMirrorImages)
{
    // Regression: Galactic3's half-rate core mirrored the octave around its own
    // rate (a 3 kHz tone gave 18 kHz only 14 dB under the 6 kHz octave at
    // 48 kHz). Every component above 12 kHz that is not an octave of the tone
    // stays 60 dB under the octave.
    constexpr int order = 15;
    // Each rate and tone gets a fresh tank, so nothing from one case leaks into the next.
    for (const double toneRate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const double hz : { 3000.0, 5000.0 })
        {
            ShimmerTank tank;
            tank.prepare (toneRate);
            tank.set (1.0f, 0.7f, true);
            const auto tone = nimbtest::sine ((int) (3.0 * toneRate), hz, toneRate, 0.25f);
            Stereo out { std::vector<float> (tone.size(), 0.0f), std::vector<float> (tone.size(), 0.0f) };
            for (size_t pos = 0; pos < tone.size(); pos += 256)
                tank.process (tone.data() + pos, out.l.data() + pos, out.r.data() + pos,
                              (int) std::min<size_t> (256, tone.size() - pos));

            // The analysis uses the last 2^15 samples of the 3 s tone, long after the loop has
            // filled.
            const auto mags = shimmertest::spectrum (out.l, out.l.size() - ((size_t) 1 << order), order);
            const double bin = shimmertest::binHz (order, toneRate);
            // This is true within 1.5 % of any octave 2^k × hz. For 3000 Hz it matches 6 kHz ± 90
            // Hz, 12 kHz ± 180 Hz and so on; the 1e6 bound only ends the doubling.
            auto nearOctave = [hz] (double f)
            {
                for (double octave = 2.0 * hz; octave < 1.0e6; octave *= 2.0)
                    if (std::abs (f - octave) < 0.015 * octave)
                        return true;
                return false;
            };
            float octave = 0.0f, image = 0.0f;
            double imageHz = 0.0;
            for (size_t k = 1; k < mags.size(); ++k)
            {
                const double f = (double) k * bin;
                // The reference octave is the largest bin within ±1.5 % of 2 × hz. Every other bin
                // above 12 kHz that is not near an octave competes for the strongest image.
                if (std::abs (f - 2.0 * hz) < 0.015 * 2.0 * hz)
                    octave = std::max (octave, mags[k]);
                else if (f > 12000.0 && ! nearOctave (f) && mags[k] > image)
                    image = mags[k], imageHz = f;
            }
            EXPECT_GT (shimmertest::toDb (octave) - shimmertest::toDb (image), 60.0)
                << hz << " Hz at " << toneRate << ": strongest other component at " << imageHz << " Hz";
        }
    }
}

TEST (ShimmerTank, SilenceStaysSilentAtFullAmountAndSpace)
{
    // Regression: with the loop at its highest gain a subsonic hum grew out of
    // Galactic3's dither at 44.1 and 48 kHz (from -136 dBFS at 20 s to -89 dBFS
    // at 40 s) and held near -57 dBFS.
    for (const double silentRate : { 44100.0, 48000.0 })
    {
        ShimmerTank tank;
        tank.prepare (silentRate);
        tank.set (1.0f, 1.0f, true);
        // Forty one-second renders run on the same tank, so the check covers 40 s of accumulated
        // loop state, not 40 fresh starts.
        const std::vector<float> silence ((size_t) silentRate, 0.0f);
        for (int second = 0; second < 40; ++second)
        {
            const auto out = render (tank, silence);
            // The louder of the two channels' RMS, in dB, must stay under -140 in every second.
            ASSERT_LT (shimmertest::toDb (std::max (rms (out.l, 0, out.l.size()), rms (out.r, 0, out.r.size()))), -140.0)
                << "second " << second << " at " << silentRate;
        }
    }
}

TEST (ShimmerTank, SpaceSetsReplaceAndBignessOnlyWhenItChanges)
{
    ShimmerTank tank;
    tank.prepare (rate);
    // The reverb is read and written by parameter index; the comments on the checks below name
    // each index.
    auto* reverb = tank.getReverb();
    ASSERT_NE (reverb, nullptr) << "Galactic3 missing from the registry";
    EXPECT_FLOAT_EQ (reverb->getParameter (3), 1.0f); // Derez
    EXPECT_FLOAT_EQ (reverb->getParameter (5), 1.0f); // Dry/Wet
    EXPECT_FLOAT_EQ (reverb->getParameter (1), 0.6f); // Brightness
    EXPECT_FLOAT_EQ (reverb->getParameter (2), 0.3f); // Detune

    struct Row { float space, replace, bigness; };
    // SPACE is clamped to [0, 1] and mapped linearly. -1 gives the values for 0, 3 gives those for
    // 1, and 0.5 gives the midpoints: replace 0.525 (between 0.65 and 0.4) and bigness 0.65
    // (between 0.4 and 0.9).
    for (const auto& row : { Row { 0.0f, 0.65f, 0.4f }, Row { 1.0f, 0.4f, 0.9f }, Row { 0.5f, 0.525f, 0.65f },
                             Row { -1.0f, 0.65f, 0.4f }, Row { 3.0f, 0.4f, 0.9f } })
    {
        tank.set (0.3f, row.space, false);
        EXPECT_FLOAT_EQ (reverb->getParameter (0), row.replace) << "space " << row.space;
        EXPECT_FLOAT_EQ (reverb->getParameter (4), row.bigness) << "space " << row.space;
    }

    // The same SPACE again does not touch the reverb; a reset forgets it.
    reverb->setParameter (0, 0.123f);
    tank.set (0.3f, 3.0f, false);
    EXPECT_FLOAT_EQ (reverb->getParameter (0), 0.123f);
    // After Derez is changed, reset must restore it to 1 and forget the stored SPACE, so the same
    // 3.0 writes replace 0.4 again.
    reverb->setParameter (3, 0.0f);
    tank.reset();
    EXPECT_FLOAT_EQ (reverb->getParameter (3), 1.0f);
    tank.set (0.3f, 3.0f, false);
    EXPECT_FLOAT_EQ (reverb->getParameter (0), 0.4f);
}

TEST (ShimmerTank, NonFiniteInputGivesZerosNotNaNsAndTheLoopLivesOn)
{
    ShimmerTank tank;
    tank.prepare (rate);
    tank.set (1.0f, 0.7f, true);
    auto input = nimbtest::sine ((int) (3 * rate), 330.0, rate, 0.25f);
    // Two adjacent NaNs, a lone NaN and an infinity land in different blocks of 300. The last half
    // second must still ring, so the loop survives them.
    for (const size_t at : { (size_t) 20000, (size_t) 20001, (size_t) 30000 })
        input[at] = std::numeric_limits<float>::quiet_NaN();
    input[40000] = std::numeric_limits<float>::infinity();
    const auto out = render (tank, input, 300);
    ASSERT_TRUE (allFiniteWithin (out.l, 4.0f));
    ASSERT_TRUE (allFiniteWithin (out.r, 4.0f));
    EXPECT_GT (rms (out.l, (size_t) (2.5 * rate), (size_t) (3 * rate)), 1.0e-3);

    // A NaN control counts as 0.
    tank.set (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), true);
    // Only the left channel is checked for exact zeros.
    const auto quiet = render (tank, nimbtest::sine (4800, 330.0, rate, 0.25f));
    EXPECT_TRUE (std::all_of (quiet.l.begin(), quiet.l.end(), [] (float v) { return v == 0.0f; }));
}

TEST (ShimmerTank, ResetSilencesTheLoop)
{
    ShimmerTank tank;
    tank.prepare (rate);
    tank.set (1.0f, 0.7f, true);
    render (tank, nimbtest::sine (48000, 330.0, rate, 0.25f));
    tank.reset();
    tank.set (1.0f, 0.7f, true);
    // Four seconds of silence would still carry the earlier tone if reset left anything in the
    // loop.
    const auto out = render (tank, std::vector<float> ((size_t) (4 * rate), 0.0f));
    // Nothing of the tone comes back; what remains is Galactic3's own output
    // dither on silence (about -145 dBFS).
    EXPECT_TRUE (allFiniteWithin (out.l, 1.0e-6f));
    EXPECT_TRUE (allFiniteWithin (out.r, 1.0e-6f));
}

TEST (ShimmerTank, NoAllocationAfterPrepare)
{
    ShimmerTank tank;
    tank.prepare (rate);
    const auto input = nimbtest::noise (48000, 0.2f, 31u);
    std::vector<float> l (input.size()), r (input.size());

    shimmertest::AnyAllocationScope scope;
    auto renderInPlace = [&] (float amount, float space, bool snap)
    {
        tank.set (amount, space, snap);
        for (size_t pos = 0; pos < input.size(); pos += 256)
            tank.process (input.data() + pos, l.data() + pos, r.data() + pos,
                          (int) std::min ((size_t) 256, input.size() - pos));
    };
    // These calls run 1 s each, longer than ramp plus hold. They cover a snapped start, a
    // non-snapped change, amount zero twice (hold, then idle flushing), a reset, and a snapped
    // restart, all under the allocation count.
    renderInPlace (1.0f, 0.2f, true);
    renderInPlace (0.4f, 0.9f, false);
    renderInPlace (0.0f, 0.9f, false); // hold, then idle flushing
    renderInPlace (0.0f, 0.9f, false);
    tank.reset();
    renderInPlace (0.7f, 0.5f, true);
    EXPECT_EQ (scope.allocations(), 0u) << "noise seed 31";
}
} // namespace
