/*
 * Paints the plug-in window to a PNG after running the real processor and editor for a while.
 * parseSnapshotJob turns the arguments into a SnapshotJob. runSnapshotJob loads any input audio
 * and prepares the processor at 48 kHz with 480-sample blocks. It then applies the preset and
 * settings, opens the editor and optionally shows it live. Next it plays `seconds` of audio from a
 * Source while ticking the editor 30 times per second of audio time, and finally applies the level
 * and overlays and writes the picture. One Source serves both the live period and the offline
 * playback, so the offline part continues where the live audio stopped.
 */
#include "Snapshot.h"

#include "LiveWindow.h"

#include "editor/GlintEditor.h"
#include "editor/WindowSize.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double sampleRate = 48000.0;
// 480 samples at 48 kHz is 10 ms per block, which is what audioMs advances by for each block.
constexpr int blockSize = 480;
constexpr double tickMs = 1000.0 / 30.0;

// Accepts only trimmed text made of digits, signs, '.' and e/E, so "1.5" gives 1.5 while "abc" or
// an empty string give nothing, where getFloatValue alone would read "abc" as 0.
std::optional<float> number (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("+-0123456789.eE"))
        return std::nullopt;
    return t.getFloatValue();
}

// A sung-like test tone: a breathy 220 Hz vowel with vibrato, in phrases.
class TestVoice
{
public:
    // The vibrato sways the pitch by 1% at 5.5 Hz, from 217.8 to 222.2 Hz. The phase is wrapped
    // into [0, 1) each sample so it keeps its precision.
    float next()
    {
        const double t = (double) n++ / sampleRate;
        const double vibrato = 1.0 + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t);
        phase += 220.0 * vibrato / sampleRate;
        phase -= std::floor (phase);
        double y = 0.0;
        // Harmonics 1 to 8 are weighted 1/(0.6h²+0.4): 1 for the fundamental, about 0.36 for the
        // second and about 0.026 for the eighth.
        for (int h = 1; h <= 8; ++h)
            y += std::sin (2.0 * juce::MathConstants<double>::pi * h * phase) / (h * h * 0.6 + 0.4);
        // Phrases repeat every 1.2 s: a half-sine swell over 0.9 s, then 0.3 s of silence.
        const double phrase = std::fmod (t, 1.2);
        const double envelope = phrase < 0.9 ? std::sin (juce::MathConstants<double>::pi * phrase / 0.9) : 0.0;
        return (float) (0.25 * envelope * y);
    }

private:
    double phase = 0.0;
    long n = 0;
};

// What the job plays: the input file looped, silence, or the test voice.
class Source
{
public:
    Source (const juce::AudioBuffer<float>& file, bool isSilent) : audio (file), silent (isSilent) {}

    // Takes the input file first, looped by position modulo its length, else silence when asked,
    // else the voice, so --input wins over --silent. position counts every sample filled and is
    // never reset.
    void fill (juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i, ++position)
        {
            float l = 0.0f, r = 0.0f;
            if (audio.getNumSamples() > 0)
            {
                const int at = (int) (position % audio.getNumSamples());
                l = audio.getSample (0, at);
                r = audio.getSample (1, at);
            }
            else if (! silent)
            {
                l = r = voice.next();
            }
            block.setSample (0, i, l);
            block.setSample (1, i, r);
        }
    }

private:
    // Held by reference, so the buffer must outlive the Source; runSnapshotJob's local buffer
    // does.
    const juce::AudioBuffer<float>& audio;
    bool silent;
    TestVoice voice;
    long position = 0;
};

juce::String loadAudio (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return "The input file could not be read as audio: " + file.getFullPathName();
    // Capped at 600 s of 48 kHz samples (28,800,000). The reader's sample rate is not consulted,
    // so the file's samples play at 48 kHz.
    audio.setSize (2, (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (sampleRate * 600)));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, reader->numChannels > 1);
    return {};
}
} // namespace

// Branch order matters. Overlay options and --silent are tested before the generic "needs a value"
// check because --notices and --silent take no value, and that check then guarantees args[++i]
// exists for every valued option below. The first bare argument becomes the output file; a second
// one is reported as unknown.
std::optional<SnapshotJob> parseSnapshotJob (const juce::StringArray& args, juce::String& error)
{
    SnapshotJob job;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (isOverlayOption (arg))
        {
            if (error = parseOverlayOption (args, i, job); error.isNotEmpty())
                return std::nullopt;
        }
        else if (arg == "--silent")
        {
            job.silent = true;
        }
        else if (arg.startsWith ("--") && ! hasValue)
        {
            error = arg + " needs a value.";
            return std::nullopt;
        }
        else if (arg == "--scale" || arg == "--seconds" || arg == "--preset" || arg == "--level" || arg == "--live")
        {
            // --preset goes through the same float parse and is truncated by the int cast, so 2.7
            // becomes 2.
            const auto value = number (args[++i]);
            if (! value.has_value())
            {
                error = arg + " needs a number, not \"" + args[i] + "\".";
                return std::nullopt;
            }
            if (arg == "--scale")
                job.scale = *value;
            else if (arg == "--seconds")
                job.seconds = juce::jlimit (0.0, 600.0, (double) *value);
            else if (arg == "--live")
                job.liveSeconds = juce::jlimit (0.0, 3600.0, (double) *value);
            else if (arg == "--level")
            {
                // Rejects fractions as well as the range: 8 passes, 8.5 and 17 fail.
                if (*value < 0.0f || *value > 16.0f || *value != std::floor (*value))
                {
                    error = "--level needs a whole number from 0 to 16, not \"" + args[i] + "\".";
                    return std::nullopt;
                }
                job.level = (int) *value;
            }
            else
                job.preset = (int) *value;
        }
        else if (arg == "--set")
        {
            const auto pair = args[++i];
            // Everything after the first '=' is the value and the id before it is trimmed, so "x =
            // 0.5" gives id "x" and 0.5.
            const auto value = number (pair.fromFirstOccurrenceOf ("=", false, false));
            if (! pair.contains ("=") || ! value.has_value())
            {
                error = "--set needs id=value, not \"" + pair + "\".";
                return std::nullopt;
            }
            job.set.emplace_back (pair.upToFirstOccurrenceOf ("=", false, false).trim(), *value);
        }
        else if (arg == "--input")
        {
            job.input = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        }
        else if (arg.startsWith ("--") || job.output != juce::File())
        {
            error = "Unknown argument \"" + arg + "\".";
            return std::nullopt;
        }
        else
        {
            job.output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        }
    }
    if (job.output == juce::File())
    {
        error = "Name the PNG file to write.";
        return std::nullopt;
    }
    // Checked after the loop, so the scale is tested wherever --scale appears, and at its default
    // when absent.
    if (job.scale < windowsize::minScale || job.scale > windowsize::maxScale)
    {
        error = "The scale must lie between 0.75 and 2.";
        return std::nullopt;
    }
    return job;
}

juce::String runSnapshotJob (const SnapshotJob& job)
{
    // A snapshot never touches the user's remembered window size.
    windowsize::remembering() = false;

    // Stays empty without --input, which makes the Source fall back to the voice or to silence.
    juce::AudioBuffer<float> audio;
    if (job.input != juce::File())
        if (auto error = loadAudio (job.input, audio); error.isNotEmpty())
            return error;

    NIMBProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    // The preset is applied before --set, so settings override the preset's values.
    if (job.preset >= 0)
    {
        if (job.preset >= processor.getNumPrograms())
            return "There is no factory preset " + juce::String (job.preset) + ".";
        processor.setCurrentProgram (job.preset);
    }
    for (const auto& [id, value] : job.set)
    {
        auto* parameter = processor.getValueTree().getParameter (id);
        if (parameter == nullptr)
            return "There is no parameter \"" + id + "\".";
        // Values arrive in the parameter's own units and are normalised by convertTo0to1 before
        // being set.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Owned here and reset before releaseResources, so the editor is gone before the processor it
    // belongs to.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* glint = dynamic_cast<GlintEditor*> (editor.get());
    if (glint == nullptr)
        return "The processor did not make its window.";
    glint->setScale (job.scale);

    Source source (audio, job.silent);
    // showLive returns after its closing timer, and the blocks below continue from the Source
    // position where the live audio thread stopped.
    if (job.liveSeconds > 0.0)
        showLive (processor, *glint, job.liveSeconds, sampleRate, blockSize,
                  [&source] (juce::AudioBuffer<float>& b) { source.fill (b); });

    // Play the audio in blocks, ticking the window's refresh every 1/30 s of it.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    // The default 1.5 s gives ceil(1.5 × 48000 / 480) = 150 blocks.
    const int blocks = (int) std::ceil (job.seconds * sampleRate / blockSize);
    double audioMs = 0.0, nextTickMs = 0.0, clockMs = juce::Time::getMillisecondCounterHiRes();
    for (int b = 0; b < blocks; ++b)
    {
        source.fill (block);
        processor.processBlock (block, midi);
        audioMs += 1000.0 * blockSize / sampleRate;
        // Ticks fall due every 33.3 ms of audio time and fire at the first block end past them.
        // With 10 ms blocks, the tick at 0 fires after the first block and the one at 33.3 ms
        // after the fourth. The time passed is the start clock plus audio time, so the window sees
        // time move at the audio's pace, not the wall clock's.
        while (nextTickMs <= audioMs)
        {
            glint->tick (clockMs + nextTickMs);
            nextTickMs += tickMs;
        }
    }

    // Applied after playback so it replaces whatever the sound left; level 8, for example, sets
    // 0.5.
    if (job.level >= 0)
    {
        for (int i = 0; i < SceneArt::numSprites; ++i)
            glint->getSpriteView (i).setLevel ((float) job.level / 16.0f);
        glint->getLogoView().setLevel ((float) job.level / 16.0f);
    }
    showOverlays (job, *glint);
    const auto picture = glint->createComponentSnapshot (glint->getLocalBounds(), true, 1.0f);
    editor.reset();
    processor.releaseResources();

    // A FileOutputStream on an existing file writes at its end, so the old file is deleted first.
    job.output.deleteFile();
    juce::FileOutputStream stream (job.output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
        return "The picture could not be written to " + job.output.getFullPathName() + ".";
    return {};
}
