/*
 * Parses dotted version text into a list of integer components, prints the components back joined
 * with dots, and compares two versions one component at a time.
 */
#include "update/Version.h"

namespace orvane::update
{
namespace
{
constexpr int maxComponents = 4;
constexpr int maxComponentDigits = 6; // keeps every component well inside an int
} // namespace

std::optional<Version> Version::parse (const juce::String& text)
{
    auto rest = text.trim();

    if (rest.startsWithChar ('v') || rest.startsWithChar ('V'))
        rest = rest.substring (1);

    // These checks reject empty components such as ".5", "5." or "1..2", so every token split
    // below is a non-empty run of digits.
    if (rest.isEmpty() || ! rest.containsOnly ("0123456789.") || rest.startsWithChar ('.')
        || rest.endsWithChar ('.') || rest.contains (".."))
        return std::nullopt;

    const auto components = juce::StringArray::fromTokens (rest, ".", "");

    if (components.size() > maxComponents)
        return std::nullopt;

    Version version;

    for (const auto& component : components)
    {
        if (component.length() > maxComponentDigits)
            return std::nullopt;

        // Leading zeros are lost, so "v1.02" parses to 1.2.
        version.parts.push_back (component.getIntValue());
    }

    return version;
}

juce::String Version::toString() const
{
    juce::StringArray texts;

    for (auto part : parts)
        texts.add (juce::String (part));

    return texts.joinIntoString (".");
}

int Version::compare (const Version& other) const
{
    const auto length = std::max (parts.size(), other.parts.size());

    for (size_t i = 0; i < length; ++i)
    {
        // The shorter version is padded with zeros: comparing 1.2 with 1.2.1 gives 0 against 1 at
        // index 2, so the result is -1.
        const auto mine = i < parts.size() ? parts[i] : 0;
        const auto theirs = i < other.parts.size() ? other.parts[i] : 0;

        if (mine != theirs)
            return mine < theirs ? -1 : 1;
    }

    return 0;
}

} // namespace orvane::update
