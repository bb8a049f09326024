#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace orvane::update
{
/** A dotted version number such as 1.0.0: one to four components of up to six decimal digits each.
    Used for release versions in the update list and for operating system versions. */
struct Version
{
    std::vector<int> parts;

    /** Accepts an optional leading "v" or "V" and white space around the text; refuses anything else
        that is not plain digits separated by single dots. */
    static std::optional<Version> parse (const juce::String& text);

    /** The components joined with "." (no "v"). */
    juce::String toString() const;

    /** -1, 0 or 1 as this version is older than, equal to or newer than other; a missing component
        counts as 0, so 1.2 equals 1.2.0. */
    int compare (const Version& other) const;
};

} // namespace orvane::update
