/*
 * Builds the tank geometry for a size by scaling fixed base offsets with two factors, S for the
 * long delays, taps and loop and E for the short early diffusers, starting from a copy of kMode0
 * so gains, counts and default loop gains carry over unchanged.
 */
#include "dsp/hall/HallMode.h"

namespace orvhalla
{
// All arithmetic in single precision; offsets truncate toward zero. The size 1.0 offsets must come out
// exactly as kMode0, which holds only as long as these products stay in float.
float hallScaleForSize (float size) noexcept
{
    return (0.8f * size + 0.2f) * 24000.0f / 20000.0f;
}

float hallEarlyScaleForSize (float size) noexcept
{
    if (size >= 0.5f)
        return 1.2f;

    // Joins the flat part without a step: size 0.5 gives (0.8 + 0.4) * 1.2 = 1.2.
    return (1.6f * size + 0.4f) * 24000.0f / 20000.0f;
}

HallMode makeHallMode (float size) noexcept
{
    const float s = hallScaleForSize (size);
    const float e = hallEarlyScaleForSize (size);
    // Each product is truncated on its own, so a tap made of two scaled terms is a sum of
    // truncations; at size 1.0, 1.2 * 2598 = 3117.6 gives kMode0's 3117.
    const auto scaled = [] (float scale, float x) { return static_cast<int32_t> (scale * x); };

    HallMode mode = kMode0;

    mode.earlyInput[0] = scaled (s, 3.0f);
    mode.earlyOutput[0] = mode.earlyInput[0] + scaled (e, 140.0f);
    // The second early diffuser of each pair starts one step past the end of the first, so the
    // pair stays back to back in memory at any size.
    mode.earlyInput[1] = mode.earlyOutput[0] + 1;
    mode.earlyOutput[1] = mode.earlyInput[1] + scaled (e, 240.0f);
    mode.earlyInput[2] = scaled (s, 6023.0f);
    mode.earlyOutput[2] = mode.earlyInput[2] + scaled (e, 120.0f);
    mode.earlyInput[3] = mode.earlyOutput[2] + 1;
    mode.earlyOutput[3] = mode.earlyInput[3] + scaled (e, 200.0f);

    constexpr float lateIn[10] = { 1000, 1110, 2800, 2900, 3000, 7020, 7120, 8820, 8920, 9020 };
    constexpr float lateOut[10] = { 2598, 2240, 5080, 4304, 3860, 8526, 8312, 11210, 10426, 10022 };

    for (std::size_t i = 0; i < 10; ++i)
    {
        mode.lateInput[i] = scaled (s, lateIn[i]);
        mode.lateOutput[i] = scaled (s, lateOut[i]);
    }

    mode.leftTaps = { scaled (s, 3.0f) + scaled (e, 533.0f), scaled (s, 2620.0f), scaled (s, 8640.0f),
                      scaled (s, 5400.0f) };
    mode.rightTaps = { scaled (s, 6023.0f) + scaled (e, 401.0f), scaled (s, 8800.0f), scaled (s, 2780.0f),
                       scaled (s, 11215.0f) };
    // startOfA keeps offset 0, the write position itself.
    mode.loop = { scaled (s, 11220.0f), 0, scaled (s, 6000.0f), scaled (s, 6020.0f) };
    return mode;
}
} // namespace orvhalla
