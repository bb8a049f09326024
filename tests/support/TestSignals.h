#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// Small, seeded signal helpers shared by the tests.
namespace nimbtest
{
// Uniform noise in [-amplitude, amplitude) from a fixed-seed LCG: the same
// sequence on every run and every machine.
inline std::vector<float> noise (int length, float amplitude, std::uint32_t seed = 12345u)
{
    std::vector<float> out ((size_t) length);
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        x = (static_cast<float> (seed >> 8) / 16777216.0f * 2.0f - 1.0f) * amplitude;
    }
    return out;
}

inline std::vector<float> sine (int length, double hz, double rate, float amplitude)
{
    std::vector<float> out ((size_t) length);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / rate));
    return out;
}

inline void fill (juce::AudioBuffer<float>& buffer, const std::vector<float>& left, const std::vector<float>& right,
                  int offset = 0)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, left[(size_t) (offset + i)]);
        if (buffer.getNumChannels() > 1)
            buffer.setSample (1, i, right[(size_t) (offset + i)]);
    }
}

inline bool isSubnormal (float x) { return x != 0.0f && std::abs (x) < std::numeric_limits<float>::min(); }

// True when every sample is finite, not subnormal and within +-ceiling.
inline bool allWithin (const juce::AudioBuffer<float>& buffer, float ceiling)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (c, i);
            if (! std::isfinite (x) || isSubnormal (x) || std::abs (x) > ceiling)
                return false;
        }
    return true;
}
} // namespace nimbtest
