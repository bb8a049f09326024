#pragma once

#include <algorithm>
#include <array>

// The product's voicing: parameter defaults, HALO curve exponents and the
// wet-level trim tables. The parameter layout and the engine read them here
// and nowhere else.
namespace nimb::voicing
{
inline constexpr float defaultSpace = 0.7f;
inline constexpr float defaultHalo = 0.5f;
inline constexpr float defaultEcho = 0.4f;
inline constexpr float defaultShimmer = 0.2f;
inline constexpr int defaultSync = 2;
inline constexpr float defaultTimeMs = 500.0f;
inline constexpr float defaultMix = 0.35f;

// log2(7/3): the HALO detune passes through 8 cents at 50 % and 12 at 100 %.
inline constexpr double centsExponent = 1.222392421336448;
// 0.45 / log10(2): HALO 50 % gives a voice level of -9 dB, 100 % gives 0 dB.
inline constexpr double haloExponent = 1.494867642699313;

// Wet level correction in dB at control values 0, 0.25, 0.5, 0.75 and 1.
inline constexpr std::array<float, 5> trimSpaceDb { 5.95f, 4.97f, 4.53f, 4.10f, 4.22f };
inline constexpr std::array<float, 5> trimHaloDb { 7.40f, 6.60f, 4.03f, 0.18f, -4.02f };
inline constexpr std::array<float, 5> trimEchoDb { 2.61f, 3.96f, 3.69f, 1.66f, -1.18f };
inline constexpr std::array<float, 5> trimShimmerDb { 4.06f, 4.04f, 3.96f, 3.82f, 3.48f };

// SPACE's nominal hall length in seconds: 1 s at 0, 6 s at 70 %, 8 s at 100 %
// (the constants are the single-precision 0.7 and 0.3, widened).
inline double nominalSpaceSeconds (float space)
{
    const double a = space > 0.0f ? std::min (static_cast<double> (space), 1.0) : 0.0;
    const double knee = static_cast<double> (0.7f);
    return a <= knee ? 1.0 + 5.0 * a / knee : 6.0 + 2.0 * (a - knee) / static_cast<double> (0.3f);
}
} // namespace nimb::voicing
