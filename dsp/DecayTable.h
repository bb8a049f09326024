#pragma once

#include <array>

namespace nimb::decaytable
{
// The hall's measured RT60 in seconds at decay settings 0, 0.025, ... 0.55.
inline constexpr std::array<float, 23> rt60 { 1.191f, 1.192f, 1.193f, 1.194f, 1.195f, 1.196f, 1.197f, 1.198f,
                                              1.208f, 1.255f, 1.370f, 1.561f, 1.822f, 2.168f, 2.613f, 3.210f,
                                              3.901f, 4.716f, 5.651f, 6.713f, 7.912f, 9.261f, 10.756f };
inline constexpr float step = 0.025f;
} // namespace nimb::decaytable
