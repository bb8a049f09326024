// nimbus-snapshot with something open over the window: a menu, the notices or
// the update card. Runs the built binary (needs a display).
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#ifdef NIMBUS_SNAPSHOT_PATH
namespace
{
class SnapshotOverlays : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        dir = folder.getFile();
        ASSERT_TRUE (dir.getChildFile ("config").createDirectory().wasOk());
    }
    void TearDown() override { dir.deleteRecursively(); }

    // Runs the tool without audio, with HOME and XDG_CONFIG_HOME in the test's
    // folder; returns the picture, or an invalid image with the output in error.
    juce::Image picture (const juce::StringArray& options, juce::String& output) const
    {
        const auto png = dir.getChildFile ("shot.png");
        png.deleteFile();
        juce::StringArray command { "env",
                                    "HOME=" + dir.getFullPathName(),
                                    "XDG_CONFIG_HOME=" + dir.getChildFile ("config").getFullPathName(),
                                    NIMBUS_SNAPSHOT_PATH,
                                    png.getFullPathName(),
                                    "--silent",
                                    "--seconds",
                                    "0" };
        command.addArray (options);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return {};
        output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        exitCode = (int) process.getExitCode();
        return juce::ImageFileFormat::loadFrom (png);
    }

    juce::TemporaryFile folder;
    juce::File dir;
    mutable int exitCode = -1;
};

// The ground of menus and cards (the palette's panel colour).
const juce::Colour panel (0xFF121214);

TEST_F (SnapshotOverlays, MenusNoticesAndEveryUpdateCardShowInThePicture)
{
    struct Row
    {
        juce::StringArray options;
        juce::Point<int> onIt; // a point of the opened thing's bare ground, in a 960 x 600 window
    };
    const Row rows[] = {
        { { "--menu", "preset" }, { 425, 240 } },   // below the Menu key, right of the item texts
        { { "--menu", "field" }, { 400, 55 } },     // below the preset field, right of "Init"
        { { "--menu", "settings" }, { 940, 130 } }, // below the Settings key, at the right edge
        { { "--menu", "learn" }, { 380, 372 } },    // at the SPACE knob, right of "MIDI Learn"
        { { "--notices" }, { 125, 300 } },          // the card's left margin
        { { "--update", "checking" }, { 258, 300 } },
        { { "--update", "up-to-date" }, { 258, 300 } },
        { { "--update", "available" }, { 258, 300 } },
        { { "--update", "downloading" }, { 258, 300 } },
        { { "--update", "verifying" }, { 258, 300 } },
        { { "--update", "ready" }, { 258, 300 } },
        { { "--update", "installer-open" }, { 258, 300 } },
        { { "--update", "message" }, { 258, 300 } },
    };

    juce::String output;
    const auto plain = picture ({}, output);
    ASSERT_TRUE (plain.isValid()) << output;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.options.joinIntoString (" "));
        EXPECT_NE (plain.getPixelAt (row.onIt.x, row.onIt.y), panel) << "the plain window is not panel-coloured there";
        const auto shot = picture (row.options, output);
        ASSERT_EQ (exitCode, 0) << output;
        ASSERT_TRUE (shot.isValid()) << output;
        EXPECT_EQ (shot.getPixelAt (row.onIt.x, row.onIt.y), panel);
    }

    // The cards darken the window around them; a menu leaves it as it is.
    const auto card = picture ({ "--update", "available" }, output);
    EXPECT_LT (card.getPixelAt (60, 300).getBrightness(), plain.getPixelAt (60, 300).getBrightness() * 0.6f);
    const auto menu = picture ({ "--menu", "preset" }, output);
    EXPECT_EQ (menu.getPixelAt (60, 300), plain.getPixelAt (60, 300));
}

TEST_F (SnapshotOverlays, RefusesUnknownMenusAndStates)
{
    struct Row
    {
        juce::StringArray options;
        const char* says;
    };
    const Row rows[] = {
        { { "--menu", "help" }, "--menu takes one of preset, field, settings, learn, not \"help\"." },
        { { "--update", "done" }, "--update takes one of checking, up-to-date, available" },
        { { "--update" }, "--update needs a value." },
    };
    for (const auto& row : rows)
    {
        juce::String output;
        EXPECT_FALSE (picture (row.options, output).isValid());
        EXPECT_EQ (exitCode, 2);
        EXPECT_TRUE (output.contains (row.says)) << output;
    }
}
} // namespace
#endif
