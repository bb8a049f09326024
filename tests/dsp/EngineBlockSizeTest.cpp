#include "dsp/NimbusEngine.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

// With parameters that do not move, what the engine renders does not depend
// on how the host cuts its blocks: every block size and every irregular split
// (a host splitting at automation points) gives the same samples, bit for
// bit, through singing, going quiet in a pause, resting and waking again.
namespace
{
using nimb::NimbusEngine;
using nimb::NimbusSettings;

// A sung line with breath, a pause of true digital silence long enough for
// the voices, their chorus and the air to go quiet, and singing again.
std::vector<float> scene (double rate, int channel)
{
    const int length = (int) (8.0 * rate);
    const auto breath = nimbtest::noise (length, 0.05f, 21u);
    std::vector<float> x ((size_t) length, 0.0f);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        if (t < 2.0 || t >= 7.0)
            x[(size_t) i] = 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                            + (channel == 0 ? breath[(size_t) i] : -breath[(size_t) i]);
    }
    return x;
}

std::vector<float> render (double rate, const NimbusSettings& settings, const std::vector<int>& blocks)
{
    const auto left = scene (rate, 0), right = scene (rate, 1);
    NimbusEngine engine;
    engine.prepare (rate, 4096, 2, settings);
    std::vector<float> out;
    out.reserve (left.size() * 2);
    juce::AudioBuffer<float> buffer (2, 4096);
    int pos = 0;
    for (size_t b = 0; pos < (int) left.size(); ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], (int) left.size() - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
        std::copy_n (left.data() + pos, n, view.getWritePointer (0));
        std::copy_n (right.data() + pos, n, view.getWritePointer (1));
        engine.process (view, settings);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                out.push_back (view.getSample (c, i));
        pos += n;
    }
    return out;
}

double largestDifferenceDb (const std::vector<float>& a, const std::vector<float>& b)
{
    double most = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max (most, std::abs ((double) a[i] - (double) b[i]));
    return most > 0.0 ? 20.0 * std::log10 (most) : -HUGE_VAL;
}

TEST (EngineBlockSize, TheRenderDoesNotDependOnTheHostsBlocks)
{
    NimbusSettings defaults;
    NimbusSettings noShimmer;
    noShimmer.shimmer = 0.0f;
    struct Setting
    {
        const char* name;
        NimbusSettings settings;
        double rate;
    };
    const Setting settings[] = {
        { "defaults, 48 kHz", defaults, 48000.0 },
        { "no shimmer, 48 kHz", noShimmer, 48000.0 },
        { "defaults, 44.1 kHz", defaults, 44100.0 },
    };
    struct Split
    {
        const char* name;
        std::vector<int> blocks;
    };
    const Split splits[] = {
        { "1", { 1 } },
        { "17", { 17 } },
        { "97", { 97 } },
        { "256", { 256 } },
        { "4096", { 4096 } },
        { "irregular", { 3, 250, 1, 700, 64, 17, 1023, 2 } },
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.name);
        const auto reference = render (s.rate, s.settings, { 512 });
        for (const auto& split : splits)
        {
            SCOPED_TRACE (split.name);
            const auto out = render (s.rate, s.settings, split.blocks);
            ASSERT_EQ (out.size(), reference.size());
            const bool identical = out == reference;
            if (! identical)
                std::printf ("%-20s blocks %-10s against 512: largest difference %.1f dBFS\n", s.name, split.name,
                             largestDifferenceDb (out, reference));
            EXPECT_TRUE (identical);
        }
    }
}
} // namespace
