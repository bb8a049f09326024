#pragma once

#include <juce_graphics/juce_graphics.h>

namespace glint
{
// A font made from a typeface, or from the default typeface in the asked
// style when the typeface is missing. Tracking 0 leaves the kerning alone.
juce::Font fontFrom (const juce::Typeface::Ptr& typeface, bool bold, float height, float tracking);

// The window's two faces (DM Sans Regular and Bold); either may be missing.
struct Fonts
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;

    juce::Font get (bool isBold, float height, float tracking = 0.0f) const
    {
        return fontFrom (isBold ? bold : regular, isBold, height, tracking);
    }
};
} // namespace glint

namespace glintkit
{
// The same two faces, held by the widget kit.
struct KitFonts
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;

    juce::Font get (bool isBold, float height, float tracking = 0.0f) const
    {
        return glint::fontFrom (isBold ? bold : regular, isBold, height, tracking);
    }
};
} // namespace glintkit
