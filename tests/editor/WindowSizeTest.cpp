/*
 * Tests that the window's size is kept as a scale in a settings file, read back when the editor
 * opens, written only after half a second without changes, clamped with a fixed aspect, and
 * checked against a display's user area. Each fixture test starts with remembering on and no file,
 * and removes the file afterwards, so no test opens at a size another one saved.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class WindowSize : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // remembering() is assignable, so another test may have left it off; switching it on here
        // makes every test start with saving enabled.
        windowsize::remembering() = true;
        // A file left by an earlier test would otherwise set the size the first editor opens at.
        nimbtest::windowSizeFile().deleteFile();
    }
    void TearDown() override { nimbtest::windowSizeFile().deleteFile(); }

    NIMBProcessor processor;
};

// Linux keeps the file where users expect settings, never in the real home.
TEST_F (WindowSize, FileLivesUnderTheSettingsFolder)
{
    const auto config = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}));
    EXPECT_EQ (nimbtest::windowSizeFile(), config.getChildFile ("Orvane/NimbusVocals.settings"));

    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say: ~/.config then.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // The last argument 1 overwrites the current value; the saved value is put back below.
    setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (windowsize::settingsFile ("NimbusVocals"),
               juce::File ("~/.config").getChildFile ("Orvane/NimbusVocals.settings"));
    // Guards against "~/.config" above resolving into a real user's home.
    EXPECT_TRUE (juce::File ("~").getFullPathName().contains ("nimbus-editor-tests")) << "not the test's home";
    setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
}

TEST_F (WindowSize, StoredScaleOpensTheWindowAtThatSize)
{
    struct Row
    {
        const char* stored;
        int width, height;
    };
    // Stored scales are clamped to 0.75 to 2 on the 960 x 600 base: "1.25" gives 1200 x 750, "0.5"
    // is raised to 720 x 450, "3" is cut to 1920 x 1200; text that is not a finite number opens at
    // the base size.
    const Row rows[] = {
        { "0.5", 720, 450 },   { "3", 1920, 1200 },  { "1.25", 1200, 750 }, { "0.75", 720, 450 },
        { "2.0000", 1920, 1200 }, { "abc", 960, 600 }, { "nan", 960, 600 },  { "inf", 960, 600 },
        { "", 960, 600 },      { "1e400", 960, 600 },
    };
    for (const auto& row : rows)
    {
        nimbtest::storeWindowScale (row.stored);
        GlintEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), row.width) << "stored \"" << row.stored << "\"";
        EXPECT_EQ (editor.getHeight(), row.height) << "stored \"" << row.stored << "\"";
    }

    nimbtest::windowSizeFile().deleteFile();
    GlintEditor fresh (processor);
    EXPECT_EQ (fresh.getBounds(), juce::Rectangle<int> (0, 0, 960, 600));
}

// Opening the window never writes the file; a resize writes it 500 ms after the last change.
TEST_F (WindowSize, ResizeIsSavedHalfASecondLater)
{
    GlintEditor editor (processor);
    // 700 ms is past the 500 ms delay, so a missing file shows that opening wrote nothing.
    nimbtest::runMessageLoop (700);
    EXPECT_FALSE (nimbtest::windowSizeFile().exists());

    editor.setSize (1200, 750);
    nimbtest::runMessageLoop (250);
    EXPECT_FALSE (nimbtest::windowSizeFile().exists()) << "saved before 500 ms";
    nimbtest::runMessageLoop (500);
    // 250 + 500 = 750 ms after the resize; the scale is stored with four decimals.
    EXPECT_EQ (nimbtest::storedWindowScale(), "1.2500");

    // Each change pushes the save back.
    editor.setScale (1.5f);
    nimbtest::runMessageLoop (300);
    editor.setScale (0.75f);
    nimbtest::runMessageLoop (300);
    // 600 ms after the first change but only 300 ms after the second, so the save is still
    // pending.
    EXPECT_EQ (nimbtest::storedWindowScale(), "1.2500");
    nimbtest::runMessageLoop (400);
    // 700 ms after the last change, past the delay.
    EXPECT_EQ (nimbtest::storedWindowScale(), "0.7500");
}

TEST_F (WindowSize, ClosingWithinHalfASecondWritesNothing)
{
    {
        GlintEditor editor (processor);
        editor.setSize (1200, 750);
        // The editor is destroyed while its save is still pending; the wait below shows the
        // pending save is dropped rather than written on destruction.
        nimbtest::runMessageLoop (200);
    }
    nimbtest::runMessageLoop (600);
    EXPECT_FALSE (nimbtest::windowSizeFile().exists());
}

TEST_F (WindowSize, SetScaleClampsAndKeepsTheAspect)
{
    GlintEditor editor (processor);
    struct Row
    {
        float scale;
        int width, height;
    };
    // Sizes are rounded: 1.333 gives 1279.68 x 799.8, so 1280 x 800.
    const Row rows[] = { { 0.5f, 720, 450 }, { 0.75f, 720, 450 }, { 1.1f, 1056, 660 }, { 1.333f, 1280, 800 },
                         { 2.0f, 1920, 1200 }, { 5.0f, 1920, 1200 } };
    for (const auto& row : rows)
    {
        editor.setScale (row.scale);
        EXPECT_EQ (editor.getWidth(), row.width) << row.scale;
        EXPECT_EQ (editor.getHeight(), row.height) << row.scale;
        // The base space is scaled uniformly to the window.
        const auto corner = editor.getLocalPoint (&editor.getContent(), juce::Point<int> (960, 600));
        EXPECT_NEAR (corner.x, row.width, 1) << row.scale;
        EXPECT_NEAR (corner.y, row.height, 1) << row.scale;
    }

    // The host's resize requests are held to the limits and to 1.6 : 1.
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // 1.6 is 960 / 600, the base aspect.
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 1.6);
    EXPECT_EQ (constrainer->getMinimumWidth(), 720);
    EXPECT_EQ (constrainer->getMinimumHeight(), 450);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1920);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (WindowSize, RememberingOffLeavesTheFileAlone)
{
    nimbtest::storeWindowScale ("1.5");
    // While off, load ignores the stored "1.5" and returns 1.0, and save writes nothing.
    windowsize::remembering() = false;
    EXPECT_EQ (windowsize::load ("NimbusVocals"), 1.0f);
    windowsize::save ("NimbusVocals", 2.0f);
    windowsize::remembering() = true;
    EXPECT_EQ (nimbtest::storedWindowScale(), "1.5");
    // Once on again, 7.0 is clamped to the 2.0 maximum before it is written.
    windowsize::save ("NimbusVocals", 7.0f);
    EXPECT_EQ (nimbtest::storedWindowScale(), "2.0000");
}

// A scale fits when the display's user area holds the window and a title bar.
TEST (SizeFits, DisplayUserAreas)
{
    struct Row
    {
        juce::Rectangle<int> area;
        float scale;
        bool fits;
    };
    // At 1.5 the window is 900 high plus the 32 of the title bar, so a 900-high area fails and a
    // 932-high one fits.
    const Row rows[] = {
        { { 0, 0, 1920, 1200 }, 2.0f, false }, // 1200 < 1232
        { { 0, 0, 2560, 1440 }, 2.0f, true },
        { { 0, 0, 1920, 1200 }, 1.5f, true },
        { { 0, 0, 1920, 1080 }, 1.75f, false },
        { { 0, 0, 1440, 900 }, 1.5f, false },
        { { 0, 0, 1440, 932 }, 1.5f, true },
    };
    for (const auto& row : rows)
        EXPECT_EQ (GlintEditor::fits (row.scale, row.area), row.fits) << row.area.toString() << " at " << row.scale;
}

// On the display the tests run on, sizeFits follows the primary display's user area.
TEST (SizeFits, FollowsTheDisplayShowingTheWindow)
{
    NIMBProcessor processor;
    GlintEditor editor (processor);
    // With no primary display, sizeFits is expected to report that every scale fits.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    for (float scale : { 0.75f, 1.0f, 1.5f, 2.0f })
        EXPECT_EQ (editor.sizeFits (scale), display == nullptr || GlintEditor::fits (scale, display->userArea))
            << scale;
}
} // namespace
