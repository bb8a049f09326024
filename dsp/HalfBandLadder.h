#pragma once

#include "dsp/hall/HalfBand.h"

#include <array>

namespace nimb
{
// Takes one channel down by 2, 4 or 8 and back up again with cascaded
// polyphase IIR half-band filters (the hall's allpass pair), so that a costly
// process can run at a lower inner rate. Each stage passes its lower half-band
// almost flat and rejects what would alias; the path adds a small,
// frequency-dependent delay. No allocation; fixed at up to three stages.
class HalfBandLadder
{
public:
    static constexpr int maxStages = 3;

    // Stages in use (0 .. maxStages); the rate factor is 1 << stages.
    void setStages (int count) noexcept;
    int getFactor() const noexcept { return 1 << stages; }

    void reset() noexcept;

    // n outer samples (a multiple of the factor) in, n / factor inner samples
    // out at the start of out, which must hold n / 2 samples (n when the
    // factor is 1) because the stages work in it. In place is allowed.
    void down (const float* in, float* out, int n) noexcept;

    // m inner samples in, m * factor outer samples out. out must not alias in
    // when the factor is above 1.
    void up (const float* in, float* out, int m) noexcept;

private:
    struct Decimator
    {
        orvhalla::AllpassChain even { orvhalla::kHalfBandA }, odd { orvhalla::kHalfBandB };
        float previousOdd = 0.0f;

        float process (float x0, float x1) noexcept
        {
            const float y = 0.5f * (even.process (x0) + odd.process (previousOdd));
            previousOdd = x1;
            return y;
        }
    };

    std::array<Decimator, maxStages> decimators;
    std::array<orvhalla::HalfBandInterpolator, maxStages> interpolators;
    int stages = 0;
};
} // namespace nimb
