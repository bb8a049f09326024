#include "processor/PluginProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>

// The same input and settings must give the same output: bit for bit run
// after run, and, whatever block sizes the host uses, the same sound within
// a stated tolerance (the engine updates a few slow controls, such as the
// ducker's key level, once per 256-sample chunk, so chunk boundaries that
// fall elsewhere shift them by a fraction of a chunk).
namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> phrase (int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    const auto breath = nimbtest::noise (length, 0.05f, 31u);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const bool sung = std::fmod (t, 2.0) < 1.2;
        const float tone = sung ? 0.4f * (float) (std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t)
                                                  + 0.3 * std::sin (2 * juce::MathConstants<double>::pi * 660.0 * t))
                                : 0.0f;
        buffer.setSample (0, i, tone + breath[(size_t) i]);
        buffer.setSample (1, i, tone - breath[(size_t) i]);
    }
    return buffer;
}

// Renders through a fresh processor in host blocks cycling through `blocks`;
// when `automate` is set, SPACE and MIX move every 4096 samples.
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, std::vector<int> blocks, bool automate)
{
    NIMBProcessor p;
    p.prepareToPlay (rate, 8192);
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    int pos = 0;
    for (size_t b = 0; pos < out.getNumSamples(); ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], out.getNumSamples() - pos);
        if (automate)
        {
            const float phase = (float) ((pos / 4096) % 16) / 15.0f;
            p.getValueTree().getParameter ("space")->setValueNotifyingHost (phase);
            p.getValueTree().getParameter ("mix")->setValueNotifyingHost (1.0f - phase);
        }
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, n);
        p.processBlock (view, midi);
        pos += n;
    }
    return out;
}

TEST (Consistency, AnOfflineRenderIsReproducibleBitForBit)
{
    const auto input = phrase ((int) (4 * rate));
    const auto first = render (input, { 512 }, true);
    const auto second = render (input, { 512 }, true);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (first.getSample (c, i), second.getSample (c, i)) << c << ":" << i;
    EXPECT_GT (first.getRMSLevel (0, 0, input.getNumSamples()), 0.01f);
}

TEST (Consistency, BlockSizesChangeTheSoundByNoMoreThanTheTolerance)
{
    // Tolerance: with blocks that are multiples of 256 the output is
    // identical. Otherwise the difference stays 60 dB under the signal with
    // no sample moving by more than 0.01 (-40 dBFS), except for one-sample
    // blocks, where the ducker's key level, measured over each chunk, follows
    // single samples: 35 dB under the signal and 0.03 at most.
    struct Row { std::vector<int> blocks; double underDb; float worstSample; };
    const auto input = phrase ((int) (6 * rate));
    const auto reference = render (input, { 4096 }, false);
    for (const auto& [blocks, underDb, worstSample] : { Row { { 256 }, 300.0, 0.0f },
                                                        Row { { 17, 1000, 64, 511, 2, 8192 }, 60.0, 0.01f },
                                                        Row { { 1 }, 35.0, 0.03f } })
    {
        const auto other = render (input, blocks, false);
        double signal = 0, error = 0;
        float worst = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const double d = other.getSample (c, i) - reference.getSample (c, i);
                signal += (double) reference.getSample (c, i) * reference.getSample (c, i);
                error += d * d;
                worst = std::max (worst, (float) std::abs (d));
            }
        const double ratioDb = 10.0 * std::log10 (std::max (error, 1e-30) / signal);
        std::printf ("blocks starting %d: error %.1f dB under the signal, worst sample %.2g\n", blocks[0], -ratioDb,
                     worst);
        EXPECT_LT (ratioDb, -underDb) << "blocks starting " << blocks[0];
        EXPECT_LE (worst, worstSample) << "blocks starting " << blocks[0];
    }
}
} // namespace
