/*
 * Adapts the pair-stepped 48 kHz ConcertHall to any host rate and block length, and maps
 * normalised controls to tank units. process() passes host-rate audio to AtRate, whose callback
 * runs processAt48k in place; processAt48k stages at most 63 new samples per chunk, holds back an
 * odd input sample and returns output one sample late. Each control setter compares its value with
 * a cache and calls the tank only on a change; prepare() and reset() set the caches to -1 so every
 * value is applied again.
 */
#include "dsp/hall/HallReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace orvdsp
{
namespace
{
constexpr double dampingPower = 0.5701314210891724;

float sanitise (float x) noexcept
{
    // Non-finite samples and magnitudes below 1e-30, subnormals included, become 0 before reaching
    // the tank's recirculating memory.
    return (std::isfinite (x) && std::abs (x) >= 1.0e-30f) ? x : 0.0f;
}

// Clamps to 0..1. A NaN is reported as a change (it never equals a cache) but must not reach the tank.
bool clampedChange (float value, float cached, float& clamped) noexcept
{
    // The cache and the tank stay as they were.
    if (std::isnan (value))
        return false;

    clamped = std::clamp (value, 0.0f, 1.0f);
    return clamped != cached;
}
} // namespace

HallReverb::HallReverb() : tank (std::make_unique<orvhalla::ConcertHall>()) {}

float HallReverb::shelfGainFor (float v) noexcept
{
    // From -24 dB (0.0631) at v = 0 up to 0 dB (1.0) at v = 1.
    return std::pow (10.0f, (24.0f * v - 24.0f) / 20.0f);
}

float HallReverb::dampingHzFor (float v) noexcept
{
    // Also keeps log(0) out of the power below; v = 1 gives 20000 Hz and v = 0.5 about 6000 Hz.
    if (v <= 0.0f)
        return 100.0f;

    const double power = std::exp (std::log (static_cast<double> (v)) / dampingPower);
    return static_cast<float> (100.0 + 19900.0 * power);
}

float HallReverb::lowCutHzFor (float v) noexcept
{
    // From 10 Hz at v = 0 up to 1500 Hz at v = 1.
    return std::max (5.0f, 1490.0f * v + 10.0f);
}

void HallReverb::prepare (double hostSampleRate)
{
    tank->prepare (tankRate);
    tank->setPredelay (0.0f);

    // Grow the tank's scratch to the largest block it will ever see, then start clean.
    stagingInL.fill (0.0f);
    stagingInR.fill (0.0f);
    // A 64-sample render grows the tank's scratch to the most processAt48k ever passes: 63 new
    // samples plus one held-back input.
    tank->render (stagingInL.data(), stagingInR.data(), stagingOutL.data(), stagingOutR.data(), 64);
    // Preparing again clears whatever state the silent render left behind.
    tank->prepare (tankRate);
    tank->setPredelay (0.0f);

    atRate.prepare (hostSampleRate, tankRate, 1);
    reset();
}

void HallReverb::reset() noexcept
{
    tank->reset();
    stagingInL.fill (0.0f);
    stagingInR.fill (0.0f);
    stagingOutL.fill (0.0f);
    stagingOutR.fill (0.0f);
    forgetControls();
    inputPending = false;
    // Exactly one of inputPending and outputPending is set at any time; starting with a pending
    // zero output creates the one-sample delay.
    outputPending = true;
    pendingInL = pendingInR = pendingOutL = pendingOutR = 0.0f;
    atRate.reset();
}

void HallReverb::forgetControls() noexcept
{
    // -1 lies outside 0..1, so no clamped value can match it.
    cachedDecay = cachedDiffusion = cachedSize = cachedShelf = cachedDamping = cachedLowCut = -1.0f;
}

void HallReverb::setShape (float size, float shelf, float damping, float lowCut) noexcept
{
    float v = 0.0f;

    if (clampedChange (size, cachedSize, v))
    {
        tank->setSize (v);
        cachedSize = v;
    }

    if (clampedChange (shelf, cachedShelf, v))
    {
        tank->setHighShelf (shelfGainFor (v));
        cachedShelf = v;
    }

    if (clampedChange (damping, cachedDamping, v))
    {
        tank->setDamping (dampingHzFor (v));
        cachedDamping = v;
    }

    if (clampedChange (lowCut, cachedLowCut, v))
    {
        tank->setLowCut (lowCutHzFor (v));
        cachedLowCut = v;
    }
}

void HallReverb::setDecay (float amount) noexcept
{
    float v = 0.0f;

    if (clampedChange (amount, cachedDecay, v))
    {
        tank->setDecay (v);
        cachedDecay = v;
    }
}

void HallReverb::setDiffusion (float scale) noexcept
{
    // Diffusion is not clamped; only non-finite values are ignored.
    if (std::isfinite (scale) && scale != cachedDiffusion)
    {
        tank->setDiffusion (scale);
        cachedDiffusion = scale;
    }
}

void HallReverb::process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    // The tank's tail decays into the denormal range; keep it out of there even outside a host block.
    juce::ScopedNoDenormals noDenormals;

    // The callback runs the tank in place on the buffers AtRate hands it.
    if (atRate.isActive())
        atRate.process (inL, inR, outL, outR, n,
                        [this] (float* l, float* r, int count) { processAt48k (l, r, l, r, count); });
    else
        processAt48k (inL, inR, outL, outR, n);
}

void HallReverb::processAt48k (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    // The tank only takes whole pairs: an odd sample waits for the next chunk, and the output runs one
    // sample behind so there is always one to hand back.
    for (int done = 0; done < n;)
    {
        const int m = std::min (maxChunk, n - done);
        const auto count = static_cast<std::size_t> (m);

        std::size_t k = 0;

        if (inputPending)
        {
            stagingInL[0] = pendingInL;
            stagingInR[0] = pendingInR;
            k = 1;
        }

        for (std::size_t i = 0; i < count; ++i)
        {
            stagingInL[k + i] = sanitise (inL[static_cast<std::size_t> (done) + i]);
            stagingInR[k + i] = sanitise (inR[static_cast<std::size_t> (done) + i]);
        }

        const std::size_t total = count + k;
        // An odd total leaves its last sample for the next chunk, where it becomes staging slot 0.
        inputPending = (total % 2) != 0;

        if (inputPending)
        {
            pendingInL = stagingInL[total - 1];
            pendingInR = stagingInR[total - 1];
        }

        const std::size_t even = total - (total % 2);
        std::size_t j = 0;

        if (outputPending)
        {
            stagingOutL[0] = pendingOutL;
            stagingOutR[0] = pendingOutR;
            j = 1;
        }

        if (even >= 2)
            tank->render (stagingInL.data(), stagingInR.data(), stagingOutL.data() + j,
                          stagingOutR.data() + j, static_cast<int> (even));

        std::copy_n (stagingOutL.begin(), count, outL + done);
        std::copy_n (stagingOutR.begin(), count, outR + done);

        // Because exactly one side was pending, j + even is count or count + 1, so the output
        // never runs short and at most one sample is left over. After reset with n = 3: the output
        // gets the held zero plus two tank samples while input sample 2 waits; a following n = 1
        // completes that pair, returns one sample and holds the other.
        outputPending = j + even > count;

        if (outputPending)
        {
            pendingOutL = stagingOutL[count];
            pendingOutR = stagingOutR[count];
        }

        done += m;
    }
}
} // namespace orvdsp
