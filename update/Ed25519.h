#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::update::core_detail
{
/** The one place the update list's signature is checked: Ed25519 (RFC 8032) over message[0, length).
    Same contract as Monocypher's crypto_ed25519_check, so the backing library can be swapped here
    alone: returns 0 when the 64-byte signature verifies against publicKey, -1 otherwise (also when
    the crypto library could not be initialised: it fails closed). */
int ed25519Check (const uint8_t* signature, const std::array<uint8_t, 32>& publicKey, const uint8_t* message,
                  size_t length);

/** True once the crypto library is ready; initialises it on the first call (thread-safe). */
bool cryptoReady();

} // namespace orvane::update::core_detail
