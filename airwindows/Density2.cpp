#include "airwindows/Density2.h"

#include "airwindows/Dither.h"
#include "airwindows/Hosted.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace orvane::airwindows::fx_Density2
{
namespace
{
constexpr double quarterTurn = 1.57079633;
constexpr double ataDecay = 0.915965594177219;
constexpr double halfSampleCurve = 0.041421356237309505;

// Folds v through a sine (density - 1) times, then blends in the final
// saturation (sine above zero density, 1 - cos below) by amount.
double saturate (double v, double density, double amount) noexcept
{
    for (double count = density; count > 1.0; count -= 1.0)
    {
        const double r = std::min (std::fabs (v) * quarterTurn, quarterTurn);
        v = v > 0.0 ? std::sin (r) : -std::sin (r);
    }

    const double r = std::min (std::fabs (v) * quarterTurn, quarterTurn);
    const double g = density > 0.0 ? std::sin (r) : 1.0 - std::cos (r);
    return v > 0.0 ? v * (1.0 - amount) + g * amount : v * (1.0 - amount) - g * amount;
}
} // namespace

Density2::Density2 (audioMasterCallback audioMaster) noexcept
    : CommonEffect (audioMaster, kNumParameters, effectName)
{
    left.fpd = dither::drawSeed();
    right.fpd = dither::drawSeed();
}

void Density2::processReplacing (float** inputs, float** outputs, int sampleFrames)
{
    render (inputs, outputs, sampleFrames);
}

void Density2::processDoubleReplacing (double** inputs, double** outputs, int sampleFrames)
{
    render (inputs, outputs, sampleFrames);
}

double Density2::Channel::process (double x, const Shape& shape, double output, double wet) noexcept
{
    // Half-sample point between x and the previous input.
    double half = (x + last1 + (last3 - last2) * halfSampleCurve) * 0.5;
    const double halfDry = half;
    last3 = last2;
    last2 = last1;
    last1 = x;

    highpassHalf = highpassHalf * (1.0 - shape.iir) + half * shape.iir;
    half -= highpassHalf;
    half = saturate (half, shape.density, shape.amount);

    double delta = half - halfDry;
    ataA = ataA * ataDecay - delta;
    ataB = ataB * ataDecay + delta;
    const double halfDiff = ataB * ataDecay;

    highpassFull = highpassFull * (1.0 - shape.iir) + x * shape.iir;
    const double full = saturate (x - highpassFull, shape.density, shape.amount);

    delta = full - x;
    ataA = ataA * ataDecay + delta;
    ataB = ataB * ataDecay - delta;
    const double diff = ataA * ataDecay;

    const double result = ((diff + halfDiff + lastDiff) / 1.187 + x) * output * wet + x * (1.0 - wet);
    lastDiff = diff / 2.0;
    return result;
}

template <typename Sample>
void Density2::render (Sample** inputs, Sample** outputs, int sampleFrames) noexcept
{
    if (inputs == nullptr || outputs == nullptr || sampleFrames <= 0)
        return;

    const auto* inL = inputs[0];
    const auto* inR = inputs[1];
    auto* outL = outputs[0];
    auto* outR = outputs[1];

    const double overallscale = static_cast<double> (getSampleRate()) / 44100.0;
    const double d = signedDensity();

    double amount = std::fabs (d);
    while (amount > 1.0)
        amount -= 1.0;

    const double b = B;
    const Shape shape { d * std::fabs (d), amount, b * b * b / overallscale };
    const double output = C;
    const double wet = D;

    for (int n = 0; n < sampleFrames; ++n)
    {
        const double xL = dither::guardSilence (inL[n], left.fpd);
        const double xR = dither::guardSilence (inR[n], right.fpd);

        const double yL = left.process (xL, shape, output, wet);
        const double yR = right.process (xR, shape, output, wet);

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

void Density2::setParameter (int index, float value)
{
    value = clampUnit (value);

    switch (index)
    {
        case kParamDensity: A = value; break;
        case kParamHighpass: B = value; break;
        case kParamOutput: C = value; break;
        case kParamDryWet: D = value; break;
        default: break;
    }
}

float Density2::getParameter (int index)
{
    switch (index)
    {
        case kParamDensity: return A;
        case kParamHighpass: return B;
        case kParamOutput: return C;
        case kParamDryWet: return D;
        default: return 0.0f;
    }
}

void Density2::getParameterName (int index, char* text)
{
    switch (index)
    {
        case kParamDensity: copyText (text, "Density", kVstMaxParamStrLen); break;
        case kParamHighpass: copyText (text, "Highpass", kVstMaxParamStrLen); break;
        case kParamOutput: copyText (text, "Output", kVstMaxParamStrLen); break;
        case kParamDryWet: copyText (text, "Dry/Wet", kVstMaxParamStrLen); break;
        default: copyText (text, "", kVstMaxParamStrLen); break;
    }
}

void Density2::getParameterDisplay (int index, char* text)
{
    if (index == kParamDensity)
        printValue (signedDensity(), text);
    else if (index > kParamDensity && index < kNumParameters)
        printValue (getParameter (index), text);
    else
        copyText (text, "", kVstMaxParamStrLen);
}

AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new Density2 (audioMaster); }
} // namespace orvane::airwindows::fx_Density2

namespace orvane::airwindows::detail
{
void register_Density2()
{
    using fx_Density2::Density2;
    registerEffect (Density2::effectName, hostedFactory<Density2>());
}
} // namespace orvane::airwindows::detail
