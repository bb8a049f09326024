#include "dsp/NimbusEngine.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

// Long tails with the shimmer high: after a sung phrase, and from digital
// silence, the output only ever dies away. Each case renders minutes of audio
// (under three minutes of CPU for all of them), so the tests are disabled in the
// suite and run once by scripts/test.sh:
//   build/tests/nimbus_tests_dsp --gtest_also_run_disabled_tests --gtest_filter='ShimmerLongTail.*'
namespace
{
using nimb::NimbusEngine;
using nimb::NimbusSettings;

constexpr double phraseSeconds = 3.0;
constexpr double silenceAfterPhrase = 120.0;
constexpr double silenceFromStart = 60.0;
constexpr double floorDb = -140.0; // rises below this level (the effects' dither) are not counted

struct Setting
{
    const char* name;
    float shimmer, space;
};

// SHIMMER / SPACE pairs, all at MIX 1; "Octave Heaven" is the defaults with SHIMMER 0.7.
constexpr Setting settings[] = { { "shimmer 1 / space 1", 1.0f, 1.0f },
                                 { "shimmer 0.5 / space 1", 0.5f, 1.0f },
                                 { "shimmer 1 / space 0.7", 1.0f, 0.7f },
                                 { "Octave Heaven", 0.7f, 0.7f } };

// Three sung notes with vibrato and a little breath, about -12 dBFS at peak.
std::vector<float> sungPhrase (double rate, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> breath (-1.0f, 1.0f);
    std::vector<float> x ((size_t) (phraseSeconds * rate), 0.0f);
    const double notes[] = { 220.0, 261.63, 329.63 };
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        const auto note = std::min<size_t> (2, (size_t) (t / 0.9));
        const double local = t - 0.9 * (double) note;
        const double envelope = std::min ({ 1.0, local / 0.05, std::max (0.0, (0.85 - local) / 0.1) }) *
                                (note == 2 ? std::max (0.0, std::min (1.0, (phraseSeconds - t) / 0.3)) : 1.0);
        const double hz = notes[note] * (1.0 + 0.01 * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t));
        phase += juce::MathConstants<double>::twoPi * hz / rate;
        double voice = 0.0;
        for (int k = 1; k <= 12 && k * hz < 0.45 * rate; ++k)
            voice += std::sin (k * phase) / k;
        x[i] = (float) (0.12 * envelope * voice) + 0.002f * (float) envelope * breath (random);
    }
    return x;
}

// Renders `input` then `silence` seconds of nothing in host blocks of 512 and
// returns the level of every whole second after the input (dBFS, RMS of both
// channels).
std::vector<double> levelsAfter (const std::vector<float>& input, double silence, double rate, const Setting& setting)
{
    NimbusSettings s;
    s.shimmer = setting.shimmer;
    s.space = setting.space;
    s.mix = 1.0f;
    NimbusEngine engine;
    engine.prepare (rate, 512, 2, s);

    const auto total = input.size() + (size_t) (silence * rate);
    const auto second = (size_t) rate;
    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<double> levels;
    double energy = 0.0;
    size_t inWindow = 0;
    for (size_t pos = 0; pos < total; pos += 512)
    {
        const int n = (int) std::min<size_t> (512, total - pos);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float x = pos + (size_t) i < input.size() ? input[pos + (size_t) i] : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        engine.process (buffer, s);
        for (int i = 0; i < n; ++i)
        {
            if (pos + (size_t) i < input.size())
                continue;
            energy += 0.5 * ((double) buffer.getSample (0, i) * buffer.getSample (0, i) +
                             (double) buffer.getSample (1, i) * buffer.getSample (1, i));
            if (++inWindow == second)
            {
                levels.push_back (10.0 * std::log10 (energy / (double) second + 1.0e-300));
                energy = 0.0;
                inWindow = 0;
            }
        }
    }
    return levels;
}

// The largest rise of any second over the quietest second before it.
double largestRise (const std::vector<double>& levels)
{
    double quietest = std::max (floorDb, levels.front()), rise = 0.0;
    for (const double level : levels)
    {
        rise = std::max (rise, std::max (floorDb, level) - quietest);
        quietest = std::min (quietest, std::max (floorDb, level));
    }
    return rise;
}

void checkRate (double rate)
{
    constexpr std::uint32_t seed = 1234u;
    const auto phrase = sungPhrase (rate, seed);
    for (const auto& setting : settings)
    {
        SCOPED_TRACE (testing::Message() << setting.name << " at " << rate << " Hz, breath seed " << seed);
        const auto tail = levelsAfter (phrase, silenceAfterPhrase, rate, setting);
        const auto quiet = levelsAfter ({}, silenceFromStart, rate, setting);
        std::printf ("%-22s %6.0f Hz: after the phrase %7.1f dBFS, at %3.0f s %7.1f dBFS, largest rise %5.1f dB;"
                     " silence from the start: loudest %7.1f dBFS\n",
                     setting.name, rate, tail.front(), silenceAfterPhrase, tail.back(), largestRise (tail),
                     *std::max_element (quiet.begin(), quiet.end()));
        EXPECT_LE (largestRise (tail), 1.0);
        EXPECT_LT (tail.back(), -100.0);
        EXPECT_LE (largestRise (quiet), 1.0);
        EXPECT_LT (*std::max_element (quiet.begin(), quiet.end()), -100.0);
    }
}

TEST (ShimmerLongTail, DISABLED_DiesAwayAt22050) { checkRate (22050.0); }
TEST (ShimmerLongTail, DISABLED_DiesAwayAt44100) { checkRate (44100.0); }
TEST (ShimmerLongTail, DISABLED_DiesAwayAt48000) { checkRate (48000.0); }
TEST (ShimmerLongTail, DISABLED_DiesAwayAt96000) { checkRate (96000.0); }
} // namespace
