// The Linux side of the update flow: platform key, the version min_os is compared with, the
// release archive's name, and the detached, shell-free hand-off to the desktop.

#include "update/UpdateManifest.h"
#include "update/UpdatePlatform.h"

#include <gtest/gtest.h>

#include <gnu/libc-version.h>
#include <sys/stat.h>

namespace
{
using namespace orvane::update;

TEST (UpdatePlatform, LinuxKeyNamesTheTargetArchitecture)
{
#if defined(__x86_64__)
    EXPECT_EQ (thisPlatformKey(), "linux-x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ (thisPlatformKey(), "linux-aarch64");
#endif
    EXPECT_TRUE (thisPlatformKey().startsWith ("linux-"));

    const std::pair<const char*, const char*> names[] = {
        { "linux-x86_64", "Linux" }, { "linux-aarch64", "Linux" }, { "mac-universal", "macOS" }, { "win-x64", "Windows" },
    };

    for (const auto& [key, name] : names)
        EXPECT_EQ (osDisplayName (key), name) << key;
}

TEST (UpdatePlatform, OsVersionIsTheCLibrarysVersion)
{
    const auto version = thisOsVersion();
    ASSERT_TRUE (version.has_value());
    EXPECT_EQ (version->toString(), juce::String (gnu_get_libc_version()));
    EXPECT_EQ (version->parts[0], 2);
}

TEST (UpdatePlatform, LinuxKeysGetTheReleaseArchiveName)
{
    const auto version = *Version::parse ("1.1.0");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "linux-x86_64"), "NimbusVocals-1.1.0-linux-x86_64.tar.gz");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "linux-aarch64"), "NimbusVocals-1.1.0-linux-aarch64.tar.gz");
    EXPECT_EQ (installerFileName ("NimbusVocals", version, "Linux-x86_64"), "NimbusVocals-1.1.0-Setup.exe");
}

class DetachedStart : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::File record = folder.getChildFile ("record.txt");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    /** A stand-in for xdg-open that writes its argument count and arguments next to itself. */
    juce::File fakeOpener()
    {
        const auto script = folder.getChildFile ("fake-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/record.tmp\"\n"
                                "mv \"$(dirname \"$0\")/record.tmp\" \"$(dirname \"$0\")/record.txt\"\n",
                                false, false, "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), 0700);
        return script;
    }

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

    ASSERT_TRUE (core_detail::startDetached (fakeOpener().getFullPathName(), tricky));
    EXPECT_EQ (waitForRecord(), "1\n" + tricky + "\n");
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
}

TEST_F (DetachedStart, ReportsAProgramThatCannotStart)
{
    EXPECT_FALSE (core_detail::startDetached (folder.getChildFile ("missing").getFullPathName(), "x"));

    const auto notExecutable = folder.getChildFile ("plain");
    notExecutable.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n");
    ::chmod (notExecutable.getFullPathName().toRawUTF8(), 0600);
    EXPECT_FALSE (core_detail::startDetached (notExecutable.getFullPathName(), "x"));

    EXPECT_FALSE (core_detail::startDetached ("nimbus-no-such-program-anywhere", "x"));
}

TEST (UpdatePlatform, BrowserOnlyGetsPlainHttpsAddresses)
{
    // Refused before anything is started.
    for (const auto* url : { "http://orvane.example/", "file:///etc/passwd", "https://orvane.example/$(id)",
                             "https://orvane.example/a b", "https://orvane.example/`id`", "" })
        EXPECT_FALSE (openInBrowser (url)) << url;
}

} // namespace
