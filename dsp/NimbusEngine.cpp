#include "dsp/NimbusEngine.h"

#include "dsp/DecayTable.h"
#include "dsp/Silence.h"
#include "dsp/Voicing.h"

#include <cmath>
#include <numeric>

namespace nimb
{
namespace
{
constexpr float outputCeiling = 0.8912509f; // -1 dBFS

// How long the air's output can depend on its input: its follower halves every sample.
constexpr int airMemory = 256;

// Samples of silence after which the chorus holds nothing but its own noise
// floor: its slowest memory (the air stage's common mode) fades with a time
// constant of 10000 samples.
constexpr int chorusSettle = 150000;

// Samples of silence after which the voice line's high-pass holds nothing.
constexpr int highPassSettle = 1024;

// Moves a smoother on by n samples exactly as n calls of getNextValue() would
// (the framework's skip() rounds a glide differently).
template <typename Smoothed>
void advance (Smoothed& s, int n) noexcept
{
    if (! s.isSmoothing())
        return;
    for (int i = 0; i < n && s.isSmoothing(); ++i)
        s.getNextValue();
}

// The hall runs its tank on pairs of 48 kHz samples: sleeping for a whole
// number of this many host samples leaves its conversions and pairing where
// running would have left them (0: no such number, the hall never sleeps).
int hallPeriodFor (double rate, int longest) noexcept
{
    const auto outer = (long long) std::llround (rate);
    if ((double) outer != rate || outer <= 0)
        return 0;
    const long long period = 2 * outer / std::gcd (2 * outer, 48000LL);
    return period <= longest ? (int) period : 0;
}
constexpr std::array<double, 5> noteBeats { 0.5, 0.75, 1.0, 1.5, 2.0 };

// A sample that is not finite or below 1e-30 in magnitude becomes 0.
inline float clean (float x) noexcept { return (std::abs (x) >= 1.0e-30f && std::abs (x) < INFINITY) ? x : 0.0f; }

// A control fraction limited to 0..1; negatives and NaN count as 0.
inline double fraction (float x) noexcept { return x > 0.0f ? std::min (static_cast<double> (x), 1.0) : 0.0; }

inline float gainFromDb (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }

float trimFor (float value, const std::array<float, 5>& table)
{
    const float x = static_cast<float> (fraction (value)) * 4.0f;
    const int i = juce::jlimit (0, 3, static_cast<int> (std::floor (x)));
    return table[(size_t) i] + (table[(size_t) i + 1] - table[(size_t) i]) * (x - static_cast<float> (i));
}

double echoTimeMsFor (const NimbusSettings& s)
{
    if (s.sync == freeSyncIndex)
        return juce::jlimit (300.0, 800.0, static_cast<double> (s.timeMs));
    const double beat = s.bpm > 1.0 ? 60000.0 / s.bpm : 500.0;
    const double beats = (s.sync >= 0 && s.sync <= 4) ? noteBeats[(size_t) s.sync] : 1.0;
    return juce::jlimit (20.0, 2950.0, beat * beats);
}

// Non-finite values (a misbehaving host) fall back to the defaults.
NimbusSettings sanitised (NimbusSettings s)
{
    const NimbusSettings defaults;
    auto fix = [] (float& v, float fallback) { if (! std::isfinite (v)) v = fallback; };
    fix (s.space, defaults.space);
    fix (s.halo, defaults.halo);
    fix (s.echo, defaults.echo);
    fix (s.shimmer, defaults.shimmer);
    fix (s.timeMs, defaults.timeMs);
    fix (s.mix, defaults.mix);
    fix (s.inputDb, defaults.inputDb);
    fix (s.outputDb, defaults.outputDb);
    if (! std::isfinite (s.bpm))
        s.bpm = defaults.bpm;
    return s;
}

float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int n)
{
    return buffer.hasBeenCleared() ? 0.0f : silence::peakOf (buffer.getReadPointer (channel), n);
}

// An atomic maximum: a peak is never lost against the reader's exchange.
void raise (std::atomic<float>& meter, float value) noexcept
{
    float current = meter.load (std::memory_order_relaxed);
    while (value > current && ! meter.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

//==============================================================================
EngineTargets EngineTargets::from (const NimbusSettings& raw)
{
    const NimbusSettings s = sanitised (raw);
    EngineTargets t;

    const double h = fraction (s.halo);
    t.haloLevel = static_cast<float> (h > 0.0 ? std::pow (h, voicing::haloExponent) : 0.0);
    const double cents = std::max (0.0, 7.0 * std::pow (h, voicing::centsExponent) + 5.0);
    t.haloDepthMs = static_cast<float> ((std::pow (2.0, cents / 1200.0) - 1.0) * 1000.0 / 3.2);
    t.haloAmount = static_cast<float> (h);
    t.airAmount = static_cast<float> (0.5 + 0.35 * h);

    const double e = fraction (s.echo);
    t.echoFeedback = static_cast<float> (0.25 + 0.45 * e);
    t.echoAmount = static_cast<float> (e);
    t.echoReturn = static_cast<float> (0.7 * e);
    t.echoTimeMs = echoTimeMsFor (s);

    t.preDelayMs = static_cast<float> (60.0 - 30.0 * fraction (s.space));

    const float angle = static_cast<float> (fraction (s.mix)) * 1.5707964f;
    t.dryGain = std::cos (angle);
    t.wetGain = std::sin (angle);

    t.trimDb = 5.93f + (trimFor (s.space, voicing::trimSpaceDb) - 4.186f)
               + (trimFor (s.halo, voicing::trimHaloDb) - 4.03f) + (trimFor (s.echo, voicing::trimEchoDb) - 3.798f)
               + (trimFor (s.shimmer, voicing::trimShimmerDb) - 4.044f);
    t.trimGain = gainFromDb (t.trimDb);
    t.inputGain = gainFromDb (s.inputDb);
    t.outputGain = gainFromDb (s.outputDb);
    t.engage = s.bypass ? 0.0f : 1.0f;
    return t;
}

//==============================================================================
NimbusEngine::NimbusEngine()
    : chorus (orvane::airwindows::create ("ChorusEnsemble", { "NimbusVocals", "halo.chorus" })),
      air (orvane::airwindows::create ("Air3", { "NimbusVocals", "send.air" }))
{
}

NimbusEngine::~NimbusEngine() = default;

void NimbusEngine::prepare (double newRate, int /*maxBlockSize*/, int channels, const NimbusSettings& settings)
{
    // Until this succeeds nothing renders, so a failed allocation never leaves
    // the engine running on released buffers.
    prepared = false;
    sampleRate = newRate > 0.0 ? newRate : 48000.0;
    numChannels = channels <= 1 ? 1 : 2;

    const juce::dsp::ProcessSpec mono { sampleRate, (juce::uint32) maxChunk, 1 };

    voiceHighPass.prepare (mono);
    voiceHighPass.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    voiceHighPass.setCutoffFrequency (150.0f);

    voiceDelay.prepare (1, (int) std::ceil (sampleRate * 40.0 / 1000.0) + 8);
    airSleep.prepare (airMemory, maxChunk);

    motion.triIncrement = 0.8 / sampleRate;
    const std::array<double, 2> driftHz { 0.05, 0.061 };
    for (size_t i = 0; i < 2; ++i)
    {
        motion.driftRotCos[i] = std::cos (juce::MathConstants<double>::twoPi * driftHz[i] / sampleRate);
        motion.driftRotSin[i] = std::sin (juce::MathConstants<double>::twoPi * driftHz[i] / sampleRate);
    }

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    auto low = Coefficients::makePeakFilter (sampleRate, 350.0f, 0.8f, 0.63095737f);
    auto high = Coefficients::makePeakFilter (sampleRate, (float) std::min (0.4 * sampleRate, 4500.0), 0.6f,
                                              0.70794576f);
    for (size_t i = 0; i < 2; ++i)
    {
        sendEqLow[i].setCoefficients (*low);
        sendEqHigh[i].setCoefficients (*high);
    }

    loop.prepare (sampleRate, maxChunk, 3.0); // echo times up to 2950 ms

    preDelay.prepare (2, (int) std::ceil (sampleRate * 60.0 / 1000.0) + 8);

    hall.prepare (sampleRate);
    hallPeriod = hallPeriodFor (sampleRate, maxChunk);
    shimmer.prepare (sampleRate);
    duck.prepare (sampleRate, maxChunk);

    for (auto* s : { &haloLevel, &haloDepthMs, &haloAmount, &airAmount, &echoFeedback, &echoAmount, &echoReturn,
                     &preDelayMs })
        s->reset (sampleRate, 0.05);
    for (auto* s : { &dryGain, &wetGain, &trimGain, &inputGain, &outputGain, &engage })
        s->reset (sampleRate, 0.02);

    dcBlocker.setCutoff (10.0f, sampleRate);

    limiter.prepare (sampleRate);
    limiter.set (-1.5f, 1000.0f, 0.001f, 60.0f);

    if (dryCopy.getNumChannels() != 2 || dryCopy.getNumSamples() != maxChunk)
        dryCopy.setSize (2, maxChunk);
    if (work.getNumChannels() != numWorkChannels || work.getNumSamples() != maxChunk)
        work.setSize (numWorkChannels, maxChunk);

    prepared = true;
    reset();
    setTargets (settings, true);
    snapNext = false;
}

void NimbusEngine::reset()
{
    if (! prepared)
        return;

    voiceHighPass.reset();
    voiceDelay.reset();
    for (size_t i = 0; i < 2; ++i)
    {
        sendEqLow[i].reset();
        sendEqHigh[i].reset();
    }

    for (auto* effect : { chorus.get(), air.get() })
        if (effect != nullptr)
        {
            effect->reset();
            effect->setSampleRate (sampleRate);
        }
    if (chorus != nullptr)
    {
        chorus->setParameter (0, 0.35f);
        chorus->setParameter (1, 0.4f);
    }
    if (air != nullptr)
        air->setParameter (1, 0.5f);
    lastChorusAmount = lastAirAmount = -1.0f;

    loop.reset();
    preDelay.reset();
    hall.reset(); // clears the tank and forgets its controls
    lastSpace = -1.0f;
    shimmer.reset();
    duckKeyLevel = 0.01;
    duck.stop(); // refreshes its timing only: ducking carries on through a reset
    dcBlocker.reset();
    limiter.reset();

    motion.triPhase = 0.0;
    motion.driftCos = { 1.0, -1.0 };
    motion.driftSin = { 0.0, std::sin (juce::MathConstants<double>::pi) };

    inputSilentRun = 0;
    voiceWork = VoiceWork::render;
    voicesQuiet = false;
    airSleep.reset();
    preDelayZeroRun = 0;
    hallAsleep = false;
    hallSlept = hallQuietRun = 0;
    outputIdle = false;

    for (auto* meter : { &inPeakL, &inPeakR, &outPeakL, &outPeakR, &wetPeak, &haloPeak, &echoPeak })
        meter->store (0.0f);

    snapNext = true;
}

void NimbusEngine::setSleepAllowed (bool allowed) noexcept
{
    sleepAllowed = allowed;
    airSleep.setSleepAllowed (allowed);
    loop.setSleepAllowed (allowed);
    shimmer.setSleepAllowed (allowed);
}

NimbusEngine::SleepState NimbusEngine::getSleepState() const noexcept
{
    SleepState s;
    s.voices = sleepAllowed && voiceWork != VoiceWork::render;
    s.chorus = sleepAllowed && voiceWork == VoiceWork::none;
    s.air = airSleep.isAsleep();
    s.echo = loop.isAsleep();
    s.hall = hallAsleep;
    s.shimmer = shimmer.isAsleep() || ! shimmer.isActive();
    s.output = outputIdle;
    return s;
}

MeterPeaks NimbusEngine::takeMeters() noexcept
{
    MeterPeaks m;
    m.inL = inPeakL.exchange (0.0f);
    m.inR = inPeakR.exchange (0.0f);
    m.outL = outPeakL.exchange (0.0f);
    m.outR = outPeakR.exchange (0.0f);
    m.wet = wetPeak.exchange (0.0f);
    m.halo = haloPeak.exchange (0.0f);
    m.echo = echoPeak.exchange (0.0f);
    return m;
}

void NimbusEngine::setTargets (const NimbusSettings& settings, bool snap)
{
    const auto t = EngineTargets::from (settings);
    auto apply = [snap] (Smoother& s, float value)
    {
        if (snap)
            s.setCurrentAndTargetValue (value);
        else
            s.setTargetValue (value);
    };

    apply (haloLevel, t.haloLevel);
    apply (haloDepthMs, t.haloDepthMs);
    apply (haloAmount, t.haloAmount);
    apply (airAmount, t.airAmount);

    apply (echoFeedback, t.echoFeedback);
    apply (echoAmount, t.echoAmount);
    apply (echoReturn, t.echoReturn);
    LoopSettings echo;
    echo.delayL = echo.delayR = t.echoTimeMs * sampleRate / 1000.0;
    echo.lowCutHz = 300.0f;
    echo.highCutHz = 5000.0f;
    echo.saturation = 0.2f;
    echo.saturationDivisor = 1.0f;
    echo.wobble = 0.0f;
    echo.wobbleSpeed = 0.5f;
    echo.pingPong = false;
    loop.set (echo);
    if (snap)
        loop.snap();

    apply (preDelayMs, t.preDelayMs);
    if (settings.space != lastSpace)
    {
        // Size 0.85, loop shelf -12 dB, damping 8 kHz, low cut 300 Hz.
        hall.setShape (0.85f, 0.5f, 0.5905303359031677f, 0.19463087618350983f);
        hall.setDecay (juce::jlimit (0.0f, 1.0f, hallDecayFor (settings.space)));
        hall.setDiffusion (1.0f);
        lastSpace = settings.space;
    }
    shimmer.set (settings.shimmer, settings.space, snap);

    apply (dryGain, t.dryGain);
    apply (wetGain, t.wetGain);
    apply (trimGain, t.trimGain);
    apply (inputGain, t.inputGain);
    apply (outputGain, t.outputGain);
    apply (engage, t.engage);
}

float NimbusEngine::hallDecayFor (float space)
{
    using decaytable::rt60;
    const double seconds = voicing::nominalSpaceSeconds (space);

    if (seconds <= rt60[0])
        return 0.0f;
    for (size_t k = 0; k + 1 < rt60.size(); ++k)
    {
        if (seconds <= rt60[k + 1])
        {
            const double span = std::max (static_cast<double> (rt60[k + 1] - rt60[k]), 1e-9);
            return static_cast<float> ((static_cast<double> (k) + (seconds - rt60[k]) / span) * decaytable::step);
        }
    }
    return 0.55f;
}

//==============================================================================
void NimbusEngine::process (juce::AudioBuffer<float>& buffer, const NimbusSettings& settings)
{
    const int n = buffer.getNumSamples();
    const int ch = std::min (buffer.getNumChannels(), numChannels);
    if (n <= 0 || ch <= 0 || ! prepared)
        return;

    setTargets (settings, snapNext);
    snapNext = false;

    const float inL = peakOf (buffer, 0, n);
    const float inR = ch >= 2 ? peakOf (buffer, 1, n) : inL;

    float* left = buffer.getWritePointer (0);
    float* right = ch >= 2 ? buffer.getWritePointer (1) : left;
    for (int offset = 0; offset < n; offset += maxChunk)
    {
        float* const chunk[2] = { left + offset, right + offset };
        runChunk (chunk, ch, std::min (maxChunk, n - offset));
    }

    const float outL = peakOf (buffer, 0, n);
    const float outR = ch >= 2 ? peakOf (buffer, 1, n) : outL;
    raise (inPeakL, inL);
    raise (outPeakL, outL);
    raise (inPeakR, inR);
    raise (outPeakR, outR);
}

void NimbusEngine::runChunk (float* const* channels, int numChannelsInChunk, int n)
{
    const bool stereo = numChannelsInChunk >= 2;
    float* left = channels[0];
    float* right = stereo ? channels[1] : channels[0];

    renderInput (left, right, stereo, n);
    renderVoices (n);
    renderSend (left, right, n);
    renderEcho (n);
    renderPreDelay (n);
    renderHall (n);
    renderWet (n);
    if (duckEnabled)
        renderDucking (n);
    renderOutput (left, right, stereo, n);
}

void NimbusEngine::renderInput (float* left, float* right, bool stereo, int n)
{
    float* dryL = dryCopy.getWritePointer (0);
    float* dryR = dryCopy.getWritePointer (1);
    float* mono = workChannel (monoCh);
    if (sleepAllowed && silence::isZero (left, n) && silence::isZero (right, n))
    {
        // Zeros stay zeros through the gain (and the cleaning turns -0 into +0).
        juce::FloatVectorOperations::clear (dryL, n);
        juce::FloatVectorOperations::clear (dryR, n);
        juce::FloatVectorOperations::clear (left, n);
        if (stereo)
            juce::FloatVectorOperations::clear (right, n);
        juce::FloatVectorOperations::clear (mono, n);
        advance (inputGain, n);
        inputSilentRun = std::min (inputSilentRun + n, 1 << 30);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        dryL[i] = left[i];
        dryR[i] = right[i];
        const float g = inputGain.getNextValue();
        left[i] = clean (left[i]) * g;
        if (stereo)
        {
            right[i] = clean (right[i]) * g;
            mono[i] = (left[i] + right[i]) * 0.5f;
        }
        else
        {
            mono[i] = left[i];
        }
    }
    inputSilentRun = silence::extendRun (inputSilentRun, mono, n);
}

//==============================================================================
void NimbusEngine::VoiceMotion::step() noexcept
{
    triPhase += triIncrement;
    if (triPhase >= 1.0)
        triPhase -= 1.0;

    for (size_t v = 0; v < 2; ++v)
    {
        const double s = driftSin[v] * driftRotCos[v] + driftCos[v] * driftRotSin[v];
        driftCos[v] = driftCos[v] * driftRotCos[v] - driftSin[v] * driftRotSin[v];
        driftSin[v] = s;
    }
}

void NimbusEngine::VoiceMotion::renormalise() noexcept
{
    for (size_t v = 0; v < 2; ++v)
    {
        const double length = std::sqrt (driftCos[v] * driftCos[v] + driftSin[v] * driftSin[v]);
        if (length > 0.0)
        {
            driftCos[v] /= length;
            driftSin[v] /= length;
        }
    }
}

// What the voices need to do this chunk: render; only keep the chorus' memory
// going while HALO is at 0 and nothing of them is heard; or nothing at all
// once the vocal has been silent long enough for line and chorus to hold only
// silence (quiet, in both modes: see renderQuietVoices).
NimbusEngine::VoiceWork NimbusEngine::voiceWorkFor (int n) const noexcept
{
    if (inputSilentRun >= n + voiceDelay.size() + highPassSettle + chorusSettle)
        return VoiceWork::none;
    if (! sleepAllowed)
        return VoiceWork::render;
    const bool unheard = haloLevel.getCurrentValue() == 0.0f && haloLevel.getTargetValue() == 0.0f
                         && ! haloAmount.isSmoothing();
    return unheard ? VoiceWork::memoryOnly : VoiceWork::render;
}

void NimbusEngine::clearVoiceMemory() noexcept
{
    voiceDelay.reset();
    voiceHighPass.reset();
    if (chorus != nullptr)
        chorus->clearMemory();
}

void NimbusEngine::skipVoices (int n) noexcept
{
    // Stepped as rendering steps it, so the voices come back to the very
    // delays they would have read (a whole block at once rounds differently).
    for (int i = 0; i < n; ++i)
        motion.step();
    motion.renormalise();
    advance (haloLevel, n);
    advance (haloDepthMs, n);
    if (chorus != nullptr)
    {
        haloAmount.skip (n);
        chorus->skip (n);
    }
    juce::FloatVectorOperations::clear (workChannel (voiceACh), n);
    juce::FloatVectorOperations::clear (workChannel (voiceBCh), n);
}

// Quiet voices are silence and hold nothing: going quiet drops the line's and
// the chorus' memory (only their noise floor) to zero. Sleeping, they then
// only keep time; never sleeping, they render and drop the memory again.
void NimbusEngine::renderQuietVoices (int n)
{
    if (! voicesQuiet)
        clearVoiceMemory();
    voicesQuiet = true;
    if (sleepAllowed)
    {
        skipVoices (n);
        return;
    }

    readVoiceLines (n);
    if (chorus != nullptr)
    {
        setChorusMix (haloAmount.skip (n));
        float* voices[2] = { workChannel (voiceACh), workChannel (voiceBCh) };
        chorus->process (voices, voices, n);
    }
    advance (haloLevel, n);
    clearVoiceMemory();
    juce::FloatVectorOperations::clear (workChannel (voiceACh), n);
    juce::FloatVectorOperations::clear (workChannel (voiceBCh), n);
}

void NimbusEngine::setChorusMix (float v) noexcept
{
    if (v != lastChorusAmount)
    {
        chorus->setParameter (2, v < 0.0f ? 0.15f : 0.15f + 0.25f * std::min (v, 1.0f));
        lastChorusAmount = v;
    }
}

void NimbusEngine::readVoiceLines (int n)
{
    const float* mono = workChannel (monoCh);
    float* voiceA = workChannel (voiceACh);
    float* voiceB = workChannel (voiceBCh);
    const double samplesPerMs = sampleRate / 1000.0;

    for (int i = 0; i < n; ++i)
    {
        voiceDelay.push (voiceHighPass.processSample (0, mono[i]));

        motion.step();
        const double tri = std::abs (motion.triPhase - std::floor (motion.triPhase) - 0.5) * 4.0 - 1.0;
        const double m = tri * haloDepthMs.getNextValue();
        const double delayA = std::max (2.0, (9.0 + m + 2.7 * motion.driftSin[0]) * samplesPerMs);
        const double delayB = std::max (2.0, (19.0 - m + 5.7 * motion.driftSin[1]) * samplesPerMs);
        voiceA[i] = voiceDelay.read (0, (float) delayA);
        voiceB[i] = voiceDelay.read (0, (float) delayB);
    }

    voiceHighPass.snapToZero();
    motion.renormalise();
}

void NimbusEngine::renderVoices (int n)
{
    voiceWork = voiceWorkFor (n);
    if (voiceWork == VoiceWork::none)
    {
        renderQuietVoices (n);
        return;
    }
    voicesQuiet = false;

    readVoiceLines (n);
    float* voiceA = workChannel (voiceACh);
    float* voiceB = workChannel (voiceBCh);

    const float v = chorus != nullptr ? haloAmount.skip (n) : haloAmount.getCurrentValue();
    if (voiceWork == VoiceWork::memoryOnly)
    {
        // Nothing of the voices is heard (their level is 0), but the chorus
        // takes them in, so that it sounds as it would have when HALO comes up.
        haloLevel.skip (n);
        if (chorus != nullptr)
        {
            setChorusMix (v);
            const float* voices[2] = { voiceA, voiceB };
            chorus->absorb (voices, n);
        }
        juce::FloatVectorOperations::clear (voiceA, n);
        juce::FloatVectorOperations::clear (voiceB, n);
        return;
    }

    if (chorus != nullptr)
    {
        setChorusMix (v);
        float* voices[2] = { voiceA, voiceB };
        chorus->process (voices, voices, n);
    }
    // Makes up the level the chorus' wet mix takes away.
    const float comp = v < 0.0f ? 1.1764705f : 1.0f / (1.0f - (0.15f + 0.25f * std::min (v, 1.0f)));
    for (int i = 0; i < n; ++i)
    {
        const float k = haloLevel.getNextValue() * comp;
        voiceA[i] = clean (voiceA[i]) * k;
        voiceB[i] = clean (voiceB[i]) * k;
    }
}

void NimbusEngine::renderSend (float* left, float* right, int n)
{
    const float* voiceA = workChannel (voiceACh);
    const float* voiceB = workChannel (voiceBCh);
    float* sendL = workChannel (sendLCh);
    float* sendR = workChannel (sendRCh);
    const bool eqAtRest = sendEqLow[0].atRest() && sendEqLow[1].atRest() && sendEqHigh[0].atRest()
                          && sendEqHigh[1].atRest();
    if (sleepAllowed && eqAtRest && silence::isZero (left, n) && silence::isZero (right, n) && silence::isZero (voiceA, n)
        && silence::isZero (voiceB, n))
    {
        // Bells at rest on a silent input give silence.
        juce::FloatVectorOperations::clear (sendL, n);
        juce::FloatVectorOperations::clear (sendR, n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            sendL[i] = sendEqHigh[0].process (sendEqLow[0].process (left[i] + voiceA[i]));
            sendR[i] = sendEqHigh[1].process (sendEqLow[1].process (right[i] + voiceB[i]));
        }
        for (size_t i = 0; i < 2; ++i)
        {
            sendEqLow[i].snapToZero();
            sendEqHigh[i].snapToZero();
        }
    }

    if (air != nullptr)
    {
        // On a send that has been silent for all the air can remember it has
        // nothing to add: it sits out and the send passes as it is.
        const float a = airAmount.skip (n);
        if (a != lastAirAmount)
        {
            air->setParameter (0, a);
            lastAirAmount = a;
        }
        airSleep.process (*air, sendL, sendR, n);
    }

    for (int i = 0; i < n; ++i)
    {
        sendL[i] = clean (sendL[i]);
        sendR[i] = clean (sendR[i]);
    }
}

void NimbusEngine::renderEcho (int n)
{
    if (loop.rest (workChannel (sendLCh), workChannel (sendRCh), workChannel (echoLCh), workChannel (echoRCh), n))
    {
        advance (echoFeedback, n);
        return;
    }

    float* curve = workChannel (feedbackCurveCh);
    for (int i = 0; i < n; ++i)
        curve[i] = echoFeedback.getNextValue();

    loop.process (workChannel (sendLCh), workChannel (sendRCh), curve, workChannel (echoLCh), workChannel (echoRCh), n);
}

// The hall's input: a cross-fade of send and echo, pre-delayed by SPACE.
void NimbusEngine::renderPreDelay (int n)
{
    const float* sendL = workChannel (sendLCh);
    const float* sendR = workChannel (sendRCh);
    const float* echoL = workChannel (echoLCh);
    const float* echoR = workChannel (echoRCh);
    float* hallInL = workChannel (hallInLCh);
    float* hallInR = workChannel (hallInRCh);
    float* shimmerIn = workChannel (shimmerInCh);

    if (sleepAllowed && preDelayZeroRun >= preDelay.size() && silence::isZero (sendL, n) && silence::isZero (sendR, n)
        && silence::isZero (echoL, n) && silence::isZero (echoR, n))
    {
        // A line holding only zeros, fed zeros, reads zeros wherever it reads.
        advance (echoAmount, n);
        advance (preDelayMs, n);
        juce::FloatVectorOperations::clear (hallInL, n);
        juce::FloatVectorOperations::clear (hallInR, n);
        juce::FloatVectorOperations::clear (shimmerIn, n);
        return;
    }

    // One loop, compiled twice: settled, mix and tap are the same for the
    // whole chunk and worked out once; gliding, once per sample.
    const double samplesPerMs = sampleRate / 1000.0;
    auto run = [&] (auto nextMix, auto nextTap)
    {
        for (int i = 0; i < n; ++i)
        {
            const float w = nextMix();
            const float a = sendL[i] * (1.0f - w) + echoL[i] * w;
            const float b = sendR[i] * (1.0f - w) + echoR[i] * w;
            preDelay.push (a, b);
            preDelayZeroRun = (a == 0.0f && b == 0.0f) ? std::min (preDelayZeroRun + 1, 1 << 30) : 0;
            const auto tap = nextTap();
            hallInL[i] = preDelay.read (0, tap, 0);
            hallInR[i] = preDelay.read (1, tap, 0);
            shimmerIn[i] = (hallInL[i] + hallInR[i]) * 0.5f;
        }
    };
    auto tapAt = [this, samplesPerMs] (float ms) { return preDelay.tapFor ((float) std::max (1.0, ms * samplesPerMs)); };

    if (! echoAmount.isSmoothing() && ! preDelayMs.isSmoothing())
    {
        const float w = echoAmount.getTargetValue();
        const auto tap = tapAt (preDelayMs.getTargetValue());
        run ([w] { return w; }, [tap] { return tap; });
    }
    else
    {
        run ([this] { return echoAmount.getNextValue(); }, [&] { return tapAt (preDelayMs.getNextValue()); });
    }
}

// The hall sleeps once its input has been silent and its tail below -150 dBFS
// for a second and a half. Waking, it first runs through as much silence as
// brings its rate conversion and pairing to where they would stand.
void NimbusEngine::renderHall (int n)
{
    const float* inL = workChannel (hallInLCh);
    const float* inR = workChannel (hallInRCh);
    float* outL = workChannel (hallOutLCh);
    float* outR = workChannel (hallOutRCh);
    const bool inputSilent = silence::isSilent (inL, n) && silence::isSilent (inR, n);

    if (hallAsleep)
    {
        if (sleepAllowed && inputSilent)
        {
            hallSlept = (hallSlept + n) % hallPeriod;
            juce::FloatVectorOperations::clear (outL, n);
            juce::FloatVectorOperations::clear (outR, n);
            return;
        }
        if (hallSlept > 0)
        {
            juce::FloatVectorOperations::clear (outL, hallSlept);
            juce::FloatVectorOperations::clear (outR, hallSlept);
            hall.process (outL, outR, outL, outR, hallSlept);
        }
        hallAsleep = false;
        hallSlept = hallQuietRun = 0;
    }

    hall.process (inL, inR, outL, outR, n);

    const bool quiet = inputSilent && silence::isSilent (outL, n) && silence::isSilent (outR, n);
    hallQuietRun = quiet ? std::min (hallQuietRun + n, 1 << 30) : 0;
    if (sleepAllowed && hallPeriod > 0 && hallQuietRun >= (int) (1.5 * sampleRate))
    {
        hallAsleep = true;
        hallSlept = 0;
    }
}

void NimbusEngine::renderWet (int n)
{
    const float* echoL = workChannel (echoLCh);
    const float* echoR = workChannel (echoRCh);
    const float* hallL = workChannel (hallOutLCh);
    const float* hallR = workChannel (hallOutRCh);
    float* wetL = workChannel (wetLCh);
    float* wetR = workChannel (wetRCh);
    if (sleepAllowed && loop.isAsleep() && hallAsleep)
    {
        // Both wrote silence.
        advance (echoReturn, n);
        juce::FloatVectorOperations::clear (wetL, n);
        juce::FloatVectorOperations::clear (wetR, n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float r = echoReturn.getNextValue();
            wetL[i] = echoL[i] * r + clean (hallL[i]);
            wetR[i] = echoR[i] * r + clean (hallR[i]);
        }
    }
    // Shimmer: the tank adds its octave glow into the wet.
    shimmer.process (workChannel (shimmerInCh), wetL, wetR, n);
}

void NimbusEngine::renderDucking (int n)
{
    const float* mono = workChannel (monoCh);
    float* key = workChannel (duckKeyCh);
    if (sleepAllowed && silence::isZero (mono, n))
    {
        // A silent vocal: the level holds and the key is silence.
        juce::FloatVectorOperations::clear (key, n);
        duck.process (workChannel (wetLCh), workChannel (wetRCh), key, key, n, duckAmount);
        return;
    }

    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double> (mono[i]) * mono[i];
    const double ms = sum / std::max (1, n);

    // A slow level of the dry vocal, so the key sits near an RMS of 0.1
    // whatever the input level (at most 12 dB of correction either way).
    if (ms > 1e-5)
    {
        const double seconds = ms > duckKeyLevel ? 0.4 : 4.0;
        duckKeyLevel += (1.0 - std::exp (-n / (sampleRate * seconds))) * (ms - duckKeyLevel);
    }
    const double g = juce::jlimit (0.25118864315095796, 3.981071705534973,
                                   0.1 / std::sqrt (std::max (duckKeyLevel, 1e-12)));
    for (int i = 0; i < n; ++i)
        key[i] = static_cast<float> (mono[i] * g);

    duck.process (workChannel (wetLCh), workChannel (wetRCh), key, key, n, duckAmount);
}

void NimbusEngine::renderOutput (float* left, float* right, bool stereo, int n)
{
    const float* voiceA = workChannel (voiceACh);
    const float* voiceB = workChannel (voiceBCh);
    const float* wetL = workChannel (wetLCh);
    const float* wetR = workChannel (wetRCh);
    const float* echoL = workChannel (echoLCh);
    const float* echoR = workChannel (echoRCh);
    const float* dryL = dryCopy.getReadPointer (0);
    const float* dryR = dryCopy.getReadPointer (1);

    if (sleepAllowed && dcBlocker.atRest() && limiter.belowThreshold() && silence::isZero (left, n)
        && silence::isZero (right, n) && silence::isZero (voiceA, n) && silence::isZero (voiceB, n) && silence::isZero (wetL, n)
        && silence::isZero (wetR, n) && silence::isZero (dryL, n) && silence::isZero (dryR, n))
    {
        // Silence in, nothing wet and the DC blocker at rest: the output is
        // the silence already in the buffer.
        for (auto* s : { &trimGain, &dryGain, &wetGain, &outputGain, &engage })
            advance (*s, n);
        outputIdle = true;
        return;
    }
    outputIdle = false;

    const float echoWeight = std::max (echoReturn.getCurrentValue(), echoAmount.getCurrentValue());
    float wetMax = 0.0f, haloMax = 0.0f, echoMax = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float t = trimGain.getNextValue();
        float a = (voiceA[i] + wetL[i]) * t;
        float b = (voiceB[i] + wetR[i]) * t;
        if (! stereo)
            a = b = (a + b) * 0.5f * 1.4142135f;

        const float dg = dryGain.getNextValue();
        const float wg = wetGain.getNextValue();
        const float og = outputGain.getNextValue();
        const float en = engage.getNextValue();

        float yL = dcBlocker.process (0, left[i] * dg + a * wg);
        yL = juce::jlimit (-outputCeiling, outputCeiling, limiter.process (0, yL * og));
        if (en < 1.0f)
            yL = en <= 0.0f ? dryL[i] : dryL[i] + (yL - dryL[i]) * en;
        left[i] = clean (yL);

        if (stereo)
        {
            float yR = dcBlocker.process (1, right[i] * dg + b * wg);
            yR = juce::jlimit (-outputCeiling, outputCeiling, limiter.process (1, yR * og));
            if (en < 1.0f)
                yR = en <= 0.0f ? dryR[i] : dryR[i] + (yR - dryR[i]) * en;
            right[i] = clean (yR);
        }

        wetMax = std::max ({ wetMax, std::abs (a * wg), std::abs (b * wg) });
        haloMax = std::max (haloMax, std::max (std::abs (voiceA[i]), std::abs (voiceB[i])) * t * wg);
        echoMax = std::max (echoMax, std::max (std::abs (echoL[i]), std::abs (echoR[i])) * t * wg * echoWeight);
    }

    dcBlocker.snapToZero();
    raise (wetPeak, wetMax);
    raise (haloPeak, haloMax);
    raise (echoPeak, echoMax);
}
} // namespace nimb
