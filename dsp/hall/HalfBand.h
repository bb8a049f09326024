#pragma once

#include <array>
#include <cstddef>

namespace orvhalla
{
/** Pre-emphasis constant shared by the decimator's input and the tank's de-emphasis section: together the
    two form a first-order allpass, so they leave the wet signal uncoloured. */
inline constexpr float kEmphasis = 0.7554991f;

/** Four cascaded first-order allpass sections (k + z^-1) / (1 + k z^-1): one branch of the polyphase
    half-band pair. */
class AllpassChain
{
public:
    explicit AllpassChain (const std::array<float, 4>& coefficients) noexcept : k (coefficients) {}

    void reset() noexcept { state = {}; }

    float process (float x) noexcept
    {
        for (std::size_t i = 0; i < 4; ++i)
        {
            const float v = x - k[i] * state[i];
            x = k[i] * v + state[i];
            state[i] = v;
        }

        return x;
    }

private:
    std::array<float, 4> k;
    std::array<float, 4> state {};
};

/** Branch coefficients of the half-band pair (the even branch A and the odd branch B). */
inline constexpr std::array<float, 4> kHalfBandA { 0.03583279f, 0.27204013f, 0.5720572f, 0.82712483f };
inline constexpr std::array<float, 4> kHalfBandB { 0.13409014f, 0.42432487f, 0.70629215f, 0.9415031f };

/** Polyphase IIR half-band decimator, 48 kHz pairs in, one 24 kHz value out, with the input emphasis
    e[n] = x[n-1] - c x[n] folded into its two branches. */
class HalfBandDecimator
{
public:
    void reset() noexcept
    {
        chainA.reset();
        chainB.reset();
        storedOdd = 0.0f;
        previousOdd = 0.0f;
    }

    float process (float even, float odd) noexcept
    {
        const float eA = previousOdd - kEmphasis * even;
        previousOdd = odd;
        const float a = chainA.process (eA);
        const float b = chainB.process (storedOdd);
        storedOdd = even - kEmphasis * odd;
        return 0.5f * (a + b);
    }

private:
    AllpassChain chainA { kHalfBandA };
    AllpassChain chainB { kHalfBandB };
    float storedOdd = 0.0f;
    float previousOdd = 0.0f;
};

/** Polyphase IIR half-band interpolator: one 24 kHz value in, an even and an odd 48 kHz sample out. */
class HalfBandInterpolator
{
public:
    void reset() noexcept
    {
        chainA.reset();
        chainB.reset();
    }

    void process (float x, float& even, float& odd) noexcept
    {
        even = chainA.process (x);
        odd = chainB.process (x);
    }

private:
    AllpassChain chainA { kHalfBandA };
    AllpassChain chainB { kHalfBandB };
};
} // namespace orvhalla
