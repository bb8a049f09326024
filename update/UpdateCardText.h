#pragma once

#include "update/UpdateConnection.h"
#include "update/UpdateManifest.h"

#include <juce_core/juce_core.h>

namespace orvane::update
{
enum class CardState : int;

/** The texts of the update card in one state; an empty text hides its label or button. */
struct CardText
{
    juce::String title, body, primary, secondary;
    bool showsNotes = false;
    bool showsProgress = false;
};

/** The one-character ellipsis the card's texts end with. */
juce::String ellipsis();

/** The card's texts for state, from the release on offer, this build's version text and the message
    of a message card. */
CardText cardText (CardState state, const Release& release, const juce::String& currentVersion,
                   const juce::String& messageTitle, const juce::String& messageBody);

/** The line under the progress bar: "12.3 of 48.0 MB" while downloading, "Checking size and
    checksum…" while verifying. */
juce::String progressLine (CardState state, juce::int64 downloaded, juce::int64 size);

/** The release notes as the card shows them: "(No release notes.)" when there are none. */
juce::String notesText (const Release& release);

/** The message card's body when the update list could not be fetched: its own sentence for no
    connection, a secure connection that failed and a list slower than deadlineMs, then what to do. */
juce::String listFailureBody (const Connection::Got& got, int deadlineMs);

/** The message card's body when a download did not finish; its own sentence for a download where
    nothing arrived for stallMs. */
juce::String downloadFailureBody (const Connection::Got& got, int stallMs);

} // namespace orvane::update
