#include "dsp/ShimmerTank.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>

namespace nimb
{
namespace
{
// Galactic3 parameter slots.
enum ReverbParameter
{
    replace = 0,
    brightness = 1,
    detune = 2,
    derez = 3,
    bigness = 4,
    dryWet = 5
};

constexpr int feedbackDelaySamples = 512;
constexpr double rampSeconds = 0.05;
constexpr double holdSeconds = 0.5;

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// The voice's gate: under -140 dBFS for a second in a row is silence.
constexpr float gateLevel = 1.0e-7f;
constexpr double gateSeconds = 1.0;

// The tank is quiet once its output stays under -140 dBFS (above the reverb's own noise floor).
constexpr float quietOutput = 1.0e-7f;

// Before sleeping: a second of silence into the voice (it then always stands
// in the same state, whatever came before) and two seconds of quiet output.
constexpr double voiceSettleSeconds = 1.0;
constexpr double quietSeconds = 2.0;

// How much of the reverb's memory is cleared per sample rested.
constexpr int clearedPerSample = 32;


template <typename Smoothed>
void advance (Smoothed& s, int n) noexcept
{
    for (int i = 0; i < n && s.isSmoothing(); ++i)
        s.getNextValue();
}
} // namespace

ShimmerTank::ShimmerTank()
    : reverb (orvane::airwindows::create ("Galactic3", { "NimbusVocals", "shimmer.tank" }))
{
}

void ShimmerTank::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    voice.prepare (sampleRate, 1, false);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, 1 };
    lowPass.prepare (sampleRate, StateVariableFilter::Type::lowPass);
    lowPass.setResonance (0.70710677f);
    lowPass.setCutoffFrequency ((float) std::min (0.45 * sampleRate, 7000.0));

    int stages = 0;
    while ((1 << stages) < BlockShifter::rateFactorFor (sampleRate))
        ++stages;
    // The voice's stretcher takes its input in hops of 128 inner samples at
    // the octave: a whole block of silence leaves a voice that heard only
    // silence as it was from 44.1 kHz, two blocks from 88.2 kHz, four from
    // 176.4 kHz (a block is then a fraction of a hop).
    restPeriod = voice.getBlockSize() * std::max (1, BlockShifter::rateFactorFor (sampleRate) / 2);
    for (auto& band : reverbBand)
        band.setStages (stages);

    feedbackDelay.setMaximumDelayInSamples (1032);
    feedbackDelay.prepare (spec);
    feedbackDelay.setDelay ((float) feedbackDelaySamples);

    for (auto* v : { &loopInput, &shifted, &wetL, &wetR })
        v->assign (maxBlock, 0.0f);

    level.reset (sampleRate, rampSeconds);
    feedback.reset (sampleRate, rampSeconds);
    reset();
}

void ShimmerTank::reset()
{
    // The voice restarts at the octave and hears a second of silence: it then
    // stands where silence always leaves it, so a tank that has heard nothing
    // since may rest from the start and wake exactly.
    voice.pitchSetting = 2.0;
    voice.reset();
    const float* silent[1] = { voice.flushInput.data() };
    float* discarded[1] = { voice.flushOutputL.data() };
    const int settle = (int) (voiceSettleSeconds * sampleRate);
    for (int done = 0; done < settle; done += (int) voice.flushInput.size())
        voice.process (silent, discarded, std::min ((int) voice.flushInput.size(), settle - done), false);

    lowPass.reset();
    for (auto& band : reverbBand)
        band.reset();
    feedbackDelay.reset();

    if (reverb != nullptr)
    {
        reverb->reset();
        reverb->setSampleRate (sampleRate);
        reverb->setParameter (derez, 1.0f);
        reverb->setParameter (dryWet, 1.0f);
        reverb->setParameter (brightness, 0.6f);
        reverb->setParameter (detune, 0.3f);
    }

    cachedSpace = -1.0f;
    level.setCurrentAndTargetValue (0.0f);
    feedback.setCurrentAndTargetValue (0.0f);
    active = false;
    holdCounter = 0;
    // Nothing heard since: quiet at once, the voice as silence leaves it.
    gateRun = voiceSilentRun = quietRun = 1 << 30;
    slept = 0;
    quiet = true;
    rested = clearing = false;
}

void ShimmerTank::set (float amount, float space, bool snap)
{
    // A non-finite control counts as 0 rather than poisoning the ramps.
    amount = finiteOrZero (amount);
    space = finiteOrZero (space);

    const float newLevel = juce::jlimit (0.0f, 1.0f, amount);
    const float newFeedback = amount > 0.0f ? 0.2f + 0.3f * std::min (amount, 1.0f) : 0.0f;
    if (snap)
    {
        level.setCurrentAndTargetValue (newLevel);
        feedback.setCurrentAndTargetValue (newFeedback);
    }
    else
    {
        level.setTargetValue (newLevel);
        feedback.setTargetValue (newFeedback);
    }

    if (reverb != nullptr && space != cachedSpace)
    {
        const float u = juce::jlimit (0.0f, 1.0f, space);
        reverb->setParameter (replace, 1.0f - (0.25f * u + 0.35f));
        reverb->setParameter (bigness, 0.4f + 0.5f * u);
        cachedSpace = space;
    }
}

void ShimmerTank::flushVoice (int n)
{
    if (voice.flushCountdown <= 0)
        return;
    const int count = std::min (n, maxBlock);
    const float* in[1] = { voice.flushInput.data() };
    float* out[1] = { voice.flushOutputL.data() };
    voice.process (in, out, count, false);
    voice.flushCountdown -= n;
}

void ShimmerTank::process (const float* input, float* outL, float* outR, int numSamples)
{
    for (int offset = 0; offset < numSamples; offset += maxBlock)
        processBlock (input + offset, outL + offset, outR + offset, std::min (maxBlock, numSamples - offset));
}

// Active while the level is (or is heading) above 0, then for half a second
// more so the loop rings out and a quick return finds it warm.
void ShimmerTank::updateActivity (int n) noexcept
{
    if (level.getTargetValue() > 0.0f || level.getCurrentValue() > 0.0f)
    {
        active = true;
        holdCounter = 0;
    }
    else if (active)
    {
        holdCounter += n;
        if (holdCounter > (int) (holdSeconds * sampleRate))
            active = false;
    }
}

bool ShimmerTank::activeAfter (int n) const noexcept
{
    if (level.getTargetValue() > 0.0f || level.getCurrentValue() > 0.0f)
        return true;
    return active && holdCounter + n <= (int) (holdSeconds * sampleRate);
}

bool ShimmerTank::quietFor() const noexcept { return quiet && activeAfter (0); }

void ShimmerTank::settle() noexcept { lowPass.snapToZero(); }

void ShimmerTank::processBlock (const float* input, float* outL, float* outR, int n)
{
    finishClearing();
    updateActivity (n);
    // Input, or no longer active: a quiet tank wakes. (Quiet, active and on
    // silence it only processes when it may not rest, and stays quiet.)
    if (quiet && ! (active && silence::isSilent (input, n)))
        wake();

    if (! active)
    {
        // Idle: only clear the voice with silence so re-entry starts clean.
        flushVoice (n);
        level.skip (n);
        feedback.skip (n);
        return;
    }
    render (input, outL, outR, n);
}

void ShimmerTank::render (const float* input, float* outL, float* outR, int n)
{
    const int gateHold = (int) (gateSeconds * sampleRate);
    const int voiceSettle = (int) (voiceSettleSeconds * sampleRate);
    // Samples (to the end of this block) that had silent input and a voice
    // that had heard only silence long enough; -1: all of them.
    int settledRun = -1;
    for (int j = 0; j < n; ++j)
    {
        const float fb = feedback.getNextValue();
        // A bad input sample would stay in the shifter's spectra for good.
        const float x = finiteOrZero (input[j]) + fb * feedbackDelay.popSample (0);
        gateRun = std::abs (x) < gateLevel ? std::min (gateRun + 1, 1 << 30) : 0;
        loopInput[(size_t) j] = gateRun >= gateHold ? 0.0f : x;
        voiceSilentRun = loopInput[(size_t) j] == 0.0f ? std::min (voiceSilentRun + 1, 1 << 30) : 0;
        const bool settled = voiceSilentRun >= voiceSettle && silence::isSilent (input + j, 1);
        settledRun = settled ? (settledRun < 0 ? -1 : settledRun + 1) : 0;
    }

    const float* shiftIn[1] = { loopInput.data() };
    float* shiftOut[1] = { shifted.data() };
    voice.process (shiftIn, shiftOut, n, true);

    for (int j = 0; j < n; ++j)
    {
        const float y = finiteOrZero (lowPass.processSample (0, finiteOrZero (shifted[(size_t) j])));
        wetL[(size_t) j] = wetR[(size_t) j] = y;
    }

    if (reverb != nullptr)
    {
        float* io[2] = { wetL.data(), wetR.data() };
        reverb->process (io, io, n);
        for (int j = 0; j < n; ++j)
        {
            wetL[(size_t) j] = reverbBand[0].process (finiteOrZero (wetL[(size_t) j]));
            wetR[(size_t) j] = reverbBand[1].process (finiteOrZero (wetR[(size_t) j]));
        }
    }

    // Samples (to the end of this block) whose output stayed under -140 dBFS; -1: all of them.
    int quietOutputRun = -1;
    for (int j = 0; j < n; ++j)
    {
        const float e = finiteOrZero (wetL[(size_t) j]);
        const float f = finiteOrZero (wetR[(size_t) j]);
        feedbackDelay.pushSample (0, juce::jlimit (-2.0f, 2.0f, (e + f) * 0.5f));
        const float m = level.getNextValue();
        outL[j] += e * m;
        outR[j] += f * m;
        const bool quietOutputNow = std::abs (e * m) <= quietOutput && std::abs (f * m) <= quietOutput;
        quietOutputRun = quietOutputNow ? (quietOutputRun < 0 ? -1 : quietOutputRun + 1) : 0;
    }

    // Quiet once the input has been silent, the voice has heard only silence
    // long enough to stand where silence always leaves it, and the output has
    // stayed under -140 dBFS long enough that the reverb holds only its own
    // noise floor. Counted sample by sample.
    auto extend = [this, n] (int tail) { return tail < 0 ? std::min (quietRun + n, 1 << 30) : tail; };
    quietRun = std::min (extend (settledRun), extend (quietOutputRun));
    quiet = quiet || quietRun >= (int) (quietSeconds * sampleRate);
}

// Everything the loop holds after the voice back to zero; the clocks stay.
void ShimmerTank::clear() noexcept
{
    clearing = reverb != nullptr;
    lowPass.reset();
    for (auto& band : reverbBand)
        band.reset();
    feedbackDelay.reset();
    slept = 0;
}

void ShimmerTank::finishClearing() noexcept
{
    if (clearing)
        while (! reverb->clearMemoryPart (1 << 20))
        {
        }
    clearing = false;
}

void ShimmerTank::rest (int n) noexcept
{
    updateActivity (n);
    advance (level, n);
    advance (feedback, n);
    if (reverb != nullptr)
    {
        reverb->skip (n);
        if (clearing)
            clearing = ! reverb->clearMemoryPart (clearedPerSample * n);
    }
    gateRun = std::min (gateRun + n, 1 << 30);
    voiceSilentRun = std::min (voiceSilentRun + n, 1 << 30);
    slept = (slept + n) % restPeriod;
    rested = true;
}

// The voice then stands where silence leaves it, a whole rest period of
// silence being like any other: it only needs the part of a period it missed,
// so that its blocks and hops fall where they would have fallen. Where a
// period is one block, that part is only counted, not shifted.
void ShimmerTank::wake() noexcept
{
    if (rested && slept > 0 && restPeriod == voice.getBlockSize())
    {
        voice.skipSilence (slept);
    }
    else if (rested && slept > 0)
    {
        // Blocks shorter than a hop: the stretcher must take them in.
        const float* silent[1] = { voice.flushInput.data() };
        float* discarded[1] = { voice.flushOutputL.data() };
        for (int done = 0; done < slept; done += (int) voice.flushInput.size())
            voice.process (silent, discarded, std::min ((int) voice.flushInput.size(), slept - done), true);
    }
    quiet = rested = false;
    slept = quietRun = 0;
}
} // namespace nimb
