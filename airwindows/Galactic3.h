#pragma once

#include "airwindows/AudioEffectX.h"
#include "airwindows/ClearInParts.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Ambient reverb: a vibrato pre-delay, a low-pass, a rate reducer with a
// curve-interpolated output, and three stages of four cross-coupled delay
// lines per channel whose last stage feeds the other channel's first stage.
// Holds all its delay lines inline (close to 1 MiB): create it on the heap.
namespace orvane::airwindows::fx_Galactic3
{
// Base lengths of the twelve lines (stage 1 a..d, stage 2 a..d, stage 3 a..d),
// scaled by Bigness * 1.77 + 0.1.
constexpr std::array<int, 12> baseLengths { 3407, 1823, 859, 331, 4801, 2909, 1153, 461, 7607, 4217, 2269, 1597 };

constexpr double sizeFor (double bigness) noexcept { return bigness * 1.77 + 0.1; }
constexpr int lengthFor (double size, int base) noexcept { return static_cast<int> (size * base); }

constexpr int numLines = 12;

// The longest a line gets (at Bigness 1); its storage holds one element more.
constexpr int maxLength (int line) noexcept { return lengthFor (sizeFor (1.0), baseLengths[(std::size_t) line]); }

// Where each line's storage starts in a channel's single block of lines.
constexpr std::array<int, numLines> lineOffsets() noexcept
{
    std::array<int, numLines> offsets {};
    int total = 0;

    for (int i = 0; i < numLines; ++i)
    {
        offsets[(std::size_t) i] = total;
        total += maxLength (i) + 1;
    }

    return offsets;
}

constexpr std::array<int, numLines> lineStart = lineOffsets();
constexpr int lineStorage = lineStart[numLines - 1] + maxLength (numLines - 1) + 1;

class Galactic3 final : public RenderingEffect<Galactic3>
{
public:
    static constexpr const char* effectName = "Galactic3";

    enum
    {
        kParamReplace,
        kParamBrightness,
        kParamDetune,
        kParamDerez,
        kParamBigness,
        kParamDryWet,
        kNumParameters
    };

    static constexpr int vibratoSize = 257;

    explicit Galactic3 (audioMasterCallback audioMaster) noexcept;

    // Vibrato phase (with its drift draws), the write positions of the vibrato
    // and the twelve lines, the core's step pattern and the dither as
    // numSamples samples of processing leave them; the audio memory (lines,
    // filters, accumulators, curve points) stays as it is.
    void skip (int numSamples) noexcept;

    // The audio memory (vibrato and reverb lines over their whole storage,
    // filters, feedback, accumulators, curve points) back to zero; the vibrato
    // phase and its drift draw, the write positions, the core's step pattern
    // and the dither keep their place.
    void clearMemory() noexcept;

    // The same in parts of about `values` values (the lines hold about
    // 117500): true once all of it is clear.
    bool clearMemoryPart (int values) noexcept;

private:
    struct Settings
    {
        double regen;
        double attenuate;
        double lowpass;
        double drift;
        double derez;
        double wet;
        std::array<int, numLines> lengths;
    };

    struct Channel
    {
        double vibrato[vibratoSize] {};
        int vibratoCounter = 1;
        double lines[lineStorage] {};
        std::array<int, numLines> counters {};
        double lowpassIn = 0.0;
        double lowpassOut = 0.0;
        double feedback[4] {};
        double accumulated = 0.0;
        double previousAccumulated = 0.0;
        double previousInput = 0.0;
        double curveNewest = 0.0;
        double curveSecond = 0.0;
        double curveThird = 0.0;
        std::uint32_t fpd = 0;

        double vibratoRead (double offset) const noexcept;
        double stepLine (int line, double input, int length) noexcept;
        void stepCore (const double (&incoming)[4], double (&outgoing)[4], const Settings& settings) noexcept;
        void skipCounters (int numSamples, int coreSteps, const Settings& settings) noexcept;
        void clearMemory() noexcept;
        void clearState() noexcept;
    };

    friend class RenderingEffect<Galactic3>;

    template <typename Sample>
    void render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int sampleFrames) noexcept;

    Settings settings() const noexcept;

    double vibratoPhase = 3.0;
    double driftFactor = 429496.7295;
    double cycle = 1.0;
    Channel left, right;
    ClearInParts clearing;
};

AudioEffect* createEffectInstance (audioMasterCallback audioMaster);
} // namespace orvane::airwindows::fx_Galactic3
