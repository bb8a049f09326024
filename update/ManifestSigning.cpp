/*
 * Creates Ed25519 key pairs with libsodium and wraps a payload into the signed update-list
 * envelope. Every key comes from fromSeed, either directly or through generate with fresh random
 * bytes. sign makes detached signatures, and makeSignedManifest signs core_detail::signedMessage
 * of the payload, then writes the format, the Base64 payload and the Base64 signature as one JSON
 * line. The secret half is wiped when a key is destroyed.
 */
#include "update/ManifestSigning.h"

#include "update/Ed25519.h"
#include "update/UpdateManifest.h"

#include <sodium.h>

namespace orvane::update
{
std::optional<SigningKey> SigningKey::fromSeed (const std::array<uint8_t, 32>& seed)
{
    static_assert (crypto_sign_SEEDBYTES == 32 && crypto_sign_SECRETKEYBYTES == 64);

    if (! core_detail::cryptoReady())
        return std::nullopt;

    SigningKey key;

    if (crypto_sign_seed_keypair (key.publicHalf.data(), key.secretHalf.data(), seed.data()) != 0)
        return std::nullopt;

    return key;
}

std::optional<SigningKey> SigningKey::generate()
{
    if (! core_detail::cryptoReady())
        return std::nullopt;

    std::array<uint8_t, 32> seed;
    randombytes_buf (seed.data(), seed.size());
    auto key = fromSeed (seed);
    // The random seed is wiped once the key is derived, so only the key object still holds the
    // secret.
    sodium_memzero (seed.data(), seed.size());
    return key;
}

SigningKey::~SigningKey()
{
    sodium_memzero (secretHalf.data(), secretHalf.size());
}

std::array<uint8_t, 32> SigningKey::seed() const
{
    std::array<uint8_t, 32> seed;
    crypto_sign_ed25519_sk_to_seed (seed.data(), secretHalf.data());
    return seed;
}

std::array<uint8_t, 64> SigningKey::sign (const void* data, size_t size) const
{
    // An empty message still needs a real pointer, so size zero signs over the address of this
    // local byte.
    static const uint8_t noBytes = 0;
    std::array<uint8_t, 64> signature;
    crypto_sign_detached (signature.data(), nullptr, size > 0 ? static_cast<const uint8_t*> (data) : &noBytes,
                          (unsigned long long) size, secretHalf.data());
    return signature;
}

juce::String makeSignedManifest (const juce::MemoryBlock& payload, const SigningKey& key)
{
    const auto message = core_detail::signedMessage (payload);
    const auto signature = key.sign (message.getData(), message.getSize());

    auto* envelope = new juce::DynamicObject();
    // The var takes ownership of the DynamicObject, so the envelope is freed when holder goes out
    // of scope.
    juce::var holder (envelope);
    envelope->setProperty ("format", kManifestFormat);
    envelope->setProperty ("payload", juce::Base64::toBase64 (payload.getData(), payload.getSize()));
    envelope->setProperty ("signature", juce::Base64::toBase64 (signature.data(), signature.size()));
    return juce::JSON::toString (holder) + "\n";
}

} // namespace orvane::update
