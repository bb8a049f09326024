#include "airwindows/Flutter2.h"

#include "airwindows/Dither.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvane::airwindows::fx_Flutter2
{
namespace
{
constexpr ParameterSpec parameters[] = { { "Flutter", 0.5f }, { "Speed", 0.5f }, { "Dry/Wet", 1.0f } };
static_assert (std::size (parameters) == Flutter2::kNumParameters);

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr int lastIndex = 999; // writes run downwards from here to 0
constexpr int wrapLength = 1000;
constexpr double maxDepth = 498.0;

int wrap (int index) noexcept { return index >= wrapLength ? index - wrapLength : index; }
} // namespace

Flutter2::Flutter2 (audioMasterCallback audioMaster) noexcept
    : RenderingEffect (audioMaster, effectName, parameters)
{
    left.sweep = right.sweep = pi;
    // Made outside the host adapter it still dithers; the adapter reseeds it
    // from the instance's own generator.
    detail::Random standalone;
    seedDither (standalone);
}

double Flutter2::Channel::read (int writeIndex, double depth, double speed) noexcept
{
    // Without depth the read sits on the sample just written, wherever the
    // sweep is: the same sum as below with offset 0, without the sine.
    const double wander = depth == 0.0 ? 0.0 : std::sin (sweep);
    sweep += speed * nextMax;

    if (sweep > twoPi)
    {
        sweep -= twoPi;
        // A new speed for the next cycle, 0.24..0.98, from the dither state.
        nextMax = fpd / 4294967295.0 * 0.74 + 0.24;
    }

    const double offset = depth + depth * wander;
    const double whole = std::floor (offset);
    const double f = offset - whole;
    const int i = writeIndex + static_cast<int> (whole);
    return (1.0 - f) * line[wrap (i)] + f * line[wrap (i + 1)];
}

void Flutter2::Channel::skipSweep (int numSamples, double speed) noexcept
{
    const std::uint32_t start = fpd;
    for (int n = 0; n < numSamples; ++n)
    {
        sweep += speed * nextMax;

        if (sweep > twoPi)
        {
            sweep -= twoPi;
            // The draw reads the dither state as it stands before sample n's update.
            std::uint32_t state = start;
            dither::advance (state, n);
            nextMax = state / 4294967295.0 * 0.74 + 0.24;
        }
    }
    fpd = start;
    dither::advance (fpd, numSamples);
}

void Flutter2::skip (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const double b = parameter (kParamSpeed);
    const double speed = b * b * b * 0.02 / (static_cast<double> (getSampleRate()) / 44100.0);
    left.skipSweep (numSamples, speed);
    right.skipSweep (numSamples, speed);

    // Each sample writes at the counter (brought back to lastIndex when out of
    // range) and then moves it down one: a cycle of wrapLength positions.
    const int first = (counter >= lastIndex || counter < 0) ? lastIndex : counter;
    counter = ((first - numSamples + 1) % wrapLength + wrapLength) % wrapLength - 1;
}

void Flutter2::clearMemory() noexcept
{
    std::fill (std::begin (left.line), std::end (left.line), 0.0);
    std::fill (std::begin (right.line), std::end (right.line), 0.0);
}

template <typename Sample>
void Flutter2::render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                       int sampleFrames) noexcept
{
    const double overallscale = static_cast<double> (getSampleRate()) / 44100.0;
    const double a = parameter (kParamFlutter);
    const double b = parameter (kParamSpeed);
    const double depth = std::min (maxDepth, a * a * a * a * overallscale * 90.0);
    const double speed = b * b * b * 0.02 / overallscale;
    const double wet = parameter (kParamDryWet);
    const double dry = 1.0 - wet;

    for (int n = 0; n < sampleFrames; ++n)
    {
        const double xL = dither::guardSilence (inL[n], left.fpd);
        const double xR = dither::guardSilence (inR[n], right.fpd);

        if (counter >= lastIndex || counter < 0)
            counter = lastIndex;

        left.line[counter] = xL;
        right.line[counter] = xR;

        const double delayedL = left.read (counter, depth, speed);
        const double delayedR = right.read (counter, depth, speed);

        double yL = xL * dry + delayedL * wet;
        double yR = xR * dry + delayedR * wet;

        if (wet == 1.0)
        {
            yL = delayedL;
            yR = delayedR;
        }

        outL[n] = dither::toOutput<Sample> (yL, left.fpd);
        outR[n] = dither::toOutput<Sample> (yR, right.fpd);

        --counter;
    }
}

// RenderingEffect's inline entry points call these from every unit that uses the effect.
template void Flutter2::render (const float*, const float*, float*, float*, int) noexcept;
template void Flutter2::render (const double*, const double*, double*, double*, int) noexcept;

AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new Flutter2 (audioMaster); }
} // namespace orvane::airwindows::fx_Flutter2
