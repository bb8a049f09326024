/*
 * Each test builds a StressRig, which owns the processor, a seeded random generator, the audio and
 * MIDI buffers and a running sample phase. The test prepares the rig's processor, then repeats
 * automateEverything and render, adding up the allocations that render counts. Only processBlock
 * runs inside the allocation scope, so filling the buffers and setting parameters may allocate
 * freely. After the first failing configuration a test returns, so the trace shows one failure and
 * not hundreds.
 */
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/Layouts.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <random>

// Pushes the processor the way hosts do: every rate and block size, block
// sizes changing every call, mono and stereo, re-prepares, automation of
// every parameter every block, rapid bypass, MIDI traffic and state calls
// between blocks. Output must stay finite, under the ceiling when not
// bypassed, and the audio thread must never allocate.
namespace
{
constexpr float ceiling = 0.8912509f;
using Set = juce::AudioChannelSet;

struct StressRig
{
    // Every random value comes from this seed, so a failing configuration can be replayed from the
    // seed in its trace. The mono layout is requested here, before any prepareToPlay.
    explicit StressRig (int channels, unsigned seed) : random (seed)
    {
        if (channels == 1)
        {
            EXPECT_TRUE (nimbtest::useMono (processor));
        }
        midi.ensureSize (4096);
    }

    // About one draw in ten gives 0 and one in ten gives 1, so each end of the range is hit often;
    // the rest take a further uniform draw.
    float nextValue()
    {
        const auto r = random() % 10;
        return r == 0 ? 0.0f : r == 1 ? 1.0f : std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
    }

    void automateEverything()
    {
        // Bypass is left out so that each test sets it on its own schedule.
        for (const char* id : NIMBParams::ids)
            if (std::string (id) != "bypass")
                processor.getValueTree().getParameter (id)->setValueNotifyingHost (nextValue());
    }

    // Renders `n` samples of a vocal-like signal; returns the allocation count.
    std::size_t render (int n, bool bypassed)
    {
        // The buffer follows the processor's output channels, so a mono rig renders one channel
        // and a stereo rig two.
        const int channels = processor.getTotalNumOutputChannels();
        buffer.setSize (channels, n, false, false, true);
        // The gain is picked from the block's start phase by integer division, so a whole block
        // shares it: with phase 9000 to 17999 it is 0.1, then 1.0 again from 18000.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, 0.7f * (float) std::sin (0.031 * (phase + i) + c) * ((phase / 9000) % 2 ? 1.0f : 0.1f));
        phase += n;
        midi.clear();
        // Event positions are e % n, so with n = 1 all eight land on sample 0 and none fall
        // outside the block.
        for (int e = 0; e < 8; ++e)
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + e % 16, 20 + e, (int) (random() % 128)), e % std::max (1, n));

        nimbtest::AllocationScope scope;
        processor.processBlock (buffer, midi);
        const auto allocations = scope.allocations();

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float y = buffer.getSample (c, i);
                // The first bad sample ends the check, so a block adds at most one failure.
                if (! std::isfinite (y) || (! bypassed && std::abs (y) > ceiling))
                {
                    ADD_FAILURE() << "sample " << y << " at " << i;
                    return allocations;
                }
            }
        return allocations;
    }

    NIMBProcessor processor;
    std::mt19937 random;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int phase = 0;
};

TEST (Stress, EveryRateBlockSizeAndLayout)
{
    const double rates[] = { 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
    const int blocks[] = { 1, 2, 17, 64, 256, 511, 1000, 4096, 8192 };
    for (const int channels : { 1, 2 })
        for (const double rate : rates)
            for (const int block : blocks)
            {
                // For example, stereo at 48000 Hz with block 256 gives 48000 + 1792 + 2 = 49794.
                const unsigned seed = (unsigned) (rate + block * 7 + channels);
                SCOPED_TRACE (testing::Message() << channels << " ch, " << rate << " Hz, block " << block << ", seed " << seed);
                StressRig rig (channels, seed);
                rig.processor.prepareToPlay (rate, block);
                // This is 0.12 s of audio: 5292 samples at 44100 Hz, which a block of 4096 covers
                // as 4096 and then 1196.
                const int total = (int) (rate * 0.12);
                std::size_t allocations = 0;
                for (int done = 0, b = 0; done < total; ++b)
                {
                    const int n = std::min (block, total - done);
                    rig.automateEverything();
                    allocations += rig.render (n, false);
                    done += n;
                }
                EXPECT_EQ (allocations, 0u);
                if (testing::Test::HasFailure())
                    return;
            }
}

TEST (Stress, BlockSizesChangingEveryCallWithBypassAndStateTraffic)
{
    constexpr unsigned seed = 777u;
    SCOPED_TRACE ("seed 777");
    StressRig rig (2, seed);
    // The largest block is prepared because n below ranges from 1 to 4096.
    rig.processor.prepareToPlay (44100.0, 4096);
    auto* bypass = rig.processor.getValueTree().getParameter ("bypass");
    std::size_t allocations = 0;
    juce::MemoryBlock state;

    for (int b = 0; b < 1200; ++b)
    {
        const int n = 1 + (int) (rig.random() % 4096);
        bypass->setValueNotifyingHost (b % 3 == 0 ? 1.0f : 0.0f);
        rig.automateEverything();
        // The state is saved at b = 10, 60, … and loaded back 20 blocks later, while automation
        // keeps changing the parameters in between.
        if (b % 50 == 10)
            rig.processor.getStateInformation (state);
        if (b % 50 == 30)
            rig.processor.setStateInformation (state.getData(), (int) state.getSize());
        // The input peaks at 0.7, so even while the 20 ms bypass fade blends the
        // limited output with the raw input, no sample may pass the ceiling.
        allocations += rig.render (n, false);
        if (testing::Test::HasFailure())
            return;
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (Stress, RepeatedPrepareReleaseAndRateChanges)
{
    StressRig rig (2, 99u);
    const double rates[] = { 48000, 96000, 44100, 22050, 192000, 48000 };
    for (int cycle = 0; cycle < 12; ++cycle)
    {
        const double rate = rates[cycle % 6];
        // Block sizes cycle through 64, 128, 256, 512 and 1024, so cycle 5 is 48000 Hz with a
        // block of 64.
        const int block = 64 << (cycle % 5);
        rig.processor.prepareToPlay (rate, block);
        std::size_t allocations = 0;
        for (int b = 0; b < 20; ++b)
        {
            rig.automateEverything();
            allocations += rig.render (block, false);
        }
        EXPECT_EQ (allocations, 0u) << rate << " Hz, block " << block;
        // Releasing only after odd cycles means some prepares follow a release and others follow a
        // previous prepare directly.
        if (cycle % 2 == 1)
            rig.processor.releaseResources();
        if (testing::Test::HasFailure())
            return;
    }
}
} // namespace
