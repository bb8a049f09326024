#include "dsp/ShimmerTank.h"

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
    lowPass.prepare (spec);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowPass.setResonance (0.70710677f);
    lowPass.setCutoffFrequency ((float) std::min (0.45 * sampleRate, 7000.0));

    int stages = 0;
    while ((1 << stages) < BlockShifter::rateFactorFor (sampleRate))
        ++stages;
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
    // Right after prepare the voice still sits at 1.0 and glides up to the
    // octave over its first blocks; on later resets it restarts at the octave.
    voice.reset();
    voice.pitchSetting = 2.0;
    voice.targetPitch = 2.0;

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

void ShimmerTank::processBlock (const float* input, float* outL, float* outR, int n)
{
    // Active while the level is (or is heading) above 0, then for half a
    // second more so the loop rings out and a quick return finds it warm.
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

    if (! active)
    {
        // Idle: only clear the voice with silence so re-entry starts clean.
        flushVoice (n);
        level.skip (n);
        feedback.skip (n);
        return;
    }

    for (int j = 0; j < n; ++j)
    {
        const float fb = feedback.getNextValue();
        // A bad input sample would stay in the shifter's spectra for good.
        loopInput[(size_t) j] = finiteOrZero (input[j]) + fb * feedbackDelay.popSample (0);
    }

    const float* shiftIn[1] = { loopInput.data() };
    float* shiftOut[1] = { shifted.data() };
    voice.process (shiftIn, shiftOut, n, true);

    for (int j = 0; j < n; ++j)
    {
        const float y = finiteOrZero (lowPass.processSample (0, finiteOrZero (shifted[(size_t) j])));
        wetL[(size_t) j] = wetR[(size_t) j] = y;
    }
    lowPass.snapToZero();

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

    for (int j = 0; j < n; ++j)
    {
        const float e = finiteOrZero (wetL[(size_t) j]);
        const float f = finiteOrZero (wetR[(size_t) j]);
        feedbackDelay.pushSample (0, juce::jlimit (-2.0f, 2.0f, (e + f) * 0.5f));
        const float m = level.getNextValue();
        outL[j] += e * m;
        outR[j] += f * m;
    }
}
} // namespace nimb
