/*
 * Tests evaluate, which takes an opened manifest, a product key, the running version, a platform
 * key and an optional OS version and returns a Verdict whose kind is NotListed, UpToDate,
 * NoInstaller, Available or NeedsNewerOs. listedAt builds each manifest by editing the shared base
 * payload, signing it and opening it, so every case goes through the same parsing as a real list.
 * The table test also checks which verdict fields are filled for each kind: release data only when
 * the product is listed, installer data only when a platform entry exists.
 */
#include "ManifestTestSupport.h"

namespace
{
using namespace updatetest;
using Kind = Verdict::Kind;

/** An accepted list for NimbusVocals at version, with a mac-universal installer needing minOs when
    withMac is set. */
Manifest listedAt (const char* version, bool withMac, const char* minOs = "")
{
    // The base payload carries a mac-universal installer. With withMac false the platforms object
    // is replaced by one holding only win-x64 with that same installer entry, so the product is
    // listed but has nothing for mac-universal.
    auto payload = basePayload();
    set (product (payload), "version", version);

    // minOs defaults to the empty string, which these tests treat as no OS requirement.
    if (withMac)
        set (installer (payload), "min_os", minOs);
    else
        set (product (payload), "platforms", object ({ { "win-x64", installer (payload) } }));

    const auto opened = open (sign (payload));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing function
    // and cannot be used in one that returns a Manifest.
    EXPECT_EQ (opened.refusal, Refusal::None) << opened.why;
    return opened.manifest;
}

TEST (Evaluate, KindsFollowVersionPlatformAndOperatingSystem)
{
    struct Case
    {
        const char* description;
        Manifest manifest;
        const char* current;
        std::optional<const char*> os;
        Kind expected;
    };

    // A manifest with a download host but no products, so any product key gives NotListed.
    Manifest empty;
    empty.allowedHosts.add (downloadHost());

    // Versions compare by their numeric parts, so "1.0" equals "1.0.0" and a listed version older
    // than the running one is still UpToDate. A bare "12" meets a min_os of "12.0", and an unknown
    // OS version (nullopt) is never held against the installer.
    const Case cases[] = {
        { "no products", empty, "1.0.0", "13.0", Kind::NotListed },
        { "same version", listedAt ("1.0.0", true), "1.0.0", "13.0", Kind::UpToDate },
        { "same version, shorter text", listedAt ("1.0", true), "1.0.0", "13.0", Kind::UpToDate },
        { "older listed", listedAt ("0.9.5", true), "1.0.0", "13.0", Kind::UpToDate },
        { "newer without mac installer", listedAt ("1.1.0", false), "1.0.0", "13.0", Kind::NoInstaller },
        { "newer with installer", listedAt ("1.1.0", true), "1.0.0", "13.0", Kind::Available },
        { "newer, no os requirement", listedAt ("1.0.1", true, ""), "1.0.0", "10.9", Kind::Available },
        { "needs 12.0 on 11.7", listedAt ("1.1.0", true, "12.0"), "1.0.0", "11.7", Kind::NeedsNewerOs },
        { "needs 12.0 on 12", listedAt ("1.1.0", true, "12.0"), "1.0.0", "12", Kind::Available },
        { "needs 12.0 on 14.2", listedAt ("1.1.0", true, "12.0"), "1.0.0", "14.2", Kind::Available },
        { "needs 12.0, os unknown", listedAt ("1.1.0", true, "12.0"), "1.0.0", std::nullopt, Kind::Available },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Dereferenced without a check, so every current version in the table must parse.
        const auto current = *Version::parse (c.current);
        const auto os = c.os ? Version::parse (*c.os) : std::nullopt;
        const auto verdict = evaluate (c.manifest, "NimbusVocals", current, "mac-universal", os);

        EXPECT_EQ (verdict.kind, c.expected);
        EXPECT_EQ (verdict.current.parts, current.parts);

        // For NotListed the verdict's release stays default-constructed, with an empty key and
        // name.
        const auto listed = c.expected != Kind::NotListed;
        EXPECT_EQ (verdict.release.key, listed ? "NimbusVocals" : "");
        EXPECT_EQ (verdict.release.name.isNotEmpty(), listed);

        // The installer is copied for NeedsNewerOs as well as for Available, with the base
        // payload's url and its size of 12345678; for the other kinds it stays empty with size 0.
        const auto hasInstaller = c.expected == Kind::Available || c.expected == Kind::NeedsNewerOs;
        EXPECT_EQ (verdict.installer.url, hasInstaller ? installerUrl() : "");
        EXPECT_EQ (verdict.installer.size, hasInstaller ? 12345678 : 0);
    }
}

// Keys are compared case-sensitively: a lower-case product key finds nothing (NotListed), while a
// wrong-case platform key still finds the product but not its installer (NoInstaller).
TEST (Evaluate, ProductAndPlatformKeysMatchExactly)
{
    const auto manifest = listedAt ("1.1.0", true);
    const auto current = *Version::parse ("1.0.0");

    EXPECT_EQ (evaluate (manifest, "nimbusvocals", current, "mac-universal", {}).kind, Kind::NotListed);
    EXPECT_EQ (evaluate (manifest, "NimbusVocals", current, "Mac-Universal", {}).kind, Kind::NoInstaller);
    EXPECT_EQ (evaluate (manifest, "NimbusVocals", current, "mac-universal", {}).kind, Kind::Available);
}

TEST (Evaluate, UnparsableMinOsCountsAsNoRequirement)
{
    // openManifest never lets such an entry through; a hand-made manifest must still not misjudge it.
    auto manifest = listedAt ("1.1.0", true);
    // min_os "twelve" fails to parse, so it counts as no requirement and the verdict is Available
    // even on OS 1.0, below any real requirement.
    manifest.products["NimbusVocals"].platforms["mac-universal"].minOs = "twelve";

    const auto verdict = evaluate (manifest, "NimbusVocals", *Version::parse ("1.0"), "mac-universal",
                                   Version::parse ("1.0"));
    EXPECT_EQ (verdict.kind, Kind::Available);
}
} // namespace
