#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <random>

// A long render at 48 kHz with automation, bypass and MIDI traffic. Its
// length comes from NIMBUS_SOAK_SECONDS (audio seconds, default 20); the
// sanitizer run renders ten minutes. Output stays finite and under the
// ceiling, processBlock never allocates, and the heap stays flat after
// prepare (checked where the allocator is the system's, not a sanitizer's).
namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool systemAllocator = false;
#else
constexpr bool systemAllocator = true;
#endif

double soakSeconds()
{
    const char* text = std::getenv ("NIMBUS_SOAK_SECONDS");
    const double seconds = text != nullptr ? std::atof (text) : 20.0;
    return seconds > 0.0 ? seconds : 20.0;
}

TEST (Soak, LongRenderWithAutomationStaysCleanAndFlat)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr unsigned seed = 4711u;
    const double seconds = soakSeconds();
    std::printf ("soak: %.0f s of audio, seed %u\n", seconds, seed);
    std::mt19937 random (seed);

    NIMBProcessor p;
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    auto* bypass = p.getValueTree().getParameter ("bypass");
    std::vector<float> walk (NIMBParams::ids.size(), 0.5f);

    const auto blocks = (long) (seconds * rate / block);
    const auto warmUp = (long) (2.0 * rate / block);
    std::size_t heapAfterWarmUp = 0, allocations = 0;
    long bypassedUntil = -1;
    double phase = 0;

    for (long b = 0; b < blocks; ++b)
    {
        // Parameters wander; every few seconds one jumps to an end of its range.
        for (size_t k = 0; k + 1 < walk.size(); ++k)
        {
            walk[k] = juce::jlimit (0.0f, 1.0f, walk[k] + std::uniform_real_distribution<float> (-0.02f, 0.02f) (random));
            if (random() % 2000 == 0)
                walk[k] = (float) (random() % 2);
            p.getValueTree().getParameter (NIMBParams::ids[k])->setValueNotifyingHost (walk[k]);
        }
        if (random() % 500 == 0)
            bypassedUntil = b + 40;
        bypass->setValueNotifyingHost (b < bypassedUntil ? 1.0f : 0.0f);

        for (int i = 0; i < block; ++i, phase += 1.0)
        {
            const bool sung = std::fmod (phase / rate, 3.0) < 2.0;
            const float x = sung ? 0.5f * (float) std::sin (phase * 0.0287 + 0.4 * std::sin (phase * 0.0003)) : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, 0.9f * x);
        }
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + (int) (b % 16), (int) (b % 120), (int) (b % 128)), 0);

        {
            nimbtest::AllocationScope scope;
            p.processBlock (buffer, midi);
            allocations += scope.allocations();
        }
        const bool quiet = b < bypassedUntil + 2;
        ASSERT_TRUE (nimbtest::allWithin (buffer, quiet ? 1.0f : 0.8912509f)) << "block " << b;

        if (b == warmUp)
            heapAfterWarmUp = mallinfo2().uordblks;
    }
    EXPECT_EQ (allocations, 0u);
    if (systemAllocator && blocks > warmUp)
    {
        const auto growth = (long long) mallinfo2().uordblks - (long long) heapAfterWarmUp;
        std::printf ("soak: heap in use changed by %lld bytes after warm-up\n", growth);
        EXPECT_LT (growth, 256 * 1024) << "the heap must stay flat after prepare";
    }
}
} // namespace
