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
            auto coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, hz, q, gain);
            juce::dsp::IIR::Filter<float> reference;
            reference.coefficients = coefficients;
            nimb::Biquad biquad;
            biquad.setCoefficients (*coefficients);

            const auto x = testSignal (3u);
            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_EQ (biquad.process (x[i]), reference.processSample (x[i])) << rate << " Hz, sample " << i;
                if (i % 256 == 255)
                {
                    biquad.snapToZero();
                    reference.snapToZero();
                }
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

TEST (InlineFilters, CompressorEqualsTheFrameworksCompressorBitForBit)
{
    struct Setting { float threshold, ratio, attack, release; };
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
