/*
 * Paints the kit's segmented keys and runs the Segmented component that shows them. Segmented
 * keeps the selected and hovered indices, turns mouse x into a segment with segmentAt, and passes
 * both indices to Draw::segmented from paint. Draw::segmented draws the well, then gives each
 * segment a raised face for the selection, a faint wash for the hover, or a divider, and then an
 * icon or a label. Labels go through Draw::text, which upper-cases, splits at a line break and
 * shrinks to fit. Clicks and arrow keys go through select, which calls onChange; setSelected does
 * not.
 */
#include "editor/Segmented.h"

namespace glintkit
{
namespace Draw
{
juce::Colour keyInk (juce::Colour face, bool disabled)
{
    if (disabled)
        return juce::Colour (0xFF24262C).withAlpha (0.45f);
    // Light faces, with perceived brightness above 0.62, get dark ink and darker faces get white,
    // so the selected label keeps its contrast whatever the key colour.
    return face.getPerceivedBrightness() > 0.62f ? juce::Colour (0xFF15171B) : juce::Colours::white;
}

void text (juce::Graphics& g, const KitFonts& fonts, const juce::String& label, juce::Rectangle<float> area, float size,
           juce::Colour ink)
{
    const auto upper = label.toUpperCase();
    g.setColour (ink);
    if (upper.containsChar ('\n'))
    {
        const float lineSize = 0.92f * size;
        const float lineHeight = lineSize * 1.15f;
        const auto top = area.withSizeKeepingCentre (area.getWidth(), 2.0f * lineHeight);
        text (g, fonts, upper.upToFirstOccurrenceOf ("\n", false, false), top.withHeight (lineHeight), lineSize, ink);
        text (g, fonts, upper.fromFirstOccurrenceOf ("\n", false, false),
              top.withTrimmedTop (lineHeight).withHeight (lineHeight), lineSize, ink);
        return;
    }

    auto font = fonts.get (true, size, 0.14f);
    const float width = font.getStringWidthFloat (upper);
    // The label keeps 4 units of margin on each side.
    const float room = area.getWidth() - 8.0f;
    if (width > room && width > 0.0f)
        font = fonts.get (true, size * std::max (room / width, 0.72f), 0.1f);
    g.setFont (font);
    g.drawText (upper, area, juce::Justification::centred, false);
}

void segmented (juce::Graphics& g, const KitFonts& fonts, Finish, juce::Rectangle<float> r,
                const juce::StringArray& labels, int selected, int hover, juce::Colour colour, bool disabled,
                const std::vector<glint::Icon>& icons)
{
    const float alpha = disabled ? 0.45f : 1.0f;
    const auto fade = [alpha] (juce::Colour c) { return c.withMultipliedAlpha (alpha); };
    // An empty label list still paints one blank key, and the segment width stays finite.
    const int n = std::max (1, labels.size());
    // The corner radius is 30% of the height, capped at 7: a 20-high well gets 6, and anything 24
    // or taller gets 7.
    const float c = std::min (0.3f * r.getHeight(), 7.0f);

    // The well.
    g.setGradientFill (juce::ColourGradient::vertical (fade (juce::Colour (0xFFE6E8EC)), r.getY(),
                                                       fade (juce::Colour (0xFFF6F7F9)), r.getBottom()));
    g.fillRoundedRectangle (r, c);
    g.setColour (fade (juce::Colour (0xFFAEB2BB)));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                            std::max (r.getHeight() - 1.0f, 0.0f), c, 1.0f);

    constexpr float inset = 2.5f;
    // The inset is limited to half of each side, so a tiny area never shrinks to a negative size.
    const auto inner = r.reduced (std::min (inset, r.getWidth() / 2.0f), std::min (inset, r.getHeight() / 2.0f));
    const float sw = inner.getWidth() / (float) n;
    // The faces' corners follow the well's corner less the inset, so they nest inside it, but
    // never go below 2.
    const float segmentCorner = std::max (c - inset, 2.0f);
    const float labelSize = juce::jlimit (9.0f, 11.5f, 0.4f * r.getHeight());
    const auto quietInk = fade (juce::Colour (0xFF3A3D45));

    for (int k = 0; k < n; ++k)
    {
        const juce::Rectangle<float> segment { inner.getX() + (float) k * sw, inner.getY(), sw, inner.getHeight() };
        auto ink = quietInk;
        if (k == selected)
        {
            // A dark copy one unit lower forms a drop shadow under the selected face.
            g.setColour (fade (juce::Colours::black.withAlpha (0.25f)));
            g.fillRoundedRectangle (segment.translated (0.0f, 1.0f), segmentCorner);
            g.setGradientFill (juce::ColourGradient::vertical (fade (colour.brighter (0.15f)), segment.getY(),
                                                               fade (colour.darker (0.1f)), segment.getBottom()));
            g.fillRoundedRectangle (segment, segmentCorner);
            ink = keyInk (colour, disabled);
        }
        else if (k == hover)
        {
            g.setColour (fade (juce::Colours::white.withAlpha (0.06f)));
            g.fillRoundedRectangle (segment, segmentCorner);
        }
        else if (k != 0 && k != selected + 1)
        {
            g.setColour (fade (juce::Colours::black.withAlpha (0.12f)));
            g.fillRect (segment.getX() - 0.5f, segment.getCentreY() - segment.getHeight() / 4.0f, 1.0f,
                        segment.getHeight() / 2.0f);
        }

        // An icon set for an index is drawn instead of that label; keys without one fall back to
        // their text.
        if (k < (int) icons.size() && icons[(size_t) k] != glint::Icon::none)
            glint::drawIcon (g, icons[(size_t) k], segment.withSizeKeepingCentre (18.0f, 18.0f), ink);
        else if (k < labels.size())
            text (g, fonts, labels[k], segment, labelSize, ink);
    }
}
} // namespace Draw

//==============================================================================
Segmented::Segmented (const KitFonts& f, Finish fin, const juce::StringArray& l, juce::Colour c) :
    fonts (f), finish (fin), labels (l), colour (c)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
}

void Segmented::setSelected (int index)
{
    if (index == selected)
        return;
    selected = index;
    repaint();
}

int Segmented::segmentAt (float x) const
{
    const int n = getNumSegments();
    const float width = (float) getWidth() / (float) n;
    if (! (width > 0.0f))
        return 0;
    // With 3 segments over 150 units, x = 120 gives floor(2.4) = 2; points left or right of the
    // component clamp to the first or last segment.
    return juce::jlimit (0, n - 1, (int) std::floor (x / width));
}

void Segmented::select (int index)
{
    if (index == selected)
        return;
    selected = index;
    repaint();
    // Only user changes reach listeners; setSelected stays silent.
    if (onChange)
        onChange (index);
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    if (const int now = segmentAt (e.position.x); now != hover)
    {
        hover = now;
        repaint();
    }
}

void Segmented::mouseExit (const juce::MouseEvent&)
{
    // -1 matches no segment, so no hover wash is drawn.
    hover = -1;
    repaint();
}

void Segmented::mouseUp (const juce::MouseEvent& e)
{
    // Releasing outside the keys cancels the press.
    if (isEnabled() && getLocalBounds().toFloat().contains (e.position))
        select (segmentAt (e.position.x));
}

bool Segmented::keyPressed (const juce::KeyPress& key)
{
    const int n = getNumSegments();
    if (key.getKeyCode() == juce::KeyPress::rightKey)
    {
        // The index is clamped at the ends, and select ignores the current index, so right on the
        // last key changes nothing, yet the key still counts as handled.
        select (std::min (selected + 1, n - 1));
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::leftKey)
    {
        select (std::max (selected - 1, 0));
        return true;
    }
    return false;
}

void Segmented::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> area { 0.5f, 1.0f, std::max ((float) getWidth() - 1.0f, 0.0f),
                                        std::max ((float) getHeight() - 2.0f, 0.0f) };
    // Disabling the component fades the whole strip to 45% alpha through the disabled flag.
    Draw::segmented (g, fonts, finish, area, labels, selected, hover, colour, ! isEnabled(), icons);
}
} // namespace glintkit
