#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace orvane::update
{
/** An Ed25519 key pair for signing update lists: used by the maintainer's signing tool and by tests
    (the plug-in itself only verifies). The secret half never leaves this object except through
    seed(), and is wiped when the object is destroyed. */
class SigningKey
{
public:
    /** The key pair derived from a 32-byte seed (the secret key file holds the seed). */
    static std::optional<SigningKey> fromSeed (const std::array<uint8_t, 32>& seed);

    /** A new key pair from the system's secure random source. */
    static std::optional<SigningKey> generate();

    SigningKey (const SigningKey&) = default;
    SigningKey& operator= (const SigningKey&) = default;
    ~SigningKey();

    const std::array<uint8_t, 32>& publicKey() const { return publicHalf; }
    std::array<uint8_t, 32> seed() const;

    /** The Ed25519 signature of data[0, size). */
    std::array<uint8_t, 64> sign (const void* data, size_t size) const;

private:
    SigningKey() = default;

    std::array<uint8_t, 64> secretHalf {};
    std::array<uint8_t, 32> publicHalf {};
};

/** A complete update list: the envelope around payload (the inner JSON document's bytes) with its
    signature over the format text, a line feed and the payload, as openManifest expects it. */
juce::String makeSignedManifest (const juce::MemoryBlock& payload, const SigningKey& key);

} // namespace orvane::update
