#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the four bright cut-outs of the sky lie in the window (base units):
// the crown above the plume in the middle, the two wisps either side,
// symmetric about x = 480 and not overlapping.
struct SceneGeometry
{
    static constexpr float sky[4] = { 0.0f, 40.0f, 960.0f, 504.0f };
    static constexpr float wispLeft[4] = { 284.0f, 150.0f, 130.0f, 320.0f };
    static constexpr float wispRight[4] = { 546.0f, 150.0f, 130.0f, 320.0f };
    static constexpr float crown[4] = { 414.0f, 146.0f, 132.0f, 134.0f };
    static constexpr float plume[4] = { 414.0f, 280.0f, 132.0f, 190.0f };

    static juce::Rectangle<float> rect (const float (&r)[4]) { return { r[0], r[1], r[2], r[3] }; }
};
