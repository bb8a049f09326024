#pragma once

#include "airwindows/AudioEffectX.h"
#include "airwindows/Dither.h"

#include <cstdint>

// Saturator whose density runs from starving the signal (below 0.2) through
// clean (0.2) to repeated sine folding, with a high-pass before the shaper and
// a half-sample interpolated path that smooths the generated harmonics.
namespace orvane::airwindows::fx_Density2
{
class Density2 final : public RenderingEffect<Density2>
{
public:
    static constexpr const char* effectName = "Density2";

    enum
    {
        kParamDensity,
        kParamHighpass,
        kParamOutput,
        kParamDryWet,
        kNumParameters
    };

    explicit Density2 (audioMasterCallback audioMaster) noexcept;

    // Only the dither moves with time; the audio memory stays as it is.
    void skip (int numSamples) noexcept
    {
        dither::advance (left.fpd, numSamples);
        dither::advance (right.fpd, numSamples);
    }

    // Input history, both high-passes and the difference accumulators back to
    // zero; the dither keeps its place.
    void clearMemory() noexcept
    {
        left.clearMemory();
        right.clearMemory();
    }

    void getParameterDisplay (int index, char* text) override;

private:
    struct Shape
    {
        double density;
        double amount;
        double iir;
    };

    struct Channel
    {
        double last1 = 0.0, last2 = 0.0, last3 = 0.0; // last1 newest
        double highpassHalf = 0.0;
        double highpassFull = 0.0;
        double ataA = 0.0;
        double ataB = 0.0;
        double lastDiff = 0.0;
        std::uint32_t fpd = 0;

        double process (double x, const Shape& shape, double output, double wet) noexcept;

        // Everything but the dither state as a new channel holds it.
        void clearMemory() noexcept
        {
            const auto kept = fpd;
            *this = Channel {};
            fpd = kept;
        }

        bool atRest() const noexcept
        {
            return highpassHalf == 0.0 && highpassFull == 0.0 && ataA == 0.0 && ataB == 0.0 && lastDiff == 0.0;
        }

        // process() at the neutral setting on a channel at rest, which is what it computes there.
        double pass (double x) noexcept
        {
            last3 = last2;
            last2 = last1;
            last1 = x;
            return 0.0 + x;
        }
    };

    friend class RenderingEffect<Density2>;

    template <typename Sample>
    void render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int sampleFrames) noexcept;

    // The signed density control, 5A - 1, in single precision so that the
    // neutral setting 0.2 gives exactly 0.
    float signedDensity() const noexcept { return parameter (kParamDensity) * 5.0f - 1.0f; }

    Channel left, right;
};

AudioEffect* createEffectInstance (audioMasterCallback audioMaster);
} // namespace orvane::airwindows::fx_Density2
