/*
 * Tests the half-band ladder that divides the sample rate by its factor and multiplies it back,
 * plus the per-sample half-band low-pass built on the same stage count. LadderRun pushes a signal
 * through the ladder in 512-sample outer blocks: down only, or down then up within the same block.
 * The checks measure level after a settling stretch, so filter start-up does not count. They cover
 * pass-band flatness, alias rejection, in-place use and reset, and bit-exact equality where state
 * must match.
 */
#include "dsp/BlockShifter.h"
#include "dsp/HalfBandLadder.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using nimb::HalfBandLadder;

double rmsDb (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (x.size() - from) + 1e-30);
}

// Runs a signal down (and optionally back up) in blocks of 512 outer samples.
struct LadderRun
{
    explicit LadderRun (int stages) { ladder.setStages (stages); }

    std::vector<float> down (const std::vector<float>& in)
    {
        // Each 512-sample outer block yields 512 / f inner samples, written at pos / f. With f =
        // 4, block 3 fills out[384..511]. A trailing partial block is dropped by the loop
        // condition.
        const int f = ladder.getFactor();
        std::vector<float> out (in.size() / (size_t) f), work (512);
        for (size_t pos = 0; pos + 512 <= in.size(); pos += 512)
        {
            ladder.down (in.data() + pos, work.data(), 512);
            std::copy_n (work.begin(), 512 / f, out.begin() + (std::ptrdiff_t) (pos / (size_t) f));
        }
        return out;
    }

    // Down then immediately up per block, so out has the input's length and carries both filters'
    // delay and response.
    std::vector<float> roundTrip (const std::vector<float>& in)
    {
        const int f = ladder.getFactor();
        std::vector<float> out (in.size()), work (512);
        for (size_t pos = 0; pos + 512 <= in.size(); pos += 512)
        {
            ladder.down (in.data() + pos, work.data(), 512);
            ladder.up (work.data(), out.data() + pos, 512 / f);
        }
        return out;
    }

    HalfBandLadder ladder;
};

// The factor is the power of two, at most 8, that keeps rate / factor at or above 22050. So 44100
// halves to exactly 22050, 32000 stays at 1 because halving would give 16000, and 384000 stops at
// 8 (48000).
TEST (HalfBandLadder, ShifterRateFactorKeepsTheInnerRateAtLeast22050)
{
    struct Row { double rate; int factor; };
    for (const auto& row : { Row { 22050, 1 }, Row { 32000, 1 }, Row { 44100, 2 }, Row { 48000, 2 },
                             Row { 88200, 4 }, Row { 96000, 4 }, Row { 176400, 8 }, Row { 192000, 8 },
                             Row { 384000, 8 } })
        EXPECT_EQ (nimb::BlockShifter::rateFactorFor (row.rate), row.factor) << row.rate;
}

TEST (HalfBandLadder, PassesTheLowBandAndRejectsWhatWouldAlias)
{
    // Outer rate 48 kHz times the factor, so the inner rate is always 24 kHz.
    for (int stages = 1; stages <= HalfBandLadder::maxStages; ++stages)
    {
        // Two stages give an outer rate of 96000 and a factor of 4, so 24 kHz inner.
        const double outer = 24000.0 * (1 << stages);
        const int n = 512 * 200;
        // Twenty blocks of settling at the outer rate. Shifting right by stages gives the same
        // span in decimated samples: 10240 >> 2 = 2560.
        const size_t settleOuter = 512 * 20;

        for (const double hz : { 200.0, 3000.0, 9000.0 })
        {
            LadderRun run (stages);
            const auto in = nimbtest::sine (n, hz, outer, 0.5f);
            const double inDb = rmsDb (in, settleOuter);
            EXPECT_NEAR (rmsDb (run.down (in), settleOuter >> stages), inDb, 0.1) << stages << " stages, " << hz << " Hz";
            LadderRun back (stages);
            // The round trip runs two filter passes, so it gets twice the down-only tolerance.
            EXPECT_NEAR (rmsDb (back.roundTrip (in), settleOuter), inDb, 0.2) << stages << " stages, " << hz << " Hz";
        }

        // Above the inner band (15 kHz folds onto 9 kHz, 20 kHz onto 4 kHz).
        for (const double hz : { 15000.0, 20000.0 })
        {
            LadderRun run (stages);
            const auto in = nimbtest::sine (n, hz, outer, 0.5f);
            EXPECT_LT (rmsDb (run.down (in), settleOuter >> stages), rmsDb (in, settleOuter) - 60.0)
                << stages << " stages, " << hz << " Hz";
        }
    }
}

// Includes stages 0, where the ladder has factor 1, so the pass-through path must also behave in
// place.
TEST (HalfBandLadder, InPlaceEqualsSeparateBuffersAndResetForgets)
{
    const auto in = nimbtest::noise (512 * 8, 0.5f, 21u);
    for (int stages = 0; stages <= HalfBandLadder::maxStages; ++stages)
    {
        LadderRun separate (stages);
        const auto expected = separate.roundTrip (in);

        HalfBandLadder ladder;
        ladder.setStages (stages);
        // Processes a throwaway block so the ladder holds state that reset() must clear before the
        // comparison.
        ladder.down (in.data(), std::vector<float> (512).data(), 512); // leaves state behind
        ladder.reset();
        std::vector<float> inPlace (in);
        std::vector<float> out (in.size());
        for (size_t pos = 0; pos < in.size(); pos += 512)
        {
            // Input and output share a pointer; the decimated samples land at the start of the
            // block region.
            ladder.down (inPlace.data() + pos, inPlace.data() + pos, 512);
            // Reads those 512 >> stages decimated samples back from the block's start. The output
            // must equal the separate-buffer run exactly.
            ladder.up (inPlace.data() + pos, out.data() + pos, 512 >> stages);
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << stages << " stages, sample " << i;
    }
}

TEST (HalfBandLowPass, KeepsTheLadderBandAndRemovesItsMirror)
{
    // At every stage count: flat below about 0.24 of the rate over the factor,
    // at least 80 dB down from about 0.27 of it, including the pass bands the
    // spaced-out stages repeat higher up.
    struct Row { int stages; double rate, hz; bool passes; };
    for (const auto& row : { Row { 1, 48000, 6000, true }, Row { 1, 48000, 10000, true }, Row { 1, 48000, 14000, false },
                             Row { 1, 48000, 18000, false }, Row { 1, 44100, 10000, true }, Row { 1, 44100, 12050, false },
                             Row { 2, 96000, 10000, true }, Row { 2, 96000, 13200, false }, Row { 2, 96000, 22000, false },
                             Row { 2, 96000, 38000, false }, Row { 2, 96000, 46000, false }, Row { 3, 192000, 10000, true },
                             Row { 3, 192000, 28400, false }, Row { 3, 192000, 86000, false }, Row { 0, 22050, 10000, true } })
    {
        nimb::HalfBandLowPass filter;
        filter.setStages (row.stages);
        const auto in = nimbtest::sine (1 << 16, row.hz, row.rate, 0.5f);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = filter.process (in[i]);
        // Loss is compared from sample 8192 on, so the filter's start-up is excluded. A pass means
        // within 0.01 dB; a rejection means more than 80 dB down.
        const double loss = rmsDb (in, 8192) - rmsDb (out, 8192);
        SCOPED_TRACE (testing::Message() << row.stages << " stages at " << row.rate << ", " << row.hz << " Hz: " << loss << " dB");
        if (row.passes)
            EXPECT_LT (std::abs (loss), 0.01);
        else
            EXPECT_GT (loss, 80.0);
    }
}

TEST (HalfBandLowPass, ResetForgetsEverything)
{
    const auto in = nimbtest::noise (4096, 0.5f, 23u);
    nimb::HalfBandLowPass fresh, used;
    fresh.setStages (3);
    used.setStages (3);
    for (const float x : nimbtest::noise (1001, 0.5f, 24u))
        used.process (x);
    // After 1001 noise samples and a reset, the used filter must match a fresh one sample for
    // sample, so no state may survive reset().
    used.reset();
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (fresh.process (in[i]), used.process (in[i])) << "sample " << i << ", noise seeds 23 and 24";
}
} // namespace
