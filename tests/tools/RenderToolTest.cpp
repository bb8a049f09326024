/*
 * Runs the render tool as a child process and checks the files it writes and the errors it prints.
 * writeWav makes a 24-bit input, runRenderer runs the binary with the given arguments and collects
 * its output and exit code, and readWav opens what the tool wrote. The fixture gives each test its
 * own empty folder, so counting the files in it shows whether the tool left a temporary or partial
 * file behind. The tests cover a good render in mono and stereo, a table of rejected inputs, and a
 * failed render over an existing output.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

RunResult runRenderer (juce::StringArray args)
{
    // The binary's path goes in as the first argument, so callers pass only the tool's own
    // arguments.
    args.insert (0, NIMBUS_RENDER_PATH);
    juce::ChildProcess process;
    RunResult result;
    // If the process cannot start, the result keeps exit code -1 and empty output, so the callers'
    // assertions fail instead of reading anything.
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    // Output is read until the pipe closes, before waiting; stdout and stderr are merged, so the
    // message checks see either stream.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

void writeWav (const juce::File& file, int channels, int samples, double rate)
{
    // JUCE's FileOutputStream writes at the end of an existing file, so the old file is deleted
    // first to start a fresh WAV.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.3f * (float) std::sin (0.05 * i + c) * (i % 4800 < 2400 ? 1.0f : 0.0f));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, samples);
}

std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes the released stream; it is null when the file is not a readable WAV.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

class RenderTool : public ::testing::Test
{
protected:
    // Gives a unique unused path; SetUp creates the folder there and TearDown removes it.
    juce::TemporaryFile folder;
    juce::File dir;
    void SetUp() override
    {
        dir = folder.getFile();
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }
    void TearDown() override { dir.deleteRecursively(); }
    juce::File file (const char* name) const { return dir.getChildFile (name); }
    // Counts files only, not folders; tests compare it with the number of files they made
    // themselves.
    bool onlyExpectedFilesIn (int count) const { return dir.getNumberOfChildFiles (juce::File::findFiles, "*") == count; }
};

TEST_F (RenderTool, RendersMonoAndStereoWithTheTailAsFloat)
{
    for (const int channels : { 1, 2 })
    {
        const auto in = file ("in.wav"), out = file ("out.wav");
        writeWav (in, channels, 24000, 48000.0);
        const auto result = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--set", "mix=0.8", "--set",
                                           "sync=1/8", "--bpm", "100", "--block", "333", "--tail", "0.5" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        auto reader = readWav (out);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, channels);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->lengthInSamples, 24000 + 24000);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // The input was 24-bit, but the output must come back as 32-bit float.
        EXPECT_EQ (reader->bitsPerSample, 32u);

        juce::AudioBuffer<float> rendered ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
        // Signal reached the output: the RMS of channel 0 over the original 24000 samples is above
        // 0.01.
        EXPECT_GT (rendered.getRMSLevel (0, 0, 24000), 0.01f);
        EXPECT_LE (rendered.getMagnitude (0, rendered.getNumSamples()), 0.8912509f);
        // Closes the output before counting and deleting, so the next pass starts with in.wav
        // alone.
        reader.reset();
        EXPECT_TRUE (onlyExpectedFilesIn (2)) << "no temporary file is left behind";
        out.deleteFile();
    }
}

TEST_F (RenderTool, BadInputGivesOneSentenceAndNoOutput)
{
    // Three files exist (in, surround, text); out.wav never does, which is why each row expects a
    // count of 3.
    const auto in = file ("in.wav"), out = file ("out.wav"), text = file ("notes.txt"), surround = file ("six.wav");
    writeWav (in, 2, 4800, 44100.0);
    writeWav (surround, 6, 4800, 44100.0);
    text.replaceWithText ("not audio");
    // None of these parent folders exist, so the tool cannot open the output.
    const auto missingFolder = dir.getChildFile ("no/such/folder/out.wav").getFullPathName();

    struct Row { juce::StringArray args; const char* says; };
    const Row rows[] = {
        { { file ("missing.wav").getFullPathName(), out.getFullPathName() }, "does not exist" },
        { { text.getFullPathName(), out.getFullPathName() }, "not a readable audio file" },
        { { surround.getFullPathName(), out.getFullPathName() }, "only mono and stereo" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "reverb=1" }, "Unknown parameter id 'reverb'" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "mix=1.5" }, "outside its range" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "time=fast" }, "not a number" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "mix" }, "needs id=value" },
        { { in.getFullPathName(), out.getFullPathName(), "--bpm", "0" }, "tempo" },
        { { in.getFullPathName(), out.getFullPathName(), "--block", "0" }, "block size" },
        { { in.getFullPathName(), out.getFullPathName(), "--preset", "99" }, "does not exist" },
        { { in.getFullPathName(), out.getFullPathName(), "--frobnicate" }, "Unknown option" },
        { { in.getFullPathName() }, "exactly one input file and one output file" },
        { { in.getFullPathName(), missingFolder }, "Cannot write" },
    };
    for (const auto& row : rows)
    {
        const auto result = runRenderer (row.args);
        EXPECT_NE (result.exitCode, 0) << row.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (row.says)) << result.output;
        // After trimming, a single line is left: no newline inside the message.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one sentence: " << result.output;
        EXPECT_FALSE (out.exists()) << row.args.joinIntoString (" ");
        EXPECT_TRUE (onlyExpectedFilesIn (3)) << "nothing partial is left: " << row.args.joinIntoString (" ");
    }
}

TEST_F (RenderTool, AFailedRenderLeavesAnExistingOutputIntact)
{
    const auto in = file ("in.wav"), out = file ("out.wav");
    writeWav (in, 1, 4800, 48000.0);
    // Stands in for a take the user already has; the rejected render must not touch it.
    out.replaceWithText ("previous take");
    const auto result = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--set", "halo=7" });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_EQ (out.loadFileAsString(), "previous take");
}
} // namespace
