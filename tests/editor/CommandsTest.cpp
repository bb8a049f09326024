// The window's commands: stepping through presets, presets from the menu as
// undo steps, preset files through the command layer with their outcome
// sentences, the manual and the presets folder handed to the desktop, and
// "Check for updates…".
#include "MenuTestSupport.h"

#include "state/Presets.h"
#include "update/UpdateChecker.h"
#include "update/UpdateOverlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
class Commands : public nimbtest::WindowTest
{
protected:
    juce::Array<float> valuesBefore;
};

// Sets an environment variable for one scope.
class ScopedVariable
{
public:
    // The name pointer is kept and used again in the destructor, so it must outlive this object;
    // the string literals passed here do. A variable that was unset before is unset again rather
    // than set to an empty string.
    ScopedVariable (const char* name, const juce::String& value) : variable (name)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String (old);
        ::setenv (name, value.toRawUTF8(), 1);
    }

    // Puts back the value saved by the constructor, so later tests see the environment as it was.
    ~ScopedVariable()
    {
        if (previous.has_value())
            ::setenv (variable, previous->toRawUTF8(), 1);
        else
            ::unsetenv (variable);
    }

private:
    const char* variable;
    std::optional<juce::String> previous;
};

// Each row sets a starting point, presses one header key and checks the program and the field's
// name, then presses Undo and expects the earlier name back. With n entries, Previous from
// position 0 wraps to n - 1 and Next from n - 1 wraps to 0.
TEST_F (Commands, PreviousAndNextWalkTheMenuOrderAndEachStepIsOneUndoStep)
{
    GlintEditor editor (processor);
    const auto& order = NIMBPresets::menuOrder();
    const int n = (int) order.size();
    ASSERT_GE (n, 3);
    ASSERT_EQ (order[0], 0) << "factory preset 0 leads the menu";
    ASSERT_TRUE (editor.savePresetFile (presets.getChildFile ("Mine")));

    struct Row
    {
        const char* from;
        int start; // position in the menu order, or -1 for the user preset "Mine"
        const char* key;
        int expected; // position in the menu order
    };
    const Row rows[] = {
        { "factory preset 0", 0, "Previous preset", n - 1 }, { "factory preset 0", 0, "Next preset", 1 },
        { "the last entry", n - 1, "Next preset", 0 },       { "the last entry", n - 1, "Previous preset", n - 2 },
        { "a user preset", -1, "Next preset", 0 },           { "a user preset", -1, "Previous preset", n - 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.key) + " from " + row.from);
        // A start of -1 means the user file is loaded, so neither step starts from a menu
        // position: Next lands on position 0 and Previous on n - 1.
        if (row.start < 0)
            ASSERT_TRUE (editor.loadPresetFile (presets.getChildFile ("Mine.nimbusvocalspreset")));
        else
            processor.setCurrentProgram (order[(size_t) row.start]);
        // The name is taken after the start is set up, so Undo is checked against the state just
        // before the step and not against an earlier row.
        const auto name = editor.presetName();

        editor.headerKeyClicked (row.key);
        EXPECT_EQ (processor.getCurrentProgram(), order[(size_t) row.expected]);
        EXPECT_EQ (editor.getPresetField().getPresetName(), NIMBPresets::nameOf (order[(size_t) row.expected]));

        editor.headerKeyClicked ("Undo");
        EXPECT_EQ (editor.presetName(), name);
    }
}

TEST_F (Commands, APresetChosenFromTheMenuIsOneUndoStep)
{
    GlintEditor editor (processor);
    turn ("mix", 0.9f);
    ASSERT_TRUE (editor.savePresetFile (presets.getChildFile ("Airy")));
    processor.setCurrentProgram (0);
    // Building the menu is what gives the saved file its item id; without it, id 10000 would have
    // no preset to load.
    editor.buildMainMenu (true); // lists "Airy" as 10000

    struct Row
    {
        const char* what;
        int id;
        const char* loaded;
    };
    // Factory items are numbered from the program index plus one (see the Editor PresetMenus
    // test), user files from 10000, and Reset to default is 20001.
    for (const auto& row : { Row { "a factory preset", 8, "Shimmer / Octave Heaven" },
                             Row { "a user preset", 10000, "Airy" }, Row { "Reset to default", 20001, "Init" } })
    {
        SCOPED_TRACE (row.what);
        // Two knobs are moved before each row, so every preset load changes something and Undo has
        // a state of its own to return to.
        turn ("space", 0.15f);
        turn ("halo", 0.85f);
        const auto before = values();
        const auto beforeName = editor.presetName();

        editor.chooseMainItem (row.id);
        const auto after = values();
        EXPECT_NE (after, before);
        EXPECT_EQ (editor.getPresetField().getPresetName(), row.loaded);

        editor.headerKeyClicked ("Undo");
        // If the load were recorded as many parameter changes, one Undo would bring back only part
        // of the values.
        EXPECT_EQ (values(), before) << "one Undo takes the whole preset back";
        EXPECT_EQ (editor.presetName(), beforeName);
        editor.headerKeyClicked ("Redo");
        EXPECT_EQ (values(), after);
        EXPECT_EQ (editor.presetName(), row.loaded);
    }
}

TEST_F (Commands, SavedAndLoadedThroughTheCommandLayerASettingRoundTrips)
{
    GlintEditor editor (processor);
    processor.setCurrentProgram (10);

    // What the choosers are asked for: both start in the presets folder, made for them.
    const auto save = editor.saveChooserRequest();
    EXPECT_TRUE (presets.isDirectory());
    EXPECT_EQ (save.title, "Save preset");
    EXPECT_EQ (save.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                               juce::FileBrowserComponent::warnAboutOverwriting);
    EXPECT_EQ (save.patterns, "*.nimbusvocalspreset");
    EXPECT_EQ (save.initialFile, presets.getChildFile ("Eight Second Hall.nimbusvocalspreset"));
    const auto load = editor.loadChooserRequest();
    EXPECT_EQ (load.title, "Load preset");
    EXPECT_EQ (load.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_EQ (load.patterns, "*.nimbusvocalspreset");
    EXPECT_EQ (load.initialFile, presets);

    // The name typed into the save chooser, without the extension.
    turn ("echo", 0.66f);
    turn ("time", 0.25f);
    // The value 3.0f is in the parameter's own units, so it is converted to the 0 to 1 range
    // before it is set.
    parameter ("sync").setValueNotifyingHost (parameter ("sync").convertTo0to1 (3.0f));
    const auto saved = values();
    // The chooser hands back a name without the extension; the path is built next to the proposed
    // file, so it lands in the presets folder.
    ASSERT_TRUE (editor.savePresetFile (save.initialFile.getSiblingFile ("Late Night")));
    EXPECT_TRUE (presets.getChildFile ("Late Night.nimbusvocalspreset").existsAsFile());
    EXPECT_EQ (editor.getPresetField().getPresetName(), "Late Night");
    EXPECT_EQ (editor.getPresetField().getTag(), "USER");
    EXPECT_EQ (editor.getOpenAlert(), nullptr);

    // Resetting before the loads makes the values differ from the saved ones (checked on the next
    // line), so each load has to bring them back.
    editor.chooseMainItem (20001);
    ASSERT_NE (values(), saved);
    EXPECT_EQ (editor.getPresetField().getTag(), "FACTORY");

    // Chosen in the load chooser, and again from the menu.
    for (const auto& loadIt :
         { std::function<void()> (
               [&] {
                   ASSERT_TRUE (
                       editor.loadPresetFile (load.initialFile.getChildFile ("Late Night.nimbusvocalspreset")));
               }),
           std::function<void()> (
               [&]
               {
                   // User files appear in the Menu key's menu indented under a heading, which is
                   // why the line starts with two spaces.
                   ASSERT_TRUE (nimbtest::describe (editor.buildMainMenu (true)).contains ("  Late Night #10000"));
                   editor.chooseMainItem (10000);
               }) })
    {
        // The reset runs again before each way of loading, so the second pass cannot pass just
        // because the first pass already restored the values.
        editor.chooseMainItem (20001);
        loadIt();
        const auto loaded = values();
        for (int i = 0; i < saved.size(); ++i)
            EXPECT_NEAR (loaded[i], saved[i], 1e-6f) << processor.getParameters()[i]->getName (32);
        EXPECT_EQ (editor.getPresetField().getPresetName(), "Late Night");
        // Loading a user file leaves the host's program number where it was, so it is still 10.
        EXPECT_EQ (processor.getCurrentProgram(), 10) << "the program it started from";
    }
}

// Each row writes a bad file, loads it and expects a false return, one alert whose text is a fixed
// lead-in plus the row's sentence, and no change to the values, the name or whether Undo is on.
TEST_F (Commands, AFileThatFailsShowsItsSentenceAndChangesNothing)
{
    GlintEditor editor (processor);
    ASSERT_TRUE (editor.savePresetFile (presets.getChildFile ("Whole")));
    const auto whole = presets.getChildFile ("Whole.nimbusvocalspreset").loadFileAsString();
    ASSERT_TRUE (whole.trimEnd().endsWith ("</NimbusVocals>"));

    struct Row
    {
        const char* file;
        juce::String content; // nothing is written for "Gone"
        const char* sentence;
    };
    const Row rows[] = {
        { "Cut.nimbusvocalspreset", whole.upToLastOccurrenceOf ("</NimbusVocals>", false, false),
          "\"Cut.nimbusvocalspreset\" is damaged or incomplete, so it was not loaded." },
        { "Empty.nimbusvocalspreset", "", "\"Empty.nimbusvocalspreset\" is empty, so it was not loaded." },
        { "Other.nimbusvocalspreset",
          "<NimbusVocals product=\"OtherVerb\" productName=\"Other Reverb\"><PARAM id=\"space\" "
          "value=\"1\"/></NimbusVocals>",
          "\"Other.nimbusvocalspreset\" is a preset for Other Reverb, so it was not loaded." },
        { "Loud.nimbusvocalspreset", "<NimbusVocals><PARAM id=\"space\" value=\"loud\"/></NimbusVocals>",
          "\"Loud.nimbusvocalspreset\" has no Aerolume Nimbus Vocal Effect settings in it, so it was not loaded." },
        { "Gone.nimbusvocalspreset", {}, "\"Gone.nimbusvocalspreset\" could not be found." },
        { "Notes.txt", "<NimbusVocals><PARAM id=\"space\" value=\"1\"/></NimbusVocals>",
          "\"Notes.txt\" is not a Aerolume Nimbus Vocal Effect preset. Aerolume Nimbus Vocal Effect presets end in "
          ".nimbusvocalspreset." },
    };

    // A program plus a moved knob gives a state with history, so the last check in the loop can
    // show that a failed load neither adds nor clears an undo step.
    processor.setCurrentProgram (3);
    turn ("space", 0.31f);
    const auto before = values();
    const auto name = editor.presetName();
    // Key states are updated only when the keys are refreshed, so the refresh comes before Undo is
    // read.
    editor.refreshKeys();
    const bool couldUndo = editor.getHeaderKey ("Undo")->isEnabled();
    ASSERT_TRUE (couldUndo);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        const auto file = presets.getChildFile (row.file);
        // "Gone" is never written, so it is the case of a file that does not exist.
        if (juce::String (row.file) != "Gone.nimbusvocalspreset")
        {
            ASSERT_TRUE (file.replaceWithText (row.content));
        }

        EXPECT_FALSE (editor.loadPresetFile (file));
        auto* alert = editor.getOpenAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "The preset was not loaded");
        EXPECT_EQ (alert->getDescription(), "The preset was not loaded. " + juce::String (row.sentence));
        EXPECT_EQ (values(), before);
        EXPECT_EQ (editor.presetName(), name);
        EXPECT_EQ (editor.getHeaderKey ("Undo")->isEnabled(), couldUndo);
    }

    // A save that cannot make its folder says so and changes nothing either.
    ASSERT_TRUE (presets.getChildFile ("file").replaceWithText ("a file, not a folder"));
    const auto target = presets.getChildFile ("file/Airy");
    EXPECT_FALSE (editor.savePresetFile (target));
    ASSERT_NE (editor.getOpenAlert(), nullptr);
    EXPECT_EQ (editor.getOpenAlert()->getName(), "The preset was not saved");
    EXPECT_EQ (editor.getOpenAlert()->getDescription(), "The preset was not saved. The folder " +
                                                            presets.getChildFile ("file").getFullPathName() +
                                                            " could not be created.");
    EXPECT_EQ (editor.presetName(), name);
}

//==============================================================================
// The desktop side: a stand-in xdg-open on PATH that records its arguments.
class DesktopHandOff : public Commands
{
protected:
    // Every test in this fixture gets its own bin folder and record path under a fresh temporary
    // location, and TearDown deletes both.
    void SetUp() override
    {
        Commands::SetUp();
        bin = tools.getFile().getChildFile ("bin");
        ASSERT_TRUE (bin.createDirectory().wasOk());
        record = tools.getFile().getChildFile ("record.txt");
    }

    void TearDown() override
    {
        tools.getFile().deleteRecursively();
        Commands::TearDown();
    }

    // The script writes to a temporary file and then moves it into place. takeRecord waits only
    // for the record file to exist, so it never reads a record that is only half written.
    void installRecordingOpener()
    {
        const auto script = bin.getChildFile ("xdg-open");
        const auto tmp = record.getSiblingFile ("record.tmp").getFullPathName();
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + tmp + "'\n/bin/mv '" +
                                                 tmp + "' '" + record.getFullPathName() + "'\n",
                                             false, false, "\n"));
        // Mode 0700 makes the script executable, so it is found on PATH and run.
        ASSERT_EQ (::chmod (script.getFullPathName().toRawUTF8(), 0700), 0);
    }

    // What the opener was given: the argument count, then each argument, one a line.
    juce::String takeRecord()
    {
        // Polls every 10 ms for up to 1000 tries, about 10 seconds, because the opener may finish
        // after the command returns. Deleting the record means the next call waits for a new one.
        for (int i = 0; i < 1000 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        const auto text = record.loadFileAsString();
        record.deleteFile();
        return text;
    }

    juce::TemporaryFile tools;
    juce::File bin, record;
};

TEST_F (DesktopHandOff, ManualAndPresetsFolderReachXdgOpenAsOneArgumentWithoutAShell)
{
    installRecordingOpener();
    // PATH holds only the bin folder, so the recording script is the only xdg-open that can be
    // found.
    const ScopedVariable path ("PATH", bin.getFullPathName());
    // A home folder whose name a shell would act on.
    const auto home = tools.getFile().getChildFile ("Ann's $(touch pwned) \"home\" `touch pwned2`");
    ASSERT_TRUE (home.createDirectory().wasOk());
    const ScopedVariable homeVariable ("HOME", home.getFullPathName());

    GlintEditor editor (processor);
    editor.headerKeyClicked ("Help");
    // "1" on the first line shows the address reached the opener as one argument.
    EXPECT_EQ (takeRecord(), "1\n" + GlintEditor::manualAddress() + "\n");
    EXPECT_EQ (GlintEditor::manualAddress(), "https://orvane.example/aerolume-nimbus-vocal-effect-manual");

    // 20004 is the Menu key's "Open presets folder" item; the folder lies under HOME, so its path
    // carries the unusual name.
    editor.chooseMainItem (20004);
    const auto folder = NIMBPresetFile::defaultFolder();
    ASSERT_TRUE (folder.isAChildOf (home));
    EXPECT_TRUE (folder.isDirectory()) << "made before it is opened";
    EXPECT_EQ (takeRecord(), "1\n" + folder.getFullPathName() + "\n");

    for (const auto& dir : { juce::File::getCurrentWorkingDirectory(), home, tools.getFile() })
        EXPECT_FALSE (dir.getChildFile ("pwned").exists() || dir.getChildFile ("pwned2").exists())
            << dir.getFullPathName();
}

TEST_F (DesktopHandOff, WithoutXdgOpenBothCommandsDoNothing)
{
    // The bin folder is empty here because installRecordingOpener is not called, so no xdg-open
    // exists.
    const ScopedVariable path ("PATH", bin.getFullPathName()); // an empty folder
    GlintEditor editor (processor);
    editor.headerKeyClicked ("Help");
    editor.chooseMainItem (20004);
    // The presets folder is still made, and a missing opener raises no alert.
    EXPECT_TRUE (presets.isDirectory());
    EXPECT_EQ (editor.getOpenAlert(), nullptr);
    EXPECT_FALSE (record.exists());
}

//==============================================================================
TEST_F (Commands, CheckForUpdatesRunsTheWindowsCheckerWhichNeverAdmitsLocalHttp)
{
    using orvane::update::CardState;
    using orvane::update::UpdateChecker;

    GlintEditor editor (processor);
    auto& checker = editor.getUpdateChecker();
    const auto& options = checker.getOptions();

    // Only tests build checkers that may fetch from a local http server.
    EXPECT_FALSE (options.allowLocalHttp);
    EXPECT_EQ (options.listAddress, "https://orvane.example/updates/manifest.json");
    EXPECT_TRUE (UpdateChecker::urlAllowedForManifest (options.listAddress, options.allowLocalHttp));
    // Both local addresses pass once the switch is true, so the refusal comes from the switch and
    // not from the address itself.
    for (const auto* local :
         { "http://127.0.0.1:8080/updates/manifest.json", "http://localhost/updates/manifest.json" })
    {
        EXPECT_FALSE (UpdateChecker::urlAllowedForManifest (local, options.allowLocalHttp)) << local;
        EXPECT_TRUE (UpdateChecker::urlAllowedForManifest (local, true)) << local << ": the switch is what refuses it";
    }

    // The Menu key's item starts a check, shown on a card over the whole window
    // in the window's look. (The address never resolves: .example is reserved.)
    editor.setScale (1.25f);
    // 20005 is the Menu key's "Check for updates" item; the scale of 1.25 makes the card's bounds
    // follow a window size other than the default.
    editor.chooseMainItem (20005);
    EXPECT_EQ (checker.getCardState(), CardState::Checking);
    auto* card = checker.getOverlay();
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->getParentComponent(), &editor);
    EXPECT_EQ (card->getBounds(), editor.getLocalBounds());
    EXPECT_TRUE (card->isVisible());
    // In front of everything but the tooltips.
    for (auto* child : editor.getChildren())
    {
        // The tooltip window is the one child allowed above the card, so tooltips stay visible
        // over it.
        if (child != card && child != &editor.getTooltipWindow())
        {
            EXPECT_LT (editor.getIndexOfChildComponent (child), editor.getIndexOfChildComponent (card));
        }
    }
    EXPECT_EQ (&card->getLookAndFeel(), &editor.getGlintLookAndFeel());

    // Chosen again while it runs, the same check goes on.
    editor.chooseMainItem (20005);
    EXPECT_EQ (checker.getCardState(), CardState::Checking);

    // The card's secondary button is Cancel; it hides the card and ends the check.
    checker.secondaryClicked(); // Cancel
    EXPECT_EQ (checker.getCardState(), CardState::Hidden);
    EXPECT_FALSE (card->isVisible());
}
} // namespace
