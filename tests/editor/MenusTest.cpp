// The window's menus as built for showing (ids, texts, ticks, enabled flags),
// their results handed in directly, and the weak hold every menu result has
// on the window.
#include "MenuTestSupport.h"

#include "midi/MidiLearnManager.h"
#include "state/Presets.h"

#include <gtest/gtest.h>

namespace
{
using nimbtest::describe;
using nimbtest::ellipsis;
using nimbtest::lines;

// Each test gets a fresh processor and an empty presets folder inside the temporary HOME from
// WindowTest.
class Menus : public nimbtest::WindowTest
{
protected:
    // The items of a menu's submenu with that text.
    static juce::StringArray submenu (const juce::PopupMenu& menu, const juce::String& text)
    {
        // Takes the first item with that text that has a submenu; plain items with the same text
        // are skipped.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().subMenu != nullptr)
                return describe (*it.getItem().subMenu);
        // A non-fatal failure; the empty list returned also makes any later contains check fail.
        ADD_FAILURE() << "no submenu " << text;
        return {};
    }

    // Each id gets channel 1 and a CC number counting up from 20 in the order given. For example,
    // { "time" } yields cc 20, which the learn menu shows as "Forget CC 20 (channel 1)".
    static void restoreMappings (MidiLearnManager& learn, std::initializer_list<const char*> parameterIds)
    {
        juce::ValueTree saved ("MIDI_MAPPINGS");
        int cc = 20;
        for (const auto* id : parameterIds)
            saved.appendChild (juce::ValueTree ("MAP", { { "cc", cc++ }, { "ch", 1 }, { "param", id } }), nullptr);
        learn.restoreFromState (saved);
    }
};

// The factory table as the menus list it: the uncategorised preset flat in the
// main menu, every other one in its category's submenu under the rest of its name.
const juce::StringArray factoryPart { "Init * #1",
                                      "--",
                                      "Delay Verb #0",
                                      "  Morning Phase #2",
                                      "  Kestrel Aux #3",
                                      "  Bridge Bloom #4",
                                      "Layers #0",
                                      "  Choir of One #5",
                                      "  Cabin Falsetto #6",
                                      "  Wide Halo #7",
                                      "Shimmer #0",
                                      "  Octave Heaven #8",
                                      "Space #0",
                                      "  Hazy Dream Pop #9",
                                      "  Ambient Long Echo #10",
                                      "  Eight Second Hall #11",
                                      "  Three Second Hall #12",
                                      "--",
                                      "User #0",
                                      "  No saved presets yet (off) #-1" };

// Only the Menu key's menu (argument true) appends the command items 20001–20005. Category lines
// carry id 0, and the empty user placeholder is disabled with id -1.
TEST_F (Menus, PresetMenuByCategoryWithCommandsOnlyOnTheMenuKey)
{
    GlintEditor editor (processor);
    auto withCommands = factoryPart;
    withCommands.addArray ({ "--", "Reset to default #20001", "Save preset" + ellipsis + " #20002",
                             "Load preset" + ellipsis + " #20003", "Open presets folder #20004", "--",
                             "Check for updates" + ellipsis + " #20005" });

    EXPECT_EQ (lines (describe (editor.buildMainMenu (true))), lines (withCommands)) << "the Menu key's menu";
    EXPECT_EQ (lines (describe (editor.buildMainMenu (false))), lines (factoryPart)) << "the preset field's menu";

    // The tick follows the current program into its category's submenu.
    editor.chooseMainItem (11);
    EXPECT_EQ (processor.getCurrentProgram(), 10);
    const auto menu = editor.buildMainMenu (false);
    EXPECT_EQ (describe (menu)[0], "Init #1");
    EXPECT_TRUE (submenu (menu, "Space").contains ("Eight Second Hall * #11"));
    // A categorised preset is named in the field as "category / name".
    EXPECT_EQ (editor.getPresetField().getPresetName(), "Space / Eight Second Hall");
}

TEST_F (Menus, UserPresetsAreTheFoldersFilesInNaturalOrderAndEachItemLoadsItsFile)
{
    GlintEditor editor (processor);
    // SetUp deleted the folder, so it must exist before anything is saved into it.
    ASSERT_TRUE (presets.createDirectory().wasOk());
    // Saved as the window saves them, each with its own SPACE.
    const std::pair<const char*, float> saved[] = {
        { "take 2", 0.12f }, { "Take 10", 0.34f }, { "Bloom", 0.56f }, { "airy", 0.78f }
    };
    // Each file is saved after a different SPACE value, so loading one can be checked by that
    // value alone.
    for (const auto& [name, space] : saved)
    {
        turn ("space", space);
        ASSERT_TRUE (editor.savePresetFile (presets.getChildFile (name)));
    }
    // Neither a file of another kind nor one in a sub-folder is listed.
    presets.getChildFile ("notes.txt").replaceWithText ("not a preset");
    presets.getChildFile ("Old").createDirectory();
    // A copy of a real preset in a sub-folder is still not listed, so the listing does not descend
    // into folders.
    ASSERT_TRUE (presets.getChildFile ("take 2.nimbusvocalspreset")
                     .copyFileTo (presets.getChildFile ("Old/Deep.nimbusvocalspreset")));

    // Case does not matter and numbers count as numbers; the last one saved is current.
    auto menu = editor.buildMainMenu (false);
    // User ids start at 10000 in sorted order. Case is ignored and "take 2" comes before "Take
    // 10". "airy" is ticked because it was saved last.
    EXPECT_EQ (lines (submenu (menu, "User")),
               lines ({ "airy * #10000", "Bloom #10001", "take 2 #10002", "Take 10 #10003" }));
    EXPECT_EQ (describe (menu)[0], "Init #1") << "no factory tick while a user preset is current";

    // 10002 is the third listed file, "take 2", saved with SPACE 0.12.
    editor.chooseMainItem (10002);
    EXPECT_NEAR (parameter ("space").getValue(), 0.12f, 1e-6f);
    EXPECT_EQ (editor.getPresetField().getPresetName(), "take 2");
    EXPECT_EQ (editor.getPresetField().getTag(), "USER");
    menu = editor.buildMainMenu (true);
    EXPECT_TRUE (submenu (menu, "User").contains ("take 2 * #10002"));

    // An id past the listed files does nothing.
    const auto before = values();
    editor.chooseMainItem (10004);
    editor.chooseMainItem (20000);
    EXPECT_EQ (values(), before);
    EXPECT_EQ (editor.getOpenAlert(), nullptr);

    // A file that went away after the menu was built is reported, nothing changes.
    ASSERT_TRUE (presets.getChildFile ("Take 10.nimbusvocalspreset").deleteFile());
    editor.chooseMainItem (10003);
    EXPECT_EQ (values(), before);
    ASSERT_NE (editor.getOpenAlert(), nullptr);
    EXPECT_EQ (editor.getOpenAlert()->getName(), "The preset was not loaded");
    EXPECT_TRUE (
        editor.getOpenAlert()->getDescription().endsWith ("\"Take 10.nimbusvocalspreset\" could not be found."))
        << editor.getOpenAlert()->getDescription();
}

// Size ids are 100 plus the percentage: 75 % is 175 and 200 % is 300. The fit check is passed in,
// so no real display is consulted.
TEST (WindowSizeMenu, AnItemIsEnabledWhenItFitsTheDisplayOrIsTheCurrentSize)
{
    struct Row
    {
        int displayWidth, displayHeight;
        float current;
        const char* items;
    };
    // At 100 % the window is 960 × 600, so 200 % needs 1920 × 1200. That exact display still marks
    // 200 % off, so filling the area exactly does not count as fitting.
    const Row rows[] = {
        { 1920, 1200, 1.0f, "75 % #175|100 % * #200|125 % #225|150 % #250|200 % (off) #300" },
        { 1920, 1200, 2.0f, "75 % #175|100 % #200|125 % #225|150 % #250|200 % * #300" },
        { 2560, 1440, 1.0f, "75 % #175|100 % * #200|125 % #225|150 % #250|200 % #300" },
        { 1280, 800, 1.25f, "75 % #175|100 % #200|125 % * #225|150 % (off) #250|200 % (off) #300" },
        { 1024, 768, 0.75f, "75 % * #175|100 % #200|125 % (off) #225|150 % (off) #250|200 % (off) #300" },
        // The current size stays choosable even on a display it no longer fits.
        { 800, 600, 1.0f, "75 % #175|100 % * #200|125 % (off) #225|150 % (off) #250|200 % (off) #300" },
    };
    for (const auto& row : rows)
    {
        // The user area starts at the origin and has the row's display size.
        const juce::Rectangle<int> userArea (row.displayWidth, row.displayHeight);
        const auto menu = GlintEditor::windowSizeMenu (row.current, [userArea] (float scale)
                                                       { return GlintEditor::fits (scale, userArea); });
        EXPECT_EQ (describe (menu).joinIntoString ("|"), row.items)
            << row.displayWidth << " x " << row.displayHeight << " at " << row.current;
    }
}

TEST_F (Menus, SettingsMenuItemsAndResults)
{
    GlintEditor editor (processor);
    auto menu = describe (editor.buildSettingsMenu());

    // The sizes follow this display (windowSizeMenu above); the rest is fixed.
    ASSERT_GE (menu.size(), 6);
    // Items 1 to 5 are the sizes and depend on this display, so each is checked against sizeFits
    // and then dropped.
    for (int i = 1; i <= 5; ++i)
    {
        const float scale = std::array<float, 5> { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f }[(size_t) i - 1];
        EXPECT_EQ (menu[i].contains ("(off)"), ! (scale == 1.0f || editor.sizeFits (scale))) << menu[i];
    }
    // Removes those five size lines, leaving only the fixed items to compare as a whole.
    menu.removeRange (1, 5);
    EXPECT_EQ (lines (menu),
               lines ({ "Window size #0", "--", "## MIDI", "Right-click a control to learn it (off) #-1",
                        "Clear all MIDI mappings (off) #2", "--", "Third-party notices" + ellipsis + " #-1", "--",
                        "About Aerolume Nimbus Vocal Effect" + ellipsis + " #1", "Version 1.0.0 (off) #-1" }));

    // 300 means 200 %, so the width is 960 × 2 = 1920, whether or not that fits this display.
    editor.chooseSettingsItem (300);
    EXPECT_EQ (editor.getWidth(), 1920);
    EXPECT_TRUE (describe (editor.buildSettingsMenu()).contains ("  200 % * #300")) << "current, so enabled";
    // 175 means 75 %: 720 × 450, kept at the origin.
    editor.chooseSettingsItem (175);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 720, 450));
    // Neither 0 (dismissed) nor -1 (an item without an id) may change the size.
    editor.chooseSettingsItem (0);
    editor.chooseSettingsItem (-1);
    EXPECT_EQ (editor.getWidth(), 720);

    // Item 1 opens the about alert, with a single button, which ends with the scheme and domain of
    // the manual address.
    editor.chooseSettingsItem (1);
    ASSERT_NE (editor.getOpenAlert(), nullptr);
    EXPECT_EQ (editor.getOpenAlert()->getName(), "Aerolume Nimbus Vocal Effect");
    EXPECT_EQ (editor.getOpenAlert()->getDescription(), "Aerolume Nimbus Vocal Effect. Version 1.0.0\nOrvane\n" +
                                                            juce::String ("https://") +
                                                            juce::URL (GlintEditor::manualAddress()).getDomain());
    EXPECT_EQ (editor.getOpenAlert()->getNumButtons(), 1);
}

TEST_F (Menus, ClearAllIsOfferedInTheSettingsMenuOnlyWhenAParameterIsMapped)
{
    GlintEditor editor (processor);
    auto& learn = processor.getMidiLearn();
    const auto clearAllInSettings = [&]
    { return describe (editor.buildSettingsMenu()).contains ("Clear all MIDI mappings #2"); };

    struct Row
    {
        const char* what;
        std::initializer_list<const char*> mapped;
        bool offered;
    };
    const Row rows[] = {
        { "no mapping", {}, false },
        { "a mapping of no parameter", { "nothing" }, false },
        { "a knob", { "mix" }, true },
        { "ENGAGE", { "bypass" }, true },
    };
    for (const auto& row : rows)
    {
        restoreMappings (learn, row.mapped);
        // A mapping that names no parameter does not count toward offering Clear all.
        EXPECT_EQ (clearAllInSettings(), row.offered) << row.what;
        // The learn menus offer it whatever is mapped.
        for (const auto* id : { "space", "halo", "echo", "shimmer", "mix", "time", "sync", "bypass" })
            EXPECT_TRUE (describe (editor.learnMenuFor (id)).contains ("Clear all MIDI mappings #3"))
                << row.what << ", " << id;
    }

    // Settings item 2 clears every mapping, after which the item is no longer offered.
    editor.chooseSettingsItem (2);
    EXPECT_FALSE (learn.hasMappings());
    EXPECT_FALSE (clearAllInSettings());
}

TEST_F (Menus, LearnMenusForgetAndChooseTheOnePendingControl)
{
    GlintEditor editor (processor);
    auto& learn = processor.getMidiLearn();
    restoreMappings (learn, { "time" });

    // The header is the parameter's display name, and the items are 1 to learn, 2 to forget the
    // mapping and 3 to clear all.
    EXPECT_EQ (
        lines (describe (editor.learnMenuFor ("time"))),
        lines ({ "## Time", "MIDI Learn #1", "Forget CC 20 (channel 1) #2", "--", "Clear all MIDI mappings #3" }));
    EXPECT_EQ (describe (editor.learnMenuFor ("nothing")).size(), 0) << "no parameter, no menu";

    // MIDI Learn on one knob, then on another: only the second stays pending.
    editor.learnMenuResult ("space") (1);
    editor.learnMenuResult ("halo") (1);
    EXPECT_EQ (editor.getPendingLearnId(), "halo");
    EXPECT_EQ (learn.getState(), MidiLearnManager::State::Listening);
    EXPECT_EQ (describe (editor.learnMenuFor ("space"))[1], "MIDI Learn #1");
    EXPECT_EQ (describe (editor.learnMenuFor ("halo"))[1], "Cancel MIDI Learn #4");

    // Dismissed menus and items without an id do nothing.
    editor.learnMenuResult ("halo") (0);
    editor.learnMenuResult ("halo") (-1);
    EXPECT_EQ (editor.getPendingLearnId(), "halo");

    // Item 4, Cancel, clears the pending id and returns the manager to Idle.
    editor.learnMenuResult ("halo") (4);
    EXPECT_TRUE (editor.getPendingLearnId().isEmpty());
    EXPECT_EQ (learn.getState(), MidiLearnManager::State::Idle);

    // Item 2 forgets the mapping; the same slot then becomes a disabled placeholder.
    editor.learnMenuResult ("time") (2);
    int cc = -1, channel = -1;
    EXPECT_FALSE (learn.getMappingFor ("time", cc, channel));
    EXPECT_EQ (describe (editor.learnMenuFor ("time"))[2], "No MIDI controller mapped (off) #2");
}

TEST_F (Menus, ResultsArrivingAfterTheWindowClosedDoNothing)
{
    // Held in a unique_ptr so the window can be destroyed mid-test while the result callables
    // outlive it.
    auto editor = std::make_unique<GlintEditor> (processor);
    auto& learn = processor.getMidiLearn();
    restoreMappings (learn, { "mix" });
    const auto mainResult = editor->mainMenuResult();
    const auto settingsResult = editor->settingsMenuResult();
    const auto learnResult = editor->learnMenuResult ("space");

    // While the window is open they reach it.
    settingsResult (225);
    EXPECT_EQ (editor->getWidth(), 1200);
    learnResult (1);
    EXPECT_EQ (editor->getPendingLearnId(), "space");
    // Cancels the learn, so nothing is pending when the window closes.
    learnResult (4);

    turn ("space", 0.2f);
    const auto before = values();
    // From here every result must be ignored. They cover loading presets, all main-menu commands,
    // clearing mappings, a resize and each learn item.
    editor.reset();

    for (const int id : { 1, 5, 10000, 20001, 20002, 20003, 20004, 20005 })
        mainResult (id);
    for (const int id : { 1, 2, 300 })
        settingsResult (id);
    for (const int item : { 1, 2, 3 })
        learnResult (item);

    EXPECT_EQ (values(), before);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (learn.getState(), MidiLearnManager::State::Idle);
    int cc = -1, channel = -1;
    // The mapping survives, so neither Clear all result (settings 2 or learn 3) ran.
    EXPECT_TRUE (learn.getMappingFor ("mix", cc, channel));
    // Running Open presets folder would make the folder exist.
    EXPECT_FALSE (presets.exists()) << "Open presets folder ran";
}

// Shown for real (on the virtual display), menus take the window's look and
// go when the window closes; their late results find no window.
TEST_F (Menus, OpenMenusCloseWithTheWindow)
{
    // Real menus need a display; without one the test is skipped, not failed.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display (run under xvfb-run)";

    auto& desktop = juce::Desktop::getInstance();
    // Counts visible desktop components named "menu" that use this editor's look-and-feel. The
    // look is compared by address only.
    const auto openMenus = [&desktop] (juce::LookAndFeel* look)
    {
        int n = 0;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i);
                c->isVisible() && c->getName() == "menu" && &c->getLookAndFeel() == look)
                ++n;
        return n;
    };

    auto editor = std::make_unique<GlintEditor> (processor);
    auto* look = &editor->getGlintLookAndFeel();
    // An unknown parameter gives an empty menu, which is never put on screen.
    editor->showLearnMenu ("nothing");
    EXPECT_EQ (openMenus (look), 0) << "an empty learn menu is not shown";

    editor->showPresetMenu (true, *editor->getHeaderKey ("Menu"));
    EXPECT_EQ (openMenus (look), 1);
    editor->showSettingsMenu(); // one menu at a time: the new one replaces it
    editor->showLearnMenu ("space");
    EXPECT_GE (openMenus (look), 1);

    turn ("space", 0.2f);
    const auto before = values();
    // The message loop then runs so the menus' dismissal can complete. After that, none may
    // remain, and dismissAllActiveMenus finds nothing to close.
    editor.reset();
    nimbtest::runMessageLoop (100);
    EXPECT_EQ (openMenus (look), 0);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (values(), before);
}
} // namespace
