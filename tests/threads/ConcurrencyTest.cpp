#include "processor/PluginProcessor.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The threads a host runs at once: the audio thread rendering with MIDI, the
// message thread (preset loads, edits, undo, A/B, the MIDI learn timer, state
// calls) and a host thread saving and restoring the session. Meant to run
// under ThreadSanitizer as well as in the release suite.
namespace
{
TEST (Concurrency, AudioMessageAndHostStateThreadsTogether)
{
    NIMBProcessor p;
    p.prepareToPlay (48000.0, 256);
    auto& learn = p.getMidiLearn();
    learn.startLearn();
    juce::MidiBuffer learnBlock;
    learnBlock.addEvent (juce::MidiMessage::controllerEvent (3, 21, 64), 0);
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        p.processBlock (buffer, learnBlock);
    }
    learn.timerCallback();
    learn.completeLearn ("mix");

    std::atomic<bool> running { true };
    std::atomic<int> audioBlocks { 0 }, stateCalls { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto input = nimbtest::noise (256, 0.4f, 5u);
        for (int b = 0; running.load(); ++b)
        {
            nimbtest::fill (buffer, input, input);
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, b % 128), b % 256);
            p.processBlock (buffer, midi);
            if (! nimbtest::allWithin (buffer, 1.0f))
                ADD_FAILURE() << "bad output in block " << b;
            ++audioBlocks;
        }
    });

    std::thread host ([&]
    {
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        for (int i = 0; running.load(); ++i)
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);
            if (i % 4 == 3)
                p.setStateInformation (saved.getData(), (int) saved.getSize());
            ++stateCalls;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The message thread: this one.
    auto* mix = p.getValueTree().getParameter ("halo");
    for (int i = 0; i < 300; ++i)
    {
        p.setCurrentProgram (i % 12);
        mix->beginChangeGesture();
        mix->setValueNotifyingHost ((float) (i % 10) / 10.0f);
        mix->endChangeGesture();
        if (i % 3 == 0)
            p.getSession().undo();
        if (i % 5 == 0)
            p.getSession().selectCompareSlot (i % 10 == 0 ? nimb::SessionState::Slot::B : nimb::SessionState::Slot::A);
        if (i % 7 == 0)
            p.getSession().copyAToB();
        learn.timerCallback();
        juce::MemoryBlock block;
        p.getStateInformation (block);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    while (audioBlocks.load() < 200 || stateCalls.load() < 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    running = false;
    audio.join();
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    const auto s = p.readSettings();
    for (const float v : { s.space, s.halo, s.echo, s.shimmer, s.timeMs, s.mix, s.inputDb, s.outputDb })
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_TRUE (juce::isPositiveAndBelow (p.getCurrentProgram(), 12));
}
} // namespace
