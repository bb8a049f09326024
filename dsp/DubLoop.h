#pragma once

#include "airwindows/Registry.h"
#include "dsp/InlineFilters.h"
#include "dsp/LagrangeDelay.h"
#include "dsp/LoopSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace nimb
{
/** The stereo feedback echo behind ECHO, SYNC and TIME. Every pass of the
    repeats goes through a tape flutter ("Flutter2"), a saturator ("Density2"),
    a high-pass, a low-pass, a hard limiter and a +-1 clip, so they darken,
    thicken and stay bounded whatever the feedback.

    The outputs are the repeats only (no dry signal): the first repeat is the
    input delayed by the loop's delay and passed once through the chain.
    Either hosted effect may be missing; the loop then skips that stage.

    prepare() allocates; reset(), set(), snap() and process() never do. */
class DubLoop
{
public:
    static constexpr int maxSubBlock = 128;
    static constexpr double minDelaySamples = 8.0;

    /** Creates the two hosted effects with roles tag + ".wobble" and tag + ".saturation". */
    DubLoop (const juce::String& owner, const juce::String& tag);
    ~DubLoop();

    /** The block size is not used: the loop always works in sub-blocks of at most 128 samples. */
    void prepare (double sampleRate, int blockSize, double maximumSeconds);
    void reset();

    /** New targets, once per host block; the smoothers glide to them. */
    void set (const LoopSettings& settings);

    /** Jumps every smoother (and the filter corners) to its target. */
    void snap();

    /** The flutter's own mean delay in samples for a wobble depth (at most 498). */
    float flutterDelay (float wobble) const noexcept;

    /** Any number of samples; feedback is one value per sample (negatives count as 0). */
    void process (const float* inL, const float* inR, const float* feedback, float* outL, float* outR, int n) noexcept;

    /** A block that can go quiet (see Scheduler): quiet once its input has been
        silent and its repeats have died away (below -140 dBFS) for longer than
        its delay, when nothing it holds can be heard. rest() moves it on n
        samples without work (its glides and the hosted effects' clocks, as
        processing would); clear() drops all it holds to zero, and a cleared
        loop wakes on input with nothing more to do. */
    void rest (int n) noexcept;
    bool quietFor() const noexcept { return quiet; }
    void clear() noexcept;

    /** At the engine's fixed points: the filters' tiny states to zero. */
    void settle() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    double getMaxDelaySamples() const noexcept { return maxDelaySamples; }

    /** The loop delay the smoothers are heading for, in samples (after the flutter compensation). */
    double getTargetDelayL() const noexcept { return delayLSmoothed.getTargetValue(); }
    double getTargetDelayR() const noexcept { return delayRSmoothed.getTargetValue(); }

    bool hasFlutter() const noexcept { return flutter != nullptr; }
    bool hasDensity() const noexcept { return density != nullptr; }

private:
    using LinearDouble = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;
    using LinearFloat = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Exponential = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    /** The repeats of one sub-block (n <= maxSubBlock), in place. */
    void runChain (float* left, float* right, int n) noexcept;
    void updateEffects (int n) noexcept;
    void setCorners (float lowCut, float highCut) noexcept;
    /** How many samples the next sub-block may run (at most `remaining`). */
    int subBlockLength (int remaining) const noexcept;

    std::unique_ptr<orvane::airwindows::Effect> flutter, density;

    LagrangeDelay line;
    StateVariableFilter highPass, lowPass;
    PeakCompressor limiter;

    LinearDouble delayLSmoothed, delayRSmoothed;
    Exponential lowCutSmoothed, highCutSmoothed;
    LinearFloat saturationSmoothed, divisorSmoothed, wobbleSmoothed;
    float wobbleSpeed = 0.5f;
    bool pingPong = false;

    juce::AudioBuffer<float> taps;
    double sampleRate = 48000.0;
    double maxDelaySamples = 0.0;
    float lastWobble = -1.0f, lastSaturation = -1.0f, lastLevel = -1.0f;
    float lastWobbleSpeed = -1.0f;

    // Samples the input has been silent and the repeats quiet, and whether the loop is quiet.
    int quietRun = 0;
    bool quiet = false;

    JUCE_DECLARE_NON_COPYABLE (DubLoop)
};
} // namespace nimb
