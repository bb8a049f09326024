/*
 * A four-voice stereo chorus built on one doubled delay line per channel. For each sample, render
 * first has writeInput store the input, plus a wet-scaled air term, at the counter. Four voices
 * then read interpolated values at offsets above the counter along a shared sine sweep, and the
 * voices are summed and mixed with the dry signal. Last, moveOn decays the air accumulators, moves
 * the counter down one, advances the sweep and flips the air phase. Writing before reading lets
 * each voice see the current sample, and absorb and skip repeat the state changes without
 * producing output. clearMemory clears the lines and the air states at once, while clearMemoryPart
 * does the same across several calls.
 */
#include "airwindows/ChorusEnsemble.h"

#include "airwindows/Dither.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvane::airwindows::fx_ChorusEnsemble
{
namespace
{
constexpr ParameterSpec parameters[] = { { "Speed", 0.5f }, { "Range", 0.5f }, { "Dry/Wet", 0.8f } };
static_assert (std::size (parameters) == ChorusEnsemble::kNumParameters);

constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;
constexpr int numVoices = 4;

// Alternating "even"/"odd" accumulators: returns the air term for x.
double airTerm (double x, bool flip, double& previous, double& even, double& odd) noexcept
{
    // The accumulator that flip selects gains the difference previous - x, the other loses it, and
    // the gaining one is returned. Since flip alternates every sample, the two accumulators take
    // turns.
    auto factor = previous - x;

    if (flip)
    {
        even += factor;
        odd -= factor;
        factor = even;
    }
    else
    {
        odd += factor;
        even -= factor;
        factor = odd;
    }

    previous = x;
    return factor;
}

void decayAir (double& even, double& odd) noexcept
{
    // Each accumulator is pulled 1/256 of the way towards the other, then shrunk slightly. even is
    // updated from the already-updated odd, so the order of the two lines changes the result.
    odd = (odd - (odd - even) / 256.0) / 1.0001;
    even = (even - (even - odd) / 256.0) / 1.0001;
}

// Interpolated read around index i with the fractional part f, plus a small
// curvature correction computed in single precision.
double voiceAt (const float* d, int i, double f) noexcept
{
    // The correction is computed in float because d holds floats and the divisor is 50.0f.
    const float correction = ((d[i - 1] - d[i]) - (d[i] - d[i + 1])) / 50.0f;
    // The weights (1 - f) + 1 + f add up to 2, so each voice reads about twice the line level.
    // Four voices give about 8 times, which the 0.125 in render undoes. Reads touch i - 1 and i +
    // 1.
    return d[i - 1] * (1.0 - f) + d[i] + d[i + 1] * f - correction;
}
} // namespace

// The sweep starts at half pi.
ChorusEnsemble::ChorusEnsemble (audioMasterCallback audioMaster) noexcept
    : RenderingEffect (audioMaster, effectName, parameters), sweep (halfPi)
{
    // Made outside the host adapter it still dithers; the adapter reseeds it
    // from the instance's own generator.
    detail::Random standalone;
    seedDither (standalone);
}

template <typename Sample>
void ChorusEnsemble::render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                             int sampleFrames) noexcept
{
    double overallscale = 1.0 / 44100.0;
    overallscale *= getSampleRate();

    const double a = parameter (kParamSpeed);
    const double b = parameter (kParamRange);
    // The speed is in radians per sample: Speed at 0.5 gives 0.000125 at 44100 Hz, and never more
    // than 0.001 * overallscale.
    const double speed = a * a * a * 0.001 * overallscale;
    // Range at 0.5 gives 0.125 * 981.12 = 122.64 samples. At 1 the largest offset is 4 * 981.12 +
    // 981.12 = 4905.6, which keeps i + 1 below 16386 for any counter up to 8176.
    const double range = b * b * b * loopLimit * 0.12;
    const double wet = parameter (kParamDryWet);
    const double dry = 1.0 - wet;
    // The smallest offset is range - modulation = range * (1 - wet), which is never negative.
    // Every i is therefore at least the counter, which writeInput has made at least 1, so i - 1
    // stays in the line.
    const double modulation = range * wet;
    const double centre[numVoices] = { range, range * 2.0, range * 3.0, range * 4.0 };

    for (int n = 0; n < sampleFrames; ++n)
    {
        // Read both inputs first: outputs may alias them.
        const double xL = dither::guardSilence (inL[n], left.fpd);
        const double xR = dither::guardSilence (inR[n], right.fpd);

        writeInput (xL, xR, wet);

        double chorusL = 0.0;
        double chorusR = 0.0;

        for (int k = 0; k < numVoices; ++k)
        {
            // Adding k spaces the four voices one radian apart on the sweep.
            const double offset = centre[k] + modulation * std::sin (sweep + k);
            const double whole = std::floor (offset);
            const int i = counter + static_cast<int> (whole);
            const double f = offset - whole;
            chorusL += voiceAt (delayL, i, f);
            chorusR += voiceAt (delayR, i, f);
        }

        chorusL *= 0.125;
        chorusR *= 0.125;

        double yL = xL * dry + chorusL * wet;
        double yR = xR * dry + chorusR * wet;

        // At wet exactly 1 the output is the chorus alone, with no dry term added at all.
        if (wet == 1.0)
        {
            yL = chorusL;
            yR = chorusR;
        }

        // moveOn runs after the voices are read, so this sample's reads use the counter that
        // writeInput just wrote at.
        moveOn (speed);

        outL[n] = dither::toOutput<Sample> (yL, left.fpd);
        outR[n] = dither::toOutput<Sample> (yR, right.fpd);
    }
}

inline void ChorusEnsemble::writeInput (double xL, double xR, double wet) noexcept
{
    // The air term is scaled by wet, so at wet 0 the line stores the plain input.
    const double wL = xL + airTerm (xL, flip, left.previousInput, left.airEven, left.airOdd) * wet;
    const double wR = xR + airTerm (xR, flip, right.previousInput, right.airEven, right.airOdd) * wet;

    // This also catches the counter starting at 0 and the 0 that moveOn leaves after writing at 1;
    // either way the write goes to position loopLimit.
    if (counter < 1 || counter > loopLimit)
        counter = loopLimit;

    // Writing each sample at counter and counter + loopLimit lets the voices read up to loopLimit
    // samples ahead without wrapping. The largest write index is 16352.
    delayL[counter] = delayL[counter + loopLimit] = static_cast<float> (wL);
    delayR[counter] = delayR[counter + loopLimit] = static_cast<float> (wR);
}

inline void ChorusEnsemble::moveOn (double speed) noexcept
{
    decayAir (left.airEven, left.airOdd);
    decayAir (right.airEven, right.airOdd);

    --counter;
    sweep += speed;

    // One subtraction is enough because a step is never more than 0.001 * overallscale.
    if (sweep > twoPi)
        sweep -= twoPi;

    flip = ! flip;
}

// The input must be float, whichever sample type render is used with.
void ChorusEnsemble::absorb (const float* inL, const float* inR, int sampleFrames) noexcept
{
    const double a = parameter (kParamSpeed);
    // The same formula as render; range is not needed because only the voice reads use it.
    const double speed = a * a * a * 0.001 * (1.0 / 44100.0 * getSampleRate());
    const double wet = parameter (kParamDryWet);

    // The steps of render() that leave state behind, in the same order.
    for (int n = 0; n < sampleFrames; ++n)
    {
        const double xL = dither::guardSilence (inL[n], left.fpd);
        const double xR = dither::guardSilence (inR[n], right.fpd);

        writeInput (xL, xR, wet);
        moveOn (speed);
        // Each dither state moves one step per sample, once for each channel.
        dither::advance (left.fpd);
        dither::advance (right.fpd);
    }
}

void ChorusEnsemble::skip (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const double a = parameter (kParamSpeed);
    const double speed = a * a * a * 0.001 * (1.0 / 44100.0 * getSampleRate());

    // Each sample writes at the counter (brought back to loopLimit when it has
    // run below 1) and then moves it down one: a cycle of loopLimit positions.
    const int first = (counter < 1 || counter > loopLimit) ? loopLimit : counter;
    // For counter 5 and 10 samples the result is (-5 % 8176 + 8176) % 8176 = 8171. Processing gets
    // there by writing at 5 down to 1, then at 8176 down to 8172. A result of 0 is the same as in
    // processing, and the next write turns it into loopLimit.
    counter = ((first - numSamples) % loopLimit + loopLimit) % loopLimit;

    // Step by step, so the sweep is rounded exactly as processing rounds it.
    for (int n = 0; n < numSamples; ++n)
    {
        sweep += speed;
        if (sweep > twoPi)
            sweep -= twoPi;
    }

    // Only an odd count changes the air phase.
    if ((numSamples & 1) != 0)
        flip = ! flip;

    dither::advance (left.fpd, numSamples);
    dither::advance (right.fpd, numSamples);
}

void ChorusEnsemble::clearMemory() noexcept
{
    std::fill (std::begin (delayL), std::end (delayL), 0.0f);
    std::fill (std::begin (delayR), std::end (delayR), 0.0f);
    clearState();
    // Resetting the cursor makes a later clearMemoryPart start again from the first line.
    clearing = {};
}

bool ChorusEnsemble::clearMemoryPart (int values) noexcept
{
    using Part = ClearInParts::Part<float>;
    // Both lines count as one sequence of 2 * 16386 = 32772 values. The air states are cleared
    // only on the call that finishes the last part.
    if (! clearing.step (values, { Part { delayL, totalSamples }, Part { delayR, totalSamples } }))
        return false;
    clearState();
    return true;
}

void ChorusEnsemble::clearState() noexcept
{
    for (auto* channel : { &left, &right })
    {
        channel->previousInput = 0.0;
        channel->airEven = 0.0;
        channel->airOdd = 0.0;
    }
}

// RenderingEffect's inline entry points call these from every unit that uses the effect.
template void ChorusEnsemble::render (const float*, const float*, float*, float*, int) noexcept;
template void ChorusEnsemble::render (const double*, const double*, double*, double*, int) noexcept;

// The caller owns the roughly 128 KiB heap instance.
AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new ChorusEnsemble (audioMaster); }
} // namespace orvane::airwindows::fx_ChorusEnsemble
