/*
 * Runs AtRate, which lets an inner stereo process run at 48 kHz while the outer audio runs at
 * another rate, converting in both directions. Each test calls prepare with the outer rate, the
 * inner rate and the inner process's own delay. It then calls process with input and output
 * pointers (the same buffers here, so it works in place) and a callable that receives the
 * inner-rate blocks. The tests check several things: bypass at equal rates, where filters go and
 * how many taps they have, makeup gain, aliasing, DC gain, whole-sample latency, independence from
 * chunk size, no allocation, and non-finite input.
 */
#include "dsp/hall/AtRate.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using orvdsp::AtRate;

namespace
{
constexpr double pi = 3.14159265358979323846;

// An inner process that delays by exactly one inner sample, like the hall module.
struct OneSampleDelay
{
    // The held samples carry over between calls, so the one-sample delay stays exact across block
    // boundaries.
    float lastL = 0.0f, lastR = 0.0f;

    void operator() (float* l, float* r, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Each swap outputs the previous sample and keeps the current one for the next
            // position.
            std::swap (l[i], lastL);
            std::swap (r[i], lastR);
        }
    }
};

struct Stereo
{
    std::vector<float> l, r;
};

// Runs the host over the whole input with the given chunk sizes (cycled), in place.
template <typename Fn>
Stereo run (AtRate& host, const Stereo& in, const std::vector<int>& chunks, Fn fn)
{
    // The input is copied, then processed in place in the copy, so the caller's input stays intact
    // for comparison.
    Stereo out = in;
    std::size_t done = 0;

    for (std::size_t k = 0; done < out.l.size(); ++k)
    {
        // Chunk sizes cycle, so {3, 250, 1, 77} gives 3, 250, 1, 77, 3, 250, and so on. The min
        // trims the last chunk to what is left.
        const auto chunk = static_cast<std::size_t> (chunks[k % chunks.size()]);
        const auto n = std::min (chunk, out.l.size() - done);
        host.process (out.l.data() + done, out.r.data() + done, out.l.data() + done, out.r.data() + done,
                      static_cast<int> (n), fn);
        done += n;
    }

    return out;
}

Stereo sine (double f, double fs, std::size_t n)
{
    Stereo s { std::vector<float> (n), std::vector<float> (n) };

    for (std::size_t i = 0; i < n; ++i)
    {
        s.l[i] = static_cast<float> (0.5 * std::sin (2.0 * pi * f * static_cast<double> (i) / fs));
        // The right channel is a cosine, a quarter cycle ahead of the left, so the two channels
        // carry different signals.
        s.r[i] = static_cast<float> (0.5 * std::cos (2.0 * pi * f * static_cast<double> (i) / fs));
    }

    return s;
}

const double kRates[] = { 22050.0, 32000.0, 44100.0, 88200.0, 96000.0, 192000.0 };
} // namespace

TEST (AtRate, InactiveAtTheInnerRate)
{
    AtRate host;
    // At equal rates nothing is converted, and the latency is just the inner delay. An outer rate
    // of 0 is also treated as inactive.
    host.prepare (48000.0, 48000.0, 1);
    EXPECT_FALSE (host.isActive());
    EXPECT_EQ (host.getLatency(), 1);

    host.prepare (0.0, 48000.0, 3);
    EXPECT_FALSE (host.isActive());
    EXPECT_EQ (host.getLatency(), 3);
}

struct FilterCase
{
    double rate;
    int inboundTaps, outboundTaps; // 1 = no filter
};

// Kaiser designs for -90 dB over the band between min (0.45 x the lower rate, 20 kHz) and the lower rate
// minus that, narrowed by 1 % steps until the length is odd.
TEST (AtRate, AntiAliasFiltersOnlyWhereTheRateGoesDown)
{
    // The table shows an inbound filter only when the outer rate is above 48 kHz, and an outbound
    // filter only when it is below. 44.1 kHz gets neither.
    const FilterCase cases[] = {
        { 22050.0, 1, 127 }, { 32000.0, 1, 87 },  { 44100.0, 1, 1 },
        { 88200.0, 65, 1 },  { 96000.0, 71, 1 }, { 192000.0, 139, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        AtRate host;
        host.prepare (c.rate, 48000.0, 1);
        ASSERT_TRUE (host.isActive());
        EXPECT_EQ (host.hasInboundFilter(), c.inboundTaps > 1);
        EXPECT_EQ (host.hasOutboundFilter(), c.outboundTaps > 1);
        EXPECT_EQ (host.getInboundTaps(), c.inboundTaps);
        EXPECT_EQ (host.getOutboundTaps(), c.outboundTaps);
    }

    AtRate host;
    host.prepare (44100.0, 48000.0, 1);
    // The makeup gain is the reciprocal of the product of the two pass gains, one for each
    // direction of conversion.
    const double expected =
        1.0 / (AtRate::passGain (44100.0 / 48000.0) * AtRate::passGain (48000.0 / 44100.0));
    EXPECT_NEAR (host.getMakeupGain(), expected, 1.0e-6);
}

struct AliasCase
{
    double rate;
    double tone;   // Hz
    bool innerTone; // generated inside at 48 kHz instead of fed from outside
    double alias;  // where it would fold to at the output rate
};

// What the lower rate cannot hold must be removed, not folded back into the audible band.
TEST (AtRate, ConversionDownInRateDoesNotAlias)
{
    // Each alias is where the tone would fold at the lower rate. At 96 kHz, 30 kHz folds around 48
    // kHz to 18 kHz; at 192 kHz, 40 kHz folds to 8 kHz. At 32 kHz an inner 20 kHz folds to 12 kHz,
    // and at 22.05 kHz an inner 15 kHz folds to 7.05 kHz.
    const AliasCase cases[] = {
        { 96000.0, 30000.0, false, 18000.0 },
        { 192000.0, 40000.0, false, 8000.0 },
        { 32000.0, 20000.0, true, 12000.0 },
        { 22050.0, 15000.0, true, 7050.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        AtRate host;
        host.prepare (c.rate, 48000.0, 0);
        const auto n = static_cast<std::size_t> (c.rate / 2);
        // For inner-tone cases the outer input is silent and the callable writes the tone itself.
        // innerCount keeps its phase continuous across calls.
        Stereo in = c.innerTone ? Stereo { std::vector<float> (n, 0.0f), std::vector<float> (n, 0.0f) }
                                : sine (c.tone, c.rate, n);
        long innerCount = 0;
        const auto out = run (host, in, { 256 }, [&] (float* l, float* r, int count)
        {
            for (int i = 0; i < count; ++i, ++innerCount)
            {
                if (c.innerTone)
                {
                    l[i] = static_cast<float> (0.5 * std::sin (2.0 * pi * c.tone * innerCount / 48000.0));
                    r[i] = l[i];
                }
            }
        });

        double re = 0.0, im = 0.0, power = 0.0;
        // Only the second half is measured, so the filters' start-up transient is left out.
        const std::size_t start = n / 2;

        for (std::size_t i = start; i < n; ++i)
        {
            // This is a single-frequency DFT at the alias frequency. 2·|sum|/N gives the amplitude
            // of a sinusoid there.
            const double w = 2.0 * pi * c.alias * static_cast<double> (i) / c.rate;
            re += out.l[i] * std::cos (w);
            im += out.l[i] * std::sin (w);
            power += static_cast<double> (out.l[i]) * out.l[i];
        }

        const double aliasAmplitude = 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (n - start);
        const double rms = std::sqrt (power / static_cast<double> (n - start));
        std::printf ("rate %.0f tone %.0f: alias amplitude %.2e, rms %.2e\n", c.rate, c.tone, aliasAmplitude,
                     rms);
        EXPECT_LT (aliasAmplitude, 0.5 * 1.0e-4); // below -80 dB relative to the tone
        // The RMS limit catches leakage at any frequency, not only at the predicted alias.
        EXPECT_LT (rms, 0.5 * 1.0e-3);
    }
}

TEST (AtRate, PassGainIsNearUnity)
{
    // Besides powers of two, the ratios are 22050/48000, 44100/48000 and about 48000/44100.
    for (double ratio : { 0.25, 0.459375, 0.91875, 1.0884354, 2.0, 4.0 })
        EXPECT_NEAR (AtRate::passGain (ratio), 1.0, 0.02) << ratio;
}

// With the makeup gain, DC passes at exactly unity once the conversion has settled.
TEST (AtRate, DirectCurrentGainIsOne)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE (rate);
        AtRate host;
        host.prepare (rate, 48000.0, 1);
        const auto n = static_cast<std::size_t> (rate / 2);
        const Stereo dc { std::vector<float> (n, 1.0f), std::vector<float> (n, 1.0f) };
        const auto out = run (host, dc, { 256 }, OneSampleDelay {});

        double mean = 0.0;
        const std::size_t tail = 2048;

        for (std::size_t i = n - tail; i < n; ++i)
        {
            ASSERT_NEAR (out.l[i], 1.0f, 2.0e-3f) << i;
            ASSERT_NEAR (out.r[i], 1.0f, 2.0e-3f) << i;
            mean += out.l[i];
        }

        // The mean over the last 2048 samples must be ten times tighter than the per-sample
        // tolerance.
        EXPECT_NEAR (mean / tail, 1.0, 2.0e-4);
    }
}

// The conversion delays every sample by exactly getLatency() outer samples: a 1 kHz tone comes out as the
// input shifted by that whole number of samples, with the inner process's own delay included.
TEST (AtRate, LatencyIsAWholeNumberOfOuterSamples)
{
    for (double rate : kRates)
    {
        for (int innerDelay : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, inner delay " << innerDelay);
            AtRate host;
            host.prepare (rate, 48000.0, innerDelay);
            const auto n = static_cast<std::size_t> (rate / 4);
            const auto in = sine (1000.0, rate, n);
            // With inner delay 0 the callable does nothing. With 1 it uses OneSampleDelay, whose
            // sample must be included in getLatency.
            const auto out = innerDelay == 0 ? run (host, in, { 256 }, [] (float*, float*, int) {})
                                             : run (host, in, { 256 }, OneSampleDelay {});
            const auto latency = static_cast<std::size_t> (host.getLatency());
            std::printf ("rate %.0f inner delay %d: latency %zu, prefill %d, phase %.6f\n", rate, innerDelay,
                         latency, host.getPrefill(), host.getOutboundStartPhase());

            double worst = 0.0;

            // The first 1000 samples after the latency are skipped while the filters settle.
            for (std::size_t i = latency + 1000; i < n; ++i)
            {
                worst = std::max (worst, (double) std::abs (out.l[i] - in.l[i - latency]));
                worst = std::max (worst, (double) std::abs (out.r[i] - in.r[i - latency]));
            }

            // One sample off would leave an error of about 0.07 at 1 kHz.
            EXPECT_LT (worst, 1.0e-3);
        }
    }
}

TEST (AtRate, ChunkSizeDoesNotChangeTheOutput)
{
    const unsigned seed = 20240613u;
    std::printf ("seed %u\n", seed);

    for (double rate : kRates)
    {
        SCOPED_TRACE (rate);
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        Stereo in { std::vector<float> (12000), std::vector<float> (12000) };

        for (std::size_t i = 0; i < in.l.size(); ++i)
        {
            in.l[i] = dist (rng);
            in.r[i] = dist (rng);
        }

        AtRate host;
        host.prepare (rate, 48000.0, 1);
        // The reference is processed as a single chunk of all 12000 samples.
        const auto reference = run (host, in, { 12000 }, OneSampleDelay {});

        const std::vector<std::vector<int>> chunkings { { 1 }, { 63 }, { 64 }, { 1000 }, { 3, 250, 1, 77 } };

        for (const auto& chunks : chunkings)
        {
            // A reset before each chunking restores the starting state, so the output must match
            // bit for bit. The message names only the first chunk size.
            host.reset();
            const auto out = run (host, in, chunks, OneSampleDelay {});
            ASSERT_EQ (out.l, reference.l) << "chunk " << chunks[0];
            ASSERT_EQ (out.r, reference.r) << "chunk " << chunks[0];
        }
    }
}

TEST (AtRate, ProcessAndResetDoNotAllocate)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE (rate);
        AtRate host;
        host.prepare (rate, 48000.0, 1);
        std::vector<float> l (1024, 0.25f), r (1024, -0.25f);
        OneSampleDelay delay;
        nimbtest::AllocationScope scope;

        // The sizes include 1, an odd 7 and 1024, processed one after another without a reset.
        for (int n : { 1, 256, 1024, 7 })
            host.process (l.data(), r.data(), l.data(), r.data(), n, delay);

        host.reset();
        host.process (l.data(), r.data(), l.data(), r.data(), 512, delay);
        EXPECT_EQ (scope.allocations(), 0u);
    }
}

TEST (AtRate, NonFiniteInputNeverEscapes)
{
    AtRate host;
    host.prepare (44100.0, 48000.0, 1);
    std::vector<float> l (4096, 0.1f), r (4096, 0.1f);
    // The NaN and the infinity sit on different channels at different positions. Every output
    // sample must still be finite.
    l[100] = std::numeric_limits<float>::quiet_NaN();
    r[200] = std::numeric_limits<float>::infinity();
    host.process (l.data(), r.data(), l.data(), r.data(), 4096, OneSampleDelay {});

    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
}
