#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace glintkit
{
// The widget kit's inks (ARGB), by index:
// 0 knob names, 1 secondary read-outs and end words, 2 everything disabled,
// 3 dark ink of kit keys, 4 and 5 dark greys, 6 faint white, 7 ink on lit keys.
using Inks = std::array<juce::Colour, 8>;
const Inks& inks();

// A laid-out text of a kit widget, optionally with a soft halo that keeps it
// legible over the sky.
struct TextItem
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    juce::Justification justification { juce::Justification::centred };
    juce::Colour colour;
    bool halo = false;
    juce::Colour haloColour;

    void draw (juce::Graphics& g) const;
};

using Layout = std::vector<TextItem>;
} // namespace glintkit
