/*
 * Builds a font of a given height from a loaded typeface, or from the default face in the
 * requested weight when none was loaded.
 */
#include "editor/Fonts.h"

namespace glint
{
juce::Font fontFrom (const juce::Typeface::Ptr& typeface, bool bold, float height, float tracking)
{
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (height)
                                    : juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    if (tracking != 0.0f)
        font = font.withExtraKerningFactor (tracking);
    return font;
}
} // namespace glint
