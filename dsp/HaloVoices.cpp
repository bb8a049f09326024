#include "dsp/HaloVoices.h"

#include "dsp/Silence.h"

#include <cmath>

namespace nimb
{
namespace
{
// Samples of silence after which the chorus holds nothing but its own noise
// floor: its slowest memory (the air stage's common mode) fades with a time
// constant of 10000 samples.
constexpr int chorusSettle = 150000;

// Samples of silence after which the voice line's high-pass holds nothing.
constexpr int highPassSettle = 1024;

// How much of the chorus' memory is cleared per sample rested.
constexpr int clearedPerSample = 32;

// A sample that is not finite or below 1e-30 in magnitude becomes 0.
inline float clean (float x) noexcept { return (std::abs (x) >= 1.0e-30f && std::abs (x) < INFINITY) ? x : 0.0f; }

// Moves a smoother on by n samples exactly as n calls of getNextValue() would
// (the framework's skip() rounds a glide differently).
template <typename Smoothed>
void advance (Smoothed& s, int n) noexcept
{
    for (int i = 0; i < n && s.isSmoothing(); ++i)
        s.getNextValue();
}
} // namespace

HaloVoices::HaloVoices() : chorus (orvane::airwindows::create ("ChorusEnsemble", { "NimbusVocals", "halo.chorus" })) {}

HaloVoices::~HaloVoices() = default;

void HaloVoices::prepare (double rate)
{
    sampleRate = rate;
    highPass.prepare ({ sampleRate, 256, 1 });
    highPass.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    highPass.setCutoffFrequency (150.0f);

    line.prepare (1, (int) std::ceil (sampleRate * 40.0 / 1000.0) + 8);

    motion.triIncrement = 0.8 / sampleRate;
    const std::array<double, 2> driftHz { 0.05, 0.061 };
    for (size_t i = 0; i < 2; ++i)
    {
        motion.driftRotCos[i] = std::cos (juce::MathConstants<double>::twoPi * driftHz[i] / sampleRate);
        motion.driftRotSin[i] = std::sin (juce::MathConstants<double>::twoPi * driftHz[i] / sampleRate);
    }

    for (auto* s : { &level, &depthMs, &amount })
        s->reset (sampleRate, 0.05);
    reset();
}

void HaloVoices::reset()
{
    highPass.reset();
    line.reset();
    if (chorus != nullptr)
    {
        chorus->reset();
        chorus->setSampleRate (sampleRate);
        chorus->setParameter (0, 0.35f);
        chorus->setParameter (1, 0.4f);
    }
    lastChorusAmount = -1.0f;
    motion.start();
    silentRun = 1 << 30; // nothing heard since: quiet at once
    unheard = clearing = false;
}

void HaloVoices::set (float newLevel, float newDepthMs, float newAmount, bool snap) noexcept
{
    auto apply = [snap] (Smoother& s, float value)
    {
        if (snap)
            s.setCurrentAndTargetValue (value);
        else
            s.setTargetValue (value);
    };
    apply (level, newLevel);
    apply (depthMs, newDepthMs);
    apply (amount, newAmount);
}

void HaloVoices::process (const float* mono, float* voiceA, float* voiceB, int n) noexcept
{
    finishClearing();
    silentRun = silence::extendRun (silentRun, mono, n);
    unheard = level.getCurrentValue() == 0.0f && level.getTargetValue() == 0.0f && ! amount.isSmoothing();

    readLines (mono, voiceA, voiceB, n);
    const float v = chorus != nullptr ? amount.skip (n) : amount.getCurrentValue();
    if (unheard)
    {
        // Nothing of the voices is heard (their level is 0): the chorus only takes them in.
        level.skip (n);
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
        const float k = level.getNextValue() * comp;
        voiceA[i] = clean (voiceA[i]) * k;
        voiceB[i] = clean (voiceB[i]) * k;
    }
}

// Stepped as rendering steps it, so the voices come back to the very delays
// they would have read (a whole block at once rounds differently).
void HaloVoices::rest (int n) noexcept
{
    for (int i = 0; i < n; ++i)
        motion.step();
    advance (level, n);
    advance (depthMs, n);
    if (chorus != nullptr)
    {
        amount.skip (n);
        chorus->skip (n);
        if (clearing)
            clearing = ! chorus->clearMemoryPart (clearedPerSample * n);
    }
    silentRun = silentRun > (1 << 30) - n ? 1 << 30 : silentRun + n;
}

// Line, high-pass and chorus hold nothing but the chorus' noise floor.
bool HaloVoices::quietFor() const noexcept
{
    return silentRun >= line.size() + highPassSettle + chorusSettle;
}

void HaloVoices::clear() noexcept
{
    line.reset();
    highPass.reset();
    clearing = chorus != nullptr;
}

void HaloVoices::finishClearing() noexcept
{
    if (clearing)
        while (! chorus->clearMemoryPart (1 << 20))
        {
        }
    clearing = false;
}

void HaloVoices::setChorusMix (float v) noexcept
{
    if (v != lastChorusAmount)
    {
        chorus->setParameter (2, v < 0.0f ? 0.15f : 0.15f + 0.25f * std::min (v, 1.0f));
        lastChorusAmount = v;
    }
}

void HaloVoices::readLines (const float* mono, float* voiceA, float* voiceB, int n) noexcept
{
    const double samplesPerMs = sampleRate / 1000.0;
    for (int i = 0; i < n; ++i)
    {
        line.push (highPass.processSample (0, mono[i]));

        motion.step();
        const double tri = std::abs (motion.triPhase - std::floor (motion.triPhase) - 0.5) * 4.0 - 1.0;
        const double m = tri * depthMs.getNextValue();
        const double delayA = std::max (2.0, (9.0 + m + 2.7 * motion.driftSin[0]) * samplesPerMs);
        const double delayB = std::max (2.0, (19.0 - m + 5.7 * motion.driftSin[1]) * samplesPerMs);
        voiceA[i] = line.read (0, (float) delayA);
        voiceB[i] = line.read (0, (float) delayB);
    }
}

void HaloVoices::settle() noexcept
{
    highPass.snapToZero();
    motion.renormalise();
}

//==============================================================================
void HaloVoices::Motion::start() noexcept
{
    // The first drift starts at phase 0, the second at phase pi.
    triPhase = 0.0;
    driftCos = { 1.0, -1.0 };
    driftSin = { 0.0, std::sin (juce::MathConstants<double>::pi) };
}

void HaloVoices::Motion::step() noexcept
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

void HaloVoices::Motion::renormalise() noexcept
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
} // namespace nimb
