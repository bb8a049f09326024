/*
 * Checks nimb's inline filters against the JUCE dsp classes they mirror: a biquad, a first-order
 * high-pass, a state-variable filter and a peak compressor. Each pair gets the same settings and
 * the same samples, and every output must be equal as floats, not merely close. Both sides call
 * snapToZero at the same 256-sample points, since flushing tiny state values at different times
 * would make them diverge.
 */
#include "dsp/InlineFilters.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Noise with bursts of exact silence and a loud stretch, so that every
// filter also runs down to rest and, for the compressor, over its threshold.
std::vector<float> testSignal (std::uint32_t seed)
{
    // One second of noise at 48 kHz. Samples 9000..29999 are then zeroed, and 36000..39999 are
    // scaled by six to push the compressor over threshold.
    auto x = nimbtest::noise (48000, 0.5f, seed);
    for (int i = 9000; i < 30000; ++i)
        x[(size_t) i] = 0.0f;
    for (int i = 36000; i < 40000; ++i)
        x[(size_t) i] *= 6.0f;
    return x;
}

TEST (InlineFilters, BiquadEqualsTheFrameworksFilterBitForBit)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& [hz, q, gain] : { std::tuple { 350.0f, 0.8f, 0.63095737f }, std::tuple { 4500.0f, 0.6f, 0.70794576f },
                                          std::tuple { 90.0f, 1.5f, 3.0f } })
        {
            // JUCE builds the peak coefficients; the biquad copies them, so only the processing
            // arithmetic is compared.
            auto coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, hz, q, gain);
            juce::dsp::IIR::Filter<float> reference;
            reference.coefficients = coefficients;
            nimb::Biquad biquad;
            biquad.setCoefficients (*coefficients);

            const auto x = testSignal (3u);
            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_EQ (biquad.process (x[i]), reference.processSample (x[i])) << rate << " Hz, sample " << i;
                // Snaps on both sides after every 256th sample, at the same indices, the way a
                // 256-sample block loop would.
                if (i % 256 == 255)
                {
                    biquad.snapToZero();
                    reference.snapToZero();
                }
                // 29951 is 256 × 117 − 1, so a snap has just run after about 21000 silent samples
                // since 9000.
                if (i == 29951)
                {
                    EXPECT_TRUE (biquad.atRest()) << "a filter fed silence comes to rest";
                }
            }
        }
}

TEST (InlineFilters, HighPassEqualsTheFrameworksFirstOrderFilterBitForBit)
{
    for (const double rate : { 44100.0, 48000.0, 192000.0 })
    {
        juce::dsp::FirstOrderTPTFilter<float> reference;
        // The spec is rate, a 256-sample maximum block and two channels. The two channels are
        // driven with different seeds so any state shared between them would show.
        reference.prepare ({ rate, 256, 2 });
        reference.setType (juce::dsp::FirstOrderTPTFilterType::highpass);
        reference.setCutoffFrequency (10.0f);
        nimb::FirstOrderHighPass filter;
        filter.setCutoff (10.0f, rate);

        const auto left = testSignal (5u), right = testSignal (6u);
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (filter.process (0, left[i]), reference.processSample (0, left[i])) << i;
            ASSERT_EQ (filter.process (1, right[i]), reference.processSample (1, right[i])) << i;
            if (i % 256 == 255)
            {
                filter.snapToZero();
                reference.snapToZero();
            }
        }
    }
}

// As the echo loop and the shimmer tank use it: low- and high-pass, Butterworth
// and resonant, corners moved while it runs, states snapped every chunk.
TEST (InlineFilters, StateVariableFilterEqualsTheFrameworksFilterBitForBit)
{
    using Type = nimb::StateVariableFilter::Type;
    using ReferenceType = juce::dsp::StateVariableTPTFilterType;
    struct Case
    {
        double rate;
        Type type;
        float resonance, firstHz, secondHz;
    };
    // The 44100 case keeps the same cutoff on both sides of the switch; the others move it up or
    // down while running.
    const Case cases[] = {
        { 48000.0, Type::highPass, 0.70710677f, 300.0f, 1200.0f },
        { 48000.0, Type::lowPass, 0.70710677f, 5000.0f, 800.0f },
        { 44100.0, Type::lowPass, 0.70710677f, 7000.0f, 7000.0f },
        { 96000.0, Type::highPass, 4.0f, 90.0f, 40.0f },
        { 192000.0, Type::lowPass, 0.5f, 19000.0f, 3000.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.rate << " Hz, resonance " << k.resonance);
        juce::dsp::StateVariableTPTFilter<float> reference;
        reference.prepare ({ k.rate, 256, 2 });
        reference.setType (k.type == Type::highPass ? ReferenceType::highpass : ReferenceType::lowpass);
        reference.setResonance (k.resonance);
        reference.setCutoffFrequency (k.firstHz);
        nimb::StateVariableFilter filter;
        filter.prepare (k.rate, k.type);
        filter.setResonance (k.resonance);
        filter.setCutoffFrequency (k.firstHz);

        const auto left = testSignal (7u), right = testSignal (8u);
        for (size_t i = 0; i < left.size(); ++i)
        {
            // Both filters change cutoff at sample 24000, mid-stream with live state.
            if (i == left.size() / 2)
            {
                reference.setCutoffFrequency (k.secondHz);
                filter.setCutoffFrequency (k.secondHz);
            }
            ASSERT_EQ (filter.processSample (0, left[i]), reference.processSample (0, left[i])) << i;
            ASSERT_EQ (filter.processSample (1, right[i]), reference.processSample (1, right[i])) << i;
            if (i % 256 == 255)
            {
                filter.snapToZero();
                reference.snapToZero();
            }
        }
        // After reset, the first output for the same input must match, so both must clear
        // identically.
        filter.reset();
        reference.reset();
        EXPECT_EQ (filter.processSample (0, 0.25f), reference.processSample (0, 0.25f)) << "after a reset";
    }
}

TEST (InlineFilters, CompressorEqualsTheFrameworksCompressorBitForBit)
{
    struct Setting { float threshold, ratio, attack, release; };
    // Thresholds are in dB and attack and release in milliseconds, as JUCE's Compressor takes
    // them. A ratio of 1000 acts almost as a limiter.
    for (const double rate : { 44100.0, 96000.0 })
        for (const auto& s : { Setting { -1.5f, 1000.0f, 0.001f, 60.0f }, Setting { 0.0f, 1000.0f, 0.001f, 100.0f },
                               Setting { -20.0f, 4.0f, 5.0f, 200.0f } })
        {
            juce::dsp::Compressor<float> reference;
            reference.prepare ({ rate, 256, 2 });
            reference.setThreshold (s.threshold);
            reference.setRatio (s.ratio);
            reference.setAttack (s.attack);
            reference.setRelease (s.release);
            nimb::PeakCompressor compressor;
            compressor.prepare (rate);
            compressor.set (s.threshold, s.ratio, s.attack, s.release);

            const auto left = testSignal (7u), right = testSignal (8u);
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_EQ (compressor.process (0, left[i]), reference.processSample (0, left[i])) << i;
                ASSERT_EQ (compressor.process (1, right[i]), reference.processSample (1, right[i])) << i;
            }
        }
}
} // namespace
