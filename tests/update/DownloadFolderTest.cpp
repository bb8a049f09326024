// Where downloads go: a private folder per download inside "Orvane Updates", which is only trusted
// when nobody else can write to it, and the SHA-256 every download is checked with.

#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace orvane::update;

class DownloadFolder : public ::testing::Test
{
protected:
    juce::TemporaryFile parentName;
    juce::File parent = parentName.getFile();
    juce::File root = parent.getChildFile ("Orvane Updates");

    void SetUp() override { ASSERT_TRUE (parent.createDirectory()); }
    void TearDown() override { parent.deleteRecursively(); }

    static int modeOf (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }
};

TEST_F (DownloadFolder, EachDownloadGetsANewOwnerOnlyFolder)
{
    const auto first = makeDownloadFolder ("NimbusVocals", root);
    const auto second = makeDownloadFolder ("NimbusVocals", root);
    ASSERT_TRUE (first.isDirectory());
    ASSERT_TRUE (second.isDirectory());
    EXPECT_NE (first, second);

    for (const auto& folder : { first, second })
    {
        EXPECT_EQ (folder.getParentDirectory(), root);
        const auto suffix = folder.getFileName().fromFirstOccurrenceOf ("NimbusVocals-", false, false);
        EXPECT_TRUE (folder.getFileName().startsWith ("NimbusVocals-"));
        EXPECT_TRUE (suffix.isNotEmpty() && suffix.length() <= 16 && suffix.containsOnly ("0123456789abcdef")) << suffix;
        EXPECT_EQ (modeOf (folder), 0700);
    }

    EXPECT_EQ (modeOf (root), 0700);
    EXPECT_EQ (defaultDownloadRoot(),
               juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Orvane Updates"));
}

TEST_F (DownloadFolder, RefusesARootOthersCouldSwapFilesIn)
{
    {
        SCOPED_TRACE ("writable by everyone");
        ASSERT_TRUE (root.createDirectory());
        ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0777), 0);
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", root), juce::File());
        EXPECT_EQ (root.findChildFiles (juce::File::findDirectories, false).size(), 0);
        root.deleteRecursively();
    }

    {
        SCOPED_TRACE ("a link to somewhere else");
        const auto elsewhere = parent.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());
        ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), root.getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", root), juce::File());
        EXPECT_EQ (elsewhere.findChildFiles (juce::File::findDirectories, false).size(), 0);
    }

    {
        SCOPED_TRACE ("its parent does not exist");
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", parent.getChildFile ("missing/Orvane Updates")), juce::File());
    }
}

TEST (Sha256Of, MatchesPublishedVectorsAndIsEmptyForUnreadableFiles)
{
    juce::TemporaryFile temp;
    const std::pair<const char*, const char*> vectors[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    };

    for (const auto& [text, expected] : vectors)
    {
        ASSERT_TRUE (temp.getFile().replaceWithText (text, false, false, "\n"));
        EXPECT_EQ (sha256Of (temp.getFile()), expected) << text;
    }

    EXPECT_EQ (sha256Of (temp.getFile().getSiblingFile ("no-such-file")), "");
}

TEST (UrlAllowedForManifest, OnlyTheListsOwnHttpsHostOrTheLocalTestSwitch)
{
    const struct
    {
        juce::String url;
        bool allowLocalHttp, expected;
    } cases[] = {
        { updateListAddress(), false, true },
        { "https://orvane.example:443/updates/manifest.json", false, true },
        { "https://orvane.example:8443/updates/manifest.json", false, false },
        { "http://orvane.example/updates/manifest.json", false, false },
        { "https://user@orvane.example/updates/manifest.json", false, false },
        { "http://127.0.0.1:8080/updates/manifest.json", false, false },
        { "http://127.0.0.1:8080/updates/manifest.json", true, true },
        { "http://orvane.example/updates/manifest.json", true, false },
        { "ftp://orvane.example/updates/manifest.json", false, false },
        { "", false, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::urlAllowedForManifest (c.url, c.allowLocalHttp), c.expected) << c.url;
}

} // namespace
