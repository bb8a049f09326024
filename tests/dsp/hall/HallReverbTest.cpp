/*
 * Tests HallReverb, which maps normalised shape controls to ConcertHall units and runs the tank at
 * host rates from 22.05 to 192 kHz; at 48 kHz it outputs the tank one sample late. Helpers build a
 * hall with the engine's settings, make seeded stereo noise, and run it in place through process
 * or processAt48k with cycled chunk sizes. The tests cover mapping and clamping, NaN controls,
 * prepare and reset keeping settings while clearing sound, chunk-size invariance, exact silence,
 * no allocation after prepare, and recovery from non-finite input.
 */
#include "dsp/hall/HallReverb.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using orvdsp::HallReverb;

namespace
{
struct Stereo
{
    std::vector<float> l, r;
};

// The settings the engine hands the hall.
void applyProductShape (HallReverb& hall, float decay)
{
    // The arguments run size, shelf, damping, low cut. ProductShapeMapsToTankUnits shows that
    // these become a 0.2512 shelf gain, about 8 kHz of damping and a 300 Hz low cut.
    hall.setShape (0.85f, 0.5f, 0.5905303359031677f, 0.19463087618350983f);
    hall.setDecay (decay);
    hall.setDiffusion (1.0f);
}

// The default 0.4582 is the amount HallDecayTest lists for SPACE 0.7.
std::unique_ptr<HallReverb> productHall (double rate, float decay = 0.4582f)
{
    auto hall = std::make_unique<HallReverb>();
    hall->prepare (rate);
    applyProductShape (*hall, decay);
    return hall;
}

Stereo noise (std::size_t n, unsigned seed)
{
    // The seed is printed so that a failing run can be reproduced.
    std::printf ("seed %u\n", seed);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    Stereo s { std::vector<float> (n), std::vector<float> (n) };

    for (std::size_t i = 0; i < n; ++i)
    {
        s.l[i] = dist (rng);
        s.r[i] = dist (rng);
    }

    return s;
}

// Processes in place with the chunk sizes cycled; at48k selects processAt48k.
Stereo run (HallReverb& hall, const Stereo& in, const std::vector<int>& chunks, bool at48k = false)
{
    // Copies the input and overwrites it chunk by chunk. The last chunk is clipped to what
    // remains, so any chunk list fits any length.
    Stereo out = in;

    for (std::size_t done = 0, k = 0; done < out.l.size(); ++k)
    {
        const auto chunk = static_cast<std::size_t> (chunks[k % chunks.size()]);
        const auto n = std::min (chunk, out.l.size() - done);
        float* l = out.l.data() + done;
        float* r = out.r.data() + done;

        if (at48k)
            hall.processAt48k (l, r, l, r, static_cast<int> (n));
        else
            hall.process (l, r, l, r, static_cast<int> (n));

        done += n;
    }

    return out;
}
} // namespace

TEST (HallReverb, ProductShapeMapsToTankUnits)
{
    auto hall = productHall (48000.0);
    const auto& tank = hall->getTank();
    EXPECT_NEAR (tank.getShelfGain(), 0.25118864f, 1.0e-7f);
    EXPECT_NEAR (tank.getDampingHz(), 7999.8f, 0.1f);
    EXPECT_NEAR (tank.getLowCutHz(), 300.0f, 1.0e-3f);
    EXPECT_EQ (tank.getMode().loop, orvhalla::makeHallMode (0.85f).loop);
    EXPECT_FLOAT_EQ (tank.getDecayAmount(), 0.4582f);
    EXPECT_FLOAT_EQ (tank.getLateDiffusion(), 1.0f);
    // The hall runs the tank with a one-sample predelay ring, which is the floor.
    EXPECT_EQ (tank.getPredelayLength(), 1);
}

struct MappingCase
{
    float v, shelf, dampingHz, lowCutHz;
};

TEST (HallReverb, ShapeControlsAreClampedAndMapped)
{
    // Covers both ends and two out-of-range values: -3 must act as 0 and 7 as 1. Shelf gain spans
    // 0.0631 (about -24 dB) to 1, damping spans 100 Hz to 20 kHz, and low cut spans 10 Hz to 1.5
    // kHz.
    const MappingCase cases[] = {
        { 0.0f, 0.06309573f, 100.0f, 10.0f },
        { 1.0f, 1.0f, 20000.0f, 1500.0f },
        { -3.0f, 0.06309573f, 100.0f, 10.0f },
        { 7.0f, 1.0f, 20000.0f, 1500.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.v);
        auto hall = std::make_unique<HallReverb>();
        hall->prepare (48000.0);
        hall->setShape (c.v, c.v, c.v, c.v);
        const auto& tank = hall->getTank();
        EXPECT_NEAR (tank.getShelfGain(), c.shelf, 1.0e-6f);
        EXPECT_NEAR (tank.getDampingHz(), c.dampingHz, 1.0e-2f);
        EXPECT_NEAR (tank.getLowCutHz(), c.lowCutHz, 1.0e-3f);
        // The size reaches makeHallMode after the same clamp to [0, 1].
        EXPECT_EQ (tank.getMode().loop, orvhalla::makeHallMode (std::clamp (c.v, 0.0f, 1.0f)).loop);
    }
}

// NaN for every control must leave the earlier product settings in place rather than reaching the
// tank.
TEST (HallReverb, NonFiniteControlsAreIgnored)
{
    auto hall = productHall (48000.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    hall->setShape (nan, nan, nan, nan);
    hall->setDecay (nan);
    hall->setDiffusion (nan);
    const auto& tank = hall->getTank();
    EXPECT_EQ (tank.getMode().loop, orvhalla::makeHallMode (0.85f).loop);
    EXPECT_NEAR (tank.getDampingHz(), 7999.8f, 0.1f);
    EXPECT_FLOAT_EQ (tank.getDecayAmount(), 0.4582f);
    EXPECT_FLOAT_EQ (tank.getLateDiffusion(), 1.0f);
}

// The tank keeps its settings through prepare(); the engine sets them again right after.
TEST (HallReverb, PrepareClearsTheSoundButKeepsTheSettings)
{
    auto hall = productHall (48000.0, 0.3662f);
    auto in = noise (2000, 17u);
    run (*hall, in, { 256 });
    hall->prepare (48000.0);
    // Decay 0.3662 and the size-0.85 loop survive prepare. A second of silence after it must come
    // out as exact zeros, so no tail of the noise remains.
    EXPECT_FLOAT_EQ (hall->getTank().getDecayAmount(), 0.3662f);
    EXPECT_EQ (hall->getTank().getMode().loop, orvhalla::makeHallMode (0.85f).loop);

    const Stereo silence { std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f) };
    const auto out = run (*hall, silence, { 256 });

    for (std::size_t i = 0; i < out.l.size(); ++i)
        ASSERT_TRUE (out.l[i] == 0.0f && out.r[i] == 0.0f) << i;
}

// reset() is the allocation-free twin of prepare(): after either, the same
// controls and input give the same output to the bit, at every rate.
TEST (HallReverb, ResetIsPrepareWithoutAllocating)
{
    const auto in = noise (6000, 23u);
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        // The reference is a fresh hall at this rate with the target decay.
        auto fresh = productHall (rate, 0.3662f);
        const auto expected = run (*fresh, in, { 256, 17 });

        // This hall has a different decay and some history. reset must allocate nothing, and the
        // shape is applied again after it so that its settings match the reference.
        auto used = productHall (rate, 0.5f);
        run (*used, in, { 100 });
        {
            nimbtest::AllocationScope scope;
            used->reset();
            EXPECT_EQ (scope.allocations(), 0u);
        }
        applyProductShape (*used, 0.3662f);
        const auto out = run (*used, in, { 256, 17 });
        for (std::size_t i = 0; i < out.l.size(); ++i)
            ASSERT_TRUE (out.l[i] == expected.l[i] && out.r[i] == expected.r[i]) << i;
    }
}

TEST (HallReverb, FirstOutputSampleIsZero)
{
    for (double rate : { 48000.0, 44100.0, 96000.0 })
    {
        auto hall = productHall (rate);
        // Even a full-scale first input gives 0 on both sides at every rate tested, since the
        // output lags the tank by one sample.
        float l = 1.0f, r = -1.0f;
        hall->process (&l, &r, &l, &r, 1);
        EXPECT_EQ (l, 0.0f) << rate;
        EXPECT_EQ (r, 0.0f) << rate;
    }
}

// The module is the tank delayed by exactly one sample, however the caller splits its blocks.
TEST (HallReverb, OutputIsTheTankDelayedByOneSample)
{
    const auto in = noise (4000, 7u);

    // The tank is built by hand with the same settings, through HallReverb's static mapping
    // functions. Settings go before prepare and predelay after it, as in ConcertHallTest.
    auto tank = std::make_unique<orvhalla::ConcertHall>();
    tank->setSize (0.85f);
    tank->setHighShelf (HallReverb::shelfGainFor (0.5f));
    tank->setDamping (HallReverb::dampingHzFor (0.5905303359031677f));
    tank->setLowCut (HallReverb::lowCutHzFor (0.19463087618350983f));
    tank->setDecay (0.4582f);
    tank->setDiffusion (1.0f);
    tank->prepare (48000.0);
    tank->setPredelay (0.0f);
    Stereo direct { std::vector<float> (in.l.size()), std::vector<float> (in.l.size()) };
    tank->render (in.l.data(), in.r.data(), direct.l.data(), direct.r.data(), static_cast<int> (in.l.size()));

    auto hall = productHall (48000.0);
    const auto out = run (*hall, in, { 17, 1, 64, 2 });

    EXPECT_EQ (out.l[0], 0.0f);

    // Output i must equal tank output i - 1 however the chunks {17, 1, 64, 2} split the run.
    for (std::size_t i = 1; i < in.l.size(); ++i)
    {
        ASSERT_FLOAT_EQ (out.l[i], direct.l[i - 1]) << i;
        ASSERT_FLOAT_EQ (out.r[i], direct.r[i - 1]) << i;
    }
}

TEST (HallReverb, ChunkSizeDoesNotChangeTheOutput)
{
    const auto in = noise (20000, 11u);

    for (double rate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto hall = productHall (rate);
        const auto reference = run (*hall, in, { 20000 });

        // Before each chunking the hall is prepared again and reshaped, so every run starts from
        // the same state; chunks[0] in the message names the failing chunking.
        const std::vector<std::vector<int>> chunkings {
            { 1 }, { 63 }, { 64 }, { 1000 }, { 5, 256, 1, 2, 33 }
        };

        for (const auto& chunks : chunkings)
        {
            hall->prepare (rate);
            applyProductShape (*hall, 0.4582f);
            const auto out = run (*hall, in, chunks);
            ASSERT_EQ (out.l, reference.l) << "chunk " << chunks[0];
            ASSERT_EQ (out.r, reference.r) << "chunk " << chunks[0];
        }
    }
}

TEST (HallReverb, AtFortyEightKilohertzProcessIsProcessAt48k)
{
    const auto in = noise (5000, 3u);
    auto a = productHall (48000.0);
    auto b = productHall (48000.0);
    // At 48 kHz there is no resampling, and the latency is the single sample.
    EXPECT_FALSE (a->isResampling());
    EXPECT_EQ (a->getLatency(), 1);
    const auto viaProcess = run (*a, in, { 256 });
    const auto direct = run (*b, in, { 256 }, true);
    EXPECT_EQ (viaProcess.l, direct.l);
    EXPECT_EQ (viaProcess.r, direct.r);
}

TEST (HallReverb, SilenceInGivesExactSilenceOut)
{
    for (double rate : { 48000.0, 44100.0, 32000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto hall = productHall (rate, 0.5016f);
        // Half a second of silence at each rate, including 32 and 192 kHz.
        const Stereo silence { std::vector<float> (static_cast<std::size_t> (rate / 2), 0.0f),
                               std::vector<float> (static_cast<std::size_t> (rate / 2), 0.0f) };
        const auto out = run (*hall, silence, { 256 });

        for (std::size_t i = 0; i < out.l.size(); ++i)
            ASSERT_TRUE (out.l[i] == 0.0f && out.r[i] == 0.0f) << i;
    }
}

TEST (HallReverb, ProcessingNeverAllocatesAfterPrepare)
{
    const auto in = noise (4096, 5u);

    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto hall = productHall (rate);
        Stereo buffer = in;
        nimbtest::AllocationScope scope;

        // Every third call is 256 samples and the rest are 1 to 97. The loop stops once fewer than
        // 256 samples remain, so no call runs past the buffer. The setting changes after the loop
        // are counted too.
        for (std::size_t done = 0, k = 0; done + 256 <= buffer.l.size(); ++k)
        {
            const int n = (k % 3 == 0) ? 256 : static_cast<int> (1 + k % 97);
            hall->process (buffer.l.data() + done, buffer.r.data() + done, buffer.l.data() + done,
                           buffer.r.data() + done, n);
            done += static_cast<std::size_t> (n);
        }

        applyProductShape (*hall, 0.5016f);
        hall->setDecay (0.3662f);
        EXPECT_EQ (scope.allocations(), 0u);
    }
}

TEST (HallReverb, NonFiniteInputIsReplacedAndTheTailSurvives)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        auto hall = productHall (rate);
        auto in = noise (24000, 13u);
        // A NaN, a negative infinity and a tiny 1e-35 are injected. Every output must be finite
        // and below 8 in magnitude, and a total energy above 1 shows that the tail was not
        // silenced.
        in.l[300] = std::numeric_limits<float>::quiet_NaN();
        in.r[301] = -std::numeric_limits<float>::infinity();
        in.l[302] = 1.0e-35f;
        const auto out = run (*hall, in, { 256 });
        double energy = 0.0;

        for (std::size_t i = 0; i < out.l.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.l[i]) && std::isfinite (out.r[i])) << i;
            ASSERT_LT (std::abs (out.l[i]), 8.0f) << i;
            energy += out.l[i] * out.l[i] + out.r[i] * out.r[i];
        }

        EXPECT_GT (energy, 1.0);
    }
}
