/*
 * Paints the pearl knob in two layers. ensureCache renders the parts that do not depend on the
 * value (track, drop shadow, pearl face and sheen) into an image sized for the current diameter
 * and device-pixel scale. It re-renders only when one of those, or the finish, changes. draw then
 * blits that image at whole device pixels and strokes the value arc, pointer and rings on top each
 * time. KnobGeometry::make derives every size from the diameter, so the cached and live layers
 * share one centre and one set of radii.
 */
#include "editor/KnobPainter.h"

#include "editor/KitText.h"

namespace glintkit
{
namespace
{
juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

juce::Path arc (juce::Point<float> c, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc (c.x, c.y, radius, radius, 0.0f, from, to, true);
    return p;
}

void strokeCircle (juce::Graphics& g, juce::Point<float> c, float radius, float thickness)
{
    g.drawEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius, thickness);
}

// Rounds a base-unit coordinate to the nearest device pixel. With scale 2, 10.3 becomes 20.6, then
// 21, then 10.5.
float snapToPixels (float v, float pixelScale) { return std::round (v * pixelScale) / pixelScale; }
} // namespace

// All sizes scale with d / 160, c thickens strokes on smaller sizes, and the max calls set floors
// in base units. For a large knob with d = 160: arcWidth 4, glowWidth 8, arcRadius 80 - 2 - 3 =
// 75, faceRadius 75 - 2 - 8 = 65, pointerWidth 3 and margin 16.
KnobGeometry KnobGeometry::make (Finish, float d, KnobSize size)
{
    const float s = d / 160.0f;
    const float c = size == KnobSize::large ? 1.0f : (size == KnobSize::medium ? 1.18f : 1.55f);
    const bool small = size == KnobSize::small;

    KnobGeometry k;
    k.diameter = d;
    k.arcWidth = std::max (4.0f * s * c, 2.0f);
    // Small knobs have no glow, and drawArc skips the glow stroke when this is zero.
    k.glowWidth = small ? 0.0f : 2.0f * k.arcWidth;
    k.arcRadius = d / 2.0f - k.arcWidth / 2.0f - (small ? 0.5f : 3.0f * s);
    k.faceRadius = k.arcRadius - k.arcWidth / 2.0f - std::max (8.0f * s * c, 2.0f);
    k.pointerWidth = std::max (3.0f * s * c, 1.5f);
    k.margin = std::max (16.0f * s, 3.0f);
    return k;
}

// Leaves margin plus 4 units on each side of the diameter for the drop shadow. d = 160 with margin
// 16 gives a 200-unit square.
float KnobGeometry::cacheSide() const { return std::ceil ((margin + 4.0f) * 2.0f + diameter); }

KnobPainter::KnobPainter (Finish f, KnobSize s, juce::Colour c) : finish (f), size (s), colour (c) {}

void KnobPainter::draw (juce::Graphics& g, juce::Point<float> centre, float diameter, double proportion, State state)
{
    // The scale is floored at 0.25, so snapToPixels and the image size never divide by or multiply
    // with zero.
    const float pixelScale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.25f);
    const auto geometry = KnobGeometry::make (finish, diameter, size);
    ensureCache (geometry, pixelScale);

    // The cached image lands on whole device pixels so the blit stays sharp.
    const juce::Point<float> topLeft { snapToPixels (centre.x - side / 2.0f, pixelScale),
                                       snapToPixels (centre.y - side / 2.0f, pixelScale) };
    // c is the snapped image centre, which can differ from centre by under half a device pixel.
    // The live strokes use c so they line up with the cached face.
    const auto c = topLeft + juce::Point<float> (side / 2.0f, side / 2.0f);

    // Only the cached layer is dimmed when disabled; the live layers switch to the disabled ink
    // instead.
    g.setOpacity (state.disabled ? 0.45f : 1.0f);
    // The image holds device pixels, so it is scaled back to base units and placed at the snapped
    // corner.
    g.drawImageTransformed (cache, juce::AffineTransform::scale (1.0f / pixelScale).translated (topLeft));
    g.setOpacity (1.0f);

    // The proportion is clamped to 0..1 and mapped linearly onto the 1.5π sweep. For example, 0.5
    // gives 2π, which points straight up.
    const float valueAngle = startAngle + (float) juce::jlimit (0.0, 1.0, proportion) * (endAngle - startAngle);
    drawArc (g, geometry, c, valueAngle, state);
    drawPointer (g, geometry, c, valueAngle, state);
    drawRim (g, geometry, c, state);
}

void KnobPainter::ensureCache (const KnobGeometry& geometry, float pixelScale)
{
    // The cache key is pixel scale, diameter and finish. Colour is not part of it because the
    // cached layers use no knob colour.
    if (cache.isValid() && pixelScale == cachedScale && geometry.diameter == cachedDiameter && finish == cachedFinish)
        return;

    cachedScale = pixelScale;
    cachedDiameter = geometry.diameter;
    cachedFinish = finish;
    // Counts renders for getRebuildCount.
    ++rebuilds;
    side = geometry.cacheSide();

    // The image is at least 4 pixels square. For example, side 200 at scale 1.5 gives 300 pixels.
    const int pixels = std::max ((int) std::ceil (side * pixelScale), 4);
    // Cleared to transparent, so the corners outside the shadow stay see-through when blitted.
    cache = juce::Image (juce::Image::ARGB, pixels, pixels, true);
    juce::Graphics g (cache);
    // Drawing in base units through this scale fills the device-pixel image.
    g.addTransform (juce::AffineTransform::scale (pixelScale));
    const juce::Point<float> c { side / 2.0f, side / 2.0f };
    paintBase (g, geometry, c);
    paintSheen (g, geometry, c);
}

void KnobPainter::paintBase (juce::Graphics& g, const KnobGeometry& k, juce::Point<float> c) const
{
    const auto track = arc (c, k.arcRadius, startAngle, endAngle);
    // The track runs across the full sweep whatever the value. It is a dark stroke one unit wider
    // than the arc, with a thin light line inside it.
    g.setColour (juce::Colours::black.withAlpha (0.26f));
    g.strokePath (track, roundStroke (k.arcWidth + 1.0f));
    g.setColour (juce::Colours::white.withAlpha (0.30f));
    g.strokePath (track, roundStroke (std::max (0.45f * k.arcWidth, 1.0f)));

    // A soft drop shadow, solid under the face and fading out past its rim.
    const float drop = 0.45f * k.margin;
    // The gradient radius rho is the face radius plus the margin, centred drop units below c. For
    // example, face 65 and margin 16 give rho 81 and drop 7.2.
    const float rho = k.faceRadius + k.margin;
    const auto shadowColour = juce::Colours::black.withAlpha (0.5f);
    juce::ColourGradient shadow (shadowColour, c.x, c.y + drop, juce::Colours::transparentBlack, c.x + rho,
                                 c.y + drop, true);
    // This extra stop keeps the shadow solid up to 0.35 margin inside the face before it fades.
    // For example, (65 - 5.6) / 81 ≈ 0.73. Clamping below 1 keeps the stop ahead of the
    // transparent end.
    shadow.addColour (juce::jlimit (0.0, 0.99, (double) ((k.faceRadius - 0.35f * k.margin) / rho)), shadowColour);
    g.setGradientFill (shadow);
    g.fillEllipse (c.x - rho, c.y + drop - rho, 2.0f * rho, 2.0f * rho);

    // The face is painted after the shadow, so it covers the shadow's solid centre.
    pearlDisc (g, c, k.faceRadius);
}

void KnobPainter::pearlDisc (juce::Graphics& g, juce::Point<float> c, float r)
{
    const juce::Rectangle<float> disc (c.x - r, c.y - r, 2.0f * r, 2.0f * r);

    // A radial body gradient centred up and left of the centre, with an extra stop at 0.55 of its
    // radius.
    juce::ColourGradient body (juce::Colours::white, c.x - 0.35f * r, c.y - 0.45f * r, juce::Colour (0xFFD9DCE2),
                               c.x + 0.55f * r, c.y + 0.85f * r, true);
    body.addColour (0.55, juce::Colour (0xFFF3F4F6));
    g.setGradientFill (body);
    g.fillEllipse (disc);

    // A faint warm-to-cool tint across the face.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x0AFFE9D2), c.x - r, c.y, juce::Colour (0x0AD2E4FF),
                                             c.x + r, c.y, false));
    g.fillEllipse (disc);

    // The outline is inset half a unit so the 1-unit stroke stays inside the disc. The max keeps a
    // zero radius from giving a negative size.
    const float d = std::max (2.0f * r - 1.0f, 0.0f);
    g.setColour (juce::Colour (0xFFB9BDC6));
    g.drawEllipse (c.x - r + 0.5f, c.y - r + 0.5f, d, d, 1.0f);
}

// Adds two highlights. The first is a radial gloss that fades out within 0.55 r of a point up and
// left of centre, filled over a disc 1 unit inside the face. The second is a 1-unit ring whose
// vertical gradient fades from the top of the face to 0.2 r above centre, so only the upper rim
// shines.
void KnobPainter::paintSheen (juce::Graphics& g, const KnobGeometry& k, juce::Point<float> c) const
{
    const float r = k.faceRadius;
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.85f), c.x - 0.4f * r, c.y - 0.55f * r,
                                             juce::Colours::white.withAlpha (0.0f), c.x + 0.15f * r, c.y - 0.55f * r,
                                             true));
    const float d = std::max (2.0f * r - 2.0f, 0.0f);
    g.fillEllipse (c.x - r + 1.0f, c.y - r + 1.0f, d, d);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white, c.x, c.y - r, juce::Colours::white.withAlpha (0.0f),
                                             c.x, c.y - 0.2f * r, false));
    strokeCircle (g, c, r - 1.0f, 1.0f);
}

void KnobPainter::drawArc (juce::Graphics& g, const KnobGeometry& k, juce::Point<float> c, float valueAngle,
                           State state) const
{
    // Nothing is drawn within 0.002 radians of the start, which means at or near the minimum
    // value.
    if (std::abs (valueAngle - startAngle) < 0.002f)
        return;

    const auto path = arc (c, k.arcRadius, startAngle, valueAngle);
    // Disabled ink wins over pressed, and pressed brightens the knob colour.
    const auto ink = state.disabled ? inks()[2] : (state.down ? colour.brighter (0.18f) : colour);

    // Disabled arcs get neither the dark underlay nor the glow.
    if (! state.disabled)
    {
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.strokePath (path, roundStroke (k.arcWidth + 1.6f));
        if (k.glowWidth > 0.0f)
        {
            // Glow alpha steps up from 0.16 at rest to 0.2 on hover and 0.256 when pressed.
            g.setColour (ink.withAlpha (state.down ? 0.256f : (state.hover ? 0.2f : 0.16f)));
            g.strokePath (path, roundStroke (k.glowWidth));
        }
    }
    g.setColour (ink);
    g.strokePath (path, roundStroke (k.arcWidth));
}

void KnobPainter::drawPointer (juce::Graphics& g, const KnobGeometry& k, juce::Point<float> c, float valueAngle,
                               State state) const
{
    // This is the unit vector for an angle measured clockwise from 12 o'clock, as JUCE arcs use.
    // 2π gives (0, -1), straight up on screen.
    const juce::Point<float> direction { std::sin (valueAngle), -std::cos (valueAngle) };
    juce::Path line;
    // The pointer spans pointerInner to pointerOuter of the face radius, 0.72 to 0.91 by default.
    line.startNewSubPath (c + direction * (k.pointerInner * k.faceRadius));
    line.lineTo (c + direction * (k.pointerOuter * k.faceRadius));
    g.setColour (state.disabled ? inks()[2] : juce::Colour (0xFF23252B));
    g.strokePath (line, roundStroke (k.pointerWidth));
}

// Hover lights the face edge. Focus and learning share a ring 2.5 units beyond the arc's outer
// edge, and when both apply, the thicker learning ring is drawn over the focus ring.
void KnobPainter::drawRim (juce::Graphics& g, const KnobGeometry& k, juce::Point<float> c, State state) const
{
    if (state.hover && ! state.disabled)
    {
        g.setColour (juce::Colours::white.withAlpha (state.down ? 0.18f : 0.1f));
        strokeCircle (g, c, k.faceRadius, 1.0f);
    }
    const float rho = k.arcWidth / 2.0f + k.arcRadius + 2.5f;
    if (state.focused)
    {
        g.setColour (colour.withAlpha (0.7f));
        strokeCircle (g, c, rho, 1.0f);
    }
    if (state.learning)
    {
        g.setColour (juce::Colour (0xFFFFB020));
        strokeCircle (g, c, rho, 2.0f);
    }
}
} // namespace glintkit
