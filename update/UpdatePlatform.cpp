#include "update/UpdatePlatform.h"

#include "update/UpdateManifest.h"

#include <gnu/libc-version.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::update
{
juce::String thisPlatformKey()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__arm__)
    return "linux-armhf";
#elif defined(__i386__)
    return "linux-i686";
#else
    return "linux-" + juce::SystemStats::getCpuModel().replaceCharacter (' ', '_').toLowerCase();
#endif
}

juce::String osDisplayName (const juce::String& platformKey)
{
    if (platformKey.startsWith ("mac"))
        return "macOS";

    if (platformKey.startsWith ("linux-"))
        return "Linux";

    return "Windows";
}

std::optional<Version> thisOsVersion()
{
    // What decides whether a Linux build loads is the C library it was linked against (its binaries
    // ask for GLIBC_2.x symbol versions), so min_os names a glibc version on Linux.
    return Version::parse (gnu_get_libc_version());
}

namespace core_detail
{
namespace
{
juce::File findProgram (const juce::String& program)
{
    if (juce::File::isAbsolutePath (program))
        return juce::File (program);

    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (program);

        if (candidate.existsAsFile() && candidate.hasReadAccess() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

/** The highest descriptor number a process may hold, for closing them one by one where the kernel
    has no close_range. */
int highestDescriptor()
{
    rlimit limit {};

    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20))
        return (1 << 20) - 1;

    return (int) limit.rlim_cur - 1;
}

/** In the child, before exec (async-signal-safe calls only): closes descriptors first to last. */
void closeDescriptors (unsigned first, unsigned last, int highest)
{
    if (first > last || ::close_range (first, last, 0) == 0)
        return;

    for (auto fd = first; fd <= last && fd <= (unsigned) highest; ++fd)
        ::close ((int) fd);
}
} // namespace

bool startDetached (const juce::String& program, const juce::String& argument)
{
    const auto executable = findProgram (program);

    if (executable == juce::File() || ! executable.existsAsFile())
        return false;

    // Everything the children use is prepared here: between fork and exec only async-signal-safe
    // calls are allowed in a process that has other threads (the host's).
    const juce::String path = executable.getFullPathName();
    const juce::String name = executable.getFileName();
    char* const argv[] = { const_cast<char*> (name.toRawUTF8()), const_cast<char*> (argument.toRawUTF8()), nullptr };
    const auto highest = highestDescriptor();

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const auto child = ::fork();

    if (child < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (child == 0)
    {
        // The middle process exits at once, so the program is adopted by init and never becomes a
        // zombie of the host; setsid keeps it alive when the host quits.
        ::setsid();

        if (::fork() == 0)
        {
            // The host's files, sockets and pipes are not the program's business: it keeps only
            // standard input, output and error (and the report pipe until exec closes it).
            closeDescriptors (STDERR_FILENO + 1, (unsigned) report[1] - 1, highest);
            closeDescriptors ((unsigned) report[1] + 1, ~0u, highest);
            ::execv (path.toRawUTF8(), argv);
            const int error = errno;
            [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof (error));
            ::_exit (127);
        }

        ::_exit (0);
    }

    ::close (report[1]);
    int status = 0;

    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    int error = 0;
    ssize_t got;

    while ((got = ::read (report[0], &error, sizeof (error))) < 0 && errno == EINTR)
    {
    }

    ::close (report[0]);
    return got == 0;
}
} // namespace core_detail

juce::String launchInstaller (const juce::File& installer)
{
    if (! core_detail::startDetached ("xdg-open", installer.getFullPathName()))
        return "The desktop would not open the downloaded archive";

    return {};
}

bool openInBrowser (const juce::String& httpsUrl)
{
    // The address comes from the update list: hand it over as one argument, never through a shell.
    if (! httpsUrl.startsWith ("https://") || httpsUrl.containsAnyOf (" \t\r\n\"'`$\\"))
        return false;

    return core_detail::startDetached ("xdg-open", httpsUrl);
}

} // namespace orvane::update
