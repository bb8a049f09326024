/*
 * Tests what opening a signed list accepts in its payload and the exact message for each refusal.
 * Each case starts from basePayload, edits the JSON tree, signs it with the test key and opens it,
 * so the signature always verifies and only the content rules decide. A refusal must come with
 * Refusal::Invalid, the expected why text and an emptied manifest; cases that break two rules at
 * once also fix which rule is reported first. Further tests cover empty products and platforms,
 * local http installers, signed bytes that are not strict JSON, and the nesting-depth limit.
 */
#include "ManifestTestSupport.h"

#include <functional>

namespace
{
using namespace updatetest;

// The expected messages are built from this label: per-platform messages start with the product
// key and platform key, per-product ones with the product key only.
const juce::String label ("NimbusVocals mac-universal");
const juce::String notAllowed = label + ": the installer is not https on an allowed host";
const juce::String noSize = label + ": no size";
const juce::String noSha = label + ": no sha256";
const juce::String badMinOs = label + ": min_os is not a version";
const juce::String noNameOrVersion ("NimbusVocals: no name or version");
const juce::String pageNotHttps ("NimbusVocals: the page is not https");

// edit changes the payload in place before it is signed; an empty why means the list must be
// accepted.
struct ContentCase
{
    const char* description;
    std::function<void (juce::var&)> edit;
    juce::String why; // empty: accepted
};

// The base payload must come through whole: version text "1.1.0" becomes parts {1, 1, 0},
// allowedHosts holds only downloadHost, and the single product has the single mac-universal entry.
TEST (ManifestContent, AcceptedListCarriesEveryField)
{
    const auto opened = open (sign (basePayload()));
    ASSERT_EQ (opened.refusal, Refusal::None) << opened.why;
    EXPECT_EQ (opened.why, "");

    const auto& manifest = opened.manifest;
    EXPECT_EQ (manifest.issued, "2024-05-01T12:00:00Z");
    EXPECT_EQ (manifest.allowedHosts, juce::StringArray (downloadHost()));
    ASSERT_EQ (manifest.products.count ("NimbusVocals"), 1u);

    const auto& release = manifest.products.at ("NimbusVocals");
    EXPECT_EQ (release.key, "NimbusVocals");
    EXPECT_EQ (release.name, "Aerolume Nimbus Vocal Effect");
    EXPECT_EQ (release.notes, "Smoother shimmer tail.");
    EXPECT_EQ (release.page, "https://" + juce::String (nimb::build::webHost) + "/nimbus");
    EXPECT_EQ (release.version.parts, (std::vector<int> { 1, 1, 0 }));
    ASSERT_EQ (release.platforms.size(), 1u);

    const auto& entry = release.platforms.at ("mac-universal");
    EXPECT_EQ (entry.url, installerUrl());
    EXPECT_EQ (entry.size, 12345678);
    EXPECT_EQ (entry.sha256, kSha);
    EXPECT_EQ (entry.minOs, "11.0");
}

TEST (ManifestContent, EveryRuleAndItsMessage)
{
    const auto host = downloadHost();

    // Rules the table pins down: schema must be the integer 1, so text "1", the double 1.0, a
    // missing key or a non-object payload all fail alike. Host entries that are not non-empty
    // lower-case strings are skipped, and the list is refused only when none remain. An installer
    // url's host may be in any case and may name port 443, but not another port, user info or
    // plain http. Size must be an integer from 1 to 4294967296; sha256 must be 64 lower-case hex
    // digits; min_os may be empty, missing or "v12", but not "twelve" or five parts.
    const ContentCase cases[] = {
        { "baseline", [] (juce::var&) {}, "" },
        // schema
        { "schema 2", [] (juce::var& p) { set (p, "schema", 2); }, "unknown update list schema" },
        { "schema as text", [] (juce::var& p) { set (p, "schema", "1"); }, "unknown update list schema" },
        { "schema 1.0", [] (juce::var& p) { set (p, "schema", 1.0); }, "unknown update list schema" },
        { "schema missing", [] (juce::var& p) { remove (p, "schema"); }, "unknown update list schema" },
        { "payload is an array", [] (juce::var& p) { p = array ({ p }); }, "unknown update list schema" },
        // issued is kept, not interpreted
        { "issued missing", [] (juce::var& p) { remove (p, "issued"); }, "" },
        // allowed hosts
        { "only upper-case host", [] (juce::var& p) { set (p, "allowed_hosts", array ({ "Downloads.Orvane.Example" })); },
          "the update list names no download hosts" },
        { "hosts missing", [] (juce::var& p) { remove (p, "allowed_hosts"); }, "the update list names no download hosts" },
        { "hosts not an array", [host] (juce::var& p) { set (p, "allowed_hosts", host); },
          "the update list names no download hosts" },
        { "hosts wrong types", [] (juce::var& p) { set (p, "allowed_hosts", array ({ 1, "", juce::var(), array ({}) })); },
          "the update list names no download hosts" },
        { "bad host entries skipped", [host] (juce::var& p) { set (p, "allowed_hosts", array ({ 7, "X.Example", host })); },
          "" },
        { "installer on skipped upper-case host",
          [host] (juce::var& p)
          {
              // The mixed-case mirror host is skipped, so the installer on the lower-case mirror
              // host is judged against downloadHost alone and refused as notAllowed.
              set (p, "allowed_hosts", array ({ host, "Mirror.Example" }));
              set (installer (p), "url", "https://mirror.example/a.pkg");
          },
          notAllowed },
        // products
        { "products missing", [] (juce::var& p) { remove (p, "products"); }, "the update list has no products" },
        { "products an array", [] (juce::var& p) { set (p, "products", array ({})); }, "the update list has no products" },
        { "products empty", [] (juce::var& p) { set (p, "products", object ({})); }, "" },
        // release fields
        { "name missing", [] (juce::var& p) { remove (product (p), "name"); }, noNameOrVersion },
        { "name empty", [] (juce::var& p) { set (product (p), "name", ""); }, noNameOrVersion },
        { "name a number", [] (juce::var& p) { set (product (p), "name", 5); }, noNameOrVersion },
        { "version missing", [] (juce::var& p) { remove (product (p), "version"); }, noNameOrVersion },
        { "version 1.2-beta", [] (juce::var& p) { set (product (p), "version", "1.2-beta"); }, noNameOrVersion },
        { "version a number", [] (juce::var& p) { set (product (p), "version", 2); }, noNameOrVersion },
        { "product not an object", [] (juce::var& p) { set (p["products"], "NimbusVocals", "1.1.0"); }, noNameOrVersion },
        { "notes missing", [] (juce::var& p) { remove (product (p), "notes"); }, "" },
        { "page missing", [] (juce::var& p) { remove (product (p), "page"); }, "" },
        { "page empty", [] (juce::var& p) { set (product (p), "page", ""); }, "" },
        { "page http", [host] (juce::var& p) { set (product (p), "page", "http://" + host); }, pageNotHttps },
        { "page HTTPS upper case", [host] (juce::var& p) { set (product (p), "page", "HTTPS://" + host); }, pageNotHttps },
        { "page a number", [] (juce::var& p) { set (product (p), "page", 443); }, pageNotHttps },
        { "name before page", [] (juce::var& p) { set (product (p), "name", ""); set (product (p), "page", "ftp://x"); },
          noNameOrVersion },
        { "platforms missing", [] (juce::var& p) { remove (product (p), "platforms"); }, "NimbusVocals: no platforms" },
        { "platforms an array", [] (juce::var& p) { set (product (p), "platforms", array ({})); }, "NimbusVocals: no platforms" },
        { "platforms empty", [] (juce::var& p) { set (product (p), "platforms", object ({})); }, "" },
        // installer address
        { "url port 443", [host] (juce::var& p) { set (installer (p), "url", "https://" + host + ":443/a.pkg"); }, "" },
        { "url upper-case host", [host] (juce::var& p) { set (installer (p), "url", "https://" + host.toUpperCase() + "/a.pkg"); }, "" },
        { "url port 8443", [host] (juce::var& p) { set (installer (p), "url", "https://" + host + ":8443/a.pkg"); }, notAllowed },
        { "url user info", [host] (juce::var& p) { set (installer (p), "url", "https://user@" + host + "/a.pkg"); }, notAllowed },
        { "url plain http", [host] (juce::var& p) { set (installer (p), "url", "http://" + host + "/a.pkg"); }, notAllowed },
        { "url local http", [] (juce::var& p) { set (installer (p), "url", "http://127.0.0.1:8080/a.pkg"); }, notAllowed },
        { "url other host", [] (juce::var& p) { set (installer (p), "url", "https://elsewhere.example/a.pkg"); }, notAllowed },
        { "url missing", [] (juce::var& p) { remove (installer (p), "url"); }, notAllowed },
        { "url not a string", [] (juce::var& p) { set (installer (p), "url", array ({})); }, notAllowed },
        // size
        { "size 1", [] (juce::var& p) { set (installer (p), "size", 1); }, "" },
        { "size 4294967296", [] (juce::var& p) { set (installer (p), "size", juce::int64 (4294967296LL)); }, "" },
        { "size 0", [] (juce::var& p) { set (installer (p), "size", 0); }, noSize },
        { "size negative", [] (juce::var& p) { set (installer (p), "size", -5); }, noSize },
        { "size 4294967297", [] (juce::var& p) { set (installer (p), "size", juce::int64 (4294967297LL)); }, noSize },
        { "size as text", [] (juce::var& p) { set (installer (p), "size", "12345678"); }, noSize },
        { "size fractional", [] (juce::var& p) { set (installer (p), "size", 1234.5); }, noSize },
        { "size true", [] (juce::var& p) { set (installer (p), "size", true); }, noSize },
        { "size missing", [] (juce::var& p) { remove (installer (p), "size"); }, noSize },
        // sha256
        { "sha256 upper case", [] (juce::var& p) { set (installer (p), "sha256", juce::String (kSha).toUpperCase()); }, noSha },
        { "sha256 63 chars", [] (juce::var& p) { set (installer (p), "sha256", juce::String (kSha).substring (1)); }, noSha },
        { "sha256 65 chars", [] (juce::var& p) { set (installer (p), "sha256", juce::String (kSha) + "0"); }, noSha },
        { "sha256 non-hex", [] (juce::var& p) { set (installer (p), "sha256", juce::String (kSha).replaceCharacter ('a', 'g')); }, noSha },
        { "sha256 missing", [] (juce::var& p) { remove (installer (p), "sha256"); }, noSha },
        // min_os
        { "min_os empty", [] (juce::var& p) { set (installer (p), "min_os", ""); }, "" },
        { "min_os missing", [] (juce::var& p) { remove (installer (p), "min_os"); }, "" },
        { "min_os v12", [] (juce::var& p) { set (installer (p), "min_os", "v12"); }, "" },
        { "min_os twelve", [] (juce::var& p) { set (installer (p), "min_os", "twelve"); }, badMinOs },
        { "min_os 10.15.7.1.2", [] (juce::var& p) { set (installer (p), "min_os", "10.15.7.1.2"); }, badMinOs },
        { "min_os a number", [] (juce::var& p) { set (installer (p), "min_os", 12); }, badMinOs },
        // order within a platform: address, size, sha256, min_os
        { "url before size",
          [] (juce::var& p) { set (installer (p), "url", "ftp://x"); set (installer (p), "size", 0); }, notAllowed },
        { "size before sha256",
          [] (juce::var& p) { set (installer (p), "size", 0); set (installer (p), "sha256", "x"); }, noSize },
        { "sha256 before min_os",
          [] (juce::var& p) { set (installer (p), "sha256", "x"); set (installer (p), "min_os", "x"); }, noSha },
        // one bad entry refuses the whole list
        { "second platform bad",
          [] (juce::var& p) { set (product (p)["platforms"], "win-x64", object ({ { "url", installerUrl() } })); },
          "NimbusVocals win-x64: no size" },
        { "second product bad",
          [] (juce::var& p) { set (p["products"], "OtherThing", object ({ { "name", "Other" }, { "version", "x" } })); },
          "OtherThing: no name or version" },
    };

    // Every case starts from a fresh base payload, so no edit carries over into the next case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        auto payload = basePayload();
        c.edit (payload);
        const auto opened = open (sign (payload));

        if (c.why.isEmpty())
        {
            EXPECT_EQ (opened.refusal, Refusal::None) << opened.why;
            EXPECT_EQ (opened.why, "");
        }
        else
        {
            EXPECT_EQ (opened.refusal, Refusal::Invalid);
            EXPECT_EQ (opened.why, c.why);
            // A refused list must not keep any partly read products or hosts.
            EXPECT_TRUE (opened.manifest.products.empty());
            EXPECT_TRUE (opened.manifest.allowedHosts.isEmpty());
        }
    }
}

// Empty objects are valid, unlike a missing key or an array in the same place: no products gives
// NotListed for any key, and a product with no platforms gives NoInstaller.
TEST (ManifestContent, EmptyProductsAndEmptyPlatformsAreAcceptedAsSuch)
{
    auto payload = basePayload();
    set (payload, "products", object ({}));
    auto opened = open (sign (payload));
    ASSERT_EQ (opened.refusal, Refusal::None);
    EXPECT_TRUE (opened.manifest.products.empty());
    EXPECT_EQ (evaluate (opened.manifest, "NimbusVocals", *Version::parse ("1.0.0"), "mac-universal", {}).kind,
               Verdict::Kind::NotListed);

    payload = basePayload();
    set (product (payload), "platforms", object ({}));
    opened = open (sign (payload));
    ASSERT_EQ (opened.refusal, Refusal::None);
    EXPECT_TRUE (opened.manifest.products.at ("NimbusVocals").platforms.empty());
    EXPECT_EQ (evaluate (opened.manifest, "NimbusVocals", *Version::parse ("1.0.0"), "mac-universal", {}).kind,
               Verdict::Kind::NoInstaller);
}

// The same signed bytes are opened twice, so only the allow-local-http flag differs between the
// refusal and the acceptance.
TEST (ManifestContent, LocalHttpInstallersOnlyWhenAllowed)
{
    auto payload = basePayload();
    set (installer (payload), "url", "http://127.0.0.1:8080/NimbusVocals-1.1.0.pkg");
    const auto list = sign (payload);

    EXPECT_EQ (open (list, false).why, notAllowed);
    const auto opened = open (list, true);
    ASSERT_EQ (opened.refusal, Refusal::None) << opened.why;
    EXPECT_EQ (opened.manifest.products.at ("NimbusVocals").platforms.at ("mac-universal").url,
               "http://127.0.0.1:8080/NimbusVocals-1.1.0.pkg");
}

// Every text here is correctly signed, so the refusal comes from the payload parser alone: plain
// garbage, trailing text, single quotes, bytes that are not UTF-8 and a lone surrogate escape all
// give the schema message.
TEST (ManifestContent, SignedPayloadThatIsNotJsonTextIsAnUnknownSchema)
{
    const char* const texts[] = {
        "not json",
        "{\"schema\":1} trailing",
        "{\"schema\":1,\"issued\":'single quotes'}",
        "\xff\xfe{\"schema\":1}", // not UTF-8
        "{\"schema\":1,\"issued\":\"\\ud800\"}", // lone surrogate escape
    };

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        // makeSignedManifest signs the raw bytes, so text that no JSON writer would produce
        // reaches the parser unchanged.
        const auto opened = open (makeSignedManifest (juce::MemoryBlock (text, std::strlen (text)), testKey()));
        EXPECT_EQ (opened.refusal, Refusal::Invalid);
        EXPECT_EQ (opened.why, "unknown update list schema");
    }

    // Escaped quotes in member names are ordinary names; an empty name is refused.
    auto payload = basePayload();
    // A member name with escaped quotes is written and read back as an ordinary name and does not
    // stop the list being accepted.
    set (payload, "odd \"name\"", 1);
    EXPECT_EQ (open (sign (payload)).refusal, Refusal::None);
    // Renaming "issued" to "" in the one-line text gives a member with an empty name, which is
    // refused.
    EXPECT_EQ (open (signText (juce::JSON::toString (basePayload(), true).replace ("\"issued\"", "\"\""))).why,
               "unknown update list schema");

    // A zero byte must not cut the text short: the JSON before it would be a valid list.
    auto bytes = bytesOf (juce::JSON::toString (basePayload()));
    // Eight bytes: the zero byte plus the seven letters after it, so any parser that stops at the
    // zero sees only the valid list.
    bytes.append ("\0garbage", 8);
    EXPECT_EQ (open (makeSignedManifest (bytes, testKey())).why, "unknown update list schema");
}

TEST (ManifestContent, NestingDepthLimitSitsFarAboveRealLists)
{
    // nested(d) wraps the string leaf in d single-element arrays, so nested(3) is [[["leaf"]]].
    auto nested = [] (int depth)
    {
        juce::var value ("leaf");
        for (int i = 0; i < depth; ++i)
            value = array ({ value });
        return value;
    };

    // The payload object itself is one level, so an extra member nested to the limit minus one fits.
    auto payload = basePayload();
    // With a limit of N, N - 1 arrays inside the payload object make N containers and still fit;
    // nested(N) one line later makes N + 1 and is refused.
    set (payload, "extra", nested (core_detail::maxJsonDepth - 1));
    EXPECT_EQ (open (sign (payload)).refusal, Refusal::None);

    set (payload, "extra", nested (core_detail::maxJsonDepth));
    EXPECT_EQ (open (sign (payload)).why, "unknown update list schema");
}
} // namespace
