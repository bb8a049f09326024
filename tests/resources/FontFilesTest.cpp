/*
 * Reads the checksum list and checks each font file named in it against its SHA-256 hash. It then
 * loads both files from memory as typefaces, checks their family and style names, and lays out a
 * line of text in each. Comparing the ink widths of the two shows that the files have not been
 * swapped.
 */
#include "ResourceFiles.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

// The committed DM Sans files: the bytes recorded in DMSans.sha256, and usable
// typefaces with the names the editor's fonts expect.
namespace
{
using namespace resourcetest;

TEST (FontFiles, FilesMatchTheirRecordedChecksums)
{
    const auto sums = folder().getChildFile ("DMSans.sha256");
    juce::StringArray lines;
    sums.readLines (lines);
    lines.removeEmptyStrings();

    juce::StringArray named;
    for (const auto& line : lines)
    {
        // Each line holds the hash, whitespace, then the file name, which may carry the '*' that
        // sha256sum writes in binary mode.
        const auto hash = line.upToFirstOccurrenceOf (" ", false, false);
        const auto name = line.fromFirstOccurrenceOf (" ", false, false).trimStart().trimCharactersAtStart ("*");
        SCOPED_TRACE (name);
        const auto file = folder().getChildFile (name);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (juce::SHA256 (file).toHexString(), hash);
        named.add (name);
    }
    // Both faces must be listed, so a checksum file that left one of them out would fail here.
    EXPECT_TRUE (named.contains ("DMSans-Regular.ttf"));
    EXPECT_TRUE (named.contains ("DMSans-Bold.ttf"));
}

TEST (FontFiles, TypefacesLoadAsDmSansRegularAndBold)
{
    const std::pair<const char*, const char*> faces[] = { { "DMSans-Regular.ttf", "Regular" },
                                                          { "DMSans-Bold.ttf", "Bold" } };
    std::vector<float> inkWidths;
    for (const auto& [file, style] : faces)
    {
        SCOPED_TRACE (file);
        juce::MemoryBlock data;
        ASSERT_TRUE (folder().getChildFile (file).loadFileAsData (data));
        const auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "DM Sans");
        EXPECT_EQ (typeface->getStyle(), style);

        // It has outlines for the editor's texts.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (typeface).withHeight (20.0f), "NIMBUS VOCAL EFFECT", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        ASSERT_FALSE (outline.isEmpty());
        // The width of the drawn outline is used rather than advance widths, so it measures the
        // actual ink.
        inkWidths.push_back (outline.getBounds().getWidth());
    }
    // Bold is the heavier, wider face: the two files are not swapped.
    EXPECT_GT (inkWidths[1], inkWidths[0]);
}
} // namespace
