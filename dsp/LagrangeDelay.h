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
// reset() empties the line without touching its memory: it only remembers
// how many pushes have come since, and a read reaching back further than that
// reads zeros, exactly as from a cleared ring. So emptying a line costs the
// same whatever its length.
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
        fresh = size;
    }

    // Samples the ring holds: how far back any read can reach.
    int size() const noexcept { return mask + 1; }

    // Everything it holds reads as zero from now on.
    void reset() noexcept
    {
        newest = 0;
        fresh = 0;
    }

    // One sample into every channel: the delay line moves on by one sample.
    // Channels not given are written with 0.
    void push (float first, float second = 0.0f) noexcept
    {
        newest = (newest + 1) & mask;
        rings[0][(size_t) newest] = first;
        if (rings.size() > 1)
            rings[1][(size_t) newest] = second;
        fresh += fresh <= mask ? 1 : 0;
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
        // The oldest of the four samples, in pushes back from the newest.
        const int back = age + tap.whole + 3;
        if (back < fresh)
            return interpolate (ring[start & mask], ring[(start - 1) & mask], ring[(start - 2) & mask],
                                ring[(start - 3) & mask], tap.fraction);
        auto at = [&] (int k) { return back - 3 + k < fresh ? ring[(start - k) & mask] : 0.0f; };
        return interpolate (at (0), at (1), at (2), at (3), tap.fraction);
    }

private:
    static float interpolate (float value1, float value2, float value3, float value4, float f) noexcept
    {
        const float d1 = f - 1.f;
        const float d2 = f - 2.f;
        const float d3 = f - 3.f;

        const float c1 = -d1 * d2 * d3 / 6.f;
        const float c2 = d2 * d3 * 0.5f;
        const float c3 = -d1 * d3 * 0.5f;
        const float c4 = d1 * d2 / 6.f;

        return value1 * c1 + f * (value2 * c2 + value3 * c3 + value4 * c4);
    }

    std::vector<std::vector<float>> rings;
    float maxDelay = 3.0f;
    int mask = 0;
    int newest = 0;
    // Pushes since the line was emptied (at most its size): older samples read as zero.
    int fresh = 0;
};
} // namespace nimb
