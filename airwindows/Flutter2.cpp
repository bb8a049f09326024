#include "airwindows/Flutter2.h"

#include "airwindows/Dither.h"
#include "airwindows/Hosted.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace orvane::airwindows::fx_Flutter2
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr int lastIndex = 999; // writes run downwards from here to 0
constexpr int wrapLength = 1000;
constexpr double maxDepth = 498.0;

int wrap (int index) noexcept { return index >= wrapLength ? index - wrapLength : index; }
} // namespace

Flutter2::Flutter2 (audioMasterCallback audioMaster) noexcept
    : CommonEffect (audioMaster, kNumParameters, effectName)
{
    left.sweep = right.sweep = pi;
    left.fpd = dither::drawSeed();
    right.fpd = dither::drawSeed();
}

void Flutter2::processReplacing (float** inputs, float** outputs, int sampleFrames)
{
    render (inputs, outputs, sampleFrames);
}

void Flutter2::processDoubleReplacing (double** inputs, double** outputs, int sampleFrames)
{
    render (inputs, outputs, sampleFrames);
}

double Flutter2::Channel::read (int writeIndex, double depth, double speed) noexcept
{
    const double wander = std::sin (sweep);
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

template <typename Sample>
void Flutter2::render (Sample** inputs, Sample** outputs, int sampleFrames) noexcept
{
    if (inputs == nullptr || outputs == nullptr || sampleFrames <= 0)
        return;

    const auto* inL = inputs[0];
    const auto* inR = inputs[1];
    auto* outL = outputs[0];
    auto* outR = outputs[1];

    const double overallscale = static_cast<double> (getSampleRate()) / 44100.0;
    const double a = A;
    const double b = B;
    const double depth = std::min (maxDepth, a * a * a * a * overallscale * 90.0);
    const double speed = b * b * b * 0.02 / overallscale;
    const double wet = C;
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

        if constexpr (std::is_same_v<Sample, float>)
        {
            outL[n] = dither::toFloat (yL, left.fpd);
            outR[n] = dither::toFloat (yR, right.fpd);
        }
        else
        {
            outL[n] = yL;
            outR[n] = yR;
        }

        --counter;
    }
}

void Flutter2::setParameter (int index, float value)
{
    value = clampUnit (value);

    switch (index)
    {
        case kParamFlutter: A = value; break;
        case kParamSpeed: B = value; break;
        case kParamDryWet: C = value; break;
        default: break;
    }
}

float Flutter2::getParameter (int index)
{
    switch (index)
    {
        case kParamFlutter: return A;
        case kParamSpeed: return B;
        case kParamDryWet: return C;
        default: return 0.0f;
    }
}

void Flutter2::getParameterName (int index, char* text)
{
    switch (index)
    {
        case kParamFlutter: copyText (text, "Flutter", kVstMaxParamStrLen); break;
        case kParamSpeed: copyText (text, "Speed", kVstMaxParamStrLen); break;
        case kParamDryWet: copyText (text, "Dry/Wet", kVstMaxParamStrLen); break;
        default: copyText (text, "", kVstMaxParamStrLen); break;
    }
}

void Flutter2::getParameterDisplay (int index, char* text)
{
    if (index >= 0 && index < kNumParameters)
        printValue (getParameter (index), text);
    else
        copyText (text, "", kVstMaxParamStrLen);
}

AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new Flutter2 (audioMaster); }
} // namespace orvane::airwindows::fx_Flutter2

namespace orvane::airwindows::detail
{
void register_Flutter2()
{
    using fx_Flutter2::Flutter2;
    registerEffect (Flutter2::effectName, hostedFactory<Flutter2>());
}
} // namespace orvane::airwindows::detail
