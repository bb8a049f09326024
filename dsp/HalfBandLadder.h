#pragma once

#include "dsp/hall/HalfBand.h"

#include <array>
#include <utility>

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

// The ladder's filters without the change of rate: band-limits one channel to
// what a ladder of the same stages would keep (flat to about 0.24 of the rate
// over the factor, at least 85 dB down from about 0.27 of it) for any number of
// samples per call. Stage s is the half-band pair on z^(2^s), the pass bands
// it repeats above its own being removed by the stages before it. No
// allocation; the path adds a small, frequency-dependent delay.
class HalfBandLowPass
{
public:
    void setStages (int count) noexcept;
    int getStages() const noexcept { return stages; }

    void reset() noexcept;

    float process (float x) noexcept
    {
        for (int s = 0; s < stages; ++s)
            x = bands[(size_t) s].process (x);
        return x;
    }

private:
    // 0.5 * (A(z^2m) + z^-m B(z^2m)) for a spacing m of 1, 2 or 4: each branch
    // runs one chain per phase of the 2m-sample cycle.
    struct Band
    {
        static constexpr int maxSpacing = 1 << (HalfBandLadder::maxStages - 1);

        template <size_t... I>
        static std::array<orvhalla::AllpassChain, sizeof...(I)> chains (const std::array<float, 4>& k,
                                                                        std::index_sequence<I...>)
        {
            return { { ((void) I, orvhalla::AllpassChain { k })... } };
        }

        std::array<orvhalla::AllpassChain, 2 * maxSpacing> even =
            chains (orvhalla::kHalfBandA, std::make_index_sequence<2 * maxSpacing>());
        std::array<orvhalla::AllpassChain, 2 * maxSpacing> odd =
            chains (orvhalla::kHalfBandB, std::make_index_sequence<2 * maxSpacing>());
        std::array<float, maxSpacing> delayed {};
        int spacing = 1, phase = 0;

        float process (float x) noexcept
        {
            const int slot = phase % spacing;
            const float late = delayed[(size_t) slot];
            delayed[(size_t) slot] = x;
            const float y = 0.5f * (even[(size_t) phase].process (x) + odd[(size_t) phase].process (late));
            phase = phase + 1 < 2 * spacing ? phase + 1 : 0;
            return y;
        }
    };

    std::array<Band, HalfBandLadder::maxStages> bands;
    int stages = 0;
};
} // namespace nimb
