#pragma once

#include "airwindows/Random.h"

#include <algorithm>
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

inline void advance (std::uint32_t& fpd) noexcept
{
    fpd ^= fpd << 13;
    fpd ^= fpd >> 17;
    fpd ^= fpd << 5;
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

// Dithers a double to 32-bit float: noise scaled to the float's exponent,
// about one unit in the last place, added in extended precision.
inline float toFloat (double out, std::uint32_t& fpd) noexcept
{
    int exponent = 0;
    std::frexp (static_cast<float> (out), &exponent);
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
