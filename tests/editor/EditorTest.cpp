/*
 * Tests the plug-in window (GlintEditor) against a live NIMBProcessor: the undo, redo and keyboard
 * shortcuts, stepping through presets, MIDI learn started from knob menus and finished by the
 * processor's MidiLearnManager, and the contents and actions of its menus. describe turns a menu
 * into one line of text per item, so a whole menu can be checked with string matches. The timer
 * tests call tick with made-up millisecond timestamps instead of waiting for real time, and
 * processBlock feeds the meters. Other tests cover font fallback, embedded resources, and a run
 * where a second thread plays audio while the window is open, checking that the audio side does
 * not allocate.
 */
#include "EditorTestSupport.h"

#include "editor/Resources.h"
#include "midi/MidiLearnManager.h"
#include "state/Presets.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
class Editor : public ::testing::Test
{
protected:
    // Every editor in this fixture opens with window-size remembering turned off; TearDown turns
    // it back on, and the Resources test does the same around its own editor.
    void SetUp() override { windowsize::remembering() = false; }
    void TearDown() override { windowsize::remembering() = true; }

    // The pointer is dereferenced without a check, so the id must name an existing parameter.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getValueTree().getParameter (id); }

    void turn (const char* id, float normalised) { nimbtest::turn (processor, id, normalised); }

    NIMBProcessor processor;
};

TEST_F (Editor, UndoAndRedoKeysFollowTheHistory)
{
    GlintEditor editor (processor);
    auto& undo = *editor.getHeaderKey ("Undo");
    auto& redo = *editor.getHeaderKey ("Redo");
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // Space moves from 0.7 to 0.2, which leaves one step in the history.
    turn ("space", 0.2f);
    editor.refreshKeys();
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // Redo turns on with no refreshKeys call, so clicking a key refreshes the keys itself.
    editor.headerKeyClicked ("Undo");
    EXPECT_NEAR (parameter ("space").getValue(), 0.7f, 1e-6f);
    EXPECT_TRUE (redo.isEnabled());

    // Moving anything makes the redo stale: disabled at the next refresh.
    parameter ("mix").setValueNotifyingHost (0.9f);
    editor.refreshKeys();
    EXPECT_FALSE (redo.isEnabled());
}

TEST_F (Editor, KeyboardUndoRedoAndEscape)
{
    GlintEditor editor (processor);
    const auto command = juce::ModifierKeys::commandModifier;
    // Halo goes from 0.5 to 0.9. The next lines undo it with Command-Z, redo it with
    // Command-Shift-Z, undo it again, then redo it with Command-Y, ending at 0.9.
    turn ("halo", 0.9f);

    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('z', 0, 'z'))) << "Z alone is not used";
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', command, 'z')));
    EXPECT_NEAR (parameter ("halo").getValue(), 0.5f, 1e-6f);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', command | juce::ModifierKeys::shiftModifier, 'Z')));
    EXPECT_NEAR (parameter ("halo").getValue(), 0.9f, 1e-6f);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', command, 'z')));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('Y', command, 'y')));
    EXPECT_NEAR (parameter ("halo").getValue(), 0.9f, 1e-6f);
    // keyPressed returns true only for keys it uses; Command-Q is passed on.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('q', command, 'q')));

    // Escape is used only while a learn started here is pending.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Item 1 of a knob's learn menu is "MIDI Learn" (see LearnMenuItems), so this starts a learn
    // from this window.
    editor.learnChosen ("echo", 1);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (editor.getPendingLearnId().isEmpty());
    EXPECT_EQ (processor.getMidiLearn().getState(), MidiLearnManager::State::Idle);
}

TEST_F (Editor, PreviousAndNextWalkTheMenuOrder)
{
    GlintEditor editor (processor);
    const auto& order = NIMBPresets::menuOrder();
    ASSERT_GE (order.size(), 2u);

    processor.setCurrentProgram (order[0]);
    // Stepping back from the first entry wraps to the last, and forward from the last wraps to the
    // first.
    editor.stepPreset (-1);
    EXPECT_EQ (processor.getCurrentProgram(), order.back());
    editor.stepPreset (1);
    EXPECT_EQ (processor.getCurrentProgram(), order[0]);
    editor.headerKeyClicked ("Next preset");
    EXPECT_EQ (processor.getCurrentProgram(), order[1]);

    // From a user preset, Next goes to the first entry and Previous to the last.
    const auto file = juce::File::createTempFile (".nimbusvocalspreset");
    // Saving makes the user file the current preset, so the next step goes to order[0] and not to
    // order[1], where the program was before.
    ASSERT_TRUE (editor.savePresetFile (file));
    editor.stepPreset (1);
    EXPECT_EQ (processor.getCurrentProgram(), order[0]);
    ASSERT_TRUE (editor.loadPresetFile (file));
    editor.headerKeyClicked ("Previous preset");
    EXPECT_EQ (processor.getCurrentProgram(), order.back());
    file.deleteFile();
}

//==============================================================================
TEST_F (Editor, LearnStartedHereCompletesOnTheCapturedController)
{
    GlintEditor editor (processor);
    auto& learn = processor.getMidiLearn();
    editor.learnChosen ("space", 1);
    editor.learnChosen ("shimmer", 1);
    EXPECT_EQ (editor.getPendingLearnId(), "shimmer") << "the second learn replaces the first";
    // The learn rings are read when refreshAll runs, so it is called before isLearning is checked.
    editor.refreshAll();
    EXPECT_FALSE (editor.getKnob (GlintEditor::spaceKnob)->isLearning());
    EXPECT_TRUE (editor.getKnob (GlintEditor::shimmerKnob)->isLearning());

    juce::MidiBuffer midi;
    // A controller 21 message on channel 2 with value 64. processMidi takes it, and the direct
    // timerCallback call completes the mapping without waiting for the timer.
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 21, 64), 0);
    learn.processMidi (midi);
    learn.timerCallback();

    int cc = -1, channel = -1;
    ASSERT_TRUE (learn.getMappingFor ("shimmer", cc, channel));
    EXPECT_EQ (cc, 21);
    EXPECT_EQ (channel, 2);
    EXPECT_TRUE (editor.getPendingLearnId().isEmpty());
    editor.refreshAll();
    EXPECT_FALSE (editor.getKnob (GlintEditor::shimmerKnob)->isLearning());

    // The learn menu now offers to forget it.
    bool forget = false;
    const auto menu = editor.learnMenuFor ("shimmer");
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        forget = forget || it.getItem().text == "Forget CC 21 (channel 2)";
    EXPECT_TRUE (forget);
    // Item 2 becomes the forget item once a mapping exists; choosing it removes the mapping.
    editor.learnChosen ("shimmer", 2);
    EXPECT_FALSE (learn.getMappingFor ("shimmer", cc, channel));
}

TEST_F (Editor, LearnMenuItems)
{
    GlintEditor editor (processor);
    // Each item is written as "text #id", with "(off)" for a disabled item and "--" for a
    // separator. The ids seen are: 0 for the name heading, 1 Learn, 2 for the mapping or forget
    // line, 3 Clear all, 4 Cancel.
    const auto items = [&] (const juce::String& id)
    {
        juce::StringArray texts;
        const auto menu = editor.learnMenuFor (id);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.isSeparator ? "--" : item.text + (item.isEnabled ? "" : " (off)") + " #"
                                                      + juce::String (item.itemID));
        }
        return texts.joinIntoString ("|");
    };
    // An id that names no parameter gives an empty menu.
    EXPECT_EQ (items ("nothing"), "");
    EXPECT_EQ (items ("sync"), "Sync #0|MIDI Learn #1|No MIDI controller mapped (off) #2|--|Clear all MIDI mappings #3");
    editor.learnChosen ("bypass", 1);
    EXPECT_EQ (items ("bypass"),
               "Bypass #0|Cancel MIDI Learn #4|No MIDI controller mapped (off) #2|--|Clear all MIDI mappings #3");
    editor.learnChosen ("bypass", 4);
    EXPECT_TRUE (editor.getPendingLearnId().isEmpty());
}

// Menu items as "text #id" with "(off)" for disabled and "*" for ticked ones;
// submenus listed after their item, indented.
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.add (indent + "--");
            continue;
        }
        // " *" is added before "(off)", so a ticked, disabled item reads "text * (off) #id".
        lines.add (indent + item.text + (item.isTicked ? " *" : "") + (item.isEnabled ? "" : " (off)") + " #"
                   + juce::String (item.itemID));
        if (item.subMenu != nullptr)
            lines.addArray (describe (*item.subMenu, indent + "  "));
    }
    return lines;
}

TEST_F (Editor, SettingsMenuItems)
{
    GlintEditor editor (processor);
    const auto lines = describe (editor.buildSettingsMenu());
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    EXPECT_TRUE (lines.contains ("Window size #0"));
    // Window-size items use 100 plus the percentage as their id: 75 % is 175, 100 % is 200, 125 %
    // is 225. The tick marks the current size.
    EXPECT_TRUE (lines.contains ("  100 % * #200")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("  75 % #175"));
    EXPECT_TRUE (lines.contains ("MIDI #0"));
    EXPECT_TRUE (lines.contains ("Right-click a control to learn it (off) #-1"));
    EXPECT_TRUE (lines.contains ("Clear all MIDI mappings (off) #2")) << "no mapping yet";
    // This item has id -1 and no "(off)", so it does its work through the item's action;
    // NoticesCoverTheWindow runs it that way.
    EXPECT_TRUE (lines.contains ("Third-party notices" + ellipsis + " #-1")) << lines.joinIntoString ("\n").toStdString();
    EXPECT_TRUE (lines.contains ("About Aerolume Nimbus Vocal Effect" + ellipsis + " #1"));
    EXPECT_TRUE (lines.contains ("Version 1.0.0 (off) #-1"));

    // A window size item sets the scale.
    editor.chooseSettingsItem (225);
    EXPECT_EQ (editor.getWidth(), 1200);
    EXPECT_TRUE (describe (editor.buildSettingsMenu()).contains ("  125 % * #225"));

    // With a mapping, Clear all is offered.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 9, 10), 0);
    editor.learnChosen ("mix", 1);
    processor.getMidiLearn().processMidi (midi);
    processor.getMidiLearn().timerCallback();
    EXPECT_TRUE (describe (editor.buildSettingsMenu()).contains ("Clear all MIDI mappings #2"));
    editor.chooseSettingsItem (2);
    EXPECT_FALSE (processor.getMidiLearn().hasMappings());
}

TEST_F (Editor, PresetMenus)
{
    GlintEditor editor (processor);
    const auto field = describe (editor.buildMainMenu (false));
    const auto key = describe (editor.buildMainMenu (true));
    // false builds the preset field's menu and true the Menu key's; only the key's menu has Reset,
    // Open presets folder and Check for updates.
    EXPECT_FALSE (field.contains ("Reset to default #20001"));
    EXPECT_TRUE (key.contains ("Reset to default #20001"));
    EXPECT_TRUE (key.contains ("Open presets folder #20004"));
    EXPECT_TRUE (key.contains ("Check for updates" + juce::String::charToString ((juce::juce_wchar) 0x2026) + " #20005"));
    EXPECT_FALSE (field.contains ("Check for updates" + juce::String::charToString ((juce::juce_wchar) 0x2026) + " #20005"));

    // Categorised presets sit in their category's submenu under the rest of their name.
    const auto& presets = NIMBPresets::all();
    // Factory preset j has id j + 1. A name "Category / Rest" shows "Rest" indented in that
    // category's submenu, and the current program is ticked.
    for (size_t j = 0; j < presets.size(); ++j)
    {
        const juce::String name (presets[j].name);
        const auto category = NIMBPresets::categoryOf (presets[j]);
        const auto ticked = j == (size_t) processor.getCurrentProgram() ? " *" : "";
        const auto expected = category.isEmpty()
                                  ? name + ticked + " #" + juce::String ((int) j + 1)
                                  : "  " + name.fromFirstOccurrenceOf (" / ", false, false) + ticked + " #"
                                        + juce::String ((int) j + 1);
        EXPECT_TRUE (field.contains (expected)) << expected;
    }

    // A chosen factory item loads that program.
    editor.chooseMainItem (3);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_EQ (editor.getPresetField().getPresetName(), processor.getProgramName (2));
}

TEST_F (Editor, NoticesCoverTheWindow)
{
    GlintEditor editor (processor);
    editor.setScale (1.25f);
    auto& notices = editor.getNoticesOverlay();
    EXPECT_FALSE (notices.isVisible());
    EXPECT_EQ (notices.getParentComponent(), &editor);
    EXPECT_EQ (notices.getBounds(), editor.getLocalBounds());
    // A higher child index puts the notices in front of the content.
    EXPECT_GT (editor.getIndexOfChildComponent (&notices), editor.getIndexOfChildComponent (&editor.getContent()));

    // The settings menu's item opens it.
    const auto menu = editor.buildSettingsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text.startsWith ("Third-party notices") && it.getItem().action)
            it.getItem().action();
    EXPECT_TRUE (notices.isVisible());
}

// With the manager in Learned no knob shows the learn ring, whatever is pending.
TEST_F (Editor, NoRingOnceLearned)
{
    GlintEditor editor (processor);
    editor.learnChosen ("echo", 1);
    processor.getMidiLearn().onStateChange = nullptr; // keep the pending id
    // The state is set directly; since the callback is gone, the editor is not told, so the
    // pending id stays as it was.
    processor.getMidiLearn().setState (MidiLearnManager::State::Learned);
    editor.refreshAll();
    EXPECT_EQ (editor.getPendingLearnId(), "echo");
    EXPECT_FALSE (editor.getKnob (GlintEditor::echoKnob)->isLearning());
}

TEST_F (Editor, ClosingDuringLearnCancelsIt)
{
    auto& learn = processor.getMidiLearn();
    {
        GlintEditor editor (processor);
        editor.learnChosen ("halo", 1);
        EXPECT_EQ (learn.getState(), MidiLearnManager::State::Listening);
    }
    // Destroying the window cancels its pending learn and removes its state callback, so the
    // manager holds nothing that points to the old editor.
    EXPECT_EQ (learn.getState(), MidiLearnManager::State::Idle);
    EXPECT_FALSE (learn.onStateChange);

    // A controller arriving afterwards maps nothing.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    learn.processMidi (midi);
    learn.timerCallback();
    EXPECT_FALSE (learn.hasMappings());
}

//==============================================================================
// Silence for more than a second (after the envelopes decay) idles the timer
// at 4 Hz; the first tick counts 1/30 s and a late tick at most 0.25 s.
TEST_F (Editor, IdleAfterASecondOfSilence)
{
    GlintEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    EXPECT_EQ (editor.getTimerInterval(), 33);

    double now = 10000.0;
    editor.tick (now); // counts 1/30 s
    int ticks = 0;
    // The cap of 100 stops the loop if the editor never goes idle. After k ticks the quiet time is
    // 1/30 + 0.1 k seconds: 0.933 s at k = 9 and 1.033 s at k = 10, so idling starts on the tenth.
    while (! editor.isIdle() && ticks < 100)
    {
        now += 100.0;
        editor.tick (now);
        ++ticks;
    }
    EXPECT_EQ (ticks, 10) << "1/30 + 10 x 0.1 s is the first quiet time above 1 s";
    EXPECT_EQ (editor.getTimerInterval(), 250);

    // One output peak above -70 dBFS wakes it at once.
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    // A sine wave with amplitude 0.5, about -6 dBFS, is far above the -70 dBFS wake level.
    nimbtest::fill (block, nimbtest::sine (256, 440.0, 48000.0, 0.5f), nimbtest::sine (256, 440.0, 48000.0, 0.5f));
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    editor.tick (now += 250.0);
    EXPECT_FALSE (editor.isIdle());
    EXPECT_EQ (editor.getTimerInterval(), 33);

    // Large windows tick at 15 Hz.
    editor.setScale (1.6f);
    EXPECT_EQ (editor.getTimerInterval(), 66);
    editor.setVisible (false);
    EXPECT_FALSE (editor.isTimerRunning());
    editor.removeFromDesktop();
}

TEST_F (Editor, LateTickCountsAQuarterSecond)
{
    GlintEditor editor (processor);
    double now = 10000.0;
    editor.tick (now);
    // A 2000 ms gap counts only 0.25 s, so after it the quiet time is 1/30 + 0.25, about 0.283 s.
    // Eight more 100 ms ticks reach about 1.083 s; seven would reach only 0.983 s.
    editor.tick (now += 2000.0); // two seconds late: counts 0.25 s
    int ticks = 0;
    while (! editor.isIdle() && ticks < 100)
    {
        editor.tick (now += 100.0);
        ++ticks;
    }
    EXPECT_EQ (ticks, 8) << "1/30 + 0.25 + 8 x 0.1 s";
}

// The meters are fed on even ticks with the peaks since the last push; the
// sprite groups move on odd ticks, each every eighth tick.
TEST_F (Editor, TicksFeedTheMetersAndTheSky)
{
    GlintEditor editor (processor);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto left = nimbtest::sine (512, 300.0, 48000.0, 0.5f);
    const auto right = nimbtest::sine (512, 300.0, 48000.0, 0.125f);

    double now = 5000.0;
    // Sixteen ticks of 33.3 ms give eight even ticks that feed the meters and eight odd ticks,
    // enough for each sprite group to move at least once.
    for (int i = 0; i < 16; ++i)
    {
        nimbtest::fill (block, left, right);
        processor.processBlock (block, midi);
        editor.tick (now += 33.3);
    }
    auto& in = editor.getMeter (0);
    // 20 log10(0.5) is about -6.02 dB on the left and 20 log10(0.125) about -18.06 dB on the
    // right, so meter 0 shows the input's per-channel peaks.
    EXPECT_NEAR (in.getLevel (0), 20.0f * std::log10 (0.5f), 0.1f);
    EXPECT_NEAR (in.getLevel (1), 20.0f * std::log10 (0.125f), 0.1f);
    EXPECT_GT (editor.getMeter (1).getLevel (0), -30.0f);
    EXPECT_GT (editor.getLogoView().getFrame(), 0);
    EXPECT_GT (editor.getSpriteView (3).getFrame(), 0) << "the plume follows the output";
    EXPECT_GT (editor.getSpriteView (0).getFrame(), 0) << "the wisps follow HALO";
    EXPECT_EQ (editor.getSpriteView (0).getFrame(), editor.getSpriteView (1).getFrame());
}

//==============================================================================
// Missing typefaces fall back to the default typeface in the asked style.
TEST (Fonts, MissingTypefaceFallsBackToTheDefault)
{
    // Neither typeface is set here, so every request falls back to the default sans serif while
    // keeping the bold flag, height and kerning asked for.
    glint::Fonts none;
    const auto bold = none.get (true, 12.0f, 0.1f);
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (bold.isBold());
    EXPECT_EQ (bold.getHeight(), 12.0f);
    EXPECT_NEAR (bold.getExtraKerningFactor(), 0.1f, 1e-6f);
    EXPECT_FALSE (none.get (false, 9.0f).isBold());
    // When kerning is not given, it is 0.
    EXPECT_EQ (none.get (false, 9.0f).getExtraKerningFactor(), 0.0f);

    // A typeface that is there is used (a system face stands in for DM Sans here).
    juce::MemoryBlock data;
    const juce::File face ("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
    if (! face.loadFileAsData (data))
        GTEST_SKIP() << "no DejaVu Serif on this machine";
    glint::Fonts some;
    some.regular = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    ASSERT_NE (some.regular, nullptr);
    EXPECT_EQ (some.get (false, 15.0f).getTypefaceName(), "DejaVu Serif");
    EXPECT_EQ (some.get (false, 15.0f).getHeight(), 15.0f);
    EXPECT_EQ (some.get (true, 15.0f).getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
}

// Every picture and font in resources/ is embedded and found by its file name.
TEST (Resources, FoundByFileName)
{
    int size = -1;
    // An unknown name returns nullptr and sets size to 0, not leaving it at -1.
    EXPECT_EQ (glint::resource ("no-such-file.png", size), nullptr);
    EXPECT_EQ (size, 0);

    const juce::File folder (juce::String (NIMBUS_SOURCE_DIR) + "/resources");
    int found = 0;
    // Only the top level of resources/ is searched. Each file must match its embedded copy in both
    // size and bytes.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.ttf"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* data = glint::resource (file.getFileName().toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << file.getFileName();
        EXPECT_EQ ((size_t) size, bytes.getSize()) << file.getFileName();
        EXPECT_EQ (std::memcmp (data, bytes.getData(), bytes.getSize()), 0) << file.getFileName();
        ++found;
    }
    std::cout << found << " embedded resources checked" << std::endl;

    // The window takes DM Sans when it is there, and runs without it when not.
    NIMBProcessor processor;
    windowsize::remembering() = false;
    GlintEditor editor (processor);
    windowsize::remembering() = true;
    // The editor's fonts and wordmark are present exactly when the matching resource is embedded,
    // and the window opens either way.
    EXPECT_EQ (editor.getFonts().regular != nullptr, glint::resource ("DMSans-Regular.ttf", size) != nullptr);
    EXPECT_EQ (editor.getFonts().bold != nullptr, glint::resource ("DMSans-Bold.ttf", size) != nullptr);
    EXPECT_EQ (editor.getWordmark().isValid(), glint::resource ("orvane-wordmark-white.png", size) != nullptr);
}

//==============================================================================
// The audio thread allocates nothing while the window is open and its timer
// runs (and repaints) on the message thread.
TEST_F (Editor, AudioThreadAllocatesNothingWithTheWindowOpen)
{
    GlintEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (editor.isTimerRunning());

    constexpr int block = 256;
    processor.prepareToPlay (48000.0, block);
    std::atomic<bool> stop { false };
    std::atomic<std::size_t> allocations { 0 };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, block);
                           juce::MidiBuffer midi;
                           // 64 blocks of noise, with the seed printed so a failing run can be
                           // repeated; each block reads from the next offset, going round every 64
                           // blocks.
                           const auto input = nimbtest::noise (block * 64, 0.5f, 777u);
                           std::cout << "noise seed 777" << std::endl;
                           for (int b = 0; ! stop.load(); ++b)
                           {
                               nimbtest::fill (buffer, input, input, (b % 64) * block);
                               nimbtest::AllocationScope scope;
                               processor.processBlock (buffer, midi);
                               // The first 8 blocks are left out of the count, so allocations made
                               // once while processing starts up do not count.
                               if (b >= 8)
                                   allocations += scope.allocations();
                               blocks = b + 1;
                               std::this_thread::sleep_for (std::chrono::milliseconds (2));
                           }
                       });

    // Meanwhile the user turns knobs and the window ticks.
    for (int i = 0; i < 10; ++i)
    {
        // Each knob turn is followed by 150 ms of message loop, so the timer ticks and repaints
        // while audio is running.
        turn ("space", 0.1f * (float) i);
        nimbtest::runMessageLoop (150);
    }
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (allocations.load(), 0u);
    // The meters are fed only by the timer, so a level above -20 dB shows the timer ran while
    // audio was playing.
    EXPECT_GT (editor.getMeter (0).getLevel (0), -20.0f) << "the timer fed the meters";
    editor.removeFromDesktop();
}
} // namespace
