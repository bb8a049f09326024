#pragma once

#include "editor/TextItem.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace glintkit
{
// The widget kit's inks (ARGB), by index:
// 0 knob names, 1 secondary read-outs and end words, 2 everything disabled,
// 3 dark ink of kit keys, 4 and 5 dark greys, 6 faint white, 7 ink on lit keys.
using Inks = std::array<juce::Colour, 8>;
const Inks& inks();

// The kit's texts are the window's laid-out texts (with their optional halo).
using TextItem = glint::TextItem;
using Layout = glint::TextLayout;
} // namespace glintkit
