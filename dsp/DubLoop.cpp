#include "dsp/DubLoop.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>

namespace nimb
{
namespace
{
constexpr float butterworthQ = 0.70710677f;

// Repeats at or below -140 dBFS (above the hosted effects' own noise floor) are gone.
constexpr float quietRepeats = 1.0e-7f;

// Flutter2 parameters: 0 depth, 1 speed, 2 dry/wet.
// Density2 parameters: 0 density, 1 high-pass, 2 output, 3 dry/wet.
enum : int { flutterDepth = 0, flutterSpeed = 1, flutterDryWet = 2 };
enum : int { densityAmount = 0, densityHighPass = 1, densityOutput = 2, densityDryWet = 3 };

std::unique_ptr<orvane::airwindows::Effect> hosted (const char* name, const juce::String& owner,
                                                    const juce::String& role)
{
    return orvane::airwindows::create (name, { owner.toStdString(), role.toStdString() });
}
} // namespace

DubLoop::DubLoop (const juce::String& owner, const juce::String& tag)
    : flutter (hosted ("Flutter2", owner, tag + ".wobble")),
      density (hosted ("Density2", owner, tag + ".saturation"))
{
}

DubLoop::~DubLoop() = default;

void DubLoop::prepare (double newRate, int /*blockSize*/, double maximumSeconds)
{
    sampleRate = newRate > 0.0 ? newRate : 48000.0;
    maxDelaySamples = std::ceil (std::max (0.0, maximumSeconds) * sampleRate);

    // A few samples of headroom for the interpolator's neighbours.
    line.prepare (2, (int) maxDelaySamples + 8);

    highPass.prepare (sampleRate, StateVariableFilter::Type::highPass);
    highPass.setResonance (butterworthQ);
    lowPass.prepare (sampleRate, StateVariableFilter::Type::lowPass);
    lowPass.setResonance (butterworthQ);

    limiter.prepare (sampleRate);
    limiter.set (0.0f, 1000.0f, 0.001f, 100.0f);

    if (taps.getNumChannels() != 2 || taps.getNumSamples() != maxSubBlock)
        taps.setSize (2, maxSubBlock);

    // reset (rate, seconds) also jumps each smoother to its target.
    delayLSmoothed.reset (sampleRate, 0.2);
    delayRSmoothed.reset (sampleRate, 0.2);
    for (auto* s : { &lowCutSmoothed, &highCutSmoothed })
        s->reset (sampleRate, 0.05);
    for (auto* s : { &saturationSmoothed, &divisorSmoothed, &wobbleSmoothed })
        s->reset (sampleRate, 0.05);

    reset();
}

void DubLoop::reset()
{
    clear();
    for (auto* effect : { flutter.get(), density.get() })
        if (effect != nullptr)
        {
            effect->reset();
            effect->setSampleRate (sampleRate);
        }
    if (flutter != nullptr)
        flutter->setParameter (flutterDryWet, 1.0f);
    if (density != nullptr)
    {
        density->setParameter (densityHighPass, 0.0f);
        density->setParameter (densityDryWet, 1.0f);
    }
    lastWobble = lastSaturation = lastLevel = lastWobbleSpeed = -1.0f;
    // Nothing heard since: quiet at once.
    quietRun = 1 << 30;
    quiet = true;
}

float DubLoop::flutterDelay (float wobble) const noexcept
{
    const double w = wobble;
    return (float) std::min (498.0, w * w * w * w * (sampleRate / 44100.0) * 90.0);
}

void DubLoop::set (const LoopSettings& settings)
{
    const float w = juce::jlimit (0.0f, 1.0f, settings.wobble);
    wobbleSmoothed.setTargetValue (w);
    wobbleSpeed = juce::jlimit (0.0f, 1.0f, settings.wobbleSpeed);

    // The flutter delays the repeats by its mean depth, so the loop shortens
    // itself by that much to keep the echo time exact.
    const double comp = flutterDelay (w);
    auto loopDelay = [this, comp] (double requested)
    { return std::max (minDelaySamples, std::min (requested - comp, maxDelaySamples)); };
    delayLSmoothed.setTargetValue (loopDelay (settings.delayL));
    delayRSmoothed.setTargetValue (loopDelay (settings.delayR));

    lowCutSmoothed.setTargetValue (juce::jlimit (10.0f, (float) (0.2 * sampleRate), settings.lowCutHz));
    highCutSmoothed.setTargetValue (juce::jlimit (200.0f, (float) (0.45 * sampleRate), settings.highCutHz));

    saturationSmoothed.setTargetValue (juce::jlimit (0.0f, 1.0f, settings.saturation));
    divisorSmoothed.setTargetValue (std::max (settings.saturationDivisor, 0.1f));
    pingPong = settings.pingPong;
}

void DubLoop::snap()
{
    for (auto* s : { &delayLSmoothed, &delayRSmoothed })
        s->setCurrentAndTargetValue (s->getTargetValue());
    for (auto* s : { &lowCutSmoothed, &highCutSmoothed })
        s->setCurrentAndTargetValue (s->getTargetValue());
    for (auto* s : { &saturationSmoothed, &divisorSmoothed, &wobbleSmoothed })
        s->setCurrentAndTargetValue (s->getTargetValue());
    setCorners (lowCutSmoothed.getTargetValue(), highCutSmoothed.getTargetValue());
}

// Time moves on in the sub-blocks processing would take: the glides, and the
// clocks of the hosted effects.
void DubLoop::rest (int n) noexcept
{
    for (int p = 0; p < n;)
    {
        const int b = subBlockLength (n - p);
        for (int k = 0; k < b; ++k)
        {
            delayLSmoothed.getNextValue();
            delayRSmoothed.getNextValue();
        }
        updateEffects (b);
        if (flutter != nullptr)
            flutter->skip (b);
        if (density != nullptr)
            density->skip (b);
        p += b;
    }
}

int DubLoop::subBlockLength (int remaining) const noexcept
{
    // The delay can only move between its current value and its target
    // during a sub-block, so a sub-block shorter than the smallest of them
    // (less the interpolator's reach) never reads a sample it has yet to write.
    const double shortest = std::min ({ delayLSmoothed.getCurrentValue(), delayLSmoothed.getTargetValue(),
                                        delayRSmoothed.getCurrentValue(), delayRSmoothed.getTargetValue() });
    const int d = (int) std::floor (shortest);
    return d < 5 ? 1 : std::min ({ remaining, d - 4, maxSubBlock });
}

void DubLoop::clear() noexcept
{
    line.reset();
    highPass.reset();
    lowPass.reset();
    limiter.reset();
    for (auto* effect : { flutter.get(), density.get() })
        if (effect != nullptr)
            effect->clearMemory();
}

void DubLoop::process (const float* inL, const float* inR, const float* feedback, float* outL, float* outR,
                       int n) noexcept
{
    float* tapL = taps.getWritePointer (0);
    float* tapR = taps.getWritePointer (1);

    for (int p = 0; p < n;)
    {
        const int b = subBlockLength (n - p);

        // The sub-block's samples are pushed after all of them are read:
        // sample k reads as a line k + 1 pushes ahead of what it holds.
        // Compiled twice: settled delays read at the same taps all through
        // the sub-block, gliding ones at a new tap per sample.
        auto read = [&] (auto nextL, auto nextR)
        {
            for (int k = 0; k < b; ++k)
            {
                tapL[k] = line.read (0, nextL(), -(k + 1));
                tapR[k] = line.read (1, nextR(), -(k + 1));
            }
        };
        if (delayLSmoothed.isSmoothing() || delayRSmoothed.isSmoothing())
        {
            read ([this] { return line.tapFor ((float) delayLSmoothed.getNextValue()); },
                  [this] { return line.tapFor ((float) delayRSmoothed.getNextValue()); });
        }
        else
        {
            const auto l = line.tapFor ((float) delayLSmoothed.getTargetValue());
            const auto r = line.tapFor ((float) delayRSmoothed.getTargetValue());
            read ([l] { return l; }, [r] { return r; });
        }

        runChain (tapL, tapR, b);

        for (int k = 0; k < b; ++k)
        {
            const float f = std::max (0.0f, feedback[p + k]);
            const float a = (pingPong ? tapR[k] : tapL[k]) * f + inL[p + k];
            const float b2 = (pingPong ? tapL[k] : tapR[k]) * f + inR[p + k];
            line.push (std::isfinite (a) ? a : 0.0f, std::isfinite (b2) ? b2 : 0.0f);
            outL[p + k] = tapL[k];
            outR[p + k] = tapR[k];
        }
        p += b;
    }

    // Quiet once input and repeats have been quiet for longer than the loop
    // is long: every sample it holds is then silence. Counted sample by sample.
    quietRun = std::min ({ silence::extendRun (quietRun, inL, n), silence::extendRun (quietRun, inR, n),
                           silence::extendRun (quietRun, outL, n, quietRepeats),
                           silence::extendRun (quietRun, outR, n, quietRepeats) });
    const double longest = std::max ({ delayLSmoothed.getCurrentValue(), delayRSmoothed.getCurrentValue(),
                                       delayLSmoothed.getTargetValue(), delayRSmoothed.getTargetValue() });
    quiet = quietRun > (int) std::ceil (longest) + 2 * maxSubBlock;
}

void DubLoop::updateEffects (int n) noexcept
{
    const float w = wobbleSmoothed.skip (n);
    if (flutter != nullptr && (w != lastWobble || wobbleSpeed != lastWobbleSpeed))
    {
        flutter->setParameter (flutterDepth, w);
        flutter->setParameter (flutterSpeed, wobbleSpeed);
        lastWobble = w;
        lastWobbleSpeed = wobbleSpeed;
    }

    const float s = saturationSmoothed.skip (n);
    const float level = 1.0f / divisorSmoothed.skip (n);
    if (density != nullptr && (s != lastSaturation || level != lastLevel))
    {
        density->setParameter (densityAmount, s);
        density->setParameter (densityOutput, juce::jlimit (0.0f, 1.0f, level));
        lastSaturation = s;
        lastLevel = level;
    }

    setCorners (lowCutSmoothed.skip (n), highCutSmoothed.skip (n));
}

void DubLoop::setCorners (float lowCut, float highCut) noexcept
{
    // Each call recomputes the filter's coefficients, so only on change.
    if (lowCut != highPass.getCutoffFrequency())
        highPass.setCutoffFrequency (lowCut);
    if (highCut != lowPass.getCutoffFrequency())
        lowPass.setCutoffFrequency (highCut);
}

void DubLoop::runChain (float* left, float* right, int n) noexcept
{
    updateEffects (n);

    float* io[2] = { left, right };
    if (flutter != nullptr)
        flutter->process (io, io, n);
    if (density != nullptr)
        density->process (io, io, n);

    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = io[ch];
        for (int i = 0; i < n; ++i)
        {
            float y = lowPass.processSample (ch, highPass.processSample (ch, x[i]));
            if (! std::isfinite (y))
                y = 0.0f;
            x[i] = juce::jlimit (-1.0f, 1.0f, limiter.process (ch, y));
        }
    }
}

void DubLoop::settle() noexcept
{
    highPass.snapToZero();
    lowPass.snapToZero();
}
} // namespace nimb
