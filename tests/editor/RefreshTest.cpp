// The window's timer: its rate, the tick (meters, envelopes, idle decision,
// sprite drive), the per-tick refresh, the learn reaction and the shortcuts.
// Meter values are scripted: each tick is given its peaks.
#include "EditorTestSupport.h"

#include "midi/MidiLearnManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace
{
float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

nimb::MeterPeaks output (float peak)
{
    nimb::MeterPeaks p;
    p.outL = p.outR = peak;
    return p;
}

class Refresh : public ::testing::Test
{
protected:
    void SetUp() override { windowsize::remembering() = false; }
    void TearDown() override
    {
        if (editor.isOnDesktop())
            editor.removeFromDesktop();
        windowsize::remembering() = true;
    }

    void show()
    {
        editor.addToDesktop (0);
        editor.setVisible (true);
        ASSERT_TRUE (editor.isShowing());
    }

    // Ticks at a steady 125 ms with these peaks.
    void tick (const nimb::MeterPeaks& peaks) { editor.tick (now += 125.0, peaks); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getValueTree().getParameter (id); }

    NIMBProcessor processor;
    GlintEditor editor { processor };
    double now = 20000.0;
};

//==============================================================================
// Stopped while hidden; 4 Hz when idle; 15 Hz when the host's scale times the
// window's is above 1.5; 30 Hz otherwise.
TEST_F (Refresh, TimerRates)
{
    EXPECT_FALSE (editor.isTimerRunning()) << "not showing yet";
    show();

    struct Row
    {
        float hostScale, windowScale;
        bool idle;
        int interval;
    };
    const Row rows[] = {
        { 1.0f, 1.0f, false, 33 },  { 1.0f, 1.5f, false, 33 },  { 1.0f, 1.55f, false, 66 },
        { 1.25f, 1.25f, false, 66 }, { 2.0f, 0.75f, false, 33 }, { 2.0f, 1.0f, false, 66 },
        { 1.0f, 2.0f, true, 250 },  { 1.0f, 1.0f, true, 250 },  { 1.0f, 1.0f, false, 33 },
    };
    for (const auto& row : rows)
    {
        editor.setScaleFactor (row.hostScale);
        editor.setScale (row.windowScale);
        // A tick with sound wakes the window; three seconds of silence idle it.
        tick (output (row.idle ? 0.0f : 0.5f));
        for (int i = 0; row.idle && i < 24; ++i)
            tick ({});
        EXPECT_EQ (editor.isIdle(), row.idle);
        EXPECT_TRUE (editor.isTimerRunning());
        EXPECT_EQ (editor.getTimerInterval(), row.interval)
            << "host " << row.hostScale << ", window " << row.windowScale << (row.idle ? ", idle" : "");
    }

    // The host changing its scale alone (no resize) moves the rate too.
    editor.setScaleFactor (2.0f);
    EXPECT_EQ (editor.getTimerInterval(), 66);
    editor.setScaleFactor (1.0f);
    EXPECT_EQ (editor.getTimerInterval(), 33);

    editor.setVisible (false);
    EXPECT_FALSE (editor.isTimerRunning());
    editor.setVisible (true);
    EXPECT_EQ (editor.getTimerInterval(), 33);
}

// The idle decision on scripted peaks, ticking every 125 ms (the first tick
// counts 1/30 s). Each pattern has one character per tick: I idle, . active.
TEST_F (Refresh, IdleDecision)
{
    struct Row
    {
        const char* what;
        std::function<nimb::MeterPeaks (int)> peaks;
        const char* pattern;
    };
    const auto haloUntil15 = [] (int n)
    {
        nimb::MeterPeaks p;
        p.halo = n <= 15 ? 0.01f : 0.0f;
        return p;
    };
    const auto echoUntil15 = [] (int n)
    {
        nimb::MeterPeaks p;
        p.echo = n <= 15 ? 0.01f : 0.0f;
        return p;
    };
    const Row rows[] = {
        // 1/30 + 8 x 0.125 s is the first quiet time above one second.
        { "silence", [] (int) { return nimb::MeterPeaks {}; }, "........IIIIIIII" },
        { "just under -70 dBFS is silence", [] (int) { return output (3.0e-4f); }, "........IIIIIIII" },
        // Quiet, but its envelope never falls below the threshold.
        { "a steady output at the threshold", [] (int) { return output (3.16e-4f); }, "................" },
        // One peak wakes it at once and starts the quiet second again; 1e-3 decays below the
        // threshold in 0.35 s, well inside that second.
        { "one peak at tick 12", [] (int n) { return output (n == 12 ? 1.0e-3f : 0.0f); },
          "........IIII.........IIII" },
        // A full-scale peak takes 2.42 s to decay below the threshold: idle at 20 x 0.125 s.
        { "full scale, then silence", [] (int n) { return output (n == 0 ? 1.0f : 0.0f); },
          "....................IIII" },
        // Silent output, but the wisps still glow: 0.01 decays below it 1.21 s after tick 15.
        { "HALO tail", haloUntil15, ".........................IIII" },
        // The crown's faster envelope lets go 0.62 s after tick 15.
        { "echo tail", echoUntil15, "....................IIII" },
    };
    for (const auto& row : rows)
    {
        GlintEditor fresh (processor);
        juce::String pattern;
        double t = 1000.0;
        for (int n = 0; n < (int) std::strlen (row.pattern); ++n)
        {
            fresh.tick (t += 125.0, row.peaks (n));
            pattern << (fresh.isIdle() ? "I" : ".");
        }
        EXPECT_EQ (pattern, row.pattern) << row.what;
    }
}

// Waking from idle restores the full rate on the tick that heard the sound.
TEST_F (Refresh, OnePeakRestoresTheRateAtOnce)
{
    show();
    for (int i = 0; i < 10; ++i)
        tick ({});
    ASSERT_EQ (editor.getTimerInterval(), 250);
    tick (output (3.3e-4f));
    EXPECT_EQ (editor.getTimerInterval(), 33);
    editor.setScale (1.6f);
    for (int i = 0; i < 10; ++i)
        tick ({});
    tick (output (3.3e-4f));
    EXPECT_EQ (editor.getTimerInterval(), 66);
}

//==============================================================================
// The sprite drive: levels from the envelopes in dB, frames rounded from them.
TEST_F (Refresh, SpriteDriveTable)
{
    struct Row
    {
        const char* what;
        nimb::MeterPeaks peaks;
        int wisps, crown, plume, logo;
    };
    const auto halo = [] (float db)
    {
        nimb::MeterPeaks p;
        p.halo = gainOf (db);
        return p;
    };
    const auto echo = [] (float db)
    {
        nimb::MeterPeaks p;
        p.echo = gainOf (db);
        return p;
    };
    const Row rows[] = {
        { "silence", {}, 0, 0, 0, 0 },
        { "HALO at -34 dB: (dB + 54) / 40 = 0.5", halo (-34.0f), 8, 0, 0, 0 },
        { "HALO at -50 dB: 0.1", halo (-50.0f), 2, 0, 0, 0 },
        { "HALO at -60 dB: below the scale", halo (-60.0f), 0, 0, 0, 0 },
        { "HALO at -14 dB: the top", halo (-14.0f), 16, 0, 0, 0 },
        { "HALO at -3 dB: clamped", halo (-3.0f), 16, 0, 0, 0 },
        { "echo at -36 dB: (dB + 54) / 36 = 0.5", echo (-36.0f), 0, 8, 0, 0 },
        { "echo at -45 dB: 0.25", echo (-45.0f), 0, 4, 0, 0 },
        { "echo at -18 dB: the top", echo (-18.0f), 0, 16, 0, 0 },
        { "output at -24 dB: (dB + 42) / 36 = 0.5", output (gainOf (-24.0f)), 0, 0, 8, 4 },
        { "output at -33 dB: 0.25", output (gainOf (-33.0f)), 0, 0, 4, 2 },
        { "output at -38.5 dB: 0.097", output (gainOf (-38.5f)), 0, 0, 2, 1 },
        { "output at -6 dB: the top", output (gainOf (-6.0f)), 0, 0, 16, 8 },
    };
    for (const auto& row : rows)
    {
        GlintEditor fresh (processor);
        double t = 1000.0;
        // The same peaks every tick hold each envelope at them; eight ticks drive every group once.
        for (int n = 0; n < 8; ++n)
            fresh.tick (t += 33.0, row.peaks);
        EXPECT_EQ (fresh.getSpriteView (0).getFrame(), row.wisps) << row.what;
        EXPECT_EQ (fresh.getSpriteView (1).getFrame(), row.wisps) << row.what;
        EXPECT_EQ (fresh.getSpriteView (2).getFrame(), row.crown) << row.what;
        EXPECT_EQ (fresh.getSpriteView (3).getFrame(), row.plume) << row.what;
        EXPECT_EQ (fresh.getLogoView().getFrame(), row.logo) << row.what;
    }
}

// Even ticks feed the meters; odd ticks 1, 3, 5, 7 drive the crown, the plume,
// the logo and the wisps, one group each, each again eight ticks later.
TEST_F (Refresh, OddTicksDriveOneGroupEach)
{
    nimb::MeterPeaks loud;
    loud.outL = loud.outR = loud.halo = loud.echo = 0.5f;
    const auto frames = [&]
    {
        juce::String s;
        for (int i = 0; i < SceneArt::numSprites; ++i)
            s << editor.getSpriteView (i).getFrame() << " ";
        return s << editor.getLogoView().getFrame();
    };
    const char* const expected[] = {
        "0 0 0 0 0",     // tick 0: meters
        "0 0 16 0 0",    // tick 1: crown
        "0 0 16 0 0",    // tick 2: meters
        "0 0 16 16 0",   // tick 3: plume
        "0 0 16 16 0",   // tick 4
        "0 0 16 16 8",   // tick 5: logo
        "0 0 16 16 8",   // tick 6
        "16 16 16 16 8", // tick 7: both wisps
    };
    for (int n = 0; n < 8; ++n)
    {
        editor.tick (now += 33.0, loud);
        EXPECT_EQ (frames(), expected[n]) << "tick " << n;
    }

    // Silence from here, a quarter second a tick: each group falls only on its own tick.
    for (int n = 8; n < 16; ++n)
    {
        const auto before = frames();
        editor.tick (now += 250.0, {});
        if (n % 2 == 0)
            EXPECT_EQ (frames(), before) << "tick " << n << " only feeds the meters";
        else
            EXPECT_NE (frames(), before) << "tick " << n;
    }
}

// The meters get the largest peaks since the last push and the seconds since
// then; the first tick counts 1/30 s and a late one at most 0.25 s.
TEST_F (Refresh, MetersTakeThePeaksAndSecondsSinceTheLastPush)
{
    auto& in = editor.getMeter (0);
    auto& out = editor.getMeter (1);
    nimb::MeterPeaks p;
    p.inL = 0.25f;
    p.inR = 0.1f;
    p.outL = 0.05f;
    editor.tick (now, p); // tick 0: pushed
    EXPECT_NEAR (in.getLevel (0), 20.0f * std::log10 (0.25f), 1e-3f);
    EXPECT_NEAR (in.getLevel (1), -20.0f, 1e-3f);
    EXPECT_NEAR (out.getLevel (0), 20.0f * std::log10 (0.05f), 1e-3f);
    EXPECT_EQ (out.getLevel (1), -100.0f);

    p.inL = 0.5f;
    editor.tick (now += 100.0, p); // tick 1: held
    EXPECT_NEAR (in.getLevel (0), 20.0f * std::log10 (0.25f), 1e-3f);
    editor.tick (now += 100.0, {}); // tick 2: the held 0.5 is pushed
    EXPECT_NEAR (in.getLevel (0), 20.0f * std::log10 (0.5f), 1e-3f);

    // Two silent ticks, 0.1 s and then 2 s late (counted as 0.25 s): the level falls
    // 26 dB per second over both, pushed together.
    const float before = in.getLevel (0);
    editor.tick (now += 100.0, {});
    editor.tick (now += 2000.0, {});
    EXPECT_NEAR (in.getLevel (0), before - 26.0f * 0.35f, 1e-3f);
}

//==============================================================================
// A sweep of the output up and down, painted after every tick at two window
// scales: each sprite and logo frame is rendered once per scale.
TEST_F (Refresh, PaintingRendersEachFrameOncePerScale)
{
    nimb::MeterPeaks p;
    for (const float scale : { 1.0f, 1.5f })
    {
        editor.setScale (scale);
        juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
        for (int n = 0; n < 400; ++n)
        {
            // A triangle from -60 to 0 dB and back, period 100 ticks.
            const float db = -60.0f + 60.0f * (float) std::abs ((n % 100) - 50) / 50.0f;
            p.outL = p.outR = p.halo = p.echo = gainOf (db);
            editor.tick (now += 33.0, p);
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
    }
    for (int i = 0; i < SceneArt::numSprites; ++i)
    {
        EXPECT_LE (editor.getSpriteView (i).getRenderCount(), 2 * 17) << "sprite " << i;
        EXPECT_GE (editor.getSpriteView (i).getRenderCount(), 2 * 12) << "sprite " << i << " moved through its frames";
    }
    EXPECT_LE (editor.getLogoView().getRenderCount(), 2 * 9);
    EXPECT_GE (editor.getLogoView().getRenderCount(), 2 * 6);
    EXPECT_EQ (editor.getLogoView().getBuildCount(), 2);
}

//==============================================================================
// A parameter change from any thread marks the knobs; the next refresh repaints
// them and clears the mark.
TEST_F (Refresh, ParameterChangeFromAnotherThreadMarksTheKnobs)
{
    editor.refreshAll();
    EXPECT_FALSE (editor.knobsNeedRepaint());
    std::thread automation ([this] { parameter ("echo").setValueNotifyingHost (0.3f); });
    automation.join();
    EXPECT_TRUE (editor.knobsNeedRepaint());
    editor.refreshAll();
    EXPECT_FALSE (editor.knobsNeedRepaint());
}

// Redo is offered only while the settings, preset included, are what the last
// undo or redo left.
TEST_F (Refresh, RedoNeedsTheSettingsLeftByTheLastUndo)
{
    auto& redo = *editor.getHeaderKey ("Redo");
    auto& undo = *editor.getHeaderKey ("Undo");
    auto& space = parameter ("space");
    space.beginChangeGesture();
    space.setValueNotifyingHost (0.2f);
    space.endChangeGesture();
    editor.refreshAll();
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled()) << "nothing undone yet";

    editor.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z'));
    EXPECT_TRUE (redo.isEnabled());
    EXPECT_FALSE (undo.isEnabled()) << "back at the start";

    // Only the preset changes: saving a file names the settings after it.
    const auto file = juce::File::createTempFile (".nimbusvocalspreset");
    ASSERT_TRUE (editor.savePresetFile (file));
    editor.refreshAll();
    EXPECT_FALSE (redo.isEnabled());
    file.deleteFile();
}

// The learn reaction by the manager's new state.
TEST_F (Refresh, LearnReaction)
{
    auto& learn = processor.getMidiLearn();
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 30, 64), 0);

    // Listening keeps the pending id; Idle clears it.
    editor.learnChosen ("time", 1);
    EXPECT_EQ (learn.getState(), MidiLearnManager::State::Listening);
    EXPECT_EQ (editor.getPendingLearnId(), "time");
    learn.cancel();
    EXPECT_TRUE (editor.getPendingLearnId().isEmpty());

    // A controller captured for a learn this window did not start is let go.
    learn.startLearn();
    learn.processMidi (cc);
    learn.timerCallback();
    EXPECT_EQ (learn.getState(), MidiLearnManager::State::Idle);
    EXPECT_FALSE (learn.hasMappings());

    // One captured for the pending id is mapped to it, and Learned clears the id.
    editor.learnChosen ("time", 1);
    editor.refreshAll();
    EXPECT_TRUE (editor.getKnob (GlintEditor::timeKnob)->isLearning());
    learn.processMidi (cc);
    learn.timerCallback();
    int number = -1, channel = -1;
    EXPECT_TRUE (learn.getMappingFor ("time", number, channel));
    EXPECT_EQ (number, 30);
    EXPECT_TRUE (editor.getPendingLearnId().isEmpty());
    editor.refreshAll();
    EXPECT_FALSE (editor.getKnob (GlintEditor::timeKnob)->isLearning());
}

// The shortcuts, delivered as the window system delivers them: to the focused
// knob first, which leaves them to the window.
TEST_F (Refresh, ShortcutsReachUndoAndRedoFromAFocusedKnob)
{
    show();
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    auto& knob = *editor.getKnob (GlintEditor::haloKnob);
    knob.grabKeyboardFocus();
    if (! knob.hasKeyboardFocus (false))
        std::cout << "the knob could not take the focus here; keys go to the window" << std::endl;

    auto& halo = parameter ("halo");
    const float start = halo.getValue();
    halo.beginChangeGesture();
    halo.setValueNotifyingHost (0.9f);
    halo.endChangeGesture();

    const auto command = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    struct Row
    {
        juce::KeyPress key;
        bool used;
        float value;
    };
    const Row rows[] = {
        { juce::KeyPress ('z', 0, 'z'), false, 0.9f },
        { juce::KeyPress ('z', command, 'z'), true, start },
        { juce::KeyPress ('z', command | shift, 'Z'), true, 0.9f },
        { juce::KeyPress ('Z', command, 'Z'), true, start },
        { juce::KeyPress ('y', command, 'y'), true, 0.9f },
        { juce::KeyPress (juce::KeyPress::escapeKey), false, 0.9f },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (peer->handleKeyPress (row.key), row.used) << row.key.getTextDescription();
        EXPECT_NEAR (halo.getValue(), row.value, 1e-6f) << row.key.getTextDescription();
    }
    EXPECT_TRUE (editor.getHeaderKey ("Undo")->isEnabled());
    EXPECT_FALSE (editor.getHeaderKey ("Redo")->isEnabled());
}
} // namespace
