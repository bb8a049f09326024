#include "processor/PluginProcessor.h"
#include "state/PresetFile.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

// The threads a host and the window run at once: the audio thread rendering
// with learned controllers, the message thread (the window's commands and its
// per-tick queries, the MIDI learn timer) and a host thread switching programs
// and saving and restoring the session. Meant to run under ThreadSanitizer as
// well as in the release suite: a race or a torn state shows up as a report,
// a crash or a blob that no longer round-trips.
namespace
{
using Slot = nimb::SessionState::Slot;

void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); }

juce::MemoryBlock stateOf (NIMBProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A session with learned mappings and a filled B slot, as a host would keep it.
juce::MemoryBlock richSession()
{
    NIMBProcessor source;
    juce::ValueTree mappings ("MIDI_MAPPINGS");
    mappings.appendChild (juce::ValueTree ("MAP", { { "cc", 22 }, { "ch", 1 }, { "param", "space" } }), nullptr);
    mappings.appendChild (juce::ValueTree ("MAP", { { "cc", 23 }, { "ch", 2 }, { "param", "echo" } }), nullptr);
    source.getMidiLearn().restoreFromState (mappings);
    source.setCurrentProgram (4);
    source.getSession().selectCompareSlot (Slot::B);
    source.setCurrentProgram (9);
    return stateOf (source);
}

// The state a fresh instance reports after restoring a blob: what the blob
// means, independent of how its numbers were written.
juce::String meaningOf (const juce::MemoryBlock& blob)
{
    NIMBProcessor fresh;
    fresh.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto again = stateOf (fresh);
    return juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize())->toString();
}

// Everything the window reads on a tick; none of it may tear or crash while
// host threads change the session.
void readLikeTheWindow (NIMBProcessor& p)
{
    auto& session = p.getSession();
    const auto name = session.presetName();
    EXPECT_TRUE (name.isNotEmpty());
    (void) session.isUserPreset();
    (void) session.getActiveSlot();
    (void) session.canUndo();
    (void) session.canRedo();
    EXPECT_TRUE (juce::isPositiveAndBelow (p.getCurrentProgram(), 12));
    int cc = 0, ch = 0;
    (void) p.getMidiLearn().getMappingFor ("mix", cc, ch);
    (void) p.getMidiLearn().getState();
    (void) p.takeMeters();
}

TEST (Concurrency, HostWindowAndAudioThreadsTogether)
{
    constexpr unsigned seed = 2024u;
    SCOPED_TRACE ("seed 2024");
    NIMBProcessor p;
    p.prepareToPlay (48000.0, 256);
    auto& learn = p.getMidiLearn();
    auto& session = p.getSession();

    const auto folder = juce::File::createTempFile ("nimbus-threads");
    folder.createDirectory();
    const auto presetFile = folder.getChildFile ("Threads.nimbusvocalspreset");
    ASSERT_TRUE (NIMBPresetFile::save (session, presetFile).ok);
    const auto rich = richSession();

    std::atomic<bool> running { true };
    std::atomic<int> audioBlocks { 0 }, hostCalls { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto input = nimbtest::noise (256, 0.4f, 5u);
        for (int b = 0; running.load(); ++b)
        {
            nimbtest::fill (buffer, input, input);
            midi.clear();
            // Learned controllers and the one the window is learning.
            midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, b % 128), b % 256);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 22, (b * 7) % 128), 3);
            midi.addEvent (juce::MidiMessage::controllerEvent (2, 23, (b * 3) % 128), 9);
            p.processBlock (buffer, midi);
            if (! nimbtest::allWithin (buffer, 0.8912509f))
                ADD_FAILURE() << "bad output in block " << b;
            ++audioBlocks;
        }
    });

    std::thread host ([&]
    {
        std::mt19937 random (seed);
        const auto plain = stateOf (p);
        for (int i = 0; running.load(); ++i)
        {
            switch (random() % 4)
            {
                case 0: p.setCurrentProgram ((int) (random() % 12)); break;
                case 1: stateOf (p); break;
                case 2: p.setStateInformation (rich.getData(), (int) rich.getSize()); break;
                default: p.setStateInformation (plain.getData(), (int) plain.getSize()); break;
            }
            (void) p.getCurrentProgram();
            (void) p.getProgramName (p.getCurrentProgram());
            ++hostCalls;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    // The message thread: this one, doing what the window and its timer do.
    std::mt19937 random (seed + 1);
    auto* halo = p.getValueTree().getParameter ("halo");
    const char* learnable[] = { "mix", "space", "echo", "time" };
    for (int i = 0; i < 400 || audioBlocks.load() < 200 || hostCalls.load() < 100; ++i)
    {
        switch (random() % 10)
        {
            case 0: session.loadProgram ((int) (random() % 12)); break;
            case 1: NIMBPresetFile::load (session, presetFile); break;
            case 2:
                halo->beginChangeGesture();
                halo->setValueNotifyingHost ((float) (random() % 100) / 100.0f);
                halo->endChangeGesture();
                break;
            case 3: session.undo(); break;
            case 4: session.redo(); break;
            case 5: session.selectCompareSlot (random() % 2 == 0 ? Slot::A : Slot::B); break;
            case 6: session.copyAToB(); break;
            case 7: learn.startLearn(); break;
            case 8: learn.removeMapping (learnable[random() % 4]); break;
            default: session.resetToDefaults(); break;
        }
        learn.timerCallback();
        if (learn.getState() == MidiLearnManager::State::Captured)
            learn.completeLearn (learnable[random() % 4]);
        if (i % 97 == 0)
            learn.clearAllMappings();
        readLikeTheWindow (p);
        pumpMessages();
    }

    running = false;
    audio.join();
    host.join();
    pumpMessages();

    const auto s = p.readSettings();
    for (const float v : { s.space, s.halo, s.echo, s.shimmer, s.timeMs, s.mix, s.inputDb, s.outputDb })
        EXPECT_TRUE (std::isfinite (v));

    // Nothing tore: the session saves a blob that a fresh instance restores
    // and saves again unchanged.
    const auto final = stateOf (p);
    EXPECT_EQ (meaningOf (final), juce::AudioProcessor::getXmlFromBinary (final.getData(), (int) final.getSize())->toString());
    folder.deleteRecursively();
}

// Starts a host thread's restore the moment a command sets its first
// parameter, and gives it until the deadline to finish: a restore that
// landed there would be overwritten by the rest of the command.
class RestoreInsideTheCommand : private juce::AudioProcessorParameter::Listener
{
public:
    RestoreInsideTheCommand (NIMBProcessor& processor, const juce::MemoryBlock& blob) : p (processor), restore (blob)
    {
        for (auto* param : p.getParameters())
            param->addListener (this);
    }

    ~RestoreInsideTheCommand() override
    {
        for (auto* param : p.getParameters())
            param->removeListener (this);
        if (host.joinable())
            host.join();
    }

    bool started() const { return host.joinable(); }
    void waitForTheRestore() { host.join(); }

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override
    {
        if (! starting || host.joinable() || ! juce::MessageManager::existsAndIsCurrentThread())
            return;
        host = std::thread ([this]
        {
            p.setStateInformation (restore.getData(), (int) restore.getSize());
            finished = true;
        });
        const auto deadline = juce::Time::getMillisecondCounter() + 300;
        while (! finished.load() && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
    }

    NIMBProcessor& p;
    const juce::MemoryBlock restore;
    std::thread host;
    std::atomic<bool> finished { false };
};

// A window command reads its target under the session's lock and then sets
// the parameters one by one; a host restore that landed in between must not
// be overwritten with what the command read before it: whichever comes
// second wins whole.
TEST (Concurrency, ARestoreLandingInsideAWindowCommandIsNotOverwritten)
{
    NIMBProcessor source;
    source.setCurrentProgram (11);
    source.getValueTree().getParameter ("halo")->setValueNotifyingHost (0.13f);
    source.getValueTree().getParameter ("mix")->setValueNotifyingHost (0.77f);
    const auto restored = stateOf (source);

    const auto folder = juce::File::createTempFile ("nimbus-command-restore");
    folder.createDirectory();
    const auto presetFile = folder.getChildFile ("Other.nimbusvocalspreset");
    {
        NIMBProcessor other;
        other.setCurrentProgram (7);
        ASSERT_TRUE (NIMBPresetFile::save (other.getSession(), presetFile).ok);
    }

    auto editHalo = [] (NIMBProcessor& p)
    {
        auto* halo = p.getValueTree().getParameter ("halo");
        halo->beginChangeGesture();
        halo->setValueNotifyingHost (0.9f);
        halo->endChangeGesture();
    };
    struct Command
    {
        const char* name;
        std::function<void (NIMBProcessor&)> before, command;
    };
    const Command commands[] = {
        { "undo", editHalo, [] (NIMBProcessor& p) { p.getSession().undo(); } },
        { "redo", [&] (NIMBProcessor& p) { editHalo (p); p.getSession().undo(); },
          [] (NIMBProcessor& p) { p.getSession().redo(); } },
        { "A/B: switch to B",
          [&] (NIMBProcessor& p)
          {
              p.getSession().selectCompareSlot (Slot::B);
              editHalo (p);
              p.getSession().selectCompareSlot (Slot::A);
          },
          [] (NIMBProcessor& p) { p.getSession().selectCompareSlot (Slot::B); } },
        { "A/B: copy A to B while on B",
          [&] (NIMBProcessor& p)
          {
              p.getSession().selectCompareSlot (Slot::B);
              editHalo (p);
          },
          [] (NIMBProcessor& p) { p.getSession().copyAToB(); } },
        { "factory preset", [] (NIMBProcessor&) {}, [] (NIMBProcessor& p) { p.getSession().loadProgram (4); } },
        { "reset", editHalo, [] (NIMBProcessor& p) { p.getSession().resetToDefaults(); } },
        { "preset file", [] (NIMBProcessor&) {},
          [&] (NIMBProcessor& p) { EXPECT_TRUE (NIMBPresetFile::load (p.getSession(), presetFile).ok); } },
    };
    for (const auto& c : commands)
    {
        SCOPED_TRACE (c.name);
        NIMBProcessor p;
        c.before (p);
        RestoreInsideTheCommand restore (p, restored);
        c.command (p);
        ASSERT_TRUE (restore.started()) << "the command set no parameter";
        restore.waitForTheRestore();
        pumpMessages();
        EXPECT_EQ (meaningOf (stateOf (p)), meaningOf (restored));
    }
    folder.deleteRecursively();
}

// What a plug-in validator did to the LV2 build: restore the session from a
// host thread hundreds of times in a row while the plug-in's own message
// thread runs its loop, its learn timer and the window's queries.
TEST (Concurrency, HostRestoresStateHundredsOfTimesWhileTheMessageLoopRuns)
{
    NIMBProcessor p;
    p.prepareToPlay (44100.0, 512);
    const auto rich = richSession();
    NIMBProcessor plainSource;
    const auto plain = stateOf (plainSource);

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 600; ++i)
        {
            const auto& blob = i % 2 == 0 ? rich : plain;
            p.setStateInformation (blob.getData(), (int) blob.getSize());
            if (i % 10 == 0)
                stateOf (p);
        }
        p.setStateInformation (rich.getData(), (int) rich.getSize());
        done = true;
    });

    while (! done.load())
    {
        p.getMidiLearn().timerCallback();
        readLikeTheWindow (p);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // The last restore wins whole: mappings, program, compare slot.
    EXPECT_EQ (meaningOf (stateOf (p)), meaningOf (rich));
    EXPECT_EQ (p.getMidiLearn().getMappings().size(), 2u);
    EXPECT_EQ (p.getSession().getActiveSlot(), Slot::B);
    EXPECT_EQ (p.getCurrentProgram(), 9);
}
} // namespace
