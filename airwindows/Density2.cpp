/*
 * A stereo saturator. render turns the density control into a signed value d and builds one Shape
 * from it: the density d * |d|, the fractional blend amount and the high-pass coefficient. Both
 * channels use that same Shape. Each channel runs two paths, a half-sample interpolated one and a
 * full-sample one, and each is high-passed and then saturated. The change each path makes is
 * folded into the shared ataA and ataB accumulators with opposite signs. The two resulting
 * differences are added back onto the input and mixed with the dry signal.
 */
#include "airwindows/Density2.h"

#include "airwindows/Dither.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvane::airwindows::fx_Density2
{
namespace
{
// Density 0.2 gives signed density 0, Highpass 0 gives no high-pass, and Output and Dry/Wet at 1
// give the full processed signal.
constexpr ParameterSpec parameters[] = {
    { "Density", 0.2f }, { "Highpass", 0.0f }, { "Output", 1.0f }, { "Dry/Wet", 1.0f },
};
static_assert (std::size (parameters) == Density2::kNumParameters);

constexpr double quarterTurn = 1.57079633;
constexpr double ataDecay = 0.915965594177219;
constexpr double halfSampleCurve = 0.041421356237309505;

// Folds v through a sine (density - 1) times, then blends in the final
// saturation (sine above zero density, 1 - cos below) by amount.
double saturate (double v, double density, double amount) noexcept
{
    // Density 2.5 folds twice, at counts 2.5 and 1.5; a density of 1 or less skips the loop.
    for (double count = density; count > 1.0; count -= 1.0)
    {
        // Clamping r at pi/2 makes the sine level off at ±1 for any |v| of 1 or more.
        const double r = std::min (std::fabs (v) * quarterTurn, quarterTurn);
        v = v > 0.0 ? std::sin (r) : -std::sin (r);
    }

    const double r = std::min (std::fabs (v) * quarterTurn, quarterTurn);
    // Zero and negative densities take the 1 - cos branch; at zero, amount is 0, so g has no
    // effect.
    const double g = density > 0.0 ? std::sin (r) : 1.0 - std::cos (r);
    // At v exactly 0 both choices of g are 0, so the result is 0.
    return v > 0.0 ? v * (1.0 - amount) + g * amount : v * (1.0 - amount) - g * amount;
}
} // namespace

Density2::Density2 (audioMasterCallback audioMaster) noexcept
    : RenderingEffect (audioMaster, effectName, parameters)
{
    // Made outside the host adapter it still dithers; the adapter reseeds it
    // from the instance's own generator.
    detail::Random standalone;
    seedDither (standalone);
}

double Density2::Channel::process (double x, const Shape& shape, double output, double wet) noexcept
{
    // Half-sample point between x and the previous input.
    double half = (x + last1 + (last3 - last2) * halfSampleCurve) * 0.5;
    const double halfDry = half;
    // The history moves on only after half has used the previous three inputs.
    last3 = last2;
    last2 = last1;
    last1 = x;

    // A one-pole low-pass that is then subtracted. With iir 0 it stays at 0 from rest, so nothing
    // is removed.
    highpassHalf = highpassHalf * (1.0 - shape.iir) + half * shape.iir;
    half -= highpassHalf;
    half = saturate (half, shape.density, shape.amount);

    double delta = half - halfDry;
    // The half path uses ataB and the full path below uses ataA. Both paths update both
    // accumulators, so the order of the two blocks matters.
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
    // Half of this sample's full-path difference is added to the next sample's result.
    lastDiff = diff / 2.0;
    return result;
}

template <typename Sample>
void Density2::render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                       int sampleFrames) noexcept
{
    const double overallscale = static_cast<double> (getSampleRate()) / 44100.0;
    const double d = signedDensity();

    // The fractional part of |d|: 2.5 gives 0.5 and -0.6 gives 0.6. The loop stops at 1, so whole
    // values such as 3 give a full blend of 1.
    double amount = std::fabs (d);
    while (amount > 1.0)
        amount -= 1.0;

    const double b = parameter (kParamHighpass);
    // d * |d| keeps the sign of d: -0.5 gives -0.25, and 2 gives 4, which folds three times. The
    // high-pass coefficient shrinks at higher sample rates.
    const Shape shape { d * std::fabs (d), amount, b * b * b / overallscale };
    const double output = parameter (kParamOutput);
    const double wet = parameter (kParamDryWet);

    for (int n = 0; n < sampleFrames; ++n)
    {
        const double xL = dither::guardSilence (inL[n], left.fpd);
        const double xR = dither::guardSilence (inR[n], right.fpd);

        const double yL = left.process (xL, shape, output, wet);
        const double yR = right.process (xR, shape, output, wet);

        outL[n] = dither::toOutput<Sample> (yL, left.fpd);
        outR[n] = dither::toOutput<Sample> (yR, right.fpd);
    }
}

// Control 0 shows "-1.00" and control 1 shows "4.00".
void Density2::getParameterDisplay (int index, char* text)
{
    // The density control shows its signed value, 5A - 1.
    if (index == kParamDensity)
        printValue (signedDensity(), text);
    else
        CommonEffect::getParameterDisplay (index, text);
}

// RenderingEffect's inline entry points call these from every unit that uses the effect.
template void Density2::render (const float*, const float*, float*, float*, int) noexcept;
template void Density2::render (const double*, const double*, double*, double*, int) noexcept;

// The caller owns the heap instance.
AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new Density2 (audioMaster); }
} // namespace orvane::airwindows::fx_Density2
