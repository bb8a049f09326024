/*
 * Verifies Ed25519 detached signatures through libsodium. The library is initialised once, on
 * first use, and a null signature, a null message with a nonzero length or a failed initialisation
 * all return -1 without checking anything.
 */
#include "update/Ed25519.h"

#include <sodium.h>

namespace orvane::update::core_detail
{
bool cryptoReady()
{
    // sodium_init returns 0 on the first success and 1 when already initialised.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

int ed25519Check (const uint8_t* signature, const std::array<uint8_t, 32>& publicKey, const uint8_t* message,
                  size_t length)
{
    static_assert (crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);

    if (signature == nullptr || (message == nullptr && length > 0) || ! cryptoReady())
        return -1;

    static const uint8_t noBytes = 0;

    // A null message is allowed only with length zero; it is swapped for the address of a local
    // byte so libsodium always receives a real pointer.
    if (message == nullptr)
        message = &noBytes;

    return crypto_sign_verify_detached (signature, message, (unsigned long long) length, publicKey.data()) == 0
               ? 0
               : -1;
}

} // namespace orvane::update::core_detail
