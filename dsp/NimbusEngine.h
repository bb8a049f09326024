#pragma once

#include "airwindows/Registry.h"
#include "dsp/DubLoop.h"
#include "dsp/Duck.h"
#include "dsp/HaloVoices.h"
#include "dsp/InlineFilters.h"
#include "dsp/LagrangeDelay.h"
#include "dsp/QuietEffect.h"
#include "dsp/QuietHall.h"
#include "dsp/Scheduler.h"
#include "dsp/ShimmerTank.h"
#include "dsp/NimbusSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace nimb
{
// Where one settings record puts the engine: the values its smoothers glide to
// and the settings of the blocks it drives. Pure function of the record.
struct EngineTargets
{
    float haloLevel = 0, haloDepthMs = 0, haloAmount = 0, airAmount = 0;
    float echoFeedback = 0, echoAmount = 0, echoReturn = 0;
    double echoTimeMs = 0;
    float preDelayMs = 0;
    float dryGain = 0, wetGain = 0, trimDb = 0, trimGain = 0, inputGain = 0, outputGain = 0, engage = 0;

    static EngineTargets from (const NimbusSettings& settings);
};

// The engine's peak meters: the largest magnitudes rendered since they were
// last taken (input and output per side, and the wet, HALO and echo signals).
struct MeterPeaks
{
    float inL = 0, inR = 0, outL = 0, outR = 0, wet = 0, halo = 0, echo = 0;
};

// The whole effect: HALO voices, send, echo, pre-delay, hall, shimmer, ducking
// and the output stage, rendered in place in chunks of at most 256 samples
// that end on a fixed grid counted from reset, so that with parameters that
// do not move the render does not depend on how the host cuts its blocks.
// prepare() allocates; reset(), process() and everything under it never do.
class NimbusEngine
{
public:
    static constexpr int maxChunk = 256;

    NimbusEngine();
    ~NimbusEngine();

    void prepare (double sampleRate, int maxBlockSize, int channels, const NimbusSettings& settings);
    void reset();
    void setTargets (const NimbusSettings& settings, bool snap);
    void process (juce::AudioBuffer<float>& buffer, const NimbusSettings& settings);

    // The hall decay setting (0..0.55) whose RT60 is SPACE's nominal length.
    static float hallDecayFor (float space);

    // Blocks that are quiet rest: they do no work and wake in step (see
    // Scheduler). Tests hold the engine to references that never rest or
    // never go quiet at all; the engine itself always runs with the defaults.
    void setRestPolicy (RestPolicy policy) noexcept { scheduler.setPolicy (policy); }

    // Which blocks sat out the last chunk rendered: the voices (not rendered:
    // at HALO 0 or resting), the chorus (resting), the air (on a silent send),
    // the echo loop, the hall, the shimmer tank (resting or inactive) and the
    // output stage (silence through).
    struct SleepState
    {
        bool voices = false, chorus = false, air = false, echo = false, hall = false, shimmer = false,
             output = false;

        bool all() const noexcept { return voices && chorus && air && echo && hall && shimmer && output; }
    };
    SleepState getSleepState() const noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Takes the seven peak meters, leaving 0 in each: every peak rendered since
    // the last call is reported exactly once. Any thread; lock-free.
    MeterPeaks takeMeters() noexcept;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Working signals of one chunk, one channel of `work` each.
    enum WorkChannel
    {
        monoCh, voiceACh, voiceBCh, sendLCh, sendRCh, echoLCh, echoRCh, hallInLCh, hallInRCh,
        hallOutLCh, hallOutRCh, wetLCh, wetRCh, feedbackCurveCh, shimmerInCh, duckKeyCh, scratchLCh, scratchRCh,
        numWorkChannels
    };

    void runChunk (float* const* channels, int numChannelsInChunk, int numSamples);
    void renderInput (float* left, float* right, bool stereo, int n);
    void renderVoices (int n);
    void renderSend (float* left, float* right, int n);
    void renderAir (int n);
    void renderEcho (int n);
    void renderPreDelay (int n);
    void renderHall (int n);
    void renderWet (int n);
    void renderShimmer (int n);
    void renderDucking (int n);
    void renderOutput (float* left, float* right, bool stereo, int n);
    void settle() noexcept;
    float* workChannel (WorkChannel ch) noexcept { return work.getWritePointer (ch); }
    void clearWork (WorkChannel a, WorkChannel b, int n) noexcept;

    bool duckEnabled = true;
    float duckAmount = 0.55f;
    double sampleRate = 48000.0;
    int numChannels = 2;

    // What runs, rests or wakes, and what it knows of each block that can go quiet.
    Scheduler scheduler;
    Scheduler::Slot voicesSlot, airSlot, echoSlot, hallSlot, shimmerSlot;
    // Samples rendered since reset (the grid of chunks is counted from there)
    // and whether the chunk being rendered starts on the grid.
    long long position = 0;
    bool atGridPoint = true;

    HaloVoices voices;

    std::array<Biquad, 2> sendEqLow, sendEqHigh;
    std::unique_ptr<orvane::airwindows::Effect> air;
    QuietEffect airStage;
    Smoother airAmount;
    float lastAirAmount = -1.0f;

    DubLoop loop { "NimbusVocals", "echo" };
    Smoother echoFeedback, echoAmount, echoReturn;

    LagrangeDelay preDelay;
    Smoother preDelayMs;
    // Consecutive zero pushes into the pre-delay.
    int preDelayZeroRun = 0;

    QuietHall hall;
    float lastSpace = -1.0f;

    ShimmerTank shimmer;

    Duck duck;
    // The slow level of the dry vocal the ducker's key follows, and the energy
    // of the cell being rendered (the level moves once per cell).
    double duckKeyLevel = 0.01, cellEnergy = 0.0;

    Smoother dryGain, wetGain, trimGain, inputGain, outputGain, engage;
    FirstOrderHighPass dcBlocker;
    PeakCompressor limiter;
    // Whether the output stage last passed silence straight through.
    bool outputIdle = false;

    juce::AudioBuffer<float> dryCopy, work;
    bool snapNext = true;
    bool prepared = false;

    // Raised by rendering (an atomic maximum), taken by takeMeters.
    std::atomic<float> inPeakL { 0 }, inPeakR { 0 }, outPeakL { 0 }, outPeakR { 0 };
    std::atomic<float> wetPeak { 0 }, haloPeak { 0 }, echoPeak { 0 };

    JUCE_DECLARE_NON_COPYABLE (NimbusEngine)
};
} // namespace nimb
