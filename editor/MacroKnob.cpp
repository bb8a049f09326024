/*
 * A knob that sits around a given centre in its parent's coordinates. For the small size it sets
 * its own bounds, paints the dial at its local centre and draws the name and value texts from
 * kitLayout; other sizes use the base Knob's bounds and paint. Wheel steps that come within
 * wheelGroupMs of the previous one are applied with undo checkpoints suspended, so a run of steps
 * undoes as one.
 */
#include "editor/MacroKnob.h"

#include "editor/Palette.h"

namespace nimbkit
{
MacroKnob::MacroKnob (const glintkit::KitFonts& kitFonts, glintkit::Finish f, glintkit::KnobSize s,
                      const juce::String& name, juce::Colour colour, juce::Point<float> centre, float d) :
    glintkit::Knob (kitFonts, f, s, name, colour),
    displayName (name)
{
    diameter = d;
    // Worked example: d = 40 and centre (100, 50) give r = 20 and bounds from (60, 14) to (140,
    // 87), a box 80 by 73, so localCentre becomes (40, 36).
    if (s == glintkit::KnobSize::small)
    {
        // Room for the name above and the value below, none at the sides.
        const float r = d / 2.0f;
        const auto left = (int) std::floor (centre.x - r - 20.0f);
        const auto top = (int) std::floor (centre.y - r - 16.0f);
        const auto right = (int) std::ceil (centre.x + r + 20.0f);
        const auto bottom = (int) std::ceil (centre.y + r + 17.0f);
        setBounds (left, top, right - left, bottom - top);
    }
    else
    {
        setBounds (boundsFor (s, centre, d));
    }
    // Taken after setBounds on both paths, so it is the centre relative to the knob's own
    // top-left, whichever size set the bounds.
    localCentre = centre - getPosition().toFloat();
}

glintkit::Layout MacroKnob::kitLayout() const
{
    const auto& p = glint::palette();
    const float cx = localCentre.x, cy = localCentre.y, r = diameter / 2.0f;
    const bool enabled = isEnabled();
    glintkit::Layout items;
    // The name box is 80 wide and centred on the knob, 15 above its top edge, and it dims while
    // the knob is disabled.
    items.push_back ({ displayName.toUpperCase(), fonts.get (true, 11.0f, 0.16f), { cx - 40.0f, cy - r - 15.0f, 80.0f, 14.0f },
                       juce::Justification::centred, enabled ? p.ink : p.inkDim, false, {} });
    // No value line is drawn when primaryReadout is unset or returns an empty string.
    const auto value = primaryReadout ? primaryReadout (getValue()).toUpperCase() : juce::String();
    if (value.isNotEmpty())
        items.push_back ({ value, fonts.get (false, 10.0f, 0.1f), { cx - 40.0f, cy + r + 3.0f, 80.0f, 13.0f },
                           juce::Justification::centred, p.inkDim, false, {} });
    return items;
}

void MacroKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    wheelStep (e, wheel, juce::Time::getMillisecondCounterHiRes());
}

void MacroKnob::wheelStep (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel, double nowMs)
{
    // Each wheel step is a gesture of its own; within a run only the first
    // one may record the settings as they were.
    if (undoHistory != nullptr && nowMs - lastWheelMs < wheelGroupMs)
    {
        const nimb::UndoHistory::Suspend noCheckpoint (*undoHistory);
        juce::Slider::mouseWheelMove (e, wheel);
    }
    else
    {
        juce::Slider::mouseWheelMove (e, wheel);
    }
    lastWheelMs = nowMs;
}

bool MacroKnob::hitTest (int x, int y)
{
    // Only the dial's circle plus a 4 px margin takes the mouse; the name and value areas let
    // clicks through.
    return localCentre.getDistanceFrom ({ (float) x, (float) y }) <= diameter / 2.0f + 4.0f;
}

void MacroKnob::paint (juce::Graphics& g)
{
    if (size != glintkit::KnobSize::small)
    {
        glintkit::Knob::paint (g);
        return;
    }
    painter.draw (g, localCentre, diameter, valueToProportionOfLength (getValue()), state());
    for (const auto& item : kitLayout())
        item.draw (g);
}

// Repaints so the value text and dial follow the new value.
void MacroKnob::valueChanged() { repaint(); }
} // namespace nimbkit
