// nimbus-snapshot runs the real window on the real processor and writes what
// it shows; these tests run the built binary (they need a display).
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

#ifdef NIMBUS_SNAPSHOT_PATH
namespace
{
// Exit code stays -1 when the process could not be started.
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

class SnapshotTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tool opens a real window, so without an X display every test is skipped.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        dir = folder.getFile();
        ASSERT_TRUE (dir.createDirectory().wasOk());
        // The child's configuration folder; WritesTheWindowAtEachScale checks that no settings
        // file appears beneath it.
        dir.getChildFile ("config").createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }

    // Runs the tool with HOME and XDG_CONFIG_HOME in the test's folder.
    RunResult run (const juce::StringArray& args) const
    {
        // env sets HOME and XDG_CONFIG_HOME for the child only, pointing them into the test folder
        // so the tool reads and writes its settings there.
        juce::StringArray command { "env", "HOME=" + dir.getFullPathName(),
                                    "XDG_CONFIG_HOME=" + dir.getChildFile ("config").getFullPathName(),
                                    NIMBUS_SNAPSHOT_PATH };
        command.addArray (args);
        juce::ChildProcess process;
        RunResult result;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;
        result.output = process.readAllProcessOutput();
        // Waits up to 120 seconds for the window run to end.
        process.waitForProcessToFinish (120000);
        result.exitCode = (int) process.getExitCode();
        return result;
    }

    juce::File file (const char* name) const { return dir.getChildFile (name); }

    juce::TemporaryFile folder;
    juce::File dir;
};

// The IN meter's first left LED, in base units: meter (24, 544), LED centre (14, 23).
float firstInLedBrightness (const juce::Image& image, float scale)
{
    // Base position (38, 567) is the meter's corner plus the LED's centre; at scale 2 the pixel
    // read is (76, 1134).
    return image.getPixelAt (juce::roundToInt (38.0f * scale), juce::roundToInt (567.0f * scale)).getBrightness();
}

TEST_F (SnapshotTool, WritesTheWindowAtEachScale)
{
    struct Row
    {
        const char* scale;
        int width, height;
    };
    // Each expected size is 960 x 600 times the scale, e.g. 0.75 gives 720 x 450.
    for (const auto& row : { Row { "0.75", 720, 450 }, Row { "1", 960, 600 }, Row { "1.5", 1440, 900 },
                             Row { "2", 1920, 1200 } })
    {
        const auto png = file ("window.png");
        // Preset 3 with one second of the tone running, so the meters have time to light up.
        const auto result = run ({ png.getFullPathName(), "--scale", row.scale, "--preset", "3", "--seconds", "1" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid()) << row.scale;
        EXPECT_EQ (image.getWidth(), row.width) << row.scale;
        EXPECT_EQ (image.getHeight(), row.height) << row.scale;
        // The sung test tone reached the meters through the window's timer.
        EXPECT_GT (firstInLedBrightness (image, (float) juce::String (row.scale).getDoubleValue()), 0.8f) << row.scale;
    }
    // The settings file would sit under the config folder created in SetUp.
    EXPECT_FALSE (dir.getChildFile ("config/Orvane/NimbusVocals.settings").exists())
        << "a snapshot never saves a window size";
}

TEST_F (SnapshotTool, SilenceLeavesTheMetersDark)
{
    const auto png = file ("quiet.png");
    // Silent input with no --seconds given, so the tool uses its own default run time.
    const auto result = run ({ png.getFullPathName(), "--silent" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    // Dark means below 0.3, against the above 0.8 required when the tone plays.
    EXPECT_LT (firstInLedBrightness (image, 1.0f), 0.3f);
}

// --level sets the sky's cut-outs and the logo's glow: the middle of the plume
// brightens from step 0 to 8 to 16, and the sky away from the cut-outs stays.
TEST_F (SnapshotTool, LevelsBrightenTheCutOuts)
{
    std::vector<juce::Image> shots;
    // The same PNG path is reused for each level; each image is loaded into memory before the next
    // run overwrites the file.
    for (const char* level : { "0", "8", "16" })
    {
        const auto png = file ("level.png");
        const auto result = run ({ png.getFullPathName(), "--silent", "--seconds", "0", "--level", level });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        shots.push_back (juce::ImageFileFormat::loadFrom (png));
        ASSERT_TRUE (shots.back().isValid());
    }
    // Summed brightness over the plume's rectangle (414, 280, 132, 190), and over a patch of plain sky.
    const auto sum = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Adds the brightness of every pixel in the area, 132 x 190 = 25080 pixels for the plume.
        double total = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                total += image.getPixelAt (x, y).getBrightness();
        return total;
    };
    const juce::Rectangle<int> plume (414, 280, 132, 190), sky (40, 60, 60, 60);
    // Strictly increasing from level 0 to 8 to 16.
    EXPECT_LT (sum (shots[0], plume), sum (shots[1], plume));
    EXPECT_LT (sum (shots[1], plume), sum (shots[2], plume));
    // Exact equality: the sky patch from (40, 60) to (99, 119) must sum to the same value at
    // levels 0 and 16.
    EXPECT_EQ (sum (shots[0], sky), sum (shots[2], sky));
}

// --live shows the window for real and reports what its threads used.
TEST_F (SnapshotTool, LiveRunReportsItsThreads)
{
    const auto png = file ("live.png");
    // --live 0.5 shows the window for real for half a second before the picture is written.
    const auto result = run ({ png.getFullPathName(), "--silent", "--seconds", "0", "--live", "0.5" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("live: window open")) << result.output;
    EXPECT_TRUE (result.output.contains ("live: closing; CPU seconds: message thread ")) << result.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (png).isValid());
}

TEST_F (SnapshotTool, RefusesBadArgumentsWithOneSentence)
{
    struct Row
    {
        juce::StringArray args;
        int exitCode;
        const char* says;
    };
    const auto png = file ("x.png").getFullPathName();
    // Malformed or out-of-range arguments end with exit code 2; arguments that parse but name no
    // preset, no parameter or an unreadable input end with 1.
    const Row rows[] = {
        { {}, 2, "usage" },
        { { png, "--scale", "3" }, 2, "between 0.75 and 2" },
        { { png, "--scale", "big" }, 2, "needs a number" },
        { { "--scale", "1" }, 2, "Name the PNG file" },
        { { png, "--preset", "99" }, 1, "no factory preset 99" },
        { { png, "--set", "nothing=1" }, 1, "no parameter \"nothing\"" },
        { { png, "--input", file ("missing.wav").getFullPathName() }, 1, "could not be read" },
        { { png, "--level", "17" }, 2, "whole number from 0 to 16" },
        { { png, "--level", "2.5" }, 2, "whole number from 0 to 16" },
    };
    for (const auto& row : rows)
    {
        const auto result = run (row.args);
        EXPECT_EQ (result.exitCode, row.exitCode) << row.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (row.says)) << result.output;
    }
    // Every row names the same x.png, so this shows that no refused run wrote a picture.
    EXPECT_FALSE (file ("x.png").exists());
}
} // namespace
#endif
