/*
 * A stereo shaper that rebuilds each sample from an "air" part and a "ground" part. render works
 * out block-wide coefficients from the sample rate and the two parameters. It then sends every
 * input sample, left and right alike, through its channel's Channel::process and out through that
 * channel's dither state. process extrapolates the air term from four samples of its own history
 * and the new input. A capped follower sets how much of the air is fed back into that history, and
 * the ground part is averaged over two samples before the two parts are remixed.
 */
#include "airwindows/Air3.h"

#include "airwindows/Dither.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvane::airwindows::fx_Air3
{
namespace
{
// At the defaults both gains in render come out as 0.5 * 2 = 1.0, below the power curve, so
// process returns (x - ground) + ground, which is x.
constexpr ParameterSpec parameters[] = { { "Air", 0.5f }, { "Gnd", 0.5f } };
static_assert (std::size (parameters) == Air3::kNumParameters);
} // namespace

Air3::Air3 (audioMasterCallback audioMaster) noexcept : RenderingEffect (audioMaster, effectName, parameters)
{
    // Made outside the host adapter it still dithers; the adapter reseeds it
    // from the instance's own generator.
    detail::Random standalone;
    // seedDither draws the left state first, then the right.
    seedDither (standalone);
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
    // The follower moves halfway towards |x - air| each sample and is capped from above. It starts
    // at 0 and only adds non-negative terms, so it stays between 0 and gainCap.
    gain = std::min (gainCap, gain * 0.5 + std::fabs (x - air) * 0.5);

    a4 = a3;
    a3 = a2;
    a2 = a1;
    // The history keeps the fed-back value gain * air + x rather than the raw input, so the next
    // prediction runs on this boosted signal.
    a1 = gain * air + x;

    double ground = x - (air * 0.5 + x * groundFactor);
    const double smoothed = (ground + previousGround) * 0.5;
    // previousGround keeps the unsmoothed value, so it has to be stored before ground is
    // overwritten by the average.
    previousGround = ground;
    ground = smoothed;

    return (x - ground) * airGain + ground * gndGain;
}

template <typename Sample>
void Air3::render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                   int sampleFrames) noexcept
{
    // 1.0 at 44100 Hz and 2.0 at 88200 Hz; the three coefficients below scale with it.
    const double overallscale = static_cast<double> (getSampleRate()) / 44100.0;

    double airGain = parameter (kParamAir) * 2.0;
    // Only the upper half of the control is curved. Air at 0.75 gives 1.5^(3 + 1) = 5.0625 at
    // 44100 Hz, while settings up to 0.5 stay linear in 0..1.
    if (airGain > 1.0)
        airGain = std::pow (airGain, 3.0 + std::sqrt (overallscale));

    const double gndGain = parameter (kParamGnd) * 2.0;
    // 0.3 at 44100 Hz, about 0.42 at 88200 Hz.
    const double gainCap = 0.3 * std::sqrt (overallscale);
    // 0.44 at 44100 Hz, 0.423 at 88200 Hz.
    const double groundFactor = 0.457 - 0.017 * overallscale;

    for (int n = 0; n < sampleFrames; ++n)
    {
        // Each channel guards its input with its own dither state, so left and right never share
        // one.
        const double xL = dither::guardSilence (inL[n], left.fpd);
        const double xR = dither::guardSilence (inR[n], right.fpd);

        const double yL = left.process (xL, gainCap, groundFactor, airGain, gndGain);
        const double yR = right.process (xR, gainCap, groundFactor, airGain, gndGain);

        outL[n] = dither::toOutput<Sample> (yL, left.fpd);
        outR[n] = dither::toOutput<Sample> (yR, right.fpd);
    }
}

// RenderingEffect's inline entry points call these from every unit that uses the effect.
template void Air3::render (const float*, const float*, float*, float*, int) noexcept;
template void Air3::render (const double*, const double*, double*, double*, int) noexcept;

// The caller owns the heap instance and may delete it through AudioEffect*, whose destructor is
// virtual.
AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new Air3 (audioMaster); }
} // namespace orvane::airwindows::fx_Air3
