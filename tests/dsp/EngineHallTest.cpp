#include "dsp/NimbusEngine.h"
#include "support/DecayMeasure.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

namespace
{
using nimb::NimbusEngine;
using nimb::NimbusSettings;

// The wet alone: no voices, no echo, no shimmer, MIX 1.
NimbusSettings hallOnly (float space)
{
    NimbusSettings s;
    s.space = space;
    s.halo = 0.0f;
    s.echo = 0.0f;
    s.shimmer = 0.0f;
    s.mix = 1.0f;
    return s;
}

// The engine's stereo response to a unit impulse at the start of `seconds`.
std::pair<std::vector<float>, std::vector<float>> impulseResponse (double rate, const NimbusSettings& s,
                                                                   double seconds)
{
    NimbusEngine engine;
    engine.prepare (rate, 512, 2, s);
    const int total = (int) (seconds * rate);
    std::vector<float> left ((size_t) total), right ((size_t) total);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int pos = 0; pos < total; pos += 512)
    {
        const int n = std::min (512, total - pos);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        if (pos == 0)
            buffer.setSample (0, 0, 0.25f), buffer.setSample (1, 0, 0.25f);
        engine.process (buffer, s);
        std::copy_n (buffer.getReadPointer (0), n, left.begin() + pos);
        std::copy_n (buffer.getReadPointer (1), n, right.begin() + pos);
    }
    return { left, right };
}

using nimbtest::energy;

TEST (EngineHall, SpaceIsHeardAtEveryHostRate)
{
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const auto [shortL, shortR] = impulseResponse (rate, hallOnly (0.0f), 1.5);
        const auto [longL, longR] = impulseResponse (rate, hallOnly (1.0f), 1.5);
        const int late = (int) (0.8 * rate), end = (int) (1.5 * rate);
        const double tail = energy (longL, late, end) + energy (longR, late, end);
        EXPECT_GT (tail, 1e-4) << rate << " Hz: the hall must ring on after 0.8 s at SPACE 100 %";
        EXPECT_GT (tail, 20.0 * (energy (shortL, late, end) + energy (shortR, late, end)))
            << rate << " Hz: SPACE must lengthen the tail";
        EXPECT_GT (energy (longL, 0, end), 0.0);
        EXPECT_NE (longL, longR) << "the hall is stereo";
    }
}

// RT60 of the whole engine's impulse response, from the Schroeder integral:
// the nominal SPACE times are 3, 6 and 8 s, and the hall's decay table
// follows the -5..-25 dB slope (the later decay is slower, see the hall tests).
TEST (EngineHall, DecayTimeFollowsSpace)
{
    struct Row { float space; double nominal; };
    for (const auto [space, nominal] : { Row { 0.28f, 3.0 }, Row { 0.7f, 6.0 }, Row { 1.0f, 8.0 } })
    {
        const auto [left, right] = impulseResponse (48000.0, hallOnly (space), nominal * 1.6);
        const double t20 = nimbtest::schroederRt60 (left, right, 48000.0, -5.0, -25.0);
        const double t30 = nimbtest::schroederRt60 (left, right, 48000.0, -5.0, -35.0);
        std::printf ("SPACE %.2f: nominal %.1f s, T20 %.3f s, T30 %.3f s\n", space, nominal, t20, t30);
        EXPECT_NEAR (t20, nominal, 0.05 * nominal) << "SPACE " << space;
        EXPECT_GT (t30, nominal * 0.95) << "SPACE " << space;
        EXPECT_LT (t30, nominal * 1.25) << "SPACE " << space;
    }
}

TEST (EngineHall, SpaceChangesReshapeOnlyWhenTheValueMoves)
{
    // Same SPACE every block renders exactly as one long block; a new SPACE
    // changes the sound from that block on.
    auto render = [] (std::vector<float> spaces)
    {
        NimbusEngine engine;
        engine.prepare (48000.0, 256, 2, hallOnly (spaces[0]));
        juce::AudioBuffer<float> buffer (2, 256);
        std::vector<float> out;
        for (size_t b = 0; b < spaces.size(); ++b)
        {
            buffer.clear();
            if (b == 0)
                buffer.setSample (0, 0, 0.5f);
            engine.process (buffer, hallOnly (spaces[b]));
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 256);
        }
        return out;
    };
    const std::vector<float> steady (200, 0.5f);
    auto moved = steady;
    std::fill (moved.begin() + 100, moved.end(), 0.9f);
    const auto a = render (steady), b = render (moved);
    EXPECT_TRUE (std::equal (a.begin(), a.begin() + 100 * 256, b.begin()));
    EXPECT_FALSE (std::equal (a.begin() + 100 * 256, a.end(), b.begin() + 100 * 256));
}
} // namespace
