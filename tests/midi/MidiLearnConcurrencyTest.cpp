// The audio thread and the message thread meet only in the routing table and
// the value queue. These tests run a producer thread (processMidi, as the host's
// audio callback does) against a consumer thread (the learn timer's work) with
// nothing else synchronising them, so a data race shows up under
// ThreadSanitizer and lost or reordered values show up as failures anywhere.
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace nimbtest;

// Every parameter on its own controller of channel 1 (CC = parameter index), so
// the pair (parameter, value) names one of 10 x 128 distinct codes.
constexpr int codesPerCycle = 10 * 128;

class MidiLearnThreads : public ::testing::Test
{
protected:
    MidiLearnThreads()
    {
        std::vector<MidiLearnManager::Mapping> mappings;
        for (int i = 0; i < p.getParameters().size(); ++i)
            mappings.push_back ({ i, 1, NIMBParams::ids[(size_t) i] });
        installMappings (p, mappings);
    }

    static juce::MidiBuffer blockOfCodes (int firstCode, int count)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            const int code = (firstCode + i) % codesPerCycle;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, code / 128, code % 128), i);
        }
        // Traffic that must be skipped: notes and controllers nobody mapped.
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), count);
        midi.addEvent (juce::MidiMessage::controllerEvent (5, 3, 99), count);
        return midi;
    }

    static int decode (const ValueRecorder::Seen& s)
    {
        return s.index * 128 + juce::roundToInt (s.value * 127.0f);
    }

    NIMBProcessor p;
    MidiLearnManager& learn = p.getMidiLearn();
};

TEST_F (MidiLearnThreads, EveryValueArrivesOnceAndInOrderWhileTheQueueHasRoom)
{
    // The producer keeps at most 256 values in flight (it watches how many the
    // consumer applied). A drain frees its slots only after applying its whole
    // batch, so the queue then never holds more than 2 x 256 and nothing may
    // be dropped.
    constexpr int blockSize = 16;
    constexpr int blocks = 8 * codesPerCycle / blockSize;
    std::vector<juce::MidiBuffer> prepared;
    for (int b = 0; b < codesPerCycle / blockSize; ++b)
        prepared.push_back (blockOfCodes (b * blockSize, blockSize));

    ValueRecorder recorder (p, (size_t) (blocks * blockSize));
    std::atomic<bool> producing { true };

    std::thread consumer ([&]
    {
        while (producing.load())
        {
            learn.timerCallback();
            std::this_thread::yield();
        }
        learn.timerCallback();
    });
    std::thread producer ([&]
    {
        for (int b = 0; b < blocks; ++b)
        {
            while ((size_t) (b * blockSize) - recorder.count.load (std::memory_order_acquire) + blockSize
                   > (size_t) MidiLearnManager::queueCapacity / 2)
                std::this_thread::yield();
            learn.processMidi (prepared[(size_t) (b % (int) prepared.size())]);
        }
        producing.store (false);
    });
    producer.join();
    consumer.join();

    ASSERT_EQ (recorder.seen.size(), (size_t) (blocks * blockSize));
    for (size_t i = 0; i < recorder.seen.size(); ++i)
        ASSERT_EQ (decode (recorder.seen[i]), (int) (i % codesPerCycle)) << "value " << i;
}

TEST_F (MidiLearnThreads, FreeRunningProducerNeverWaitsAndWhatArrivesKeepsItsOrder)
{
    // One cycle of distinct codes as fast as the producer can go: some may be
    // dropped, but what arrives is in the order it was sent, with no repeats.
    std::vector<juce::MidiBuffer> prepared;
    for (int b = 0; b < codesPerCycle / 64; ++b)
        prepared.push_back (blockOfCodes (b * 64, 64));

    ValueRecorder recorder (p, (size_t) codesPerCycle);
    std::atomic<bool> producing { true };
    std::thread consumer ([&]
    {
        while (producing.load())
            learn.timerCallback();
        learn.timerCallback();
    });
    std::thread producer ([&]
    {
        for (const auto& midi : prepared)
            learn.processMidi (midi);
        producing.store (false);
    });
    producer.join();
    consumer.join();

    ASSERT_FALSE (recorder.seen.empty());
    ASSERT_LE (recorder.seen.size(), (size_t) codesPerCycle);
    for (size_t i = 1; i < recorder.seen.size(); ++i)
        ASSERT_LT (decode (recorder.seen[i - 1]), decode (recorder.seen[i])) << "value " << i;
}

TEST_F (MidiLearnThreads, SurplusIsDroppedWhileTheConsumerIsAway)
{
    // The consumer waits until the producer has sent 600 values and returned:
    // the producer cannot have blocked, exactly the first 512 are waiting.
    const auto midi = blockOfCodes (0, 600);
    ValueRecorder recorder (p, 1024);
    std::atomic<bool> sent { false };

    std::thread consumer ([&]
    {
        while (! sent.load())
            std::this_thread::yield();
        learn.timerCallback();
    });
    std::thread producer ([&]
    {
        learn.processMidi (midi);
        sent.store (true);
    });
    producer.join();
    consumer.join();

    ASSERT_EQ (recorder.seen.size(), (size_t) MidiLearnManager::queueCapacity);
    for (size_t i = 0; i < recorder.seen.size(); ++i)
        ASSERT_EQ (decode (recorder.seen[i]), (int) i);
}

TEST_F (MidiLearnThreads, CaptureIsHandedOverWhileTheTableIsRebuilt)
{
    // The message thread learns and forgets over and over while the audio
    // thread keeps sending: captures arrive whole (CC and channel from the same
    // message), and the table rebuilds never hand out anything but our parameters.
    constexpr int rounds = 300;
    std::atomic<bool> running { true };
    std::thread producer ([&]
    {
        int n = 0;
        while (running.load())
        {
            const int ch = 1 + n % 16;
            const auto midi = ccBuffer ({ { ch, (ch * 7) % 128, n % 128 }, { 1, 2, 127 } });
            learn.processMidi (midi);
            ++n;
        }
    });

    int captured = 0;
    std::thread consumer ([&]
    {
        learn.onStateChange = [&]
        {
            if (learn.getState() == MidiLearnManager::State::Captured)
                learn.completeLearn ("echo");
        };
        for (int r = 0; r < rounds; ++r)
        {
            learn.startLearn();
            while (learn.getState() == MidiLearnManager::State::Listening)
            {
                learn.timerCallback();
                std::this_thread::yield();
            }
            int cc = -1, ch = -1;
            if (learn.getMappingFor ("echo", cc, ch))
            {
                ++captured;
                // The two captured numbers come from one message.
                EXPECT_TRUE ((cc == (ch * 7) % 128) || (cc == 2 && ch == 1)) << cc << " " << ch;
            }
            learn.removeMapping ("echo");
            learn.timerCallback();
        }
        running.store (false);
    });
    consumer.join();
    producer.join();
    EXPECT_EQ (captured, rounds);
}
} // namespace
