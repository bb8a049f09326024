#pragma once

// Shared helpers for the update list tests: a deterministic test signing key, a valid baseline
// payload, and small editors for payload trees.

#include "BuildInfo.h"
#include "update/ManifestSigning.h"
#include "update/ManifestSyntax.h"
#include "update/UpdateKey.h"
#include "update/UpdateManifest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace updatetest
{
using namespace orvane::update;

/** A key pair derived from a fixed seed so every run signs identical bytes. */
inline SigningKey keyFromSeedByte (uint8_t seedByte)
{
    std::array<uint8_t, 32> seed {};
    for (size_t i = 0; i < seed.size(); ++i)
        seed[i] = (uint8_t) (seedByte + 7 * i);
    return *SigningKey::fromSeed (seed);
}

inline const SigningKey& testKey()
{
    static const SigningKey key = keyFromSeedByte (0x5a);
    return key;
}

/** The download host the tests' lists allow: on the maker's web host. */
inline juce::String downloadHost()
{
    return juce::String ("downloads.") + nimb::build::webHost;
}

inline juce::String installerUrl()
{
    return "https://" + downloadHost() + "/nimbus/NimbusVocals-1.1.0.pkg";
}

inline const char* kSha = "3f9a0c5e7b1d2468ace013579bdf2468ace013579bdf02468ace13579bdf0246";

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* dynamic = new juce::DynamicObject();
    juce::var result (dynamic);
    for (const auto& [name, value] : members)
        dynamic->setProperty (name, value);
    return result;
}

inline juce::var array (std::initializer_list<juce::var> items)
{
    return juce::Array<juce::var> (items);
}

/** A fresh (unshared) valid payload: NimbusVocals 1.1.0 with a mac-universal installer. */
inline juce::var basePayload()
{
    return object ({
        { "schema", 1 },
        { "issued", "2024-05-01T12:00:00Z" },
        { "allowed_hosts", array ({ downloadHost() }) },
        { "products",
          object ({ { "NimbusVocals",
                      object ({ { "name", "Aerolume Nimbus Vocal Effect" },
                                { "notes", "Smoother shimmer tail." },
                                { "page", "https://" + juce::String (nimb::build::webHost) + "/nimbus" },
                                { "version", "1.1.0" },
                                { "platforms", object ({ { "mac-universal", object ({ { "url", installerUrl() },
                                                                                      { "sha256", kSha },
                                                                                      { "size", 12345678 },
                                                                                      { "min_os", "11.0" } }) } }) } }) } }) },
    });
}

/** The object at a path of member names below root (root itself for an empty path). */
inline juce::var at (const juce::var& root, std::initializer_list<const char*> path)
{
    auto node = root;
    for (auto* name : path)
        node = node[name];
    return node;
}

inline juce::var product (const juce::var& payload)
{
    return at (payload, { "products", "NimbusVocals" });
}

inline juce::var installer (const juce::var& payload)
{
    return at (payload, { "products", "NimbusVocals", "platforms", "mac-universal" });
}

inline void set (const juce::var& target, const char* name, const juce::var& value)
{
    target.getDynamicObject()->setProperty (name, value);
}

inline void remove (const juce::var& target, const char* name)
{
    target.getDynamicObject()->removeProperty (name);
}

inline juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

inline juce::String signText (const juce::String& payloadText, const SigningKey& key = testKey())
{
    return makeSignedManifest (bytesOf (payloadText), key);
}

inline juce::String sign (const juce::var& payload, const SigningKey& key = testKey())
{
    return signText (juce::JSON::toString (payload, true), key);
}

inline juce::String base64 (const void* data, size_t size)
{
    return juce::Base64::toBase64 (data, size);
}

inline juce::String base64 (const juce::MemoryBlock& block)
{
    return base64 (block.getData(), block.getSize());
}

/** Text whose characters are the given bytes one by one (U+0000 ends it), for handing arbitrary
    bytes to text interfaces without going through a UTF-8 decoder. */
inline juce::String latin1 (const juce::MemoryBlock& bytes)
{
    std::vector<juce::juce_wchar> characters;
    characters.reserve (bytes.getSize() + 1);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        characters.push_back ((juce::juce_wchar) static_cast<const uint8_t*> (bytes.getData())[i]);
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

/** A hand-made envelope from already encoded member texts. */
inline juce::String envelope (const juce::String& format, const juce::String& payload, const juce::String& signature)
{
    return juce::JSON::toString (object ({ { "format", format }, { "payload", payload }, { "signature", signature } }));
}

inline Opened open (const juce::String& list, bool allowLocalHttp = false)
{
    return openManifest (list, testKey().publicKey(), allowLocalHttp);
}

/** A readable dump of everything a manifest holds, for comparing manifests. */
inline juce::String describe (const Manifest& manifest)
{
    juce::String text = manifest.issued + "|" + manifest.allowedHosts.joinIntoString (",");
    for (const auto& [key, release] : manifest.products)
    {
        text << "|" << key << ":" << release.key << "/" << release.name << "/" << release.notes << "/" << release.page
             << "/" << release.version.toString();
        for (const auto& [platform, entry] : release.platforms)
            text << "[" << platform << ":" << entry.url << "/" << juce::String (entry.size) << "/" << entry.sha256 << "/"
                 << entry.minOs << "]";
    }
    return text;
}

} // namespace updatetest
