/*
 * Single-threaded tests of the processor's MIDI learn manager, driven as the editor and the host
 * would drive it: processMidi hands over a block of MIDI, and nothing takes effect until
 * timerCallback, which resolves a capture and applies queued controller values to parameters. The
 * fixture installs an onStateChange handler that records every state and answers a capture in
 * place, binding it to the id in waiting or cancelling when waiting is empty. Tests follow the
 * states Idle, Listening, Captured and Learned, the one-controller-per-parameter rule, the stored
 * MIDI_MAPPINGS tree and its round trip through processor state, stepped values and the queue
 * limit between ticks.
 */
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace nimbtest;
using State = MidiLearnManager::State;

// The processor's manager with the editor's answer to a capture installed:
// bind it to the parameter waiting to be learned, or cancel.
class MidiLearn : public ::testing::Test
{
protected:
    MidiLearn()
    {
        // The handler runs inside the manager's own state change, so completeLearn or cancel
        // happen before the triggering call returns and states sees Captured followed at once by
        // Learned or Idle.
        learn.onStateChange = [this]
        {
            states.push_back (learn.getState());
            if (learn.getState() == State::Captured)
            {
                if (waiting.isNotEmpty())
                    learn.completeLearn (waiting);
                else
                    learn.cancel();
            }
        };
    }

    // ccBuffer builds one controller message per channel, controller number and value triple;
    // processMidi only hands them over, and the caller must tick to see any effect.
    void send (std::initializer_list<Cc> messages)
    {
        const auto midi = ccBuffer (messages);
        learn.processMidi (midi);
    }

    // A whole learn in one call: the message's value 1 reaches no parameter, and waiting is
    // cleared so that a later capture is cancelled unless a test sets it again.
    void teach (const char* id, int channel, int cc)
    {
        waiting = id;
        learn.startLearn();
        send ({ { channel, cc, 1 } });
        learn.timerCallback();
        waiting.clear();
    }

    // Invalid until something is learned, and afterwards a MIDI_MAPPINGS tree with one MAP child
    // per mapping.
    juce::ValueTree savedMappings() { return learn.getSavedState(); }

    NIMBProcessor p;
    MidiLearnManager& learn = p.getMidiLearn();
    juce::String waiting;
    std::vector<State> states;
};

TEST_F (MidiLearn, LearnsCc21OnChannel3ForMixAndDrivesIt)
{
    EXPECT_EQ (learn.getState(), State::Idle);
    EXPECT_FALSE (savedMappings().isValid()) << "nothing stored until something is learned";

    waiting = "mix";
    learn.startLearn();
    send ({ { 3, 21, 100 } });
    EXPECT_EQ (learn.getState(), State::Listening) << "a capture completes on the timer";
    const float mixBefore = normalised (p, "mix");
    learn.timerCallback();

    // Three changes in all: Listening from startLearn, then Captured from the tick and Learned
    // from the handler's completeLearn inside it.
    EXPECT_EQ (states, (std::vector<State> { State::Listening, State::Captured, State::Learned }));
    EXPECT_EQ (normalised (p, "mix"), mixBefore) << "the captured message's value reaches no parameter";
    const auto saved = savedMappings();
    ASSERT_TRUE (saved.isValid());
    ASSERT_EQ (saved.getNumChildren(), 1);
    EXPECT_EQ (saved.getChild (0).getType().toString(), "MAP");
    EXPECT_EQ ((int) saved.getChild (0)["cc"], 21);
    EXPECT_EQ ((int) saved.getChild (0)["ch"], 3);
    EXPECT_EQ (saved.getChild (0)["param"].toString(), "mix");
    int cc = 0, ch = 0;
    ASSERT_TRUE (learn.getMappingFor ("mix", cc, ch));
    EXPECT_EQ (cc, 21);
    EXPECT_EQ (ch, 3);

    // Values travel on the next tick, as value / 127, without undo points.
    const auto undoBefore = p.getSession().getHistory().numUndoEntries();
    struct Row { Cc message; float expected; };
    // Each row's expected value is MIX after that row: 127 gives 1.0; channel 4 and controller 22
    // leave it at 1.0; 0 gives 0; 64 gives 64/127, about 0.504; channel 16 leaves that value in
    // place.
    const Row rows[] = {
        { { 3, 21, 127 }, 1.0f },       { { 4, 21, 0 }, 1.0f }, { { 3, 22, 0 }, 1.0f },
        { { 3, 21, 0 }, 0.0f },         { { 3, 21, 64 }, 64.0f / 127.0f },
        { { 16, 21, 127 }, 64.0f / 127.0f },
    };
    for (const auto& row : rows)
    {
        send ({ row.message });
        learn.timerCallback();
        EXPECT_FLOAT_EQ (normalised (p, "mix"), row.expected)
            << "ch " << row.message.channel << " cc " << row.message.number << " value " << row.message.value;
    }
    // Values routed on the tick add no undo entries to the session history.
    EXPECT_EQ (p.getSession().getHistory().numUndoEntries(), undoBefore);
    EXPECT_EQ (learn.getState(), State::Learned) << "routing runs while Learned";
}

TEST_F (MidiLearn, ListeningBlocksRoutingAndCapturesTheFirstControllerOfTheBlock)
{
    teach ("mix", 3, 21);
    const float mixBefore = normalised (p, "mix");

    waiting = "halo";
    learn.startLearn();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (2, 9000), 1);
    midi.addEvent (juce::MidiMessage::controllerEvent (5, 30, 90), 2);
    // The capture takes the first controller in the block, channel 5 controller 30, even though
    // the mapped 3/21 follows it; the note and pitch wheel before it are skipped.
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 127), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (9, 7, 12), 4);
    learn.processMidi (midi);
    send ({ { 3, 21, 0 } }); // a later block before the tick does not replace the capture
    learn.timerCallback();

    EXPECT_EQ (normalised (p, "mix"), mixBefore) << "a mapped controller moves nothing while listening";
    int cc = 0, ch = 0;
    ASSERT_TRUE (learn.getMappingFor ("halo", cc, ch));
    EXPECT_EQ (cc, 30);
    EXPECT_EQ (ch, 5);
    ASSERT_TRUE (learn.getMappingFor ("mix", cc, ch)) << "the old mapping stays";
    EXPECT_EQ (cc, 21);

    // Without a parameter waiting, the editor cancels: nothing is learned.
    waiting.clear();
    // With waiting empty the handler cancels, so the learn ends in Idle and the two earlier
    // mappings are all there is.
    learn.startLearn();
    send ({ { 1, 1, 1 } });
    learn.timerCallback();
    EXPECT_EQ (learn.getState(), State::Idle);
    EXPECT_EQ (learn.getMappings().size(), 2u);
    EXPECT_FALSE (learn.getMappingFor ("space", cc, ch));
}

TEST_F (MidiLearn, OneControllerPerParameterAndOneParameterPerController)
{
    teach ("mix", 3, 21);
    // Teaching 3/21 to halo takes it away from mix, so the 127 below moves halo and mix stays at
    // its default.
    teach ("halo", 3, 21); // moves the controller from mix to halo
    send ({ { 3, 21, 127 } });
    learn.timerCallback();
    EXPECT_EQ (normalised (p, "halo"), 1.0f);
    EXPECT_FLOAT_EQ (normalised (p, "mix"), p.getValueTree().getParameter ("mix")->getDefaultValue());
    int cc = 0, ch = 0;
    EXPECT_FALSE (learn.getMappingFor ("mix", cc, ch));

    teach ("mix", 1, 7);
    // The new controller replaces mix's old one: the 127 on controller 7 now routes nowhere, and
    // controller 8's 0 sets mix to 0.
    teach ("mix", 1, 8); // replaces mix's controller
    send ({ { 1, 7, 127 }, { 1, 8, 0 } });
    learn.timerCallback();
    EXPECT_EQ (normalised (p, "mix"), 0.0f) << "only CC 8 drives mix now";
    ASSERT_EQ (learn.getMappings().size(), 2u);
    EXPECT_EQ (learn.getMappings()[0].param, "halo") << "the other mappings keep their order";
    EXPECT_EQ (learn.getMappings()[1].cc, 8);
    EXPECT_EQ (savedMappings().getNumChildren(), 2);
    // The controller number is stored as an attribute, so the second MAP child's cc reads back as
    // the string "8".
    EXPECT_EQ (savedMappings().getChild (1)["cc"].toString(), "8");
}

TEST_F (MidiLearn, CompleteLearnAndCancelOnlyActWhereTheyShould)
{
    // Outside Captured, completeLearn adds nothing and leaves the state Idle.
    learn.completeLearn ("mix"); // not captured
    EXPECT_TRUE (learn.getMappings().empty());
    EXPECT_EQ (learn.getState(), State::Idle);

    learn.onStateChange = nullptr; // no editor: the capture waits in Captured
    learn.startLearn();
    send ({ { 2, 40, 5 } });
    learn.timerCallback();
    ASSERT_EQ (learn.getState(), State::Captured);
    // An empty id is refused: the state stays Captured and no mapping is added.
    learn.completeLearn ("");
    EXPECT_EQ (learn.getState(), State::Captured);
    EXPECT_TRUE (learn.getMappings().empty());
    learn.completeLearn ("echo");
    EXPECT_EQ (learn.getState(), State::Learned);
    ASSERT_EQ (learn.getMappings().size(), 1u);

    learn.startLearn();
    send ({ { 2, 41, 5 } });
    // Cancelling before the tick drops the pending capture, so the tick finds nothing to capture
    // and the state is Idle.
    learn.cancel();
    learn.timerCallback(); // the cancelled capture is gone
    EXPECT_EQ (learn.getState(), State::Idle);
    EXPECT_EQ (learn.getMappings().size(), 1u);
    // The 2/40 mapping learned for echo above still routes after the cancel.
    send ({ { 2, 40, 127 } });
    learn.timerCallback();
    EXPECT_EQ (normalised (p, "echo"), 1.0f) << "routing runs again after cancel";

    // A fresh learn forgets what an earlier, unfinished one heard.
    learn.startLearn();
    // The tick after a fresh startLearn finds nothing heard, so the capture cancelled earlier is
    // not reused and the state stays Listening.
    learn.timerCallback();
    EXPECT_EQ (learn.getState(), State::Listening);
}

TEST_F (MidiLearn, RemovingRewritesTheStateOnlyWhenSomethingWasRemoved)
{
    teach ("mix", 3, 21);
    teach ("space", 1, 1);
    const auto before = savedMappings();

    learn.removeMapping ("halo");
    // Removing an id with no mapping leaves the stored tree equivalent to before.
    EXPECT_TRUE (savedMappings().isEquivalentTo (before)) << "no mapping: the stored tree is left as it was";
    EXPECT_EQ (learn.getMappings().size(), 2u);

    learn.removeMapping ("mix");
    EXPECT_FALSE (savedMappings().isEquivalentTo (before));
    EXPECT_EQ (savedMappings().getNumChildren(), 1);
    send ({ { 3, 21, 127 }, { 1, 1, 127 } });
    learn.timerCallback();
    EXPECT_NE (normalised (p, "mix"), 1.0f);
    EXPECT_EQ (normalised (p, "space"), 1.0f);

    // Clearing twice still leaves a valid MIDI_MAPPINGS tree with no children.
    learn.clearAllMappings();
    learn.clearAllMappings();
    EXPECT_TRUE (savedMappings().isValid()) << "an empty MIDI_MAPPINGS is written even with nothing to clear";
    EXPECT_EQ (savedMappings().getNumChildren(), 0);
    send ({ { 1, 1, 0 } });
    learn.timerCallback();
    // Space keeps 1.0 because controller 1 no longer routes anywhere.
    EXPECT_EQ (normalised (p, "space"), 1.0f);
}

TEST_F (MidiLearn, SteppedParametersTakeTheNormalisedValue)
{
    installMappings (p, { { 10, 1, "sync" }, { 11, 1, "bypass" } });
    struct Row { int value; int sync; bool bypass; };
    // The value is value/127 taken to the nearest of Sync's six steps: 63 gives about 0.496, times
    // 5 is 2.48, so 2; 64 gives 2.52, so 3. Bypass turns on from 64, the first value above half.
    const Row rows[] = { { 0, 0, false }, { 63, 2, false }, { 64, 3, true }, { 127, 5, true } };
    for (const auto& row : rows)
    {
        send ({ { 1, 10, row.value }, { 1, 11, row.value } });
        learn.timerCallback();
        EXPECT_EQ (p.readSettings().sync, row.sync) << row.value;
        EXPECT_EQ (p.readSettings().bypass, row.bypass) << row.value;
    }
}

TEST_F (MidiLearn, RestoredEntriesAreKeptEvenWhenTheyRouteNothing)
{
    // Only 7 on channel 2 for echo can route: the others use channel 0, controller 128, channel 17
    // or an unknown parameter id.
    installMappings (p, { { 21, 0, "mix" }, { 128, 1, "mix" }, { 5, 17, "halo" }, { 6, 1, "loudness" },
                          { 7, 2, "echo" } });
    auto saved = savedMappings();
    // A child of any type is restored as an entry, with what it lacks filled in as channel -1 and
    // an empty parameter.
    saved.appendChild (juce::ValueTree ("SOMETHING", { { "cc", 8 } }), nullptr); // any child type counts
    learn.restoreFromState (saved);

    const auto m = learn.getMappings();
    // Six entries: the five installed plus the SOMETHING child, which keeps cc 8.
    ASSERT_EQ (m.size(), 6u);
    EXPECT_EQ (m[5].cc, 8);
    EXPECT_EQ (m[5].ch, -1);
    EXPECT_EQ (m[5].param, "");

    const auto before = p.getSession().capture();
    juce::MidiBuffer all;
    for (int ch = 1; ch <= 16; ++ch)
        for (int cc = 0; cc < 128; ++cc)
            if (! (ch == 2 && cc == 7))
                all.addEvent (juce::MidiMessage::controllerEvent (ch, cc, 127), 0);
    // In pieces so the queue never fills.
    juce::MidiBuffer piece;
    // 16 x 128 messages minus the excluded one make 2047, sent as seven pieces of 256 with a tick
    // after each and a final 255, so the queue never holds more than its 512 values.
    for (const auto meta : all)
    {
        piece.addEvent (meta.getMessage(), 0);
        if (piece.getNumEvents() == 256)
        {
            learn.processMidi (piece);
            learn.timerCallback();
            piece.clear();
        }
    }
    learn.processMidi (piece);
    learn.timerCallback();
    // The session capture is unchanged, so none of the non-routing entries moved any parameter.
    EXPECT_EQ (p.getSession().capture(), before) << "only CC 7 on channel 2 routes anywhere";

    send ({ { 2, 7, 127 } });
    learn.timerCallback();
    EXPECT_EQ (normalised (p, "echo"), 1.0f);
}

TEST_F (MidiLearn, MappingsTravelWithTheSessionAndStateWithoutThemLeavesNone)
{
    teach ("mix", 3, 21);
    teach ("time", 16, 127);

    juce::MemoryBlock block;
    // The saved state carries the learned mappings along with the parameters.
    p.getStateInformation (block);

    NIMBProcessor fresh;
    fresh.setStateInformation (block.getData(), (int) block.getSize());
    auto& restored = fresh.getMidiLearn();
    ASSERT_EQ (restored.getMappings().size(), 2u);
    EXPECT_EQ (restored.getMappings()[1].param, "time");
    EXPECT_EQ (restored.getMappings()[1].ch, 16);
    // Restoring rebuilds the mappings and routing but leaves the learn state Idle.
    EXPECT_EQ (restored.getState(), State::Idle) << "a restore does not change the learn state";
    const auto in = ccBuffer ({ { 3, 21, 0 }, { 16, 127, 127 } });
    restored.processMidi (in);
    restored.timerCallback();
    EXPECT_EQ (normalised (fresh, "mix"), 0.0f);
    EXPECT_EQ (normalised (fresh, "time"), 1.0f);
    EXPECT_TRUE (fresh.getMidiLearn().getSavedState().isValid())
        << "kept, so the next save carries it again";

    // A session saved before anything was learned clears the mappings.
    NIMBProcessor blank;
    juce::MemoryBlock blankState;
    blank.getStateInformation (blankState);
    // A state saved before any learn carries no mappings, and restoring it clears fresh's list;
    // restored refers to fresh's manager, so it sees the empty list.
    fresh.setStateInformation (blankState.getData(), (int) blankState.getSize());
    EXPECT_TRUE (restored.getMappings().empty());
    const float mix = normalised (fresh, "mix");
    const auto again = ccBuffer ({ { 3, 21, 127 } });
    restored.processMidi (again);
    restored.timerCallback();
    EXPECT_EQ (normalised (fresh, "mix"), mix);
}

TEST_F (MidiLearn, SurplusPastTheQueueIsDroppedAndTheRestArrivesInOrder)
{
    installMappings (p, { { 1, 1, "space" } });
    // The recorder keeps each value the tick applies, in order, as parameter index and normalised
    // value.
    ValueRecorder recorder (p, 1024);
    // 600 values before the next tick, in blocks of 100: the first 512 wait,
    // the rest are dropped.
    for (int block = 0; block < 6; ++block)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < 100; ++i)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (block * 100 + i) % 128), i);
        learn.processMidi (midi);
    }
    learn.timerCallback();
    // Of the 600 values only the first 512 were queued; the other 88 were dropped.
    ASSERT_EQ (recorder.seen.size(), (size_t) MidiLearnManager::queueCapacity);
    for (size_t i = 0; i < recorder.seen.size(); ++i)
        ASSERT_EQ (recorder.seen[i].value, (float) (i % 128) / 127.0f) << i;
    // The last value applied is number 511, and 511 % 128 is 127, so Space ends at 1.0.
    EXPECT_EQ (normalised (p, "space"), (float) (511 % 128) / 127.0f) << "the last value applied wins";

    // The queue has room again after the drain.
    send ({ { 1, 1, 3 } });
    // The drain left the queue empty, so this value is taken and applied as the 513th.
    learn.timerCallback();
    EXPECT_EQ (recorder.seen.size(), (size_t) MidiLearnManager::queueCapacity + 1);
    EXPECT_EQ (normalised (p, "space"), 3.0f / 127.0f);
}

TEST (MidiLearnProcessor, ProcessBlockHandsItsMidiToTheManagerAndLeavesItAlone)
{
    NIMBProcessor p;
    installMappings (p, { { 74, 2, "shimmer" } });
    p.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    auto midi = ccBuffer ({ { 2, 74, 127 }, { 2, 75, 0 } });
    juce::MidiBuffer copy (midi);
    // processBlock passes its MIDI to the manager; the controller is only queued here and applied
    // later by timerCallback.
    p.processBlock (buffer, midi);
    EXPECT_EQ (midi.getNumEvents(), copy.getNumEvents());
    // Comparing the raw event bytes shows the block left the MIDI buffer exactly as it came in.
    EXPECT_EQ (midi.data, copy.data) << "the buffer is read only";
    EXPECT_NE (normalised (p, "shimmer"), 1.0f) << "no parameter moves on the audio thread";
    p.getMidiLearn().timerCallback();
    EXPECT_EQ (normalised (p, "shimmer"), 1.0f);
}
} // namespace
