// The Linux side of the update flow: platform key, the version min_os is compared with, the
// release archive's name, and the detached, shell-free hand-off to the desktop.

#include "update/UpdateManifest.h"
#include "update/UpdatePlatform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace orvane::update;

// thisPlatformKey is "linux-" plus the architecture; the full key is checked only on x86_64 and
// aarch64, elsewhere just the prefix.
TEST (UpdatePlatform, LinuxKeyNamesTheTargetArchitecture)
{
#if defined(__x86_64__)
    EXPECT_EQ (thisPlatformKey(), "linux-x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ (thisPlatformKey(), "linux-aarch64");
#endif
    EXPECT_TRUE (thisPlatformKey().startsWith ("linux-"));

    // osDisplayName maps a key to a readable OS name by its platform prefix.
    const std::pair<const char*, const char*> names[] = {
        { "linux-x86_64", "Linux" }, { "linux-aarch64", "Linux" }, { "mac-universal", "macOS" }, { "win-x64", "Windows" },
    };

    for (const auto& [key, name] : names)
        EXPECT_EQ (osDisplayName (key), name) << key;
}

// thisOsVersion reports the running glibc version, so min_os for Linux is compared with it;
// glibc's major version is 2.
TEST (UpdatePlatform, OsVersionIsTheCLibrarysVersion)
{
    const auto version = thisOsVersion();
    ASSERT_TRUE (version.has_value());
    EXPECT_EQ (version->toString(), juce::String (gnu_get_libc_version()));
    EXPECT_EQ (version->parts[0], 2);
}

// Only a lower-case "linux-" key gets the .tar.gz name; "Linux-x86_64" falls through to the
// Setup.exe name, so the match is case-sensitive.
TEST (UpdatePlatform, LinuxKeysGetTheReleaseArchiveName)
{
    const auto version = *Version::parse ("1.1.0");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "linux-x86_64"), "NimbusVocals-1.1.0-linux-x86_64.tar.gz");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "linux-aarch64"), "NimbusVocals-1.1.0-linux-aarch64.tar.gz");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "Linux-x86_64"), "NimbusVocals-1.1.0-Setup.exe");
}

// Each test gets its own folder at a temporary file's unique path, removed in TearDown.
class DetachedStart : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    // Relies on folderName being declared first, since members initialise in declaration order.
    juce::File folder = folderName.getFile();
    juce::File record = folder.getChildFile ("record.txt");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    /** A stand-in for xdg-open that writes its argument count and arguments next to itself. */
    juce::File fakeOpener()
    {
        // The script prints the argument count, then each argument on its own line, into
        // record.tmp and renames it to record.txt, so waitForRecord never reads a half-written
        // record.
        const auto script = folder.getChildFile ("fake-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/record.tmp\"\n"
                                "mv \"$(dirname \"$0\")/record.tmp\" \"$(dirname \"$0\")/record.txt\"\n",
                                false, false, "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), 0700);
        return script;
    }

    // Polls up to 500 times at 10 ms, about five seconds, then returns whatever is there, possibly
    // empty, so a child that never runs fails the test instead of hanging it.
    juce::String waitForRecord()
    {
        for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (10);

        return record.loadFileAsString();
    }
};

TEST_F (DetachedStart, HandsOverExactlyOneArgumentWithoutAShell)
{
    // A file name a shell would expand: spaces, a command substitution, quotes, a variable.
    const auto tricky = folder.getChildFile ("Orvane Updates/NimbusVocals-1.1.0 $(touch pwned) \"'$HOME.tar.gz")
                            .getFullPathName();

    // The record must read "1" then the path unchanged: exactly one argument, with no splitting or
    // expansion.
    ASSERT_TRUE (core_detail::startDetached (fakeOpener().getFullPathName(), tricky));
    EXPECT_EQ (waitForRecord(), "1\n" + tricky + "\n");
    // Neither the working directory nor the test folder may contain the file the command
    // substitution would create.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
}

TEST_F (DetachedStart, TheProgramInheritsNoDescriptorButStandardInputOutputAndError)
{
    // What a host holds open without close-on-exec: a file and both ends of a pipe.
    const auto marker = folder.getChildFile ("host-session.tmp");
    ASSERT_TRUE (marker.replaceWithText ("host data"));
    // open and pipe without close-on-exec flags, so these descriptors would reach the child unless
    // startDetached closes them.
    const int file = ::open (marker.getFullPathName().toRawUTF8(), O_RDONLY);
    int pipe[2] = { -1, -1 };
    ASSERT_GE (file, 0);
    ASSERT_EQ (::pipe (pipe), 0);
    char pipeName[64] = {};
    // Reads the pipe's /proc link target so the child's listing can be searched for it; the buffer
    // is zeroed and one byte is left for the terminator.
    ASSERT_GT (::readlink (("/proc/self/fd/" + juce::String (pipe[0])).toRawUTF8(), pipeName, sizeof (pipeName) - 1), 0);

    // The stand-in lists its own descriptors: number and target, one a line.
    const auto lister = folder.getChildFile ("fd-lister");
    // The script writes one "number target" line per open descriptor from /proc, using the same
    // write-then-rename as fakeOpener.
    lister.replaceWithText ("#!/bin/sh\nfor fd in /proc/$$/fd/*; do echo \"${fd##*/} $(readlink \"$fd\")\"; done"
                            " > \"$(dirname \"$0\")/record.tmp\"\n"
                            "mv \"$(dirname \"$0\")/record.tmp\" \"$(dirname \"$0\")/record.txt\"\n",
                            false, false, "\n");
    ::chmod (lister.getFullPathName().toRawUTF8(), 0700);

    ASSERT_TRUE (core_detail::startDetached (lister.getFullPathName(), "x"));
    const auto listed = juce::StringArray::fromLines (waitForRecord().trim());
    ::close (file);
    ::close (pipe[0]);
    ::close (pipe[1]);

    ASSERT_FALSE (listed.isEmpty());
    // The first line must be descriptor 0, so standard input is still open in the child.
    EXPECT_TRUE (listed[0].startsWith ("0 ")) << listed.joinIntoString ("\n");

    for (const auto& line : listed)
    {
        // No inherited descriptor may point at the marker file or the pipe.
        EXPECT_FALSE (line.contains (marker.getFullPathName())) << line;
        EXPECT_FALSE (line.contains (pipeName)) << line;
    }
}

// startDetached returns false for a missing path, a file without execute permission (mode 0600),
// and a bare name not found on the search path.
TEST_F (DetachedStart, ReportsAProgramThatCannotStart)
{
    EXPECT_FALSE (core_detail::startDetached (folder.getChildFile ("missing").getFullPathName(), "x"));

    const auto notExecutable = folder.getChildFile ("plain");
    notExecutable.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n");
    ::chmod (notExecutable.getFullPathName().toRawUTF8(), 0600);
    EXPECT_FALSE (core_detail::startDetached (notExecutable.getFullPathName(), "x"));

    EXPECT_FALSE (core_detail::startDetached ("nimbus-no-such-program-anywhere", "x"));
}

// openInBrowser returns false for non-https schemes, shell metacharacters, spaces and the empty
// string.
TEST (UpdatePlatform, BrowserOnlyGetsPlainHttpsAddresses)
{
    // Refused before anything is started.
    for (const auto* url : { "http://orvane.example/", "file:///etc/passwd", "https://orvane.example/$(id)",
                             "https://orvane.example/a b", "https://orvane.example/`id`", "" })
        EXPECT_FALSE (openInBrowser (url)) << url;
}

} // namespace
