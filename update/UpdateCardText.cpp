#include "update/UpdateCardText.h"

#include "update/UpdateChecker.h"

namespace orvane::update
{
juce::String ellipsis()
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

CardText cardText (CardState state, const Release& release, const juce::String& currentVersion,
                   const juce::String& messageTitle, const juce::String& messageBody)
{
    const auto name = release.name.isNotEmpty() ? release.name : juce::String ("this plug-in");
    const auto next = release.version.toString();

    switch (state)
    {
        case CardState::Checking:
            return { "Checking for updates" + ellipsis(), "Asking the Orvane update server for the latest version.", {},
                     "Cancel" };
        case CardState::UpToDate:
            return { "You're up to date (" + currentVersion + ")", "There is no newer version of " + name + ".", "OK", {} };
        case CardState::Available:
            return { "Version " + next + " is available", "You have " + currentVersion + ". What's new:",
                     "Download and install", "Later", true };
        case CardState::Downloading:
            return { "Downloading " + name + " " + next + ellipsis(), "You can keep working while it downloads.", {},
                     "Cancel", false, true };
        case CardState::Verifying:
            return { "Checking the download" + ellipsis(), "Making sure it is exactly the signed release.", {}, {}, false,
                     true };
        case CardState::Ready:
            return { "Close your DAW to finish",
                     "The installer opens next. Save your session and quit your DAW (and any other app using " + name
                         + ") before you click Install -- a plug-in that is in use cannot be replaced.",
                     "Open the installer", "Later" };
        case CardState::InstallerOpen:
            return { "The installer is open",
                     "Save your work, close your DAW, then follow the installer's steps. " + name + " " + next
                         + " is ready the next time you open your DAW.",
                     "OK", {} };
        case CardState::Message:
            return { messageTitle, messageBody, "Open download page", "Close" };
        case CardState::Hidden:
        default:
            return {};
    }
}

juce::String progressLine (CardState state, juce::int64 downloaded, juce::int64 size)
{
    if (state == CardState::Verifying)
        return "Checking size and checksum" + ellipsis();

    return juce::String ((double) downloaded / 1000000.0, 1) + " of " + juce::String ((double) size / 1000000.0, 1)
           + " MB";
}

juce::String notesText (const Release& release)
{
    return release.notes.isNotEmpty() ? release.notes : juce::String ("(No release notes.)");
}

} // namespace orvane::update
