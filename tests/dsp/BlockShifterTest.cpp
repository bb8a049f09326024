#include "dsp/BlockShifter.h"
#include "ShimmerTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using nimb::BlockShifter;
using Stretcher = RubberBand::RubberBandStretcher;

// Counts the shifter's own "insufficient data at output" reports.
struct CountingLogger : BlockShifter::Logger
{
    void log (const char*) override {}
    void log (const char*, double) override {}
    void log (const char* message, double, double produced) override
    {
        if (std::strstr (message, "insufficient data at output") != nullptr)
            ++shortBlocks, lastProduced = (int) produced;
    }
    int shortBlocks = 0;
    int lastProduced = -1;
};

struct Rig
{
    Rig (int options, int channels = 1, unsigned int rate = 48000)
        : logger (std::make_shared<CountingLogger>()), shifter (rate, channels, logger, options)
    {
        in.assign ((size_t) channels, std::vector<float> ((size_t) shifter.getBlockSize(), 0.0f));
        out = in;
        for (int c = 0; c < channels; ++c)
        {
            inPtr.push_back (in[(size_t) c].data());
            outPtr.push_back (out[(size_t) c].data());
        }
    }

    // Shifts `signal` block by block (all channels alike); returns channel 0.
    std::vector<float> shift (const std::vector<float>& signal)
    {
        const int block = shifter.getBlockSize();
        std::vector<float> result (signal.size(), 0.0f);
        for (size_t pos = 0; pos + (size_t) block <= signal.size(); pos += (size_t) block)
        {
            for (auto& ch : in)
                std::copy_n (signal.begin() + (std::ptrdiff_t) pos, block, ch.begin());
            shifter.shift (inPtr.data(), outPtr.data());
            std::copy_n (out[0].begin(), block, result.begin() + (std::ptrdiff_t) pos);
        }
        return result;
    }

    std::shared_ptr<CountingLogger> logger;
    BlockShifter shifter;
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;
};

TEST (BlockShifter, OptionsMapOntoTheRealTimeR3Stretcher)
{
    struct Row { int options; bool together; bool shortWindow; };
    for (const auto& row : { Row { 0x10100000, true, false }, Row { 0x10000000, true, true },
                             Row { 0x00100000, false, false }, Row { 0, false, true } })
    {
        const int rb = BlockShifter::stretcherOptionsFor (row.options);
        SCOPED_TRACE (testing::Message() << std::hex << row.options << " -> " << rb);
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
                pitch = std::min (2.0, pitch * std::exp2 (1.5 / 12.0));
                rig.shifter.setPitchScale (pitch);
                rig.shift (std::vector<float> (input.begin(), input.begin() + 512));
            }
            rig.shift (input);
            EXPECT_EQ (rig.logger->shortBlocks, 0) << std::hex << options << " seed " << std::dec << seed;
        }
    }
}

TEST (BlockShifter, ResetGivesTheSameOutputAsAFreshShifter)
{
    const std::uint32_t seed = 11u;
    SCOPED_TRACE (testing::Message() << "noise seed " << seed);
    const auto input = nimbtest::noise (512 * 30, 0.3f, seed);
    const auto other = nimbtest::noise (512 * 17, 0.5f, seed + 1);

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
    int seen = 0;
    for (int b = 0; b < 400 && seen == 0; ++b)
    {
        rig.shifter.setPitchScale (b % 2 == 0 ? 0.125 : 8.0);
        rig.shift (input);
        seen = rig.logger->shortBlocks;
    }
    ASSERT_GT (seen, 0) << "the pitch swing never starved the queue";
    const int produced = rig.logger->lastProduced;
    ASSERT_GE (produced, 0);
    ASSERT_LT (produced, rig.shifter.getBlockSize());
    for (int i = produced; i < rig.shifter.getBlockSize(); ++i)
        ASSERT_EQ (rig.out[0][(size_t) i], 0.0f) << "sample " << i;
}

TEST (BlockShifter, NoAllocationOnceScalesAreVisited)
{
    Rig rig (0x10100000, 2);
    const std::uint32_t seed = 8u;
    const auto input = nimbtest::noise (512 * 6, 0.3f, seed);
    for (const double scale : { 1.0, 2.0, 1.5, 0.5 })
    {
        rig.shifter.setPitchScale (scale);
        rig.shift (input);
    }

    // Straight calls into the shifter: the rig's helper allocates its result.
    for (auto& ch : rig.in)
        std::copy_n (input.begin(), ch.size(), ch.begin());
    shimmertest::AnyAllocationScope scope;
    for (const double scale : { 2.0, 1.0, 0.5, 1.5, 2.0 })
    {
        rig.shifter.setPitchScale (scale);
        for (int b = 0; b < 6; ++b)
            rig.shifter.shift (rig.inPtr.data(), rig.outPtr.data());
    }
    rig.shifter.reset();
    for (int b = 0; b < 6; ++b)
        rig.shifter.shift (rig.inPtr.data(), rig.outPtr.data());
    EXPECT_EQ (scope.allocations(), 0u);
}
} // namespace
