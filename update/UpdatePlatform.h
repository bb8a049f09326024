#pragma once

#include <juce_core/juce_core.h>

namespace orvane::update
{
/** The update list's platform key for this build: "linux-" and the target architecture (e.g.
    "linux-x86_64", "linux-aarch64"). */
juce::String thisPlatformKey();

/** The operating system's name as the update card shows it for a platform key of the update list:
    "Linux", "macOS" or "Windows". */
juce::String osDisplayName (const juce::String& platformKey);

/** Hands a verified release archive to the desktop's handler for it (xdg-open). Nothing is
    extracted or run here. Returns an error sentence, empty when the hand-off started. */
juce::String launchInstaller (const juce::File& installer);

/** Opens an https address in the default browser without a shell; false when it could not start. */
bool openInBrowser (const juce::String& httpsUrl);

namespace core_detail
{
/** Starts program (a path, or a name looked up in PATH) with the one argument, as a detached
    process that the caller never waits for or reaps; no shell is involved, so nothing in the
    argument is interpreted, and the program inherits no descriptor but standard input, output and
    error. False when the program could not be found or started. */
bool startDetached (const juce::String& program, const juce::String& argument);
} // namespace core_detail

} // namespace orvane::update
