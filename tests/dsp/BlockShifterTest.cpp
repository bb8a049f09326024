/*
 * Tests nimb::BlockShifter, a fixed-block pitch shifter over the Rubber Band real-time stretcher.
 * Rig owns a shifter with a counting logger, per-channel input and output buffers of one block,
 * and pointer arrays into them. shift() feeds a signal through step() one whole block at a time,
 * and step() records how many samples came out and counts short blocks. The tests cover how option
 * words map to stretcher flags, whole blocks at steady and gliding pitch, reset matching a fresh
 * shifter, the zeroed tail of a short block, and processing that neither allocates nor logs.
 */
#include "dsp/BlockShifter.h"
#include "ShimmerTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using nimb::BlockShifter;
using Stretcher = RubberBand::RubberBandStretcher;

// Swallows the stretcher's messages and counts everything it says.
struct CountingLogger : BlockShifter::Logger
{
    // Every overload counts, whatever its arguments, so any message at all shows up in the count.
    void log (const char*) override { ++messages; }
    void log (const char*, double) override { ++messages; }
    void log (const char*, double, double) override { ++messages; }
    int messages = 0;
};

struct Rig
{
    // The logger is declared before the shifter, so it exists when it is passed to the shifter's
    // constructor. The buffers are sized from the finished shifter's block size, and out starts as
    // a zeroed copy of in.
    Rig (int options, int channels = 1, unsigned int rate = 48000)
        : logger (std::make_shared<CountingLogger>()), shifter (rate, channels, logger, options)
    {
        in.assign ((size_t) channels, std::vector<float> ((size_t) shifter.getBlockSize(), 0.0f));
        out = in;
        for (int c = 0; c < channels; ++c)
        {
            // The pointer arrays point into the channel vectors, so the vectors must not be
            // resized afterwards.
            inPtr.push_back (in[(size_t) c].data());
            outPtr.push_back (out[(size_t) c].data());
        }
    }

    // Shifts `signal` block by block (all channels alike); returns channel 0.
    std::vector<float> shift (const std::vector<float>& signal)
    {
        const int block = shifter.getBlockSize();
        std::vector<float> result (signal.size(), 0.0f);
        // A trailing part shorter than one block is never processed and stays zero in the result.
        for (size_t pos = 0; pos + (size_t) block <= signal.size(); pos += (size_t) block)
        {
            for (auto& ch : in)
                std::copy_n (signal.begin() + (std::ptrdiff_t) pos, block, ch.begin());
            step();
            std::copy_n (out[0].begin(), block, result.begin() + (std::ptrdiff_t) pos);
        }
        return result;
    }

    // One block from `in` to `out`, keeping count of short ones.
    void step()
    {
        // shift returns how many output samples it filled; fewer than a block counts as a short
        // block.
        lastProduced = shifter.shift (inPtr.data(), outPtr.data());
        if (lastProduced < shifter.getBlockSize())
            ++shortBlocks;
    }

    int shortBlocks = 0;
    int lastProduced = -1;
    std::shared_ptr<CountingLogger> logger;
    BlockShifter shifter;
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;
};

TEST (BlockShifter, OptionsMapOntoTheRealTimeR3Stretcher)
{
    struct Row { int options; bool together; bool shortWindow; };
    // Each row pairs an options word with whether channels-together and the short window must be
    // set in the result.
    for (const auto& row : { Row { 0x10100000, true, false }, Row { 0x10000000, true, true },
                             Row { 0x00100000, false, false }, Row { 0, false, true } })
    {
        const int rb = BlockShifter::stretcherOptionsFor (row.options);
        SCOPED_TRACE (testing::Message() << std::hex << row.options << " -> " << rb);
        // Every mapping must ask for real-time processing and the finer engine, and none may ask
        // for the long window or formant preservation.
        EXPECT_NE (rb & Stretcher::OptionProcessRealTime, 0);
        EXPECT_NE (rb & Stretcher::OptionEngineFiner, 0);
        EXPECT_EQ ((rb & Stretcher::OptionChannelsTogether) != 0, row.together);
        EXPECT_EQ ((rb & Stretcher::OptionWindowShort) != 0, row.shortWindow);
        EXPECT_EQ (rb & Stretcher::OptionWindowLong, 0);
        EXPECT_EQ (rb & Stretcher::OptionFormantPreserved, 0);
    }
}

TEST (BlockShifter, FullBlocksAtFixedAndGlidingPitch)
{
    // Steady streaming at 1.0, a glide of an octave in 1.5-semitone steps,
    // then the octave held: every block comes out whole, whatever the inner
    // rate and block.
    for (const unsigned int rate : { 32000u, 48000u, 96000u, 192000u })
    {
        for (const int options : { 0x10100000, 0x10000000 })
        {
            SCOPED_TRACE (rate);
            Rig rig (options, 1, rate);
            const std::uint32_t seed = 3u;
            const auto input = nimbtest::noise (512 * 40, 0.3f, seed);
            rig.shift (input);
            double pitch = 1.0;
            for (int step = 0; step < 8; ++step)
            {
                // Eight steps of 1.5 semitones make twelve, so the glide reaches 2.0 on the last
                // step, and the cap keeps rounding from going past it.
                pitch = std::min (2.0, pitch * std::exp2 (1.5 / 12.0));
                rig.shifter.setPitchScale (pitch);
                rig.shift (std::vector<float> (input.begin(), input.begin() + 512));
            }
            rig.shift (input);
            EXPECT_EQ (rig.shortBlocks, 0) << std::hex << options << " seed " << std::dec << seed;
        }
    }
}

TEST (BlockShifter, ResetGivesTheSameOutputAsAFreshShifter)
{
    const std::uint32_t seed = 11u;
    SCOPED_TRACE (testing::Message() << "noise seed " << seed);
    const auto input = nimbtest::noise (512 * 30, 0.3f, seed);
    const auto other = nimbtest::noise (512 * 17, 0.5f, seed + 1);

    // Both rigs get the same pitch and a reset. The used one also shifts unrelated noise before
    // its reset, so any difference in output comes from state the reset kept.
    Rig fresh (0x10100000), used (0x10100000);
    fresh.shifter.setPitchScale (2.0);
    used.shifter.setPitchScale (2.0);
    fresh.shifter.reset();
    used.shift (other);
    used.shifter.reset();

    const auto a = fresh.shift (input);
    const auto b = used.shift (input);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i;
    // Requires real output so the sample comparison is not between two silent signals.
    EXPECT_GT (*std::max_element (a.begin(), a.end()), 0.01f);
}

TEST (BlockShifter, ResetForgetsSignalShiftedUpwards)
{
    // Regression: after a reset at 1.0 the stretcher replayed the last signal
    // it had shifted upwards as soon as the scale rose above 1.0 again.
    for (const int options : { 0x10100000, 0x10000000 })
    {
        Rig rig (options);
        rig.shifter.setPitchScale (2.0);
        rig.shift (nimbtest::sine (512 * 60, 330.0, 48000.0, 0.25f));
        rig.shifter.setPitchScale (1.0);
        rig.shifter.reset();
        // Only zeros go in after the reset, so any nonzero output at unity or once the scale is
        // raised again must be remembered signal.
        const auto atUnity = rig.shift (std::vector<float> (512 * 4, 0.0f));
        rig.shifter.setPitchScale (2.0);
        const auto raised = rig.shift (std::vector<float> (512 * 60, 0.0f));
        for (const auto* out : { &atUnity, &raised })
            for (size_t i = 0; i < out->size(); ++i)
                ASSERT_EQ ((*out)[i], 0.0f) << "sample " << i << " options " << std::hex << options;
    }
}

TEST (BlockShifter, ReportsAShortBlockAndZeroesItsTail)
{
    // Swinging between the extremes of the pitch range in every block moves the
    // stretcher's output timing further than the cushion can hide.
    Rig rig (0x10000000);
    const std::uint32_t seed = 5u;
    const auto input = nimbtest::noise (512, 0.3f, seed);
    // The loop stops at the first short block so lastProduced describes it, and gives up after 400
    // blocks.
    for (int b = 0; b < 400 && rig.shortBlocks == 0; ++b)
    {
        rig.shifter.setPitchScale (b % 2 == 0 ? nimb::PitchFeed::lowestScale : nimb::PitchFeed::highestScale);
        rig.shift (input);
    }
    ASSERT_GT (rig.shortBlocks, 0) << "the pitch swing never starved the queue";
    const int produced = rig.lastProduced;
    ASSERT_GE (produced, 0);
    ASSERT_LT (produced, rig.shifter.getBlockSize());
    // Every sample from the produced count to the end of the block must be zero.
    for (int i = produced; i < rig.shifter.getBlockSize(); ++i)
        ASSERT_EQ (rig.out[0][(size_t) i], 0.0f) << "sample " << i;
}

TEST (BlockShifter, NoAllocationAndNoMessageFromTheFirstBlockAtAnyScale)
{
    // From the first block after construction, over seeded random scales
    // across the whole range, a reset and both ends: nothing allocates and the
    // stretcher has nothing to complain about.
    for (const unsigned int rate : { 22050u, 48000u, 96000u })
    {
        Rig rig (0x10100000, 2, rate);
        const std::uint32_t seed = 8u;
        SCOPED_TRACE (testing::Message() << "rate " << rate << " seed " << seed);
        const auto input = nimbtest::noise (512, 0.3f, seed);
        for (auto& ch : rig.in)
            std::copy_n (input.begin(), ch.size(), ch.begin());
        // The seeded generator makes the scale sequence repeat from run to run.
        juce::Random random ((juce::int64) seed);

        // The scope opens after all setup, so only the step and reset calls below are counted.
        shimmertest::AnyAllocationScope scope;
        for (int g = 0; g < 40; ++g)
        {
            // The first two iterations pin the two ends of the range. The rest draw 0.25 * 32^u
            // for u in [0, 1), which covers 0.25 up to 8.
            const double scale = g == 0 ? nimb::PitchFeed::lowestScale
                                 : g == 1 ? nimb::PitchFeed::highestScale
                                          : 0.25 * std::pow (32.0, random.nextDouble());
            rig.shifter.setPitchScale (scale);
            for (int b = 0; b < 4; ++b)
                rig.step(); // (the rig's shift() helper allocates its result)
            // The reset comes halfway, in mid-stream, and must not allocate or log either.
            if (g == 20)
                rig.shifter.reset();
        }
        EXPECT_EQ (scope.allocations(), 0u);
        EXPECT_EQ (rig.logger->messages, 0);
    }
}
} // namespace
