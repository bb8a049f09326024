#pragma once

#include "dsp/hall/SincInterpolator.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <vector>

namespace orvdsp
{
/** Runs a stereo in-place process that only works at one fixed inner rate inside a host running at any
    outer rate. Windowed-sinc interpolators (see SincInterpolator) do the fractional rate change, preceded by an
    odd-length Kaiser low-pass wherever a conversion goes down in rate. The path through both conversions has a constant
    delay of getLatency() outer samples from the first block after reset().

    Inactive when the rates are equal: the caller then runs its process directly. prepare() allocates;
    reset() and process() never do. */
class AtRate
{
public:
    /** Designs the filters, measures the DC gains, finds the alignment, sizes the buffers and resets.
        innerDelay is the inner process's own delay in inner samples. */
    void prepare (double outerRate, double innerRate, int innerDelay);

    /** Clears all conversion state and restores the start alignment; does nothing when inactive. */
    void reset() noexcept;

    /** Steady-state DC gain of a windowed-sinc interpolator run at the given speed ratio. Allocates. */
    static double passGain (double ratio);

    /** Converts n outer samples to the inner rate, calls fn (float* left, float* right, int count) on them
        in place, and converts the result back into outL/outR. Outputs may alias inputs. Active only. */
    template <typename Fn>
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, Fn&& fn) noexcept
    {
        for (int done = 0; done < n;)
        {
            const int m = std::min (maxChunk, n - done);
            pushInbound (inL + done, inR + done, m);

            if (const int produced = produceInner(); produced > 0)
            {
                fn (innerL.data(), innerR.data(), produced);
                pushOutbound (produced);
            }

            renderOutbound (outL + done, outR + done, m);
            done += m;
        }
    }

    bool isActive() const noexcept { return active; }
    int getLatency() const noexcept { return latency; }
    int getPrefill() const noexcept { return prefill; }
    double getOutboundStartPhase() const noexcept { return outboundStartPhase; }
    float getMakeupGain() const noexcept { return makeupGain; }
    bool hasInboundFilter() const noexcept { return inboundFiltered; }
    bool hasOutboundFilter() const noexcept { return outboundFiltered; }
    int getInboundTaps() const noexcept { return tapsOf (inboundFirL); }
    int getOutboundTaps() const noexcept { return tapsOf (outboundFirL); }

    /** Largest chunk handled in one go; longer blocks are split. */
    static constexpr int maxChunk = 256;

private:
    using Interpolator = SincInterpolator;
    using Fir = juce::dsp::FIR::Filter<float>;
    using FirCoefficients = juce::dsp::FIR::Coefficients<float>;

    static constexpr double interpolatorDelay = SincInterpolator::delayAllowance;

    static FirCoefficients::Ptr designOddLowpass (double sampleRate, double cutoff, double width);
    static FirCoefficients::Ptr identityFir();
    static double sumOf (const FirCoefficients& c) noexcept;
    static int tapsOf (const Fir& f) noexcept;
    bool survives (double pre, double phase) const noexcept;
    void findAlignment (double din, double dout);

    void pushInbound (const float* inL, const float* inR, int m) noexcept;
    int produceInner() noexcept;
    void pushOutbound (int produced) noexcept;
    void renderOutbound (float* outL, float* outR, int m) noexcept;

    float makeupGain = 1.0f;
    double innerRate = 48000.0, outerRate = 48000.0;
    double inboundRatio = 1.0, outboundRatio = 1.0;
    double inboundDelay = 0.0, outboundDelay = 0.0;
    double outboundStartPhase = 0.0;
    bool active = false, inboundFiltered = false, outboundFiltered = false;
    int inboundStep = 1, outboundStep = 1;
    int latency = 0;
    int prefill = 1;
    int inboundCapacity = 0, innerCapacity = 0, outboundCapacity = 0;
    int inboundFill = 0, outboundFill = 0;

    Interpolator inboundInterpolator, outboundInterpolator; // each converts both channels
    Fir inboundFirL, inboundFirR, outboundFirL, outboundFirR;
    std::vector<float> inboundL, inboundR, innerL, innerR, outboundL, outboundR;
};
} // namespace orvdsp
