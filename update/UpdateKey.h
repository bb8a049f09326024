#pragma once

#include "UpdatePublicKey.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::update
{
namespace core_detail
{
constexpr int hexValue (char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

constexpr bool isKeyHex (const char* hex)
{
    for (int i = 0; i < 64; ++i)
        if (hexValue (hex[i]) < 0)
            return false;

    return hex[64] == '\0';
}

constexpr std::array<uint8_t, 32> keyFromHex (const char* hex)
{
    std::array<uint8_t, 32> key {};

    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = (uint8_t) (hexValue (hex[2 * i]) * 16 + hexValue (hex[2 * i + 1]));

    return key;
}
} // namespace core_detail

static_assert (core_detail::isKeyHex (NIMBUS_UPDATE_PUBLIC_KEY_HEX), "the update key must be 64 lower-case hex digits");

/** The Ed25519 public key of the maker's update list signing key: the build setting
    NIMBUS_UPDATE_PUBLIC_KEY (the development key unless a release build names the release key).
    Only lists signed with the matching secret key, which the maintainers keep offline (see
    tools/update-sign and the README), are accepted. */
inline constexpr std::array<uint8_t, 32> kUpdatePublicKey = core_detail::keyFromHex (NIMBUS_UPDATE_PUBLIC_KEY_HEX);

} // namespace orvane::update
