#pragma once

#include "airwindows/Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <type_traits>

// The dither and silence handling every hosted effect shares. Each channel
// keeps a 32-bit xorshift state (fpd) seeded from the instance's generator.
namespace orvane::airwindows::dither
{
// Inputs below this magnitude are replaced so that no state ever turns subnormal.
constexpr double silenceThreshold = 1.18e-23;
constexpr double silenceScale = 1.18e-17;

// A per-channel dither state: 2^32 - rand() with 32-bit wrap-around, drawn
// again while it is below 16386 (which only a draw of 0 gives).
inline std::uint32_t drawSeed (detail::Random& random) noexcept
{
    std::uint32_t fpd = 0;

    do
    {
        fpd = 0u - static_cast<std::uint32_t> (random.next());
    } while (fpd < 16386u);

    return fpd;
}

// Replaces a near-silent input by a tiny value derived from the dither state.
inline double guardSilence (double x, std::uint32_t fpd) noexcept
{
    return std::fabs (x) < silenceThreshold ? static_cast<double> (fpd) * silenceScale : x;
}

constexpr std::uint32_t step (std::uint32_t fpd) noexcept
{
    fpd ^= fpd << 13;
    fpd ^= fpd >> 17;
    fpd ^= fpd << 5;
    return fpd;
}

inline void advance (std::uint32_t& fpd) noexcept { fpd = step (fpd); }

// The xorshift step is linear over the bits of the state: a 32 x 32 bit
// matrix, kept as the images of the 32 single-bit states. jumps[k] is the
// matrix of 2^k steps, so any number of steps costs one matrix per set bit.
using BitMatrix = std::array<std::uint32_t, 32>;

constexpr std::uint32_t transform (const BitMatrix& m, std::uint32_t fpd) noexcept
{
    std::uint32_t result = 0;
    for (int bit = 0; bit < 32; ++bit)
        result ^= m[(std::size_t) bit] & (0u - ((fpd >> bit) & 1u));
    return result;
}

constexpr std::array<BitMatrix, 31> makeJumps() noexcept
{
    std::array<BitMatrix, 31> jumps {};
    for (int bit = 0; bit < 32; ++bit)
        jumps[0][(std::size_t) bit] = step (1u << bit);
    for (std::size_t k = 1; k < jumps.size(); ++k)
        for (std::size_t bit = 0; bit < 32; ++bit)
            jumps[k][bit] = transform (jumps[k - 1], jumps[k - 1][bit]);
    return jumps;
}

inline constexpr std::array<BitMatrix, 31> jumps = makeJumps();

// The state numSteps steps on, as that many calls of advance() leave it.
inline void advance (std::uint32_t& fpd, int numSteps) noexcept
{
    for (std::size_t k = 0; numSteps > 0; ++k, numSteps >>= 1)
        if ((numSteps & 1) != 0)
            fpd = transform (jumps[k], fpd);
}

// 2^k as a double, built from its bits: exactly what ldexp (1, k) gives, without
// the library call (which costs more than the rest of the dither).
inline double powerOfTwo (int k) noexcept
{
    const auto biased = static_cast<std::uint64_t> (std::clamp (k, -1022, 1023) + 1023);
    const std::uint64_t bits = biased << 52;
    double result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

// The exponent std::frexp gives for a float, read from its bits when it is
// normal (nearly always: the library call costs more than the rest).
inline int exponentOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const int biased = static_cast<int> ((bits >> 23) & 0xffu);
    if (biased != 0 && biased != 0xff)
        return biased - 126;
    int exponent = 0;
    std::frexp (x, &exponent); // zero, subnormal, infinite or not a number
    return exponent;
}

// Dithers a double to 32-bit float: noise scaled to the float's exponent,
// about one unit in the last place, added in extended precision.
inline float toFloat (double out, std::uint32_t& fpd) noexcept
{
    const int exponent = exponentOf (static_cast<float> (out));
    advance (fpd);
    const long double noise = (static_cast<long double> (fpd) - 2147483647.0L) * 5.5e-36L
                              * static_cast<long double> (powerOfTwo (exponent + 62));
    return static_cast<float> (static_cast<long double> (out) + noise);
}

// The sample an effect writes out: dithered to float on the float path, the
// double itself on the double path.
template <typename Sample>
inline Sample toOutput (double out, std::uint32_t& fpd) noexcept
{
    if constexpr (std::is_same_v<Sample, float>)
        return toFloat (out, fpd);
    else
        return out;
}
} // namespace orvane::airwindows::dither
