#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nimb
{
// Reads a number stored in a session or preset file (an XML attribute, so
// usually text) the lenient way the framework does: optional white space and
// sign, then the longest leading number; nothing when there is none.
// Independent of the locale and well defined for any text, however long.
// Numbers beyond the double range read as infinities (or zero when tiny).
std::optional<double> storedNumber (const juce::var& value);

// The stored number as an int, or the fallback when it is missing, not a
// finite number or outside the int range.
int storedInt (const juce::var& value, int fallback);
} // namespace nimb
