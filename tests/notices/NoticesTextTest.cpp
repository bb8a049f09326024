// The embedded notices file: the resource table, the decoding and the layout
// a reader relies on (title, numbered sections between rules, a copyright line
// and licence terms in each), and the GPL text it shares with LICENSE.

#include "notices/NoticesOverlay.h"
#include "NoticesTestSupport.h"

#include <OrvNoticesData.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace notices_test;

namespace
{
// Both paths point into the source tree, so the tests compare against the checked-in files rather
// than an installed copy.
const std::string sourceNotices = std::string (NIMBUS_SOURCE_DIR) + "/resources/notices/THIRD-PARTY-NOTICES.txt";
const std::string licenseFile = std::string (NIMBUS_SOURCE_DIR) + "/LICENSE";

std::string embeddedBytes()
{
    int size = 0;
    const char* data = OrvNoticesData::getNamedResource (OrvNoticesData::namedResourceList[0], size);
    // A null resource gives an empty string, so the comparisons fail instead of reading from a
    // null pointer.
    return data != nullptr ? std::string (data, static_cast<size_t> (size)) : std::string();
}

// Strips trailing spaces from each line and then every trailing newline, so "a  \nb\n\n" becomes
// "a\nb".
std::string withoutTrailingSpaces (const std::string& text)
{
    std::string out;
    for (auto line : splitLines (text))
    {
        // On a line of only spaces find_last_not_of returns npos, npos + 1 wraps to 0 and the
        // whole line is erased.
        line.erase (line.find_last_not_of (' ') + 1);
        out += line + "\n";
    }
    out.erase (out.find_last_not_of ('\n') + 1);
    return out;
}
} // namespace

TEST (NoticesResource, TableHoldsExactlyTheNoticesFileByteForByte)
{
    // Asserted first so that the later uses of index 0 always refer to an existing entry.
    ASSERT_EQ (OrvNoticesData::namedResourceListSize, 1);
    EXPECT_STREQ (OrvNoticesData::getNamedResourceOriginalFilename (OrvNoticesData::namedResourceList[0]),
                  "THIRD-PARTY-NOTICES.txt");
    EXPECT_STREQ (OrvNoticesData::originalFilenames[0], "THIRD-PARTY-NOTICES.txt");

    const auto source = readFile (sourceNotices);
    ASSERT_FALSE (source.empty()) << sourceNotices;
    EXPECT_EQ (embeddedBytes(), source);
}

TEST (NoticesResource, EmbeddedTextDecodesAsUtf8WithItsExactLength)
{
    const auto bytes = embeddedBytes();
    // The bytes are checked as valid UTF-8 before the decoded text is compared with them.
    ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (bytes.data(), static_cast<int> (bytes.size())));

    const auto text = orvnotices::embeddedNotices();
    // The raw UTF-8 string is rebuilt from its terminator, so a decode that stops early gives a
    // shorter string and fails here.
    EXPECT_EQ (std::string (text.toRawUTF8()), bytes) << "not the whole file";
}

TEST (NoticesResource, DecodingRefusesOtherFilesAndMissingBytes)
{
    // The adjacent literals join, so the notice text is followed by "TRAILING" in one buffer and
    // only the size passed in keeps it out.
    const char bytes[] = "Caf\xc3\xa9 \xe2\x80\xa6 notices"
                         "TRAILING";
    // 17 bytes: "Caf" 3, the two-byte e-acute, a space, the three-byte ellipsis and " notices" 8.
    const int noticeLength = static_cast<int> (std::strlen ("Caf\xc3\xa9 \xe2\x80\xa6 notices"));

    struct Case
    {
        const char* name;
        const char* data;
        int size;
        const char* expected;
    };
    // Only the exact, case-sensitive file name with non-null data and a positive size decodes; 5
    // bytes is "Caf" plus both bytes of the e-acute.
    const Case cases[] = {
        { "THIRD-PARTY-NOTICES.txt", bytes, noticeLength, "Caf\xc3\xa9 \xe2\x80\xa6 notices" },
        { "THIRD-PARTY-NOTICES.txt", bytes, 5, "Caf\xc3\xa9" }, // stops at the given length
        { "THIRD-PARTY-NOTICES.txt", nullptr, 10, "" },
        { "THIRD-PARTY-NOTICES.txt", bytes, 0, "" },
        { "THIRD-PARTY-NOTICES.txt", bytes, -1, "" },
        { "third-party-notices.txt", bytes, noticeLength, "" },
        { "THIRD-PARTY-NOTICES.txt.bak", bytes, noticeLength, "" },
        { nullptr, bytes, noticeLength, "" },
    };

    for (const auto& c : cases)
    {
        const auto decoded = orvnotices::noticesFromResource (c.name, c.data, c.size);
        EXPECT_EQ (decoded, juce::String (juce::CharPointer_UTF8 (c.expected)))
            << (c.name != nullptr ? c.name : "(null)") << " size " << c.size;
    }

    // U+00E9 and U+2026 are one character each.
    EXPECT_EQ (orvnotices::noticesFromResource ("THIRD-PARTY-NOTICES.txt", bytes, noticeLength).length(), 14);
}

TEST (NoticesText, PlainTextWithTitleAndNumberedSectionsBetweenRules)
{
    const auto text = readFile (sourceNotices);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.find ('\t'), std::string::npos);
    EXPECT_EQ (text.back(), '\n');

    const auto doc = parseNotices (text);
    ASSERT_FALSE (doc.preamble.empty());
    EXPECT_NE (doc.preamble.front().find ("Aerolume Nimbus Vocal Effect"), std::string::npos) << doc.preamble.front();

    int expectedNumber = 1;
    bool sawUnnumbered = false;
    for (const auto& section : doc.sections)
    {
        // Number 0 means the heading did not match the "digits, full stop, space, text" pattern.
        if (section.number == 0)
        {
            sawUnnumbered = true; // appendices follow the components
            continue;
        }

        SCOPED_TRACE (section.heading);
        EXPECT_FALSE (sawUnnumbered) << "a component section after an appendix";
        // Numbered sections must run 1, 2, 3 with no gap or repeat.
        EXPECT_EQ (section.number, expectedNumber++);
        EXPECT_NE (section.body.find ("Copyright"), std::string::npos) << "no copyright line";

        // Licence terms: a grant of permission or the licence's name and text.
        const bool grants = section.body.find ("Permission") != std::string::npos ||
                            section.body.find ("free software") != std::string::npos ||
                            section.body.find ("OPEN FONT LICENSE") != std::string::npos ||
                            section.body.find ("Redistribution and use") != std::string::npos;
        EXPECT_TRUE (grants) << "no licence terms";
    }

    // expectedNumber ends one past the last component number seen.
    EXPECT_GE (expectedNumber - 1, 1) << "no numbered sections";

    // Every rule is part of a section frame: no stray or unbalanced rules.
    int rules = 0;
    for (const auto& line : splitLines (text))
        rules += isRule (line) ? 1 : 0;
    // Each parsed section takes two rules, the one above its heading and the one below, and its
    // body ends at the next section's opening rule, so three sections mean six rules; a stray rule
    // raises the count or stops the parser early.
    EXPECT_EQ (rules, 2 * static_cast<int> (doc.sections.size()));
}

TEST (NoticesText, GplAppendixIsTheLicenseFile)
{
    const auto license = readFile (licenseFile);
    ASSERT_FALSE (license.empty()) << licenseFile;
    // Checks the LICENSE file is the version 3 text, heading spacing included.
    EXPECT_NE (license.find ("GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007"),
               std::string::npos);
    EXPECT_NE (license.find ("END OF TERMS AND CONDITIONS"), std::string::npos);

    const auto doc = parseNotices (readFile (sourceNotices));
    const Section* appendix = nullptr;
    // The loop does not stop at a match, so if the heading repeats the last such section is
    // compared.
    for (const auto& section : doc.sections)
        if (section.heading == "GNU General Public License, version 3")
            appendix = &section;

    ASSERT_NE (appendix, nullptr);
    // The appendix is the licence after its heading's blank line; only trailing
    // spaces and the final newlines may differ.
    EXPECT_EQ (withoutTrailingSpaces (appendix->body), withoutTrailingSpaces ("\n" + license));
}
