#pragma once

#include <juce_graphics/juce_graphics.h>

namespace glintkit
{
enum class KnobSize : int { large = 0, medium = 1, small = 2 };

// Look selector of the widget kit; the window uses the pearl finish.
enum class Finish : int { pearl = 4 };

// What a widget shows at paint time.
struct State
{
    bool hover = false, down = false, disabled = false, focused = false, learning = false;
};

// Sizes of one knob, in base units, derived from its diameter and size.
struct KnobGeometry
{
    float diameter = 0, arcWidth = 0, glowWidth = 0, arcRadius = 0, faceRadius = 0;
    float pointerInner = 0.72f, pointerOuter = 0.91f; // fractions of the face radius
    float pointerWidth = 0, margin = 0;

    static KnobGeometry make (Finish finish, float diameter, KnobSize size);
    // Side of the square static-layer image, in base units.
    float cacheSide() const;
};

// Paints a knob: the static layers (track, shadow, pearl face, sheen) from an
// image rendered once per diameter and device-pixel scale, then the live
// layers (value arc, pointer, rings) as a few strokes.
class KnobPainter
{
public:
    static constexpr float startAngle = 1.25f * juce::MathConstants<float>::pi;
    static constexpr float endAngle = 2.75f * juce::MathConstants<float>::pi;

    KnobPainter (Finish finish, KnobSize size, juce::Colour colour);

    void draw (juce::Graphics& g, juce::Point<float> centre, float diameter, double proportion, State state);

    // Ink for text printed on the knob's face.
    juce::Colour insideInk() const { return juce::Colour (0xFF1D1F24); }
    juce::Colour getColour() const { return colour; }

    // How often the static layers were rendered (the cache's cost).
    int getRebuildCount() const { return rebuilds; }
    float getCachedPixelScale() const { return cachedScale; }

private:
    void ensureCache (const KnobGeometry& geometry, float pixelScale);
    void paintBase (juce::Graphics& g, const KnobGeometry& geometry, juce::Point<float> c) const;
    void paintSheen (juce::Graphics& g, const KnobGeometry& geometry, juce::Point<float> c) const;
    static void pearlDisc (juce::Graphics& g, juce::Point<float> c, float r);
    void drawArc (juce::Graphics& g, const KnobGeometry& geometry, juce::Point<float> c, float valueAngle,
                  State state) const;
    void drawPointer (juce::Graphics& g, const KnobGeometry& geometry, juce::Point<float> c, float valueAngle,
                      State state) const;
    void drawRim (juce::Graphics& g, const KnobGeometry& geometry, juce::Point<float> c, State state) const;

    Finish finish;
    KnobSize size;
    juce::Colour colour;
    bool bipolar = false;

    juce::Image cache;
    float cachedScale = -1.0f, cachedDiameter = -1.0f;
    Finish cachedFinish = Finish::pearl;
    float side = 0;
    int rebuilds = 0;
};
} // namespace glintkit
