#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace nimb
{
// A multi-channel delay line read with third-order Lagrange interpolation. A
// read computes, operation for operation, what juce::dsp::DelayLine<float,
// Lagrange3rd> computes for the same pushes and delay, so the two are
// interchangeable sample for sample; this one keeps each channel in a
// power-of-two ring (masks instead of the framework's divisions) and can read
// as of some pushes earlier or later (the echo loop reads a sub-block ahead
// of its pushes).
//
// prepare() allocates; everything else is real-time safe.
class LagrangeDelay
{
public:
    // A delay split as the framework's interpolator splits it: whole samples
    // back from the newest push, and the fraction (1..2 from one sample up).
    struct Tap
    {
        int whole = 0;
        float fraction = 0.0f;
    };

    // Room for delays up to maximumDelay plus `history` samples of reads into the past.
    void prepare (int numChannels, int maximumDelay, int history = 0)
    {
        maxDelay = (float) std::max (3, maximumDelay);
        int size = 1;
        while (size < maximumDelay + history + 8)
            size <<= 1;
        mask = size - 1;
        rings.assign ((size_t) std::max (1, numChannels), std::vector<float> ((size_t) size, 0.0f));
        newest = 0;
    }

    // Samples the ring holds: how far back any read can reach.
    int size() const noexcept { return mask + 1; }

    void reset()
    {
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
        newest = 0;
    }

    // One sample into every channel: the delay line moves on by one sample.
    // Channels not given are written with 0.
    void push (float first, float second = 0.0f) noexcept
    {
        newest = (newest + 1) & mask;
        rings[0][(size_t) newest] = first;
        if (rings.size() > 1)
            rings[1][(size_t) newest] = second;
    }

    Tap tapFor (float delay) const noexcept
    {
        const float d = juce::jlimit (0.0f, maxDelay, delay);
        Tap tap { (int) std::floor (d), 0.0f };
        tap.fraction = d - (float) tap.whole;
        if (tap.whole >= 1)
        {
            tap.fraction++;
            tap.whole--;
        }
        return tap;
    }

    // The channel `delay` samples behind the newest push.
    float read (int channel, float delay) const noexcept { return read (channel, tapFor (delay), 0); }

    // The same read as it came out `age` pushes ago.
    float read (int channel, Tap tap, int age) const noexcept
    {
        const float* ring = rings[(size_t) channel].data();
        const int start = newest - age - tap.whole;
        const float value1 = ring[start & mask];
        const float value2 = ring[(start - 1) & mask];
        const float value3 = ring[(start - 2) & mask];
        const float value4 = ring[(start - 3) & mask];

        const float f = tap.fraction;
        const float d1 = f - 1.f;
        const float d2 = f - 2.f;
        const float d3 = f - 3.f;

        const float c1 = -d1 * d2 * d3 / 6.f;
        const float c2 = d2 * d3 * 0.5f;
        const float c3 = -d1 * d3 * 0.5f;
        const float c4 = d1 * d2 / 6.f;

        return value1 * c1 + f * (value2 * c2 + value3 * c3 + value4 * c4);
    }

private:
    std::vector<std::vector<float>> rings;
    float maxDelay = 3.0f;
    int mask = 0;
    int newest = 0;
};
} // namespace nimb
