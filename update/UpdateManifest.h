#pragma once

#include "update/UpdateKey.h"
#include "update/Version.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace orvane::update
{
/** The update list's envelope format, also the first bytes of every signed message. */
inline constexpr const char* kManifestFormat = "orv-update-manifest/1";

/** Largest installer size a list may name, in bytes (4 GiB). */
inline constexpr juce::int64 kMaxInstallerSize = 4294967296LL;

/** One downloadable installer of a release. */
struct Installer
{
    juce::String url;
    juce::int64 size = 0; // bytes
    juce::String sha256;  // 64 lower-case hex characters
    juce::String minOs;   // as written in the list; empty when there is no requirement
};

/** One product's entry in the list. */
struct Release
{
    juce::String key; // the product key, e.g. "NimbusVocals"
    juce::String name;
    juce::String notes;
    juce::String page;
    Version version;
    std::map<juce::String, Installer> platforms; // platform key -> installer
};

/** The verified content of an update list. */
struct Manifest
{
    juce::String issued;
    juce::StringArray allowedHosts;
    std::map<juce::String, Release> products; // product key -> release
};

enum class Refusal : int
{
    None = 0,
    NotManifest = 1,
    Unsigned = 2,
    BadSignature = 3,
    Invalid = 4
};

/** The outcome of openManifest: a refusal with its message, or an accepted manifest. */
struct Opened
{
    Refusal refusal = Refusal::None;
    juce::String why;  // empty when accepted
    Manifest manifest; // empty when refused
};

/** What the list means for this product, platform and operating system. */
struct Verdict
{
    enum class Kind : int
    {
        UpToDate = 0,
        Available = 1,
        NotListed = 2,
        NoInstaller = 3,
        NeedsNewerOs = 4
    };

    Kind kind = Kind::NotListed;
    Version current;     // this build's version
    Release release;     // empty when the product is not listed
    Installer installer; // empty when there is no installer for this platform
};

/** Verifies the list's Ed25519 signature with publicKey before believing anything in it, then checks
    every rule of its content. Never throws; a refused list yields no data. allowLocalHttp admits
    http://127.0.0.1 and http://localhost installer addresses (local testing only; the checker passes
    false). */
Opened openManifest (const juce::String& text, const std::array<uint8_t, 32>& publicKey, bool allowLocalHttp);

/** The verdict for productKey at version current on platformKey, with this computer's operating
    system version when known. */
Verdict evaluate (const Manifest& manifest, const juce::String& productKey, const Version& current,
                  const juce::String& platformKey, const std::optional<Version>& osVersion);

/** The download address policy: https on an allowed host (port absent or 443) with no user info,
    escapes or white space; with allowLocalHttp also plain http to 127.0.0.1 or localhost. */
bool urlAllowed (const juce::String& url, const juce::StringArray& hosts, bool allowLocalHttp);

/** NimbusVocals-1.1.0.pkg for a "mac..." platform key, NimbusVocals-1.1.0-linux-x86_64.tar.gz (the
    release archive) for a "linux-..." key, NimbusVocals-1.1.0-Setup.exe otherwise. */
juce::String installerFileName (const juce::String& baseName, const Version& version,
                                const juce::String& platformKey);

/** The running operating system's version as a Linux build's "min_os" names it: the C library's
    version. */
std::optional<Version> thisOsVersion();

namespace core_detail
{
/** A refused Opened with that message and an empty manifest. */
Opened refuse (Refusal refusal, const juce::String& why);

/** True for exactly 64 characters from "0123456789abcdef". */
bool isHex64 (const juce::String& text);

/** The bytes a list's signature covers: the format text, one line feed (0x0A), then the payload. */
juce::MemoryBlock signedMessage (const juce::MemoryBlock& payload);
} // namespace core_detail

} // namespace orvane::update
