// Where downloads go: this user's cache folder, a private folder per download made by mkdtemp
// inside it, which is only trusted when nobody else can write to it, and the SHA-256 every download
// is checked with.

#include "update/UpdateChecker.h"
#include "update/flow/FlowTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace orvane::update;
using updatetest::ScopedEnvironment;

// Returns the permission and special bits of the path (st_mode masked with 07777), or -1 when
// lstat fails; lstat reports a symlink's own mode rather than its target's.
int modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// Each test gets a fresh empty parent directory; root lies three levels below it and none of those
// levels exist at first, so makeDownloadFolder has to create them. TearDown removes the whole
// tree.
class DownloadFolder : public ::testing::Test
{
protected:
    // Members are initialised in declaration order: parent is read from parentName and root from
    // parent, so these three lines must keep this order.
    juce::TemporaryFile parentName;
    juce::File parent = parentName.getFile();
    juce::File root = parent.getChildFile ("cache/Orvane/Updates");

    // ASSERT stops the test early if the parent cannot be made, so later failures are not blamed
    // on makeDownloadFolder.
    void SetUp() override { ASSERT_TRUE (parent.createDirectory()); }
    void TearDown() override { parent.deleteRecursively(); }
};

// Two calls with the same prefix must give two different directories, each directly under root,
// named prefix + "-" + six letters or digits, with mode 0700.
TEST_F (DownloadFolder, EachDownloadGetsANewOwnerOnlyFolderMadeByMkdtemp)
{
    const auto first = makeDownloadFolder ("NimbusVocals", root);
    const auto second = makeDownloadFolder ("NimbusVocals", root);
    ASSERT_TRUE (first.isDirectory());
    ASSERT_TRUE (second.isDirectory());
    EXPECT_NE (first, second);

    for (const auto& folder : { first, second })
    {
        EXPECT_EQ (folder.getParentDirectory(), root);
        // Passing false drops the prefix itself, so suffix is just the random part after
        // "NimbusVocals-".
        const auto suffix = folder.getFileName().fromFirstOccurrenceOf ("NimbusVocals-", false, false);
        EXPECT_TRUE (folder.getFileName().startsWith ("NimbusVocals-"));
        EXPECT_EQ (suffix.length(), 6) << suffix;
        EXPECT_TRUE (suffix.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) << suffix;
        EXPECT_EQ (modeOf (folder), 0700);
    }

    // The root and the missing folders above it were made owner-only.
    for (const auto& made : { root, root.getParentDirectory(), root.getParentDirectory().getParentDirectory() })
        EXPECT_EQ (modeOf (made), 0700) << made.getFullPathName();
}

// Each block sets up root in one unsafe state and expects an empty juce::File back; the child
// counts check that nothing was created inside before the refusal.
TEST_F (DownloadFolder, RefusesARootOthersCouldWriteToOrThatIsNotThisUsers)
{
    // Only root's parent is made here, so each block below creates and removes root alone.
    ASSERT_TRUE (root.getParentDirectory().createDirectory());

    {
        SCOPED_TRACE ("writable by everyone");
        ASSERT_TRUE (root.createDirectory());
        // chmod sets exact bits, because the mode createDirectory leaves depends on the process
        // umask.
        ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0777), 0);
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", root), juce::File());
        EXPECT_EQ (root.findChildFiles (juce::File::findDirectories, false).size(), 0);
        // Removing root lets the next block create it again from scratch.
        root.deleteRecursively();
    }

    {
        SCOPED_TRACE ("writable by the group");
        ASSERT_TRUE (root.createDirectory());
        // 0770 adds group write and nothing for others, so group write alone must be enough to
        // refuse.
        ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0770), 0);
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", root), juce::File());
        root.deleteRecursively();
    }

    // Handing a directory to another user with chown needs root, so this case only runs as root;
    // otherwise "/" is used, which is owned by root and so not by the user running the test.
    if (::getuid() == 0)
    {
        SCOPED_TRACE ("another user's folder");
        ASSERT_TRUE (root.createDirectory());
        ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0700), 0);
        // Owner and group become 65534, both different from root's 0, while the mode stays
        // owner-only, so only the owner check can refuse it.
        ASSERT_EQ (::chown (root.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", root), juce::File());
        EXPECT_EQ (root.findChildFiles (juce::File::findDirectories, false).size(), 0);
        root.deleteRecursively();
    }
    else
    {
        SCOPED_TRACE ("another user's folder");
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", juce::File ("/")), juce::File());
    }

    {
        SCOPED_TRACE ("a link to somewhere else");
        const auto elsewhere = parent.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());
        ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0700), 0);
        // root becomes a symlink to an owner-only directory of this user; elsewhere staying empty
        // shows the link was not followed into.
        ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), root.getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", root), juce::File());
        EXPECT_EQ (elsewhere.findChildFiles (juce::File::findDirectories, false).size(), 0);
    }

    {
        SCOPED_TRACE ("a file where the folder should be");
        const auto file = parent.getChildFile ("file");
        ASSERT_TRUE (file.replaceWithText ("x"));
        // The path's parent is a regular file, so no directory can be created beneath it.
        EXPECT_EQ (makeDownloadFolder ("NimbusVocals", file.getChildFile ("Updates")), juce::File());
    }
}

// An absolute XDG_CACHE_HOME is used as the cache folder; when it is unset, empty or relative,
// HOME + "/.cache" is used instead, and "Orvane/Updates" is appended in every case.
TEST (DownloadRoot, IsInThisUsersCacheFolder)
{
    const struct
    {
        const char* what;
        std::optional<juce::String> home, cache;
        juce::String expected;
    } cases[] = {
        { "XDG_CACHE_HOME set", juce::String ("/home/ann"), juce::String ("/var/cache/ann"), "/var/cache/ann/Orvane/Updates" },
        { "XDG_CACHE_HOME unset", juce::String ("/home/ann"), std::nullopt, "/home/ann/.cache/Orvane/Updates" },
        { "XDG_CACHE_HOME empty", juce::String ("/home/ann"), juce::String(), "/home/ann/.cache/Orvane/Updates" },
        { "XDG_CACHE_HOME relative (ignored)", juce::String ("/home/bob"), juce::String ("cache"),
          "/home/bob/.cache/Orvane/Updates" },
        { "another user", juce::String ("/home/bob"), std::nullopt, "/home/bob/.cache/Orvane/Updates" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedEnvironment home ("HOME", c.home), cache ("XDG_CACHE_HOME", c.cache);
        EXPECT_EQ (defaultDownloadRoot().getFullPathName(), c.expected);
    }
}

// Writes each input to a file and compares the lower-case hex digest; a file that cannot be read
// gives the empty string rather than a digest.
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
        // No UTF-16, no byte-order mark and "\n" line endings, so the file holds exactly the bytes
        // of text, including zero bytes for the empty input.
        ASSERT_TRUE (temp.getFile().replaceWithText (text, false, false, "\n"));
        EXPECT_EQ (sha256Of (temp.getFile()), expected) << text;
    }

    // The sibling is never created, so this is the unreadable case.
    EXPECT_EQ (sha256Of (temp.getFile().getSiblingFile ("no-such-file")), "");
}

// Only https to the list's own host passes, with port 443 allowed to be written out; other ports,
// user info, plain http and other schemes fail. The local http address passes only with the switch
// on, and the switch does not open plain http to the real host.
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
