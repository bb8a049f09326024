#pragma once

#include "airwindows/AudioEffectX.h"
#include "airwindows/Dither.h"

#include <cstdint>

// Air-band shaper: predicts a smooth "ground" part from the last samples and
// rebalances it against the remaining high "air". Both gains at 0.5 pass the
// input unchanged.
namespace orvane::airwindows::fx_Air3
{
class Air3 final : public RenderingEffect<Air3>
{
public:
    static constexpr const char* effectName = "Air3";

    enum
    {
        kParamAir,
        kParamGnd,
        kNumParameters
    };

    explicit Air3 (audioMasterCallback audioMaster) noexcept;

    // Only the dither moves with time; the audio memory stays as it is.
    void skip (int numSamples) noexcept
    {
        dither::advance (left.fpd, numSamples);
        dither::advance (right.fpd, numSamples);
    }

    // Predictor history, air follower and ground smoother back to zero; the
    // dither keeps its place.
    void clearMemory() noexcept
    {
        left.clearMemory();
        right.clearMemory();
    }

private:
    friend class RenderingEffect<Air3>;

    template <typename Sample>
    void render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int sampleFrames) noexcept;

    struct Channel
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, a4 = 0.0; // predictor history, a1 newest
        double gain = 0.0;                             // air gain follower
        double previousGround = 0.0;
        std::uint32_t fpd = 0;

        double process (double x, double gainCap, double groundFactor, double airGain, double gndGain) noexcept;

        // Everything but the dither state as a new channel holds it.
        void clearMemory() noexcept
        {
            const auto kept = fpd;
            *this = Channel {};
            fpd = kept;
        }
    };

    Channel left, right;
};

AudioEffect* createEffectInstance (audioMasterCallback audioMaster);
} // namespace orvane::airwindows::fx_Air3
