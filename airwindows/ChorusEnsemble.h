#pragma once

#include "airwindows/AudioEffectX.h"
#include "airwindows/ClearInParts.h"

#include <cstdint>

// Four-voice chorus: one doubled delay line per channel read by four voices
// one radian apart on a shared sine sweep, with an "air" stage that restores
// the highs the interpolation loses. Holds its delay lines inline (about
// 128 KiB): create it on the heap.
namespace orvane::airwindows::fx_ChorusEnsemble
{
class ChorusEnsemble final : public RenderingEffect<ChorusEnsemble>
{
public:
    static constexpr const char* effectName = "ChorusEnsemble";

    enum
    {
        kParamSpeed,
        kParamRange,
        kParamDryWet,
        kNumParameters
    };

    explicit ChorusEnsemble (audioMasterCallback audioMaster) noexcept;

    // Writes the input into the lines and the air stage as processing does,
    // without reading the four voices out.
    void absorb (const float* inL, const float* inR, int sampleFrames) noexcept;

    // Sweep, write position, air phase and dither as numSamples samples of
    // processing leave them; the lines and the air states stay as they are.
    void skip (int numSamples) noexcept;

    // Both lines and the air stage's states back to zero; the sweep, write
    // position, air phase and dither keep their place.
    void clearMemory() noexcept;

    // The same in parts of about `values` values (the lines hold 32772):
    // true once all of it is clear.
    bool clearMemoryPart (int values) noexcept;

private:
    friend class RenderingEffect<ChorusEnsemble>;

    template <typename Sample>
    void render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int sampleFrames) noexcept;

    // The steps of one sample that leave state behind, shared by render() and
    // absorb(): the input (with its air) written at the counter, and then the
    // air decayed and the counter, sweep and air phase moved on.
    void writeInput (double xL, double xR, double wet) noexcept;
    void moveOn (double speed) noexcept;
    void clearState() noexcept;

    struct Channel
    {
        double previousInput = 0.0;
        double airEven = 0.0;
        double airOdd = 0.0;
        std::uint32_t fpd = 0;
    };

    // The line is written twice, 8176 samples apart, so reads never wrap.
    static constexpr int loopLimit = 8176;
    static constexpr int totalSamples = 16386;

    float delayL[totalSamples] {};
    float delayR[totalSamples] {};
    int counter = 0;
    double sweep;
    bool flip = true;
    Channel left, right;
    ClearInParts clearing;
};

AudioEffect* createEffectInstance (audioMasterCallback audioMaster);
} // namespace orvane::airwindows::fx_ChorusEnsemble
