// The worst block: times every processBlock call of a scene in which the whole
// engine falls asleep and wakes again (the vocal, 40 s of digital silence, the
// vocal again; default settings), at each rate and block size asked for. The
// scene runs several times; each block keeps its fastest time over the passes,
// which removes the stalls of a shared machine but not a cost the block always
// pays. Prints, as % of the block's real-time budget, the median, p99, p99.9
// and the largest of those fastest times, and where in the scene that block
// lies. Run it pinned to one core (scripts/bench-worst-block.sh does).
#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace
{
// At 48 kHz the scene is 480000 vocal samples, 1920000 of silence and 480000 more of vocal,
// 2880000 samples in all.
constexpr double vocalSeconds = 10.0, silenceSeconds = 40.0;

struct Options
{
    juce::File vocal;
    std::vector<int> rates { 44100, 48000, 96000, 192000 };
    std::vector<int> blocks { 32, 64, 128, 512 };
    int passes = 3;
    // Zero, the default, lists none; the value comes only from --top.
    int top = 0; // how many of the worst blocks to list
};

// Splits on commas and keeps only items that parse to a positive integer, so "0", "-5" and text
// that parses to zero are dropped rather than reported; an empty result is what parse treats as an
// error.
std::vector<int> numbersIn (const juce::String& text)
{
    std::vector<int> values;
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        if (item.getIntValue() > 0)
            values.push_back (item.getIntValue());
    return values;
}

// The first ten seconds of the vocal at `rate` (mono, repeated when short).
std::vector<float> vocalAt (juce::AudioFormatReader& reader, double rate)
{
    // Reads the whole file into one channel, taking the reader's left channel only.
    juce::AudioBuffer<float> source (1, (int) reader.lengthInSamples);
    reader.read (&source, 0, (int) reader.lengthInSamples, 0, true, false);
    // Source samples consumed per output sample: a 44100 Hz file rendered at 96000 gives about
    // 0.459, so 960000 outputs need about 441000 source samples.
    const double ratio = reader.sampleRate / rate;
    const int length = (int) (vocalSeconds * rate);
    std::vector<float> out ((size_t) length);
    // The loop is indexed modulo the file's length, so a file shorter than needed repeats; the 64
    // extra samples give the interpolator input past the last one it reaches.
    std::vector<float> looped ((size_t) (length * ratio) + 64);
    for (size_t i = 0; i < looped.size(); ++i)
        looped[i] = source.getSample (0, (int) (i % (size_t) source.getNumSamples()));
    juce::LagrangeInterpolator resampler;
    resampler.process (ratio, looped.data(), out.data(), length);
    return out;
}

struct Figures
{
    double median, p99, p999, max, maxSecond;
    std::vector<std::pair<double, double>> worst; // % of budget, second in the scene
};

// One pass of the scene, every block's time in nanoseconds.
std::vector<double> pass (const std::vector<float>& vocal, double rate, int block)
{
    // A new processor for every pass, so each pass starts from the same prepared state and the
    // passes time the same work block for block.
    NIMBProcessor processor;
    processor.prepareToPlay (rate, block);
    const auto vocalLength = (long long) vocal.size();
    const auto silence = (long long) (silenceSeconds * rate);
    const long long total = 2 * vocalLength + silence;

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> times;
    // Reserved before the loop so push_back never reallocates while the scene runs.
    times.reserve ((size_t) (total / block + 1));
    // Only whole blocks are processed and any tail shorter than a block is dropped: at 44.1 kHz
    // and 512, 2646000 samples give 5167 blocks and 496 samples go unused.
    for (long long pos = 0; pos + block <= total; pos += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const long long t = pos + i;
            // Maps a scene position to a vocal index, or -1 inside the silence: at 48 kHz, t =
            // 2400000 gives 2400000 - 480000 - 1920000 = 0, the start of the second vocal.
            const long long inVocal = t < vocalLength ? t : (t >= vocalLength + silence ? t - vocalLength - silence : -1);
            const float x = inVocal >= 0 ? vocal[(size_t) inVocal] : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        // Only processBlock is timed; filling the buffer lies outside the clock.
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto end = std::chrono::steady_clock::now();
        times.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count());
    }
    processor.releaseResources();
    return times;
}

Figures measure (const std::vector<float>& vocal, double rate, int block, int passes, int top)
{
    std::vector<double> fastest;
    for (int p = 0; p < passes; ++p)
    {
        const auto times = pass (vocal, rate, block);
        // The first pass seeds the minima; every pass runs the same scene, so all have the same
        // number of blocks.
        if (fastest.empty())
            fastest = times;
        for (size_t i = 0; i < times.size(); ++i)
            fastest[i] = std::min (fastest[i], times[i]);
    }
    // The block's real-time length in nanoseconds: 512 samples at 48000 Hz is about 10666667 ns.
    const double budget = 1.0e9 * block / rate;
    const auto worst = std::max_element (fastest.begin(), fastest.end());
    // The scene time at which the slowest block starts, its index times the block's duration.
    const double maxSecond = (double) (worst - fastest.begin()) * block / rate;
    const double maxPercent = 100.0 * *worst / budget;

    auto sorted = fastest;
    std::sort (sorted.begin(), sorted.end());
    // Nearest rank without interpolation: index floor(q·n), capped at the last. With 5625 blocks
    // p99 reads index 5568 and p99.9 index 5619.
    auto at = [&] (double q) { return 100.0 * sorted[std::min (sorted.size() - 1, (size_t) (q * (double) sorted.size()))] / budget; };
    Figures f { at (0.5), at (0.99), at (0.999), maxPercent, maxSecond, {} };

    std::vector<size_t> order (fastest.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto listed = std::min (order.size(), (size_t) top);
    // Only the first `listed` indices are ordered, slowest first, which is all the worst list
    // needs.
    std::partial_sort (order.begin(), order.begin() + (long) listed, order.end(),
                       [&] (size_t a, size_t b) { return fastest[a] > fastest[b]; });
    for (size_t k = 0; k < listed; ++k)
        f.worst.emplace_back (100.0 * fastest[order[k]] / budget, (double) order[k] * block / rate);
    return f;
}

// The first argument that is not an option names the vocal, relative to the working directory; a
// second such argument is an error. When no vocal is given, the existence check below fails on an
// empty path.
std::optional<Options> parse (const juce::StringArray& args, juce::String& error)
{
    Options options;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto value = i + 1 < args.size() ? args[i + 1] : juce::String();
        if (arg == "--rates" || arg == "--blocks" || arg == "--passes" || arg == "--top")
        {
            const auto numbers = numbersIn (value);
            if (numbers.empty())
            {
                error = "The option " + arg + " needs a list of positive whole numbers.";
                return std::nullopt;
            }
            if (arg == "--rates")
                options.rates = numbers;
            else if (arg == "--blocks")
                options.blocks = numbers;
            else if (arg == "--top")
                options.top = numbers.front();
            else
                options.passes = numbers.front();
            // Skips the option's value, already consumed.
            ++i;
        }
        else if (options.vocal == juce::File())
        {
            options.vocal = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        }
        else
        {
            error = "Unexpected argument '" + arg + "'.";
            return std::nullopt;
        }
    }
    if (! options.vocal.existsAsFile())
    {
        error = "The vocal file '" + options.vocal.getFullPathName() + "' does not exist.";
        return std::nullopt;
    }
    return options;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    if (args.isEmpty())
    {
        std::cout << "usage: nimbus-worst-block VOCAL.wav [--rates 44100,48000,96000,192000] [--blocks 32,64,128,512] "
                     "[--passes 3] [--top N]\n";
        // Exit code 2 for the usage message, 1 for bad options or an unreadable file.
        return 2;
    }
    juce::String error;
    const auto options = parse (args, error);
    if (! options)
    {
        std::cerr << "nimbus-worst-block: " << error << std::endl;
        return 1;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options->vocal));
    // An empty file is rejected here too.
    if (reader == nullptr || reader->lengthInSamples <= 0)
    {
        std::cerr << "nimbus-worst-block: cannot read " << options->vocal.getFullPathName() << std::endl;
        return 1;
    }

    std::printf ("%-7s %6s %8s %8s %8s %9s %10s   (%% of the block's budget; fastest of %d passes per block)\n",
                 "rate", "block", "median", "p99", "p99.9", "max", "max at s", options->passes);
    for (const int rate : options->rates)
    {
        // Resampled once per rate and shared by every block size at that rate.
        const auto vocal = vocalAt (*reader, rate);
        for (const int block : options->blocks)
        {
            const auto f = measure (vocal, rate, block, options->passes, options->top);
            std::printf ("%-7d %6d %7.1f%% %7.1f%% %7.1f%% %8.1f%% %10.2f\n", rate, block, f.median, f.p99, f.p999,
                         f.max, f.maxSecond);
            for (const auto& [percent, second] : f.worst)
                std::printf ("                 worst blocks: %6.1f%% at %.4f s\n", percent, second);
            // Flushed so each row shows as soon as its measurement ends, before the next rate or
            // block size starts.
            std::fflush (stdout);
        }
    }
    return 0;
}
