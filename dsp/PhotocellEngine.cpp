#include "dsp/PhotocellEngine.h"

#include <cmath>

namespace photocell
{
namespace
{
constexpr double pi = 3.14159265358979323846;

inline void flush (double& s) noexcept
{
    if (! (std::abs (s) > 1.0e-8 && std::isfinite (s)))
        s = 0.0;
}
} // namespace

void Biquad::makePassThrough() noexcept
{
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
}

void Biquad::flushState() noexcept
{
    flush (s1);
    flush (s2);
}

//==============================================================================
void PhotocellEngine::clearState() noexcept
{
    for (auto& c : channels)
    {
        c.keyHighPass.makePassThrough();
        c.keyHighPass.clearState();
        c.toneBandPass.makePassThrough();
        c.toneBandPass.clearState();
        c.envelope = 0.0f;
        c.gain = 0.0;
    }
}

void PhotocellEngine::clearFilterStates() noexcept
{
    for (auto& c : channels)
    {
        c.keyHighPass.clearState();
        c.toneBandPass.clearState();
    }
}

void PhotocellEngine::computeTimeCoefficients() noexcept
{
    auto coefficient = [this] (double seconds) { return (float) std::exp (-1.0 / (seconds * sampleRate)); };
    for (auto& c : channels)
    {
        c.attackCoef = coefficient (0.0015);
        c.releaseFastCoef = coefficient (0.06);
        c.releaseSlowCoef = coefficient (1.2);
    }
}

void PhotocellEngine::updateFilters() noexcept
{
    // 80 Hz high-pass (Q 0.707) on the detector, bilinear with pre-warping.
    const double kh = std::tan (pi * 80.0 / sampleRate);
    const double qh = kh / 0.707;
    const double hh = 1.0 / (1.0 + qh + kh * kh);

    // 710 Hz band-pass at Q 0.0037: unity over the audio band, it only takes
    // away the very lowest frequencies and rolls off towards Nyquist.
    const double kb = std::tan (pi * 710.0 / sampleRate);
    const double qb = kb / 0.0037;
    const double hb = 1.0 / (1.0 + qb + kb * kb);

    const float threshold = std::pow (10.0f, (float) ((30.0 - drive) / 20.0));

    for (auto& c : channels)
    {
        auto& hp = c.keyHighPass;
        hp.b0 = hh;
        hp.b1 = -2.0 * hh;
        hp.b2 = hh;
        hp.a1 = 2.0 * (kh * kh - 1.0) * hh;
        hp.a2 = (1.0 - qh + kh * kh) * hh;

        auto& bp = c.toneBandPass;
        bp.b0 = qb * hb;
        bp.b1 = 0.0;
        bp.b2 = -qb * hb;
        bp.a1 = 2.0 * (kb * kb - 1.0) * hb;
        bp.a2 = (1.0 - qb + kb * kb) * hb;

        c.threshold = threshold;
        c.detectorGain = 1.0f;
    }
}

void PhotocellEngine::process (const float* inL, const float* inR, const float* keyL, const float* keyR,
                               float* outL, float* outR, int n) noexcept
{
    updateFilters();

    const bool keyed = useKey && keyL != nullptr && keyR != nullptr;
    for (int i = 0; i < n; ++i)
    {
        double yL = 0.0, yR = 0.0;
        tick (inL[i], inR[i], keyed ? keyL[i] : inL[i], keyed ? keyR[i] : inR[i], yL, yR);
        outL[i] = (float) yL;
        outR[i] = (float) yR;
    }

    // Keeps denormals (and any non-finite value) out of the recursions.
    for (auto& c : channels)
    {
        c.keyHighPass.flushState();
        c.toneBandPass.flushState();
        if (! (c.envelope > 1.0e-8f && std::isfinite (c.envelope)))
            c.envelope = 0.0f;
    }
}

void PhotocellEngine::tick (double inL, double inR, double detectorL, double detectorR, double& outL,
                            double& outR) noexcept
{
    outL = tickChannel (channels[0], inL, detectorL);
    outR = tickChannel (channels[1], inR, detectorR);
}

double PhotocellEngine::tickChannel (Channel& c, double audio, double detector) noexcept
{
    double x = (float) detector;
    if (keyFilter)
        x = c.keyHighPass.process (x);

    const float level = std::abs ((float) x * c.detectorGain);
    const float t = level > c.threshold ? level : 0.0f;
    const float coef = t > c.envelope ? c.attackCoef : 0.7f * c.releaseFastCoef + 0.3f * c.releaseSlowCoef;
    c.envelope = t + (c.envelope - t) * coef;

    if (c.envelope > c.threshold)
    {
        // 10^((over / ratio - over) / 20) with over = 20 log10(e / t) is
        // (e / t)^(1 / ratio - 1): one log and one exp instead of log10 and pow.
        constexpr double ln10 = 2.302585092994045684;
        const double lnOver = std::log ((double) c.envelope / (double) c.threshold);
        const double over = 20.0 / ln10 * lnOver;
        const double ratio = steepCurve ? 0.5 * over + 8.0 : 0.1 * over + 2.5;
        c.gain = std::exp (lnOver * (1.0 / ratio - 1.0));
    }
    else
    {
        c.gain = 1.0;
    }

    const double y = c.toneBandPass.process ((float) (audio * c.gain));
    return mixEnabled ? (1.0 - mix) * audio + mix * outputGain * y : audio;
}
} // namespace photocell
