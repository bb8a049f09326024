/*
 * Drives the processor the way a host does. It checks identity and bus flags, which layouts are
 * accepted, how prepare follows the channel count, and how the host tempo is taken and kept. It
 * also checks how raw parameter values become settings and that silence stays silent. processBlock
 * must never allocate under heavy MIDI and automation, nor across the engine's sleep and wake, and
 * it must survive its thread being cancelled asynchronously. FixedPlayHead supplies the tempo, and
 * the MIDI-learn object is driven by hand from the test thread through startLearn, processMidi,
 * timerCallback and completeLearn.
 */
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/Layouts.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;

// A play head that reports a fixed tempo, or no tempo at all.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    // When bpm is empty, the reported position carries no tempo, so the processor sees a play head
    // that offers none.
    juce::Optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

// value is in the parameter's own units; it is normalised and set with notification, the same path
// host automation takes.
void setParameter (NIMBProcessor& p, const char* id, float value)
{
    auto* param = p.getValueTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

TEST (Processor, IdentityAndHostFlags)
{
    NIMBProcessor p;
    EXPECT_EQ (p.getName(), "Aerolume Nimbus Vocal Effect");
    // The tail stays 12 s even with space at 0 and mix at 1, so it does not follow the settings.
    EXPECT_EQ (p.getTailLengthSeconds(), 12.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getBypassParameter(), p.getValueTree().getParameter ("bypass"));
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);

    setParameter (p, "space", 0.0f);
    setParameter (p, "mix", 1.0f);
    EXPECT_EQ (p.getTailLengthSeconds(), 12.0);
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    struct Row { Set in, out; bool accepted; };
    // Only equal mono-to-mono or stereo-to-stereo layouts pass; a disabled bus on either side is
    // rejected.
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },          { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },       { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },   { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
    };
    NIMBProcessor p;
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), row.accepted)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

TEST (Processor, PrepareFollowsTheLayoutsChannelCount)
{
    NIMBProcessor p;
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getEngine().getNumChannels(), 2);
    EXPECT_EQ (p.getLatencySamples(), 0);

    // After switching to mono, a second prepareToPlay rebuilds the engine for one channel at the
    // new rate; a prepare alone, without the layout change, would not.
    ASSERT_TRUE (nimbtest::useMono (p));
    p.prepareToPlay (96000.0, 64);
    EXPECT_EQ (p.getEngine().getNumChannels(), 1);
    EXPECT_EQ (p.getEngine().getSampleRate(), 96000.0);
}

TEST (Processor, TempoIsTakenOnlyInsideTheOpenBounds)
{
    NIMBProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // Each run processes one silent block and returns the tempo that readSettings reports.
    auto run = [&] { buffer.clear(); p.processBlock (buffer, midi); return p.readSettings().bpm; };

    EXPECT_EQ (run(), 120.0) << "no play head";

    FixedPlayHead head;
    p.setPlayHead (&head);
    EXPECT_EQ (run(), 120.0) << "play head without tempo";

    // Rows run in order, and each rejected tempo expects the last accepted one to stay. 1000, 1, 0
    // and -90 are refused while 999 and 1.5 are kept, so only tempos strictly between 1 and 1000
    // are taken. NaN is refused too and leaves 87.25.
    const std::pair<double, double> rows[] = {
        { 999.0, 999.0 }, { 1000.0, 999.0 }, { 1.0, 999.0 }, { 0.0, 999.0 }, { -90.0, 999.0 },
        { 1.5, 1.5 },     { 87.25, 87.25 },  { std::numeric_limits<double>::quiet_NaN(), 87.25 },
    };
    for (const auto& [offered, expected] : rows)
    {
        head.bpm = offered;
        EXPECT_EQ (run(), expected) << "offered " << offered;
    }
    head.bpm = {};
    EXPECT_EQ (run(), 87.25);
    p.setPlayHead (nullptr);
    EXPECT_EQ (run(), 87.25) << "the last valid tempo survives losing the play head";
    p.releaseResources();
    // A release followed by a new prepare does not reset the stored tempo.
    p.prepareToPlay (44100.0, 64);
    EXPECT_EQ (p.readSettings().bpm, 87.25) << "and survives prepare and release";
}

TEST (Processor, ReadSettingsRoundsSyncAndThresholdsBypass)
{
    NIMBProcessor p;
    auto& tree = p.getValueTree();
    const nimb::NimbusSettings defaults;
    const auto initial = p.readSettings();
    EXPECT_EQ (initial.space, defaults.space);
    EXPECT_EQ (initial.sync, defaults.sync);
    EXPECT_EQ (initial.timeMs, defaults.timeMs);
    EXPECT_EQ (initial.mix, defaults.mix);
    EXPECT_FALSE (initial.bypass);

    struct Row { float rawSync; int sync; float rawBypass; bool bypass; };
    // Raw values are stored straight into the atomics, skipping range conversion, so readSettings
    // has to cope with any float. Sync rounds half to even (2.5 gives 2, 3.5 gives 4) and clamps
    // to 0..5, so 9 and 1e20 both give 5; NaN falls back to 2. Bypass is on only above 0.5: 0.5
    // and NaN read as off, 0.51 as on.
    const Row rows[] = {
        { 4.6f, 5, 0.5f, false }, { 2.5f, 2, 0.51f, true }, { 3.5f, 4, 1.0f, true },
        { -3.0f, 0, 0.0f, false }, { 9.0f, 5, 0.49f, false }, { 1e20f, 5, 0.5f, false },
        { NAN, 2, NAN, false },
    };
    for (const auto& row : rows)
    {
        tree.getRawParameterValue ("sync")->store (row.rawSync);
        tree.getRawParameterValue ("bypass")->store (row.rawBypass);
        const auto s = p.readSettings();
        EXPECT_EQ (s.sync, row.sync) << row.rawSync;
        EXPECT_EQ (s.bypass, row.bypass) << row.rawBypass;
    }

    // Values set through the normal normalised path come back in real units.
    setParameter (p, "time", 640.0f);
    setParameter (p, "input", -6.5f);
    EXPECT_NEAR (p.readSettings().timeMs, 640.0f, 1e-3f);
    EXPECT_NEAR (p.readSettings().inputDb, -6.5f, 1e-4f);
}

TEST (Processor, SilenceInGivesNoMoreThanDitherOut)
{
    // The hosted effects dither their float paths; nothing louder may come
    // out of a silent input, in mono or stereo.
    for (const int channels : { 1, 2 })
    {
        NIMBProcessor p;
        if (channels == 1)
        {
            ASSERT_TRUE (nimbtest::useMono (p));
        }
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        // 200 blocks of 512 is about 2.1 s at 48 kHz. The peak must stay under 1e-6, roughly -120
        // dBFS, for the whole run.
        for (int b = 0; b < 200; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 512));
        }
        EXPECT_LT (peak, 1e-6f) << channels << " channels";
    }
}

TEST (Processor, ProcessBlockNeverAllocatesWhileParametersMove)
{
    struct Case { int channels; int block; };
    // 1000 is not a multiple of 256, and 33 forces many short blocks; both cut the engine's
    // internal chunks at odd places.
    for (const auto [channels, block] : { Case { 2, 512 }, Case { 1, 1000 }, Case { 2, 33 } })
    {
        NIMBProcessor p;
        if (channels == 1)
        {
            ASSERT_TRUE (nimbtest::useMono (p));
        }
        FixedPlayHead head;
        head.bpm = 128.0;
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, block);

        // Controllers learned for four parameters, as the editor does it.
        auto& learn = p.getMidiLearn();
        const std::pair<int, const char*> learned[] = {
            { 21, "mix" }, { 22, "space" }, { 23, "sync" }, { 24, "time" }
        };
        // A mapping exists only after the full sequence: startLearn, a captured controller, a
        // timer tick that hands it over, then completeLearn with the parameter id.
        for (const auto& [cc, id] : learned)
        {
            learn.startLearn();
            const juce::MidiBuffer capture (juce::MidiMessage::controllerEvent (1, cc, 0));
            learn.processMidi (capture);
            learn.timerCallback();
            learn.completeLearn (id);
        }
        ASSERT_EQ (learn.getMappings().size(), 4u);

        // A MIDI-heavy block: hundreds of controllers, mapped and not, on every
        // channel, with notes, pitch bend and a long SysEx in between.
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        midi.ensureSize (16384);
        std::vector<juce::uint8> sysex (300, 0x11);
        // For block 33, positions wrap many times, so several events share one sample. Controllers
        // 21 to 26 on all 16 channels mix the four mapped numbers with two unmapped ones. Notes
        // come every 50 events, pitch bend every 97, and a single 300-byte SysEx at event 300.
        for (int i = 0; i < 600; ++i)
        {
            const int at = i % block;
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, 21 + i % 6, i % 128), at);
            if (i % 50 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), at);
            if (i % 97 == 0)
                midi.addEvent (juce::MidiMessage::pitchWheel (2, i * 13), at);
            if (i == 300)
                midi.addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), at);
        }
        const auto input = nimbtest::noise (block, 0.5f, 99u);
        juce::Random random (4242); // seeded: the same automation every run
        std::size_t allocations = 0;

        for (int b = 0; b < 400; ++b)
        {
            // Every parameter moves every block, range ends included.
            for (const char* id : NIMBParams::ids)
            {
                auto* param = p.getValueTree().getParameter (id);
                // Blocks divisible by 7 set 0, including block 0 and block 77; other blocks
                // divisible by 11 set 1; all the rest set a random value. This way both range ends
                // recur.
                const float v = b % 7 == 0 ? 0.0f : (b % 11 == 0 ? 1.0f : random.nextFloat());
                param->setValueNotifyingHost (v);
            }
            // The tempo changes every block, anywhere from 40 to under 240 bpm.
            head.bpm = 40.0 + random.nextDouble() * 200.0;
            nimbtest::fill (buffer, input, input);
            // The message thread's side: sometimes learning, and the queue
            // drained only every few blocks, so blocks also meet a full queue.
            if (b % 50 == 20)
                learn.startLearn();
            if (b % 50 == 30)
                learn.cancel();
            if (b % 3 == 0)
                learn.timerCallback();

            // Only processBlock falls inside the scope; the parameter, tempo, buffer and learn
            // calls above it are not counted.
            nimbtest::AllocationScope scope;
            p.processBlock (buffer, midi);
            allocations += scope.allocations();
        }
        EXPECT_EQ (allocations, 0u) << channels << " channels, block " << block;
    }
}

// Every block from the first after prepare, through sleep and waking: macros
// at 0 and a phrase, silence until the whole engine sleeps, then singing with
// HALO, ECHO and SHIMMER up.
TEST (Processor, ProcessBlockNeverAllocatesAcrossSleepAndWake)
{
    struct Case { int channels; int block; };
    for (const auto [channels, block] : { Case { 2, 512 }, Case { 1, 333 } })
    {
        SCOPED_TRACE (block);
        NIMBProcessor p;
        if (channels == 1)
        {
            ASSERT_TRUE (nimbtest::useMono (p));
        }
        p.prepareToPlay (48000.0, block);
        for (const char* id : { "halo", "echo", "shimmer" })
            setParameter (p, id, 0.0f);

        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        const auto phrase = nimbtest::noise (block, 0.3f, 17u);
        // Sixty seconds' worth of blocks: 5625 at 512, 8648 at 333.
        const int maxBlocks = (int) (60.0 * 48000.0 / block);
        std::size_t allocations = 0;
        bool slept = false, woke = false;
        // The phrase plays for the first second, which is 93 blocks at 512 (48000/512 = 93.75) and
        // 144 at 333.
        const int silentFrom = (int) (48000.0 / block);
        // wakeAt starts at maxBlocks, so the loop can run for the whole minute. Once the engine
        // sleeps at block b, wakeAt becomes b + 1, and the loop ends 400 blocks after that.
        for (int b = 0, wakeAt = maxBlocks; b < maxBlocks && b < wakeAt + 400; ++b)
        {
            if (b < silentFrom || b >= wakeAt)
                nimbtest::fill (buffer, phrase, phrase);
            else
                buffer.clear();
            // The wake block both restores the phrase and raises the three macros, so waking meets
            // new settings and new input together.
            if (b == wakeAt)
                for (const char* id : { "halo", "echo", "shimmer" })
                    setParameter (p, id, 0.5f);

            nimbtest::AllocationScope scope;
            p.processBlock (buffer, midi);
            allocations += scope.allocations();

            // all() requires every part of the engine to be asleep; for waking, only the voices
            // flag is checked.
            const bool asleep = p.getEngine().getSleepState().all();
            if (asleep && ! slept)
            {
                wakeAt = b + 1;
                // The printed time counts the silent blocks including this one: (b - silentFrom +
                // 1) × block / 48000.
                std::printf ("block %d: asleep %.1f s into the silence\n", b, (b - silentFrom + 1) * block / 48000.0);
            }
            slept = slept || asleep;
            // Waking counts only after the wake block, and only once the voices are awake again.
            woke = woke || (b > wakeAt && ! p.getEngine().getSleepState().voices);
        }
        EXPECT_TRUE (slept) << "the engine never fell asleep";
        EXPECT_TRUE (woke) << "the engine never woke";
        EXPECT_EQ (allocations, 0u) << channels << " channels, block " << block;
    }
}

// JACK cancels a client's audio thread when the client closes, at any
// instruction (asynchronous cancellation). A cancel that landed inside the
// engine would unwind through functions that must not throw and end the host;
// the processor lets it act only once a block is done.
struct CancelledAudioThread
{
    // The test thread reads blocks while the audio thread increments it, so it is atomic. The
    // processor reference must outlive the thread, which the join ensures.
    NIMBProcessor& processor;
    std::atomic<int> blocks { 0 };

    static void* run (void* self)
    {
        auto& t = *static_cast<CancelledAudioThread*> (self);
        // With asynchronous cancellation, the cancel may arrive at any instruction, inside
        // processBlock included, rather than only at cancellation points.
        pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto input = nimbtest::noise (256, 0.5f, 9u);
        // This loop has no exit; only the cancel ends the thread.
        for (;;)
        {
            nimbtest::fill (buffer, input, input);
            t.processor.processBlock (buffer, midi);
            t.blocks.fetch_add (1);
        }
    }
};

TEST (Processor, AnAudioThreadCancelledByItsHostEndsCleanly)
{
    NIMBProcessor processor;
    // All 20 rounds share one processor. Each new thread therefore runs blocks on whatever state
    // the previous, cancelled thread left behind.
    processor.prepareToPlay (48000.0, 256);
    for (int round = 0; round < 20; ++round)
    {
        CancelledAudioThread audio { processor };
        pthread_t thread {};
        ASSERT_EQ (pthread_create (&thread, nullptr, CancelledAudioThread::run, &audio), 0);
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        // Waiting for 3 + round blocks moves the cancel to a different point in each round. The
        // 20-second deadline keeps a stalled thread from hanging the test; the cancel is still
        // sent once it passes.
        while (audio.blocks.load() < 3 + round && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        ASSERT_EQ (pthread_cancel (thread), 0);
        // The loop never ends by itself: the thread ends by the cancel, and
        // the process is still here.
        EXPECT_EQ (pthread_join (thread, nullptr), 0) << "round " << round;
    }
}
} // namespace
