/*
 * Turns the update checker's state into the strings its card shows. cardText builds the title,
 * body and button labels for each CardState from the release on offer, the running version and any
 * message text. progressLine, notesText and the two failure-body functions supply the progress
 * caption, the notes and the message-card bodies from connection results.
 */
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
    // A release without a name is called "this plug-in" in every sentence that names it.
    const auto name = release.name.isNotEmpty() ? release.name : juce::String ("this plug-in");
    const auto next = release.version.toString();

    // Each brace list fills title, body, primary, secondary, showsNotes and showsProgress in that
    // order. Omitted fields stay empty or false, and an empty label hides its button.
    switch (state)
    {
        case CardState::Checking:
            // While checking, the primary label is empty, so Cancel is the only button.
            return { "Checking for updates" + ellipsis(), "Asking the Orvane update server for the latest version.", {},
                     "Cancel" };
        case CardState::UpToDate:
            return { "You're up to date (" + currentVersion + ")", "There is no newer version of " + name + ".", "OK", {} };
        case CardState::Available:
            // Only this card sets showsNotes, so the release notes appear only when an update is
            // on offer.
            return { "Version " + next + " is available", "You have " + currentVersion + ". What's new:",
                     "Download and install", "Later", true };
        case CardState::Downloading:
            // Downloading and Verifying set showsProgress; Verifying shows no buttons at all, so
            // the check cannot be cancelled from the card.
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
            // A message card shows whatever title and body the checker stored before switching to
            // it.
            return { messageTitle, messageBody, "Open download page", "Close" };
        case CardState::Hidden:
        // Hidden, and any value not listed, gives an all-empty CardText.
        default:
            return {};
    }
}

juce::String progressLine (CardState state, juce::int64 downloaded, juce::int64 size)
{
    if (state == CardState::Verifying)
        return "Checking size and checksum" + ellipsis();

    // Every state except Verifying gets the byte counts in decimal megabytes with one decimal
    // place: 12345678 of 48000000 bytes reads "12.3 of 48.0 MB".
    return juce::String ((double) downloaded / 1000000.0, 1) + " of " + juce::String ((double) size / 1000000.0, 1)
           + " MB";
}

juce::String notesText (const Release& release)
{
    return release.notes.isNotEmpty() ? release.notes : juce::String ("(No release notes.)");
}

juce::String listFailureBody (const Connection::Got& got, int deadlineMs)
{
    const juce::String elsewhere ("get the latest version from the download page.");

    switch (got.failure)
    {
        case Connection::Failure::offline:
            return "No answer from the update server. Check your internet connection and try again, or " + elsewhere;
        case Connection::Failure::insecure:
            return "The secure connection to the update server failed. Check that this computer's date and time are "
                   "right and try again, or "
                   + elsewhere;
        case Connection::Failure::tooSlow:
            return "The update server did not send the update list within " + Connection::durationText (deadlineMs)
                   + ". Try again later, or " + elsewhere;
        // none, cancelled, stalled, other and any unknown failure share the generic sentence,
        // which quotes got.error as it stands.
        case Connection::Failure::none:
        case Connection::Failure::cancelled:
        case Connection::Failure::stalled:
        case Connection::Failure::other:
        default:
            return "The update list could not be fetched (" + got.error + "). Try again later, or " + elsewhere;
    }
}

juce::String downloadFailureBody (const Connection::Got& got, int stallMs)
{
    const juce::String nothingInstalled ("Nothing was installed. Try again, or get the installer from the download page.");

    // Only a stall gets its own sentence, with stallMs turned into words by
    // Connection::durationText; every other failure quotes got.error.
    if (got.failure == Connection::Failure::stalled)
        return "The download stalled: nothing arrived for " + Connection::durationText (stallMs) + ". " + nothingInstalled;

    return "The update could not be downloaded (" + got.error + "). " + nothingInstalled;
}

} // namespace orvane::update
