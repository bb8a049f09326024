/*
 * Draws line icons as stroked and filled paths on a grid scaled to the smaller side of the target
 * rectangle, so each icon grows with its area. Small helpers map grid coordinates to pixels and
 * build polylines, arcs and circles. drawIcon picks the shape for each Icon value and strokes it
 * 1.6 units wide, with rounded joints and ends.
 */
#include "editor/Icons.h"

namespace glint
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Maps grid units (origin at the centre, y down) to the rectangle.
struct Grid
{
    float cx, cy, u;
    // For example, with its centre at (20, 20) and u = 2, grid point (-7, 5) lands at pixel (6,
    // 30).
    juce::Point<float> at (float x, float y) const { return { cx + x * u, cy + y * u }; }
};

juce::Path polyline (const Grid& grid, std::initializer_list<juce::Point<float>> points, bool closed)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        const auto q = grid.at (pt.x, pt.y);
        // The first point starts the subpath, and each later point draws a line to it.
        if (first)
            p.startNewSubPath (q);
        else
            p.lineTo (q);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

void addArc (juce::Path& p, const Grid& grid, float x, float y, float radius, float from, float to)
{
    const auto c = grid.at (x, y);
    // Angles run clockwise from twelve o'clock; the final true starts a new subpath, so a
    // following lineTo continues from the arc's end.
    p.addCentredArc (c.x, c.y, radius * grid.u, radius * grid.u, 0.0f, from, to, true);
}

void stroke (juce::Graphics& g, const juce::Path& p, float width)
{
    g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawCircle (juce::Graphics& g, const Grid& grid, float diameter, float width)
{
    juce::Path p;
    const float d = diameter * grid.u;
    p.addEllipse (grid.cx - d / 2.0f, grid.cy - d / 2.0f, d, d);
    stroke (g, p, width);
}

void settingsIcon (juce::Graphics& g, const Grid& grid, float w)
{
    const float u = grid.u;
    // Each tooth is built around the origin, rotated by i × 45 degrees, then moved to the centre.
    for (int i = 0; i < 8; ++i)
    {
        juce::Path tooth;
        tooth.addRoundedRectangle (-1.6f * u, -8.2f * u, 3.2f * u, 3.4f * u, 0.8f * u);
        g.fillPath (tooth, juce::AffineTransform::rotation ((float) i * pi / 4.0f).translated (grid.cx, grid.cy));
    }
    drawCircle (g, grid, 11.0f, w);
    drawCircle (g, grid, 4.4f, w);
}

void helpIcon (juce::Graphics& g, const Grid& grid, float w)
{
    drawCircle (g, grid, 16.0f, w);
    juce::Path hook;
    // The hook's arc ends where lineTo picks up and drops to the stem at y = 2.
    addArc (hook, grid, 0.0f, -2.0f, 2.8f, -pi / 2.0f, 3.0f * pi / 4.0f);
    hook.lineTo (grid.at (0.0f, 2.0f));
    stroke (g, hook, w);
    const float d = 2.2f * grid.u;
    const auto dot = grid.at (0.0f, 5.0f);
    g.fillEllipse (dot.x - d / 2.0f, dot.y - d / 2.0f, d, d);
}
} // namespace

void drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour colour)
{
    // One unit is an eighteenth of the shorter side; for example, a 36 × 24 area gives u = 24 / 18
    // ≈ 1.33.
    const Grid grid { area.getCentreX(), area.getCentreY(), std::min (area.getWidth(), area.getHeight()) / 18.0f };
    const float w = 1.6f * grid.u;
    g.setColour (colour);

    switch (icon)
    {
        case Icon::none:
            break;
        case Icon::menu:
            for (float y : { -5.0f, 0.0f, 5.0f })
                stroke (g, polyline (grid, { { -7.0f, y }, { 7.0f, y } }, false), w);
            break;
        case Icon::save:
            stroke (g, polyline (grid, { { -7, -7 }, { 4, -7 }, { 7, -4 }, { 7, 7 }, { -7, 7 } }, true), w);
            stroke (g, polyline (grid, { { -4, -7 }, { -4, -3 }, { 3, -3 }, { 3, -7 } }, false), w);
            stroke (g, polyline (grid, { { -4, 7 }, { -4, 2 }, { 4, 2 }, { 4, 7 } }, false), w);
            break;
        case Icon::previous:
            stroke (g, polyline (grid, { { 2.5f, -6 }, { -3, 0 }, { 2.5f, 6 } }, false), w);
            break;
        case Icon::next:
            stroke (g, polyline (grid, { { -2.5f, -6 }, { 3, 0 }, { -2.5f, 6 } }, false), w);
            break;
        case Icon::undo:
        case Icon::redo:
        {
            // Negating x and the arc angles mirrors the undo shape across the vertical axis.
            const float m = icon == Icon::undo ? 1.0f : -1.0f; // redo is the mirror image
            juce::Path curve;
            addArc (curve, grid, 0.0f, 0.5f, 6.5f, m * -1.9478f, m * 2.6704f);
            stroke (g, curve, w);
            stroke (g, polyline (grid, { { m * -6, -7.6f }, { m * -6, -3.6f }, { m * -2, -3 } }, false), w);
            break;
        }
        case Icon::settings:
            settingsIcon (g, grid, w);
            break;
        case Icon::help:
            helpIcon (g, grid, w);
            break;
        case Icon::power:
        {
            juce::Path p;
            // The arc leaves an opening around the top, where the stem is drawn as a separate
            // subpath.
            addArc (p, grid, 0.0f, 0.8f, 6.5f, 0.6912f, 5.5920f);
            p.startNewSubPath (grid.at (0.0f, -7.5f));
            p.lineTo (grid.at (0.0f, -0.5f));
            // Stroked slightly heavier than the other icons.
            stroke (g, p, 1.9f * grid.u);
            break;
        }
    }
}
} // namespace glint
