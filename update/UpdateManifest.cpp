/*
 * Opens a signed update list and judges what it means for this build. openManifest parses the JSON
 * envelope, checks its format and decodes the base64 payload and signature. It verifies the
 * Ed25519 signature over the format text, a line feed and the payload before parsing anything
 * inside the payload. It then checks each product through readRelease and each platform installer
 * through readInstaller, and the first rule broken refuses the whole list. evaluate compares an
 * accepted Manifest with a product key, version, platform and OS version, and urlAllowed is the
 * address rule that readInstaller applies to every installer url.
 */
#include "update/UpdateManifest.h"

#include "update/Ed25519.h"
#include "update/ManifestSyntax.h"

namespace orvane::update
{
namespace
{
juce::DynamicObject* asObject (const juce::var& value)
{
    return value.getDynamicObject();
}

// A value that is not an object has no members, so a non-object envelope reports false for every
// name.
bool hasMember (const juce::var& object, const char* name)
{
    auto* dynamic = asObject (object);
    return dynamic != nullptr && dynamic->hasProperty (name);
}

/** A string member's text: empty when the member is missing or null. Any other type gives nullopt,
    which the callers treat as a value that breaks the member's rule (a number is not a version, a
    page or an address). */
std::optional<juce::String> textMember (const juce::var& object, const char* name)
{
    const auto& value = object[name];

    if (value.isString())
        return value.toString();

    if (value.isVoid() || value.isUndefined())
        return juce::String();

    return std::nullopt;
}

/** An integer member's value; nullopt for any other type (doubles, strings, booleans, missing). */
std::optional<juce::int64> integerMember (const juce::var& object, const char* name)
{
    const auto& value = object[name];

    // Only whole numbers pass, so "size": 1.5 or "size": "10" count the same as a missing member.
    if (value.isInt() || value.isInt64())
        return (juce::int64) value;

    return std::nullopt;
}

/** The decoded payload as text, when it is valid UTF-8 without zero bytes. */
std::optional<juce::String> payloadText (const juce::MemoryBlock& payload)
{
    const auto* bytes = static_cast<const char*> (payload.getData());
    const auto size = payload.getSize();

    // The int limit exists because isValidString and fromUTF8 take an int length. A zero byte is
    // refused because juce::String text ends there, so any signed bytes after it would go unread.
    if (size > (size_t) std::numeric_limits<int>::max() || std::memchr (bytes, 0, size) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return std::nullopt;

    return juce::String::fromUTF8 (bytes, (int) size);
}

juce::StringArray readAllowedHosts (const juce::var& hostsValue)
{
    juce::StringArray hosts;

    // Entries that are not non-empty lower-case strings are skipped rather than refusing the list;
    // the caller refuses only when none remain. For example, ["A.example", "b.example", 3] keeps
    // only b.example.
    if (const auto* entries = hostsValue.getArray())
        for (const auto& entry : *entries)
            if (entry.isString() && entry.toString().isNotEmpty() && entry.toString() == entry.toString().toLowerCase())
                hosts.add (entry.toString());

    return hosts;
}

/** Reads one platform entry into installer; returns the refusal message, empty when it passes. */
juce::String readInstaller (const juce::var& entry, const juce::String& label, const juce::StringArray& hosts,
                            bool allowLocalHttp, Installer& installer)
{
    const auto url = textMember (entry, "url");
    const auto sha256 = textMember (entry, "sha256");
    const auto minOs = textMember (entry, "min_os");
    // A missing or non-integer size becomes 0, which fails the size check below with the same
    // message. Sizes from 1 to kMaxInstallerSize inclusive pass.
    const auto size = integerMember (entry, "size").value_or (0);

    if (! url || ! urlAllowed (*url, hosts, allowLocalHttp))
        return label + ": the installer is not https on an allowed host";

    if (size < 1 || size > kMaxInstallerSize)
        return label + ": no size";

    if (! sha256 || ! core_detail::isHex64 (*sha256))
        return label + ": no sha256";

    // An absent or null min_os reads as empty text and means no requirement; any other text must
    // parse as a Version.
    if (! minOs || (minOs->isNotEmpty() && ! Version::parse (*minOs)))
        return label + ": min_os is not a version";

    installer = { *url, size, *sha256, *minOs };
    return {};
}

/** Reads one product entry into release; returns the refusal message, empty when it passes. */
juce::String readRelease (const juce::var& entry, const juce::String& key, const juce::StringArray& hosts,
                          bool allowLocalHttp, Release& release)
{
    const auto name = textMember (entry, "name");
    const auto notes = textMember (entry, "notes");
    const auto page = textMember (entry, "page");
    const auto versionText = textMember (entry, "version");
    // Only a string version is parsed; a number or a missing version stays nullopt and is refused
    // just below.
    const auto version = versionText ? Version::parse (*versionText) : std::nullopt;

    if (! version || ! name || name->isEmpty())
        return key + ": no name or version";

    // An empty page is accepted. A non-empty page needs only the https scheme and is not checked
    // against the allowed hosts.
    if (! page || (page->isNotEmpty() && ! page->startsWith ("https://")))
        return key + ": the page is not https";

    // An empty platforms object passes with no installers; evaluate then gives NoInstaller for a
    // newer release on any platform.
    auto* platforms = asObject (entry["platforms"]);

    if (platforms == nullptr)
        return key + ": no platforms";

    // The release is filled before its installers so that each accepted one can be added to it. On
    // a refusal the caller drops it, since refuse returns an empty manifest.
    release = { key, *name, notes.value_or (juce::String()), *page, *version, {} };

    for (const auto& platform : platforms->getProperties())
    {
        const auto platformKey = platform.name.toString();
        Installer installer;
        // The label names the product and platform in the message; for example, key "Vox" and
        // "linux-x86_64" give "Vox linux-x86_64: no sha256".
        const auto why = readInstaller (platform.value, key + " " + platformKey, hosts, allowLocalHttp, installer);

        if (why.isNotEmpty())
            return why;

        release.platforms[platformKey] = installer;
    }

    return {};
}
} // namespace

Opened openManifest (const juce::String& text, const std::array<uint8_t, 32>& publicKey, bool allowLocalHttp)
{
    using core_detail::refuse;

    const auto envelope = core_detail::parseJson (text);

    // The format is compared as text, so a missing or numeric format, or a payload that is not a
    // string, counts as not a manifest.
    if (asObject (envelope) == nullptr || envelope["format"].toString() != kManifestFormat
        || ! envelope["payload"].isString())
        return refuse (Refusal::NotManifest, "not a Orvane update manifest");

    // An empty signature string counts as unsigned rather than as a bad signature.
    if (! hasMember (envelope, "signature") || envelope["signature"].toString().isEmpty())
        return refuse (Refusal::Unsigned, "the update list is not signed");

    const auto payload = core_detail::decodeBase64 (envelope["payload"].toString());

    if (! payload || payload->getSize() == 0)
        return refuse (Refusal::NotManifest, "the update list's payload is not base64");

    const auto signature = core_detail::decodeBase64 (envelope["signature"].toString());

    // An Ed25519 signature is exactly 64 bytes, so any other decoded length is refused before
    // checking.
    if (! signature || signature->getSize() != 64)
        return refuse (Refusal::BadSignature, "the update list's signature is malformed");

    // The format text is part of the signed bytes, so a signature made over the same payload under
    // another format string does not verify.
    const auto message = core_detail::signedMessage (*payload);

    // Any non-zero result from ed25519Check is treated as a failed check.
    if (core_detail::ed25519Check (static_cast<const uint8_t*> (signature->getData()), publicKey,
                                   static_cast<const uint8_t*> (message.getData()), message.getSize())
        != 0)
        return refuse (Refusal::BadSignature, "the update list's signature does not verify");

    const auto inner = payloadText (*payload);
    // A payload that is not UTF-8 or holds a zero byte becomes a void var and fails the schema
    // check below, with the same message.
    const auto document = inner ? core_detail::parseJson (*inner) : juce::var();

    // The schema must be the integer 1; a missing member or a double such as 1.0 gives nullopt,
    // which is unequal to 1.
    if (asObject (document) == nullptr || integerMember (document, "schema") != juce::int64 (1))
        return refuse (Refusal::Invalid, "unknown update list schema");

    Manifest manifest;
    manifest.issued = textMember (document, "issued").value_or (juce::String());
    manifest.allowedHosts = readAllowedHosts (document["allowed_hosts"]);

    // Every installer url must match a listed host, so a list with no usable host is refused
    // whole.
    if (manifest.allowedHosts.isEmpty())
        return refuse (Refusal::Invalid, "the update list names no download hosts");

    auto* products = asObject (document["products"]);

    if (products == nullptr)
        return refuse (Refusal::Invalid, "the update list has no products");

    // The first product that breaks a rule refuses the entire list, so one bad entry blocks every
    // product in it.
    for (const auto& product : products->getProperties())
    {
        const auto key = product.name.toString();
        Release release;
        const auto why = readRelease (product.value, key, manifest.allowedHosts, allowLocalHttp, release);

        if (why.isNotEmpty())
            return refuse (Refusal::Invalid, why);

        manifest.products[key] = release;
    }

    return { Refusal::None, {}, manifest };
}

Verdict evaluate (const Manifest& manifest, const juce::String& productKey, const Version& current,
                  const juce::String& platformKey, const std::optional<Version>& osVersion)
{
    Verdict verdict;
    verdict.kind = Verdict::Kind::NotListed;
    verdict.current = current;

    const auto product = manifest.products.find (productKey);

    if (product == manifest.products.end())
        return verdict;

    verdict.release = product->second;

    // A listed version equal to or older than current gives UpToDate, with release still filled
    // in. For example, a listed 1.1.0 against current 1.1.0 stops here; only a strictly newer
    // release goes on to the platform lookup.
    if (verdict.release.version.compare (current) <= 0)
    {
        verdict.kind = Verdict::Kind::UpToDate;
        return verdict;
    }

    const auto platform = verdict.release.platforms.find (platformKey);

    if (platform == verdict.release.platforms.end())
    {
        verdict.kind = Verdict::Kind::NoInstaller;
        return verdict;
    }

    verdict.installer = platform->second;

    // A minOs that does not parse cannot pass openManifest; here it would count as no requirement.
    const auto minOs = Version::parse (verdict.installer.minOs);
    // An unknown OS version or an empty min_os gives Available. For example, min_os 2.31 against
    // osVersion 2.28 gives NeedsNewerOs.
    const auto tooOld = osVersion.has_value() && minOs.has_value() && osVersion->compare (*minOs) < 0;
    verdict.kind = tooOld ? Verdict::Kind::NeedsNewerOs : Verdict::Kind::Available;
    return verdict;
}

bool urlAllowed (const juce::String& url, const juce::StringArray& hosts, bool allowLocalHttp)
{
    const auto isHttps = url.startsWith ("https://");
    const auto isHttp = allowLocalHttp && url.startsWith ("http://");

    if (! isHttps && ! isHttp)
        return false;

    auto authority = url.fromFirstOccurrenceOf ("://", false, false);
    authority = authority.upToFirstOccurrenceOf ("/", false, false);
    authority = authority.upToFirstOccurrenceOf ("?", false, false);
    authority = authority.upToFirstOccurrenceOf ("#", false, false);

    // Refusing @, backslash, space and % keeps user info and percent escapes out of the authority,
    // so the host compared below is the address's literal text. White space anywhere in the url
    // refuses it.
    if (authority.isEmpty() || authority.containsAnyOf ("@\\ %") || url.containsAnyOf ("\r\n\t "))
        return false;

    auto host = authority.toLowerCase();
    juce::String port;
    const auto hasPort = host.containsChar (':');

    if (hasPort)
    {
        // The port is split off at the last colon. For example, dl.example:8443 gives host
        // dl.example and port 8443, which the https rule below refuses; dl.example: with an empty
        // port is refused here.
        port = host.fromLastOccurrenceOf (":", false, false);
        host = host.upToLastOccurrenceOf (":", false, false);

        if (port.isEmpty() || ! port.containsOnly ("0123456789"))
            return false;
    }

    // Plain http passes only for the two loopback names, with any numeric port, and is not checked
    // against the allowed hosts.
    if (isHttp)
        return host == "127.0.0.1" || host == "localhost";

    // The host is lower-cased and compared case-sensitively with the list, which readAllowedHosts
    // already limits to lower-case entries.
    return (! hasPort || port == "443") && host.isNotEmpty() && hosts.contains (host);
}

juce::String installerFileName (const juce::String& baseName, const Version& version,
                                const juce::String& platformKey)
{
    // The mac test has no hyphen, so any key beginning with mac gets the .pkg name without the
    // platform key. Keys matching neither prefix fall through to the Setup.exe name.
    if (platformKey.startsWith ("mac"))
        return baseName + "-" + version.toString() + ".pkg";

    if (platformKey.startsWith ("linux-"))
        return baseName + "-" + version.toString() + "-" + platformKey + ".tar.gz";

    return baseName + "-" + version.toString() + "-Setup.exe";
}

namespace core_detail
{
Opened refuse (Refusal refusal, const juce::String& why)
{
    return { refusal, why, {} };
}

bool isHex64 (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

juce::MemoryBlock signedMessage (const juce::MemoryBlock& payload)
{
    // The format text without its terminating zero, then a line feed, then the payload; a payload
    // P is signed as orv-update-manifest/1, a line feed and P.
    juce::MemoryBlock message (kManifestFormat, std::strlen (kManifestFormat));
    message.append ("\n", 1);
    message.append (payload.getData(), payload.getSize());
    return message;
}
} // namespace core_detail

} // namespace orvane::update
