#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace glint
{
// One laid-out text of a widget: widgets first build a list of these, then
// paint the list, so the layout can be checked without painting.
struct TextItem
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    juce::Justification justification { juce::Justification::centred };
    juce::Colour colour;
    // A soft halo that keeps the text legible over the sky.
    bool halo = false;
    juce::Colour haloColour {};

    // Draws on one line, never shortened with an ellipsis.
    void draw (juce::Graphics& g) const;
};

using TextLayout = std::vector<TextItem>;
} // namespace glint
