#pragma once

#include <array>
#include <cstdint>

namespace orvhalla
{
/** Geometry of the concert hall tank: every delay element as offsets (in tank steps at 24 kHz) into one
    shared circular memory, plus the base allpass coefficients. Offsets of one allpass are D apart for a
    delay of D steps; the tank reads and writes at write position + offset. */
struct HallMode
{
    std::array<int32_t, 4> earlyInput;
    std::array<int32_t, 4> earlyOutput;
    std::array<float, 4> earlyGain;
    std::array<int32_t, 10> lateInput;
    std::array<int32_t, 10> lateOutput;
    std::array<float, 10> lateGain;
    std::array<int32_t, 4> leftTaps;
    std::array<int32_t, 4> rightTaps;
    std::array<int32_t, 4> loop; // return to half A, start of half A, return to half B, start of half B
    std::array<float, 2> defaultLoopGains; // high and low band for a 4 s decay; informative only
    int32_t earlyCount;
    int32_t lateCount;
};

/** Indices into HallMode::loop. */
enum LoopOffset
{
    returnToA = 0,
    startOfA = 1,
    returnToB = 2,
    startOfB = 3
};

/** The geometry of size 1.0, used by a freshly constructed tank. */
inline constexpr HallMode kMode0 {
    { 3, 172, 7227, 7372 },
    { 171, 460, 7371, 7612 },
    { -0.75f, -0.656f, -0.75f, -0.656f },
    { 1200, 1332, 3360, 3480, 3600, 8424, 8544, 10584, 10704, 10824 },
    { 3117, 2688, 6096, 5164, 4632, 10231, 9974, 13452, 12511, 12026 },
    { -0.5f, -0.25f, -0.5f, -0.25f, -0.25f, -0.5f, -0.25f, -0.5f, -0.25f, -0.25f },
    { 642, 3144, 10368, 6480 },
    { 7708, 10560, 3336, 13458 },
    { 13464, 0, 7200, 7224 },
    { 0.6163288f, 0.7242275f },
    4,
    10,
};

/** Overall delay scale S for a size in 0..1 (0.24 at size 0, 1.2 at size 1). */
float hallScaleForSize (float size) noexcept;

/** Scale of the short early diffusers E (1.2 from size 0.5 up, 0.48 at size 0). */
float hallEarlyScaleForSize (float size) noexcept;

/** The geometry for a size in 0..1; size 1.0 reproduces kMode0. Base gains are those of kMode0. */
HallMode makeHallMode (float size) noexcept;
} // namespace orvhalla
