/*
 * Tests Version: parsing accepts at most one leading v or V, surrounding whitespace, and one to
 * four dot-separated decimal parts of up to six digits each. toString drops the prefix and leading
 * zeros, and compare pads the shorter version with zeros and returns -1, 0 or 1.
 * installerFileName's mac and fallback cases are checked here too.
 */
#include "update/UpdateManifest.h"
#include "update/Version.h"

#include <gtest/gtest.h>

using orvane::update::Version;

namespace
{
struct ParseCase
{
    // nullopt marks text that must be refused; otherwise the expected parts.
    const char* text;
    std::optional<std::vector<int>> parts; // nullopt: must not parse
};

TEST (Version, ParseAcceptsPlainDottedNumbersAndRefusesEverythingElse)
{
    // Six digits per part pass ("999999", "000001"), seven are refused ("1234567", "1.0000000"),
    // and a fifth part is refused.
    const ParseCase cases[] = {
        { "1.0.0", std::vector<int> { 1, 0, 0 } },
        { "v2.1", std::vector<int> { 2, 1 } },
        { "V1.2", std::vector<int> { 1, 2 } },
        { "  3 ", std::vector<int> { 3 } },
        { "\t1.2\n", std::vector<int> { 1, 2 } },
        { "1.2.3.4", std::vector<int> { 1, 2, 3, 4 } },
        { "000001.02", std::vector<int> { 1, 2 } },
        { "999999.0", std::vector<int> { 999999, 0 } },
        { "1.2.3.4.5", std::nullopt },
        { "1.2-beta", std::nullopt },
        { "1..2", std::nullopt },
        { ".1", std::nullopt },
        { "1.", std::nullopt },
        { "1234567", std::nullopt },
        { "1.0000000", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "v", std::nullopt },
        { "vv1", std::nullopt },
        { "v 1", std::nullopt },
        { "1 .2", std::nullopt },
        { "-1", std::nullopt },
        { "+1", std::nullopt },
        { "1,2", std::nullopt },
        { "1.x", std::nullopt },
        { "\xd9\xa1.2", std::nullopt }, // ARABIC-INDIC DIGIT ONE is not a decimal digit here
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = Version::parse (juce::String::fromUTF8 (c.text));
        // ASSERT stops the row before *c.parts could dereference an empty optional.
        ASSERT_EQ (parsed.has_value(), c.parts.has_value());

        if (parsed)
        {
            EXPECT_EQ (parsed->parts, *c.parts);
        }
    }
}

TEST (Version, ToStringJoinsComponentsWithoutPrefix)
{
    EXPECT_EQ (Version::parse ("v01.002.3")->toString(), "1.2.3");
    EXPECT_EQ (Version::parse (" 7 ")->toString(), "7");
    // A default Version has no parts and prints as the empty string.
    EXPECT_EQ (Version().toString(), "");
    EXPECT_EQ ((Version { { 1, 10, 0, 4 } }.toString()), "1.10.0.4");
}

TEST (Version, CompareTreatsMissingComponentsAsZeroAndIsAntisymmetric)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    const Case cases[] = {
        { "1.2", "1.2.0", 0 },     { "1.0.0", "1", 0 },         { "1.10", "1.9", 1 },     { "1.9", "1.10", -1 },
        { "2", "1.9.9.9", 1 },     { "1.0.0.1", "1", 1 },       { "0.9", "1.0", -1 },     { "1.1.0", "1.0.0", 1 },
        { "12.0", "11.7", 1 },     { "999999", "999998.9", 1 }, { "1.2.3", "1.2.4", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " vs " + c.b);
        const auto a = *Version::parse (c.a);
        const auto b = *Version::parse (c.b);
        EXPECT_EQ (a.compare (b), c.expected);
        // Swapping the operands must negate the result.
        EXPECT_EQ (b.compare (a), -c.expected);
    }

    // An empty Version compares equal to all zeros, since missing parts count as zero.
    EXPECT_EQ (Version().compare (Version { { 0, 0 } }), 0);
    EXPECT_EQ (Version().compare (Version { { 0, 1 } }), -1);
}

// Only a lower-case "mac-" key gets the .pkg name; any other key, including "Mac-universal" and an
// empty key, gets the Setup.exe name.
TEST (InstallerFileName, PackageForMacKeysSetupExecutableOtherwise)
{
    using orvane::update::installerFileName;
    const auto version = *Version::parse ("1.1.0");

    EXPECT_EQ (installerFileName ("NimbusVocals", version, "mac-universal"), "NimbusVocals-1.1.0.pkg");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "mac-arm64"), "NimbusVocals-1.1.0.pkg");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "win-x64"), "NimbusVocals-1.1.0-Setup.exe");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "Mac-universal"), "NimbusVocals-1.1.0-Setup.exe");
    EXPECT_EQ (installerFileName ("NimbusVocals", *Version::parse ("v2"), ""), "NimbusVocals-2-Setup.exe");
}
} // namespace
