#include "airwindows/Air3.h"

#include "airwindows/Dither.h"
#include "airwindows/Hosted.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace orvane::airwindows::fx_Air3
{
Air3::Air3 (audioMasterCallback audioMaster) noexcept : CommonEffect (audioMaster, kNumParameters, effectName)
{
    left.fpd = dither::drawSeed();
    right.fpd = dither::drawSeed();
}

void Air3::processReplacing (float** inputs, float** outputs, int sampleFrames)
{
    render (inputs, outputs, sampleFrames);
}

void Air3::processDoubleReplacing (double** inputs, double** outputs, int sampleFrames)
{
    render (inputs, outputs, sampleFrames);
}

double Air3::Channel::process (double x, double gainCap, double groundFactor, double airGain,
                               double gndGain) noexcept
{
    // Slopes, accelerations and second accelerations of the history and x.
    const double s4 = a4 - a3;
    const double s3 = a3 - a2;
    const double s2 = a2 - a1;
    const double s1 = a1 - x;
    const double c3 = s4 - s3;
    const double c2 = s3 - s2;
    const double c1 = s2 - s1;
    const double d2 = c3 - c2;
    const double d1 = c2 - c1;

    const double air = -(a1 + s3 + d2 - (d2 + d1) * 0.5);
    gain = std::min (gainCap, gain * 0.5 + std::fabs (x - air) * 0.5);

    a4 = a3;
    a3 = a2;
    a2 = a1;
    a1 = gain * air + x;

    double ground = x - (air * 0.5 + x * groundFactor);
    const double smoothed = (ground + previousGround) * 0.5;
    previousGround = ground;
    ground = smoothed;

    return (x - ground) * airGain + ground * gndGain;
}

template <typename Sample>
void Air3::render (Sample** inputs, Sample** outputs, int sampleFrames) noexcept
{
    if (inputs == nullptr || outputs == nullptr || sampleFrames <= 0)
        return;

    const auto* inL = inputs[0];
    const auto* inR = inputs[1];
    auto* outL = outputs[0];
    auto* outR = outputs[1];

    const double overallscale = static_cast<double> (getSampleRate()) / 44100.0;

    double airGain = A * 2.0;
    if (airGain > 1.0)
        airGain = std::pow (airGain, 3.0 + std::sqrt (overallscale));

    const double gndGain = B * 2.0;
    const double gainCap = 0.3 * std::sqrt (overallscale);
    const double groundFactor = 0.457 - 0.017 * overallscale;

    for (int n = 0; n < sampleFrames; ++n)
    {
        const double xL = dither::guardSilence (inL[n], left.fpd);
        const double xR = dither::guardSilence (inR[n], right.fpd);

        const double yL = left.process (xL, gainCap, groundFactor, airGain, gndGain);
        const double yR = right.process (xR, gainCap, groundFactor, airGain, gndGain);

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
    }
}

void Air3::setParameter (int index, float value)
{
    value = clampUnit (value);

    switch (index)
    {
        case kParamAir: A = value; break;
        case kParamGnd: B = value; break;
        default: break;
    }
}

float Air3::getParameter (int index)
{
    switch (index)
    {
        case kParamAir: return A;
        case kParamGnd: return B;
        default: return 0.0f;
    }
}

void Air3::getParameterName (int index, char* text)
{
    switch (index)
    {
        case kParamAir: copyText (text, "Air", kVstMaxParamStrLen); break;
        case kParamGnd: copyText (text, "Gnd", kVstMaxParamStrLen); break;
        default: copyText (text, "", kVstMaxParamStrLen); break;
    }
}

void Air3::getParameterDisplay (int index, char* text)
{
    if (index >= 0 && index < kNumParameters)
        printValue (getParameter (index), text);
    else
        copyText (text, "", kVstMaxParamStrLen);
}

AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new Air3 (audioMaster); }
} // namespace orvane::airwindows::fx_Air3

namespace orvane::airwindows::detail
{
void register_Air3()
{
    using fx_Air3::Air3;
    registerEffect (Air3::effectName, hostedFactory<Air3>());
}
} // namespace orvane::airwindows::detail
