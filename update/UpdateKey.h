#pragma once

#include <array>
#include <cstdint>

namespace orvane::update
{
/** The Ed25519 public key of the maker's update list signing key. Only lists signed with the matching
    secret key (kept offline by the maintainer, see tools/update-sign) are accepted.
    Hex: e7af96c415748dc1e11c1d82b9cccf0f0ed27f7f7ddfa5b80429f5f4d330fe0f */
inline constexpr std::array<uint8_t, 32> kUpdatePublicKey {
    0xe7, 0xaf, 0x96, 0xc4, 0x15, 0x74, 0x8d, 0xc1,
    0xe1, 0x1c, 0x1d, 0x82, 0xb9, 0xcc, 0xcf, 0x0f,
    0x0e, 0xd2, 0x7f, 0x7f, 0x7d, 0xdf, 0xa5, 0xb8,
    0x04, 0x29, 0xf5, 0xf4, 0xd3, 0x30, 0xfe, 0x0f,
};

} // namespace orvane::update
