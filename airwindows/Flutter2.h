#pragma once

#include "airwindows/AudioEffectX.h"

#include <cstdint>

// Tape flutter: a short delay line read at a position that wanders with a
// sine whose speed is re-drawn from the dither state on every cycle.
namespace orvane::airwindows::fx_Flutter2
{
class Flutter2 final : public RenderingEffect<Flutter2>
{
public:
    static constexpr const char* effectName = "Flutter2";

    enum
    {
        kParamFlutter,
        kParamSpeed,
        kParamDryWet,
        kNumParameters
    };

    explicit Flutter2 (audioMasterCallback audioMaster) noexcept;

    // Write position, both sweeps (with their speed draws) and the dither as
    // numSamples samples of processing leave them; the lines stay as they are.
    void skip (int numSamples) noexcept;

    // Both lines back to zero; the write position, the sweeps with their speed
    // draws and the dither keep their place.
    void clearMemory() noexcept;

private:
    static constexpr int lineSize = 1001;

    struct Channel
    {
        double line[lineSize] {};
        double sweep = 0.0;
        double nextMax = 0.5;
        std::uint32_t fpd = 0;

        double read (int counter, double depth, double speed) noexcept;
        void skipSweep (int numSamples, double speed) noexcept;
    };

    friend class RenderingEffect<Flutter2>;

    template <typename Sample>
    void render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int sampleFrames) noexcept;

    int counter = 0;
    Channel left, right;
};

AudioEffect* createEffectInstance (audioMasterCallback audioMaster);
} // namespace orvane::airwindows::fx_Flutter2
