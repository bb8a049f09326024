/*
 * Runs a caller's stereo process at a fixed inner rate inside a host at another outer rate,
 * converting in and back out with a constant overall delay. prepare() designs Kaiser low-passes
 * for any downward conversion, sets makeupGain from the measured DC gains of filters and
 * interpolators, then findAlignment() picks the smallest latency whose outbound prefill and start
 * phase keep the outbound queue from running dry. Audio flows pushInbound, produceInner, the
 * caller's process, pushOutbound, renderOutbound, and each queue is a linear buffer whose
 * unconsumed tail is copied back to the front.
 */
#include "dsp/hall/AtRate.h"

#include <cmath>

namespace orvdsp
{
namespace
{
constexpr float stopbandDb = -90.0f;

// NaN, infinities and magnitudes under 1e-30 become zero before they reach the filters or the
// queues.
float sanitise (float x) noexcept
{
    return (std::isfinite (x) && std::abs (x) >= 1.0e-30f) ? x : 0.0f;
}
} // namespace

AtRate::FirCoefficients::Ptr AtRate::designOddLowpass (double sampleRate, double cutoff, double width)
{
    // An odd length gives an integer group delay, which keeps the alignment exact.
    for (;;)
    {
        auto c = juce::dsp::FilterDesign<float>::designFIRLowpassKaiserMethod (
            static_cast<float> (cutoff), sampleRate, static_cast<float> (width), stopbandDb);

        // JUCE reports order as taps minus one, so an even order means an odd tap count and an
        // integer group delay of order / 2 samples.
        if (c->getFilterOrder() % 2 == 0)
            return c;

        // Narrowing the transition by 1 % changes the Kaiser length; the loop repeats until the
        // length comes out odd.
        width *= 0.99;
    }
}

// A one-tap unity filter stands in wherever no low-pass is needed, so sumOf gives 1 and tapsOf
// gives 1, adding no delay.
AtRate::FirCoefficients::Ptr AtRate::identityFir()
{
    const float one = 1.0f;
    return new FirCoefficients (&one, 1);
}

double AtRate::sumOf (const FirCoefficients& c) noexcept
{
    double sum = 0.0;

    for (auto v : c.coefficients)
        sum += v;

    return sum;
}

int AtRate::tapsOf (const Fir& f) noexcept
{
    return f.coefficients != nullptr ? static_cast<int> (f.coefficients->getFilterOrder()) + 1 : 0;
}

// Feeds constant ones through a fresh interpolator and averages 64 outputs once the start
// transient has passed.
double AtRate::passGain (double ratio)
{
    Interpolator interpolator;
    interpolator.prepare (ratio, 0.0);
    std::vector<float> ones (2048, 1.0f);
    std::size_t position = 0;
    float out = 0.0f, unused = 0.0f;

    const auto step = [&]
    {
        const float* in = ones.data() + position;
        position += static_cast<std::size_t> (interpolator.process (ratio, in, in, &out, &unused, 1));
    };

    // Each output consumes about ratio inputs, so the warm-up uses about 256 inputs: at ratio 2
    // that is 128 outputs, leaving the 2048 ones ample room.
    const auto warmUp = static_cast<int> (std::ceil (256.0 / ratio));

    for (int i = 0; i < warmUp; ++i)
        step();

    double sum = 0.0;

    for (int i = 0; i < 64; ++i)
    {
        step();
        sum += out;
    }

    return sum / 64.0;
}

void AtRate::prepare (double outer, double inner, int innerDelay)
{
    outerRate = outer;
    innerRate = inner;
    active = outer != inner && outer > 0.0 && inner > 0.0;

    if (! active)
    {
        // Inactive, the caller runs its process directly, so the only delay is its own.
        latency = innerDelay;
        return;
    }

    inboundRatio = outer / inner;
    outboundRatio = inner / outer;
    // The queue depth needed before one output is due: outer 96 kHz and inner 48 kHz give
    // inboundRatio 2, inboundStep 2, outboundStep 1.
    inboundStep = static_cast<int> (std::ceil (outer / inner));
    outboundStep = static_cast<int> (std::ceil (inner / outer));

    auto inboundDesign = identityFir();
    auto outboundDesign = identityFir();
    inboundFiltered = outboundFiltered = false;

    if (inner < outer)
    {
        const double pass = std::min (0.45 * inner, 20000.0);
        const double stop = inner - pass;

        // Filtering only when content between pass and stop could alias below the outer Nyquist:
        // 96 kHz to 48 kHz gives pass 20000, stop 28000 below 48000, so a filter of width 8000 /
        // 96000; 48 kHz to 44.1 kHz gives stop 24255, not below 24000, so none.
        if (stop < 0.5 * outer)
        {
            inboundDesign = designOddLowpass (outer, 0.5 * inner, (stop - pass) / outer);
            inboundFiltered = true;
        }
    }

    if (outer < inner)
    {
        const double pass = std::min (0.45 * outer, 20000.0);
        const double stop = outer - pass;

        if (stop < 0.5 * inner)
        {
            outboundDesign = designOddLowpass (inner, 0.5 * outer, (stop - pass) / inner);
            outboundFiltered = true;
        }
    }

    // New filters, not new coefficients in the old ones: the framework's reset()
    // keeps the filter's read position, which lies past the end of a shorter
    // design after a change of rate.
    inboundFirL = Fir (inboundDesign);
    inboundFirR = Fir (inboundDesign);
    outboundFirL = Fir (outboundDesign);
    outboundFirR = Fir (outboundDesign);

    // The product of all four DC gains is inverted, so a steady input leaves both conversions at
    // unity.
    makeupGain = static_cast<float> (1.0 / (passGain (inboundRatio) * sumOf (*inboundDesign)
                                            * passGain (outboundRatio) * sumOf (*outboundDesign)));

    const int inboundTaps = tapsOf (inboundFirL);
    const int outboundTaps = tapsOf (outboundFirL);
    // inboundDelay counts outer samples (interpolator plus FIR group delay); outboundDelay counts
    // inner samples and also holds the inner process's delay.
    inboundDelay = interpolatorDelay + (inboundTaps - 1) / 2;
    outboundDelay = innerDelay + interpolatorDelay + (outboundTaps - 1) / 2;
    findAlignment (inboundDelay, outboundDelay);
    inboundInterpolator.prepare (inboundRatio, 0.0);
    outboundInterpolator.prepare (outboundRatio, outboundStartPhase);

    inboundCapacity = inboundStep + 264;
    const auto innerPerChunk = static_cast<int> (std::ceil ((inboundStep + maxChunk) / inboundRatio));
    innerCapacity = innerPerChunk + 8;
    // Room for the prefill, one chunk's inner output and margins for the steps of both
    // interpolators.
    outboundCapacity = prefill + 4 * (inboundStep + outboundStep) + innerPerChunk + 72;

    inboundL.assign (static_cast<std::size_t> (inboundCapacity), 0.0f);
    inboundR.assign (static_cast<std::size_t> (inboundCapacity), 0.0f);
    innerL.assign (static_cast<std::size_t> (innerCapacity), 0.0f);
    innerR.assign (static_cast<std::size_t> (innerCapacity), 0.0f);
    outboundL.assign (static_cast<std::size_t> (outboundCapacity), 0.0f);
    outboundR.assign (static_cast<std::size_t> (outboundCapacity), 0.0f);

    reset();
}

bool AtRate::survives (double pre, double phase) const noexcept
{
    // One second of steady one-sample blocks: the outbound queue must never run dry.
    const auto samples = static_cast<int> (std::max (outerRate, innerRate));
    int inFill = 0;
    double inPos = 1.0;
    // reset() consumes one prefilled zero with its start-phase step, so the simulation starts one
    // sample short.
    auto outFill = static_cast<int> (pre) - 1;
    double outPos = phase;

    for (int i = 0; i < samples; ++i)
    {
        ++inFill;

        while (inFill >= inboundStep)
        {
            while (inPos >= 1.0)
            {
                --inFill;
                inPos -= 1.0;
            }

            inPos += inboundRatio;
            ++outFill;
        }

        // An output is due on every outer sample; fewer than outboundStep queued samples at that
        // point would be an underrun.
        if (outFill < outboundStep)
            return false;

        while (outPos >= 1.0)
        {
            --outFill;
            outPos -= 1.0;
        }

        outPos += outboundRatio;
    }

    return true;
}

void AtRate::findAlignment (double din, double dout)
{
    const double r = inboundRatio;
    // The first candidate just beyond dout * r + din, so the outbound queue must supply a positive
    // delay z.
    const auto first = static_cast<int> (std::floor (dout * r + din)) + 1;

    // The search ends within a few candidates; the bound only guards against a pathological rate pair.
    for (int candidate = first; candidate < first + 10000; ++candidate)
    {
        const double z = (candidate - din) / r - dout; // delay the outbound queue supplies, inner samples
        // Each extra outer sample of latency adds 1 / r to z; the epsilon keeps an exact integer z
        // from rounding up a whole sample. With r 2, din 10.5 and dout 20.25: candidate 52 gives z
        // 0.5, pre 1, phase 0.5.
        const double pre = std::ceil (z - 1.0e-9);

        if (pre < 1.0)
            continue;

        // The start phase stays inside 0..1 so the interpolator begins between two prefilled
        // samples.
        const double phase = std::clamp (pre - z, 0.0, 0.999999999);

        if (survives (pre, phase))
        {
            latency = candidate;
            prefill = static_cast<int> (pre);
            outboundStartPhase = phase;
            return;
        }
    }

    jassertfalse;
}

void AtRate::reset() noexcept
{
    if (! active)
        return;

    inboundInterpolator.reset();
    outboundInterpolator.reset();

    for (auto* f : { &inboundFirL, &inboundFirR, &outboundFirL, &outboundFirR })
        f->reset();

    inboundFill = 0;
    std::fill (outboundL.begin(), outboundL.end(), 0.0f);
    std::fill (outboundR.begin(), outboundR.end(), 0.0f);

    // One output at a speed equal to the start phase consumes one zero and leaves that fractional phase.
    float discardL = 0.0f, discardR = 0.0f;
    const int used =
        outboundInterpolator.process (outboundStartPhase, outboundL.data(), outboundR.data(), &discardL, &discardR, 1);
    // The queue then holds exactly the prefilled zeros left over at the alignment chosen by
    // findAlignment().
    outboundFill = prefill - used;
}

void AtRate::pushInbound (const float* inL, const float* inR, int m) noexcept
{
    // Samples past inboundCapacity are dropped; the capacity covers one chunk plus what
    // produceInner may leave behind.
    for (int i = 0; i < m && inboundFill < inboundCapacity; ++i)
    {
        float l = sanitise (inL[i]);
        float r = sanitise (inR[i]);

        if (inboundFiltered)
        {
            l = inboundFirL.processSample (l);
            r = inboundFirR.processSample (r);
        }

        inboundL[static_cast<std::size_t> (inboundFill)] = l;
        inboundR[static_cast<std::size_t> (inboundFill)] = r;
        ++inboundFill;
    }
}

int AtRate::produceInner() noexcept
{
    int consumed = 0;
    int produced = 0;

    // Produces while a full step of input remains and the inner buffer has room; any remainder
    // waits for the next chunk.
    while (inboundFill - consumed >= inboundStep && produced < innerCapacity)
    {
        const auto at = static_cast<std::size_t> (consumed);
        const auto to = static_cast<std::size_t> (produced);
        consumed += inboundInterpolator.process (inboundRatio, inboundL.data() + at, inboundR.data() + at,
                                                 innerL.data() + to, innerR.data() + to, 1);
        ++produced;
    }

    if (consumed > 0)
    {
        std::copy (inboundL.begin() + consumed, inboundL.begin() + inboundFill, inboundL.begin());
        std::copy (inboundR.begin() + consumed, inboundR.begin() + inboundFill, inboundR.begin());
        inboundFill -= consumed;
    }

    return produced;
}

void AtRate::pushOutbound (int produced) noexcept
{
    for (std::size_t i = 0; i < static_cast<std::size_t> (produced); ++i)
    {
        float l = sanitise (innerL[i]);
        float r = sanitise (innerR[i]);

        if (outboundFiltered)
        {
            l = outboundFirL.processSample (l);
            r = outboundFirR.processSample (r);
        }

        if (outboundFill >= outboundCapacity)
            continue; // full: the newest sample is dropped (never in steady operation)

        outboundL[static_cast<std::size_t> (outboundFill)] = l;
        outboundR[static_cast<std::size_t> (outboundFill)] = r;
        ++outboundFill;
    }
}

void AtRate::renderOutbound (float* outL, float* outR, int m) noexcept
{
    int consumed = 0;

    for (int i = 0; i < m; ++i)
    {
        if (outboundFill - consumed < outboundStep)
        {
            outL[i] = outR[i] = 0.0f; // underrun: silence (never in steady operation)
            continue;
        }

        const auto at = static_cast<std::size_t> (consumed);
        float l = 0.0f, r = 0.0f;
        consumed += outboundInterpolator.process (outboundRatio, outboundL.data() + at, outboundR.data() + at, &l, &r, 1);
        // Makeup gain is applied only here, after both conversions and filters.
        outL[i] = l * makeupGain;
        outR[i] = r * makeupGain;
    }

    if (consumed > 0)
    {
        std::copy (outboundL.begin() + consumed, outboundL.begin() + outboundFill, outboundL.begin());
        std::copy (outboundR.begin() + consumed, outboundR.begin() + outboundFill, outboundR.begin());
        outboundFill -= consumed;
    }
}
} // namespace orvdsp
