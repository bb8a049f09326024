/*
 * Renders an audio file offline through the plug-in processor, block by block, into a 32-bit float
 * WAV. parseRenderJob turns arguments into a RenderJob; runRenderJob opens and checks the input,
 * writes to a hidden sibling file and calls render. render sets a bus layout matching the input,
 * applies the preset and then each --set value through applySettings, installs a fixed-tempo play
 * head and feeds the input followed by a silent tail. The hidden file is moved onto the output
 * name only when no error occurred, and is deleted otherwise.
 */
#include "RenderJob.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

const char* const renderUsage =
    "usage: nimbus-render IN.wav OUT.wav [--preset N] [--set id=value ...] [--bpm B] [--block N] [--tail SECONDS]\n"
    "  Renders IN through Aerolume Nimbus Vocal Effect as a host would, into a 32-bit float WAV.\n"
    "  Parameter ids: space halo echo shimmer sync time mix input output bypass (values in their own units:\n"
    "  fractions 0..1, time in ms, input/output in dB, sync as an index 0..5 or a name such as 1/4 or FREE).";

namespace
{
// The character check rejects text such as "12ms" instead of letting it parse as 12, and
// non-finite results are refused.
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return false;
    value = trimmed.getDoubleValue();
    return std::isfinite (value);
}

// A play head that reports the render's fixed tempo.
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (double tempo) : bpm (tempo) {}
    // Each call reports playback at the same tempo with no position, so tempo-synced parameters
    // see one constant bpm for the whole render.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }

private:
    double bpm;
};

// Converts a text value to the parameter's own units, or explains why not.
std::optional<float> parseParameterValue (juce::RangedAudioParameter& param, const juce::String& id,
                                          const juce::String& text, juce::String& error)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
    {
        // Choice names match ignoring case, so "free" selects "FREE"; unmatched text falls through
        // to number parsing, where "2" gives index 2.
        if (const int index = choice->choices.indexOf (text.trim(), true); index >= 0)
            return (float) index;
    }
    // Switches take on/off/true/false in any case; anything else must be a number within the
    // parameter's range, such as 0 or 1.
    if (dynamic_cast<juce::AudioParameterBool*> (&param) != nullptr)
    {
        const auto t = text.trim().toLowerCase();
        if (t == "on" || t == "true")
            return 1.0f;
        if (t == "off" || t == "false")
            return 0.0f;
    }
    double value = 0;
    if (! parseNumber (text, value))
    {
        error = "The value '" + text + "' for '" + id + "' is not a number.";
        return std::nullopt;
    }
    const auto& range = param.getNormalisableRange();
    // The check is in the parameter's own units, before normalising: for a range of 0 to 100,
    // "150" is rejected here with both bounds in the message.
    if (value < range.start || value > range.end)
    {
        error = "The value " + text.trim() + " for '" + id + "' is outside its range " + juce::String (range.start)
                + " to " + juce::String (range.end) + ".";
        return std::nullopt;
    }
    // The plain value is returned; the caller converts it to the normalised form.
    return (float) value;
}

// The preset is applied before the --set values, so they override it. Settings apply in
// command-line order, so a later duplicate id wins. The first failure returns its sentence;
// success returns an empty string.
juce::String applySettings (NIMBProcessor& processor, const RenderJob& job)
{
    if (job.preset.has_value())
    {
        // With 8 programs, -1 and 8 are both rejected and the message says "choose 0 to 7".
        if (*job.preset < 0 || *job.preset >= processor.getNumPrograms())
            return "Preset " + juce::String (*job.preset) + " does not exist; choose 0 to "
                   + juce::String (processor.getNumPrograms() - 1) + ".";
        processor.setCurrentProgram (*job.preset);
    }
    for (const auto& [id, text] : job.settings)
    {
        auto* param = processor.getValueTree().getParameter (id);
        if (param == nullptr)
            return "Unknown parameter id '" + id + "'; use one of: "
                   + juce::StringArray (NIMBParams::ids.data(), (int) NIMBParams::ids.size()).joinIntoString (", ")
                   + ".";
        juce::String error;
        const auto value = parseParameterValue (*param, id, text, error);
        if (! value.has_value())
            return error;
        // convertTo0to1 maps the plain value to the 0..1 form that setValueNotifyingHost expects.
        param->setValueNotifyingHost (param->convertTo0to1 (*value));
    }
    return {};
}

// Prints the percentage on one overwritten line, each time it reaches the next step, which lies 10
// points above the last printed value.
class ProgressReport
{
public:
    ProgressReport (juce::int64 total, bool enabled) : totalSamples (total), show (enabled) {}
    void update (juce::int64 done)
    {
        // An empty render counts as 100. Example: total 1000, done 250 gives 25, which is printed
        // because next starts at 0; next becomes 35.
        const int percent = totalSamples > 0 ? (int) (100 * done / totalSamples) : 100;
        if (show && percent >= next)
        {
            // A newline is added only at 100, which ends the overwritten line.
            std::cerr << "\rrendering " << percent << " %" << (percent >= 100 ? "\n" : "") << std::flush;
            next = percent + 10;
        }
    }

private:
    juce::int64 totalSamples;
    bool show;
    int next = 0;
};

juce::String render (juce::AudioFormatReader& reader, const RenderJob& job, juce::AudioFormatWriter& writer,
                     bool showProgress)
{
    const int channels = (int) reader.numChannels;
    NIMBProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return "The plug-in refused a " + set.getDescription() + " layout.";
    if (auto error = applySettings (processor, job); error.isNotEmpty())
        return error;

    TempoPlayHead playHead (job.bpm);
    processor.setPlayHead (&playHead);
    // Preparation comes after the layout, settings and play head are in place.
    processor.prepareToPlay (reader.sampleRate, job.blockSize);

    // Example: a 2.5 s tail at 44100 Hz adds 110250 samples after the input.
    const auto tailSamples = (juce::int64) std::ceil (job.tailSeconds * reader.sampleRate);
    const auto total = reader.lengthInSamples + tailSamples;
    juce::AudioBuffer<float> buffer (channels, job.blockSize);
    juce::MidiBuffer midi;
    // Progress is shown only when input plus tail lasts longer than 30 seconds.
    ProgressReport progress (total, showProgress && total > (juce::int64) (30 * reader.sampleRate));

    for (juce::int64 pos = 0; pos < total; pos += job.blockSize)
    {
        // The last block may be shorter: total 1000 with block 512 gives 512, then 488.
        const int n = (int) std::min<juce::int64> (job.blockSize, total - pos);
        // Keeping existing storage avoids reallocating when the final block shrinks the buffer.
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        // Only the samples that remain in the input are read; everything past its end stays
        // cleared, so the tail feeds silence.
        if (pos < reader.lengthInSamples)
            reader.read (&buffer, 0, (int) std::min<juce::int64> (n, reader.lengthInSamples - pos), pos, true, true);
        processor.processBlock (buffer, midi);
        if (! writer.writeFromAudioSampleBuffer (buffer, 0, n))
            return "Could not write to the output file (is the disk full?).";
        progress.update (pos + n);
    }
    // The play head is detached before the local TempoPlayHead goes out of scope.
    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return {};
}
} // namespace

// Options and file names may come in any order; the first error stops parsing and is reported
// through error.
std::optional<RenderJob> parseRenderJob (const juce::StringArray& args, juce::String& error)
{
    RenderJob job;
    juce::StringArray files;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Consumes the following argument by advancing i, or sets error when none is left.
        auto needValue = [&] () -> juce::String
        {
            if (i + 1 >= args.size())
            {
                error = "The option " + arg + " needs a value.";
                return {};
            }
            return args[++i];
        };
        double number = 0;
        if (arg == "--preset" || arg == "--bpm" || arg == "--block" || arg == "--tail")
        {
            const auto value = needValue();
            if (error.isNotEmpty())
                return std::nullopt;
            if (! parseNumber (value, number))
            {
                error = "The value '" + value + "' for " + arg + " is not a number.";
                return std::nullopt;
            }
            // The preset is only truncated here; applySettings checks it against the processor's
            // program count. The tempo bounds are exclusive, so 1 and 1000 are themselves refused.
            if (arg == "--preset")
                job.preset = (int) number;
            else if (arg == "--bpm" && (number <= 1.0 || number >= 1000.0))
                error = "The tempo must lie between 1 and 1000 beats per minute.";
            else if (arg == "--bpm")
                job.bpm = number;
            else if (arg == "--block" && (number < 1 || number > 65536 || number != std::floor (number)))
                error = "The block size must be a whole number from 1 to 65536.";
            else if (arg == "--block")
                job.blockSize = (int) number;
            else if (number < 0.0 || number > 600.0)
                error = "The tail must lie between 0 and 600 seconds.";
            else
                job.tailSeconds = number;
        }
        else if (arg == "--set")
        {
            const auto value = needValue();
            if (error.isEmpty() && ! value.contains ("="))
                error = "The option --set needs id=value, not '" + value + "'.";
            // Only the text before the first "=" is the id, so "sync=1/4" keeps "1/4" whole.
            job.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                       value.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg.startsWith ("--"))
            error = "Unknown option " + arg + ".";
        else
            files.add (arg);
        if (error.isNotEmpty())
            return std::nullopt;
    }
    if (files.size() != 2)
    {
        error = "Give exactly one input file and one output file.";
        return std::nullopt;
    }
    // Relative paths resolve against the current working directory.
    job.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    job.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return job;
}

// Returns an error sentence, or an empty string once the output file is in place.
juce::String runRenderJob (const RenderJob& job, bool showProgress)
{
    if (! job.input.existsAsFile())
        return "The input file " + job.input.getFullPathName() + " does not exist.";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.input));
    if (reader == nullptr)
        return "The input file " + job.input.getFullPathName() + " is not a readable audio file.";
    // render builds only mono or stereo layouts, so other channel counts are refused here.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return "The input file has " + juce::String (reader->numChannels)
               + " channels; only mono and stereo files can be rendered.";
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        return "The input file's sample rate of " + juce::String (reader->sampleRate) + " Hz is not supported.";

    // Write next to the destination, then move into place: a failed render
    // never leaves a partial file under the output's name.
    const auto temp = job.output.getSiblingFile ("." + job.output.getFileName() + ".partial");
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp);
        // Seeking to 0 and truncating empties any partial file left by an earlier failed run.
        if (! stream->openedOk() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
            return "Cannot write the output file " + job.output.getFullPathName() + ".";
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), reader->sampleRate, reader->numChannels, 32, {}, 0));
        if (writer == nullptr)
        {
            // The writer was not created, so the stream is still owned here and must be closed
            // before its file is deleted.
            stream.reset();
            temp.deleteFile();
            return "Cannot write a WAV file at " + juce::String (reader->sampleRate) + " Hz.";
        }
        // The writer now owns the stream; releasing it prevents a double delete.
        stream.release(); // the writer owns it now
    }

    auto error = render (*reader, job, *writer, showProgress);
    // The writer must be destroyed before the move, so the file is complete when it takes the
    // output name.
    writer.reset(); // flushes and closes the file
    if (error.isEmpty() && ! temp.moveFileTo (job.output))
        error = "Cannot write the output file " + job.output.getFullPathName() + ".";
    // This also removes the hidden file when only the move failed.
    if (error.isNotEmpty())
        temp.deleteFile();
    return error;
}
