#pragma once

#include <juce_graphics/juce_graphics.h>

namespace glint
{
enum class Icon : int { none = 0, menu, save, previous, next, undo, redo, settings, help, power };

// Draws a line icon on an 18-unit grid centred in the rectangle.
void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour colour);
} // namespace glint
