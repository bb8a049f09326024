#pragma once

#include <juce_graphics/juce_graphics.h>

namespace glint
{
// The window's eleven colours (ARGB).
struct Palette
{
    juce::Colour ground { 0xFF000000 };        // header and footer bars, dark grounds
    juce::Colour keyFace { 0xFF1B1B1D };       // key at rest, plain buttons, text boxes
    juce::Colour keyFaceHover { 0xFF2A2A2E };  // key or plain button under the mouse
    juce::Colour keyEdge { 0xFF2E2E33 };       // outline of an unlit key or plain button
    juce::Colour ink { 0xFFF4F4F4 };           // text, icons, lit faces
    juce::Colour inkDim { 0xFFA9ABB0 };        // secondary text
    juce::Colour inkOnLight { 0xFF000000 };    // text and icons on a lit face
    juce::Colour accent { 0xFFB8A4FF };        // knobs, SYNC keys, highlights
    juce::Colour panel { 0xFF121214 };         // menus, alerts, tooltips
    juce::Colour panelEdge { 0xFF34353A };     // outlines of menus, alerts, tooltips, fields
    juce::Colour menuSeparator { 0xFF2A2B30 }; // popup menu separators
};

const Palette& palette();
} // namespace glint
