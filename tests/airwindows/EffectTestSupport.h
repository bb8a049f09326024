/*
 * Builds stereo test signals and drives hosted effects. make creates an effect from the registry
 * under a fixed product name and a given role. configure sets the sample rate and then the
 * parameters in index order. run pushes a signal through the effect in place, in blocks.
 */
#pragma once

#include "airwindows/Registry.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Signals and block runners shared by the hosted-effect tests.
namespace awtest
{
template <typename Sample>
struct Stereo
{
    std::vector<Sample> left, right;

    explicit Stereo (int numSamples = 0) : left ((size_t) numSamples), right ((size_t) numSamples) {}
    int size() const { return (int) left.size(); }
};

using StereoF = Stereo<float>;
using StereoD = Stereo<double>;

// Only the role varies, so two effects made with one role get equal seed keys.
inline const orvane::airwindows::SeedKey productKey (const std::string& role)
{
    return { "NimbusVocals", role };
}

inline std::unique_ptr<orvane::airwindows::Effect> make (const std::string& name, const std::string& role = "test.role")
{
    auto effect = orvane::airwindows::create (name, productKey (role));
    // An unknown name fails the current test, but the null pointer is still returned, so a caller
    // that goes on must check it.
    EXPECT_NE (effect, nullptr) << name;
    return effect;
}

// Uniform noise in [-amplitude, amplitude], independent per channel.
template <typename Sample = float>
Stereo<Sample> noise (int numSamples, std::uint32_t seed, double amplitude)
{
    std::mt19937 generator (seed);
    // Values are drawn in double and cast once. Left and right take alternate draws, so the two
    // channels differ.
    std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
    Stereo<Sample> s (numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t) i] = (Sample) uniform (generator);
        s.right[(size_t) i] = (Sample) uniform (generator);
    }

    return s;
}

template <typename Sample = float>
Stereo<Sample> impulse (int numSamples, int at, double amplitude)
{
    Stereo<Sample> s (numSamples);
    s.left[(size_t) at] = s.right[(size_t) at] = (Sample) amplitude;
    return s;
}

template <typename Sample = float>
Stereo<Sample> sine (int numSamples, double frequency, double sampleRate, double amplitude)
{
    Stereo<Sample> s (numSamples);

    for (int i = 0; i < numSamples; ++i)
        s.left[(size_t) i] = s.right[(size_t) i]
            = (Sample) (amplitude * std::sin (2.0 * M_PI * frequency * i / sampleRate));

    return s;
}

template <typename Sample = float>
Stereo<Sample> constant (int numSamples, double value)
{
    Stereo<Sample> s (numSamples);
    std::fill (s.left.begin(), s.left.end(), (Sample) value);
    std::fill (s.right.begin(), s.right.end(), (Sample) value);
    return s;
}

// Runs the signal through the effect in place, in blocks, as the engine does.
template <typename Sample>
Stereo<Sample> run (orvane::airwindows::Effect& effect, Stereo<Sample> signal, int blockSize = 256)
{
    // The last block takes whatever remains: 600 samples at the default 256 give blocks of 256,
    // 256 and 88.
    for (int start = 0; start < signal.size(); start += blockSize)
    {
        const int n = std::min (blockSize, signal.size() - start);
        // The same pointers serve as input and output, so processing is in place. The signal was
        // taken by value, so the caller's copy is left untouched.
        Sample* channels[2] = { signal.left.data() + start, signal.right.data() + start };
        effect.process (channels, channels, n);
    }

    return signal;
}

inline void configure (orvane::airwindows::Effect& effect, double sampleRate, const std::vector<float>& values)
{
    effect.setSampleRate (sampleRate);

    // Parameters past the end of values keep their current settings, so a shorter list changes
    // only the first ones.
    for (size_t i = 0; i < values.size(); ++i)
        effect.setParameter ((int) i, values[i]);
}

// One unit in the last place of a float of x's magnitude.
inline double ulpOf (float x)
{
    const float a = std::fabs (x);
    // This is the distance to the next float above |x|: for 1.0f it is 2^-23, about 1.19e-7.
    return (double) std::nextafter (a, INFINITY) - (double) a;
}

using nimbtest::peak;
using nimbtest::rms;
} // namespace awtest
