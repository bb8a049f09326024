#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

void setParameter (NIMBProcessor& p, const char* id, float value)
{
    auto* param = p.getValueTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A sung-like phrase: a 220 Hz voice with harmonics and a 5 Hz vibrato,
// swelling in over 80 ms and out over 150 ms, then silence.
std::vector<float> phrase (double sungSeconds, double totalSeconds, float level)
{
    const int sung = (int) (sungSeconds * rate), total = (int) (totalSeconds * rate);
    std::vector<float> x ((size_t) total, 0.0f);
    double phase = 0;
    for (int i = 0; i < sung; ++i)
    {
        const double t = i / rate;
        phase += juce::MathConstants<double>::twoPi * 220.0 * (1.0 + 0.01 * std::sin (juce::MathConstants<double>::twoPi * 5.0 * t)) / rate;
        const double shape = std::min ({ 1.0, t / 0.08, (sungSeconds - t) / 0.15 });
        const double voice = std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)
                             + 0.15 * std::sin (5 * phase);
        x[(size_t) i] = (float) (level * shape * voice / 1.6);
    }
    return x;
}

double rms (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    const int from = (int) (fromSeconds * rate), to = (int) (toSeconds * rate);
    double e = 0;
    for (int i = from; i < to; ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (e / (to - from));
}

TEST (EngineDuck, WetDipsUnderTheVoiceAndBloomsInTheGap)
{
    // Through the whole processor at MIX 100 % (the output is the wet only,
    // HALO 0 so no voices): while the phrase sounds the hall is held down; in
    // the gap after it the hall swells back although nothing feeds it any more
    // (a hall alone can only fade once its input stops: about 10 dB/s at SPACE
    // 70 %). The key is normalised to the singer's level, so a phrase 10 dB
    // quieter still ducks once the level tracker has heard a few phrases.
    struct Row { float level; float echo; };
    for (const auto [level, echo] : { Row { 0.3f, 0.0f }, Row { 0.095f, 0.0f }, Row { 0.3f, 0.4f } })
    {
        NIMBProcessor p;
        setParameter (p, "mix", 1.0f);
        setParameter (p, "halo", 0.0f);
        setParameter (p, "shimmer", 0.0f);
        setParameter (p, "space", 0.7f);
        setParameter (p, "echo", echo);
        p.prepareToPlay (rate, block);

        const double sung = 1.5, length = 4.0;
        const auto input = phrase (sung, length, level);
        std::vector<float> out;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, block);
        for (int take = 0; take < 3; ++take)
        {
            out.clear();
            for (int pos = 0; pos + block <= (int) input.size(); pos += block)
            {
                buffer.copyFrom (0, 0, input.data() + pos, block);
                buffer.copyFrom (1, 0, input.data() + pos, block);
                p.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            }
        }

        const double during = rms (out, sung - 0.6, sung - 0.2);
        const double gap = rms (out, sung, sung + 0.3);
        const double late = rms (out, sung + 1.6, sung + 2.0);
        std::printf ("level %.3f, echo %.1f: wet %.1f dB under the voice, %.1f dB just after, %.1f dB later\n",
                     level, echo, 20 * std::log10 (during), 20 * std::log10 (gap), 20 * std::log10 (late));
        EXPECT_GT (gap, 1.4 * during) << "level " << level << ": the wet blooms back once the voice stops";
        EXPECT_LT (late, gap) << "level " << level << ": and then decays as a hall does";
        EXPECT_GT (during, 1e-4) << "the wet still sounds under the voice";
    }
}
} // namespace
