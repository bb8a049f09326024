/*
 * Runs a two-channel compressor sample by sample: each channel's detector input (the audio, or a
 * key that can be high-passed first) drives an envelope and a gain curve, and shape() applies that
 * gain, the tone band-pass and the dry/wet mix. process() first refreshes coefficients and
 * threshold through updateFilters(), which recomputes them only when the rate or drive has
 * changed. It then takes one of three paths: an all-silent shortcut, one detector shared by both
 * sides, or separate per-channel ticks. Attack and release come only from
 * computeTimeCoefficients(), so call it after changing sampleRate and before processing.
 */
#include "dsp/PhotocellEngine.h"

#include "dsp/Silence.h"

#include <algorithm>

#include <cmath>

namespace photocell
{
namespace
{
constexpr double pi = 3.14159265358979323846;

inline void flush (double& s) noexcept
{
    // Written as a negated test so that NaN, which fails every comparison, is also set to 0.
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
    // makePassThrough just overwrote the coefficients, so the cache must be invalidated; otherwise
    // updateFilters would return early and leave the filters passing through.
    cachedRate = cachedDrive = -1.0; // the next process() works the coefficients out again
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
    // One-pole coefficient for a time constant: at 48 kHz, 1.5 ms is 72 samples, giving exp(-1/72)
    // ≈ 0.986.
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
    // The same rate and drive give the same coefficients: only a change is worked out again.
    if (sampleRate == cachedRate && drive == cachedDrive)
        return;
    cachedRate = sampleRate;
    cachedDrive = drive;

    // 80 Hz high-pass (Q 0.707) on the detector, bilinear with pre-warping.
    const double kh = std::tan (pi * 80.0 / sampleRate);
    const double qh = kh / 0.707;
    const double hh = 1.0 / (1.0 + qh + kh * kh);

    // 710 Hz band-pass at Q 0.0037: unity over the audio band, it only takes
    // away the very lowest frequencies and rolls off towards Nyquist.
    const double kb = std::tan (pi * 710.0 / sampleRate);
    const double qb = kb / 0.0037;
    const double hb = 1.0 / (1.0 + qb + kb * kb);

    // Threshold as a linear level: drive 30 gives 1.0, and drive 24 gives 10^(6/20) ≈ 2.0.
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

    // Both key pointers must be present; otherwise the detector listens to the audio itself.
    const bool keyed = useKey && keyL != nullptr && keyR != nullptr;
    // keyR == keyL skips scanning the same buffer twice. The shortcut needs atRest(), so filters
    // and envelopes hold exact zeros and nothing carries into the next block.
    if (keyed && atRest() && nimb::silence::isZero (inL, n) && nimb::silence::isZero (inR, n)
        && nimb::silence::isZero (keyL, n) && (keyR == keyL || nimb::silence::isZero (keyR, n)))
    {
        // Filters and envelopes at rest, nothing to hear and nothing to
        // compress: every sample would come out 0 at a gain of 1.
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        // Reports no gain reduction through getGain while silent.
        for (auto& c : channels)
            c.gain = 1.0;
        return;
    }

    // Only the identical pointer counts as a shared key; equal contents in two buffers still take
    // the per-channel path.
    if (keyed && keyL == keyR && detectorsAgree())
    {
        // One key for both sides and both detectors in the same state: they
        // would compute the same gain, so it is computed once.
        for (int i = 0; i < n; ++i)
        {
            const double gain = detectShared (keyL[i]);
            outL[i] = (float) shape (channels[0], inL[i], gain);
            outR[i] = (float) shape (channels[1], inR[i], gain);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            double yL = 0.0, yR = 0.0;
            tick (inL[i], inR[i], keyed ? keyL[i] : inL[i], keyed ? keyR[i] : inR[i], yL, yR);
            outL[i] = (float) yL;
            outR[i] = (float) yR;
        }
    }

    // Runs after the block, so the next call's atRest and detectorsAgree checks see tiny states as
    // exact zeros.
    if (flushEachCall)
        flushStates();
}

// Keeps denormals (and any non-finite value) out of the recursions.
void PhotocellEngine::flushStates() noexcept
{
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

double PhotocellEngine::detect (Channel& c, double detector) noexcept
{
    // Rounded through float, so the detector path works at the envelope's single precision.
    double x = (float) detector;
    if (keyFilter)
        x = c.keyHighPass.process (x);

    const float level = std::abs ((float) x * c.detectorGain);
    // Levels below threshold count as 0, so the envelope decays towards 0 instead of following
    // quiet signal.
    const float t = level > c.threshold ? level : 0.0f;
    // Rising uses the attack; falling blends 70% fast and 30% slow release.
    const float coef = t > c.envelope ? c.attackCoef : 0.7f * c.releaseFastCoef + 0.3f * c.releaseSlowCoef;
    c.envelope = t + (c.envelope - t) * coef;

    if (c.envelope > c.threshold)
    {
        // 10^((over / ratio - over) / 20) with over = 20 log10(e / t) is
        // (e / t)^(1 / ratio - 1): one log and one exp instead of log10 and pow.
        constexpr double ln10 = 2.302585092994045684;
        const double lnOver = std::log ((double) c.envelope / (double) c.threshold);
        const double over = 20.0 / ln10 * lnOver;
        // The ratio grows with the overshoot. Example: an envelope at twice the threshold is about
        // 6.02 dB over, giving a ratio of about 3.10 and a gain of 2^(1/3.10 - 1) ≈ 0.625.
        const double ratio = steepCurve ? 0.5 * over + 8.0 : 0.1 * over + 2.5;
        c.gain = std::exp (lnOver * (1.0 / ratio - 1.0));
    }
    else
    {
        c.gain = 1.0;
    }
    return c.gain;
}

double PhotocellEngine::shape (Channel& c, double audio, double gain) noexcept
{
    // Gain is applied before the tone band-pass.
    const double y = c.toneBandPass.process ((float) (audio * gain));
    // The band-pass has already run in either case, so its state stays current when mixEnabled is
    // switched back on.
    return mixEnabled ? (1.0 - mix) * audio + mix * outputGain * y : audio;
}

double PhotocellEngine::tickChannel (Channel& c, double audio, double detector) noexcept
{
    return shape (c, audio, detect (c, detector));
}

bool PhotocellEngine::atRest() const noexcept
{
    // Tests exact zeros only, which flushStates makes reachable; gain is not part of the test.
    for (const auto& c : channels)
        if (c.keyHighPass.s1 != 0.0 || c.keyHighPass.s2 != 0.0 || c.toneBandPass.s1 != 0.0
            || c.toneBandPass.s2 != 0.0 || c.envelope != 0.0f)
            return false;
    return true;
}

bool PhotocellEngine::detectorsAgree() const noexcept
{
    const auto& a = channels[0];
    const auto& b = channels[1];
    // Compares everything detect() reads or updates for the key path. The tone band-pass is left
    // out because shape() still runs per channel.
    return a.keyHighPass.s1 == b.keyHighPass.s1 && a.keyHighPass.s2 == b.keyHighPass.s2 && a.envelope == b.envelope
           && a.threshold == b.threshold && a.detectorGain == b.detectorGain && a.attackCoef == b.attackCoef
           && a.releaseFastCoef == b.releaseFastCoef && a.releaseSlowCoef == b.releaseSlowCoef
           && a.keyHighPass.b0 == b.keyHighPass.b0 && a.keyHighPass.b1 == b.keyHighPass.b1
           && a.keyHighPass.b2 == b.keyHighPass.b2 && a.keyHighPass.a1 == b.keyHighPass.a1
           && a.keyHighPass.a2 == b.keyHighPass.a2;
}

double PhotocellEngine::detectShared (double detector) noexcept
{
    auto& a = channels[0];
    auto& b = channels[1];
    // Channel 1's detector state is copied from channel 0, so detectorsAgree stays true for the
    // next sample and getGain(1) matches.
    const double gain = detect (a, detector);
    b.keyHighPass.s1 = a.keyHighPass.s1;
    b.keyHighPass.s2 = a.keyHighPass.s2;
    b.envelope = a.envelope;
    b.gain = gain;
    return gain;
}
} // namespace photocell
