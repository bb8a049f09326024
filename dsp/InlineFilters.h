#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// Per-sample filters of the engine, each computing exactly what the framework
// class named with it computes (the same operations in the same order, so the
// samples come out bit for bit the same), but inline and with the state in
// view: the engine can then tell when a filter has come to rest on a silent
// input and leave it out. All real-time safe.
namespace nimb
{
// juce::dsp::IIR::Filter<float> with second-order coefficients (transposed
// direct form II), one channel.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s0 = 0.0f, s1 = 0.0f;

    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& c) noexcept
    {
        const float* raw = c.getRawCoefficients();
        b0 = raw[0];
        b1 = raw[1];
        b2 = raw[2];
        a1 = raw[3];
        a2 = raw[4];
    }

    float process (float x) noexcept
    {
        const float y = (b0 * x) + s0;
        s0 = (b1 * x) - (a1 * y) + s1;
        s1 = (b2 * x) - (a2 * y);
        return y;
    }

    // States of 1e-8 or less become 0, as the framework's snapToZero() does.
    void snapToZero() noexcept
    {
        JUCE_SNAP_TO_ZERO (s0);
        JUCE_SNAP_TO_ZERO (s1);
    }

    void reset() noexcept { s0 = s1 = 0.0f; }
    bool atRest() const noexcept { return s0 == 0.0f && s1 == 0.0f; }
};

// juce::dsp::FirstOrderTPTFilter<float> as a high-pass, two channels.
struct FirstOrderHighPass
{
    float G = 0.0f;
    std::array<float, 2> s {};

    void setCutoff (float hz, double sampleRate) noexcept
    {
        const auto g = (float) std::tan (juce::MathConstants<double>::pi * hz / sampleRate);
        G = g / (1 + g);
    }

    float process (int channel, float x) noexcept
    {
        auto& state = s[(size_t) channel];
        const float v = G * (x - state);
        const float y = v + state;
        state = y + v;
        return x - y;
    }

    void snapToZero() noexcept
    {
        JUCE_SNAP_TO_ZERO (s[0]);
        JUCE_SNAP_TO_ZERO (s[1]);
    }

    void reset() noexcept { s = {}; }
    bool atRest() const noexcept { return s[0] == 0.0f && s[1] == 0.0f; }
};

// juce::dsp::StateVariableTPTFilter<float> as a low-pass or a high-pass, two
// channels.
struct StateVariableFilter
{
    enum class Type
    {
        lowPass,
        highPass
    };

    Type type = Type::lowPass;
    double sampleRate = 44100.0;
    float cutoff = 1000.0f, resonance = 0.70710677f;
    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    std::array<float, 2> s1 {}, s2 {};

    StateVariableFilter() noexcept { update(); }

    void prepare (double rate, Type newType) noexcept
    {
        sampleRate = rate;
        type = newType;
        reset();
        update();
    }

    void setCutoffFrequency (float hz) noexcept
    {
        cutoff = hz;
        update();
    }

    void setResonance (float q) noexcept
    {
        resonance = q;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoff; }

    float processSample (int channel, float x) noexcept
    {
        auto& ls1 = s1[(size_t) channel];
        auto& ls2 = s2[(size_t) channel];
        const float yHP = h * (x - ls1 * (g + R2) - ls2);
        const float yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const float yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;
        return type == Type::highPass ? yHP : yLP;
    }

    void snapToZero() noexcept
    {
        for (auto* v : { &s1, &s2 })
            for (auto& x : *v)
                JUCE_SNAP_TO_ZERO (x);
    }

    void reset() noexcept { s1 = s2 = {}; }

private:
    void update() noexcept
    {
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }
};

// juce::dsp::Compressor<float> (peak ballistics, hard knee), two channels.
class PeakCompressor
{
public:
    void prepare (double sampleRate) noexcept
    {
        expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        update();
        reset();
    }

    void set (float thresholdDb, float ratio, float attackMs, float releaseMs) noexcept
    {
        thresholdDecibels = thresholdDb;
        ratioValue = ratio;
        attackTime = attackMs;
        releaseTime = releaseMs;
        update();
    }

    float process (int channel, float x) noexcept
    {
        auto& old = envelope[(size_t) channel];
        const float level = std::abs (x);
        const float cte = level > old ? cteAttack : cteRelease;
        const float env = level + cte * (old - level);
        old = env;
        const float gain = env < threshold ? 1.0f : std::pow (env * thresholdInverse, ratioInverse - 1.0f);
        return gain * x;
    }

    void reset() noexcept { envelope = {}; }

    // Envelopes of 1e-8 or less become 0 (the framework's class lets them decay on).
    void snapToZero() noexcept
    {
        JUCE_SNAP_TO_ZERO (envelope[0]);
        JUCE_SNAP_TO_ZERO (envelope[1]);
    }

    bool atRest() const noexcept { return envelope[0] == 0.0f && envelope[1] == 0.0f; }

private:
    float limitedCte (float timeMs) const noexcept
    {
        return timeMs < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / timeMs);
    }

    void update() noexcept
    {
        threshold = juce::Decibels::decibelsToGain (thresholdDecibels, -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratioValue;
        cteAttack = limitedCte (attackTime);
        cteRelease = limitedCte (releaseTime);
    }

    double expFactor = -0.142;
    float thresholdDecibels = 0.0f, ratioValue = 1.0f, attackTime = 1.0f, releaseTime = 100.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f, cteAttack = 0.0f, cteRelease = 0.0f;
    std::array<float, 2> envelope {};
};
} // namespace nimb
