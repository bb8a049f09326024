#pragma once

#include "airwindows/Registry.h"
#include "dsp/DubLoop.h"
#include "dsp/Duck.h"
#include "dsp/EffectSleep.h"
#include "dsp/InlineFilters.h"
#include "dsp/LagrangeDelay.h"
#include "dsp/ShimmerTank.h"
#include "dsp/hall/HallReverb.h"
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
// and the output stage, rendered in place in chunks of at most 256 samples.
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

    // Blocks whose output is not heard sleep: they do no work and wake in step
    // (see SleepState). On by default; off, every block runs whatever it
    // contributes, which is the reference the sleeping render is held to.
    void setSleepAllowed (bool allowed) noexcept;

    // Which blocks sat out the last chunk rendered: the voices (not rendered,
    // at HALO 0 or on silence), the chorus (not even kept in memory: silence),
    // the air (on a silent send), the echo loop, the hall, the shimmer tank
    // (asleep or inactive) and the output stage (silence through).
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
        hallOutLCh, hallOutRCh, wetLCh, wetRCh, feedbackCurveCh, shimmerInCh, duckKeyCh, numWorkChannels
    };

    // The HALO voices' motion: the 0.8 Hz triangle and the two slow drifts.
    struct VoiceMotion
    {
        double triPhase = 0, triIncrement = 0;
        std::array<double, 2> driftCos {}, driftSin {}, driftRotCos {}, driftRotSin {};

        // One sample on, as rendering steps it.
        void step() noexcept;
        void renormalise() noexcept;
    };

    void runChunk (float* const* channels, int numChannelsInChunk, int numSamples);
    void renderInput (float* left, float* right, bool stereo, int n);
    void renderVoices (int n);
    enum class VoiceWork
    {
        render,
        memoryOnly,
        none
    };
    VoiceWork voiceWorkFor (int n) const noexcept;
    void skipVoices (int n) noexcept;
    void readVoiceLines (int n);
    void renderQuietVoices (int n);
    void clearVoiceMemory() noexcept;
    void setChorusMix (float haloAmountNow) noexcept;
    void renderSend (float* left, float* right, int n);
    void renderEcho (int n);
    void renderPreDelay (int n);
    void renderHall (int n);
    void renderWet (int n);
    void renderDucking (int n);
    void renderOutput (float* left, float* right, bool stereo, int n);
    float* workChannel (WorkChannel ch) noexcept { return work.getWritePointer (ch); }

    bool sleepAllowed = true;
    bool duckEnabled = true;
    float duckAmount = 0.55f;
    double sampleRate = 48000.0;
    int numChannels = 2;

    juce::dsp::LinkwitzRileyFilter<float> voiceHighPass;
    LagrangeDelay voiceDelay;
    VoiceMotion motion;
    Smoother haloLevel, haloDepthMs, haloAmount, airAmount;

    std::unique_ptr<orvane::airwindows::Effect> chorus, air;
    float lastChorusAmount = -1.0f, lastAirAmount = -1.0f;

    // Consecutive silent samples of the vocal (after INPUT), and what the
    // voices did with the last chunk.
    int inputSilentRun = 0;
    VoiceWork voiceWork = VoiceWork::render;
    bool voicesQuiet = false;
    EffectSleep airSleep;
    // Consecutive zero pushes into the pre-delay; the hall's sleep (samples
    // slept, modulo its period) and its quiet run; whether the output stage
    // last passed silence straight through.
    int preDelayZeroRun = 0;
    bool hallAsleep = false;
    int hallPeriod = 0, hallSlept = 0, hallQuietRun = 0;
    bool outputIdle = false;
    std::array<Biquad, 2> sendEqLow, sendEqHigh;

    DubLoop loop { "NimbusVocals", "echo" };
    Smoother echoFeedback, echoAmount, echoReturn;
    LagrangeDelay preDelay;
    Smoother preDelayMs;
    orvdsp::HallReverb hall;
    float lastSpace = -1.0f;
    ShimmerTank shimmer;

    Duck duck;
    double duckKeyLevel = 0.01;
    Smoother dryGain, wetGain, trimGain, inputGain, outputGain, engage;
    FirstOrderHighPass dcBlocker;
    PeakCompressor limiter;

    juce::AudioBuffer<float> dryCopy, work;
    bool snapNext = true;
    bool prepared = false;

    // Raised by rendering (an atomic maximum), taken by takeMeters.
    std::atomic<float> inPeakL { 0 }, inPeakR { 0 }, outPeakL { 0 }, outPeakR { 0 };
    std::atomic<float> wetPeak { 0 }, haloPeak { 0 }, echoPeak { 0 };

    JUCE_DECLARE_NON_COPYABLE (NimbusEngine)
};
} // namespace nimb
