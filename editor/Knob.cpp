/*
 * Builds the text layout for medium and large knobs and implements the Knob slider that uses it.
 * Knob::paint asks its KnobPainter to draw the dial for the current value and State, then draws
 * the items from layout(). layout() feeds knobLayout the read-outs that primaryReadout and
 * secondaryReadout produce for the current value. A right-click or Ctrl-click sets secondaryPress,
 * which keeps the drag and up events from the base slider and clears hover and down in state()
 * until mouseUp. The face radius that sizes the number comes from KnobGeometry, so text and dial
 * scale together with the diameter.
 */
#include "editor/Knob.h"

namespace glintkit
{
namespace
{
// Per-size text metrics in base units. numberFactor and numberFit are fractions of the face
// radius, not point sizes.
struct TextSizes
{
    float nameSize, nameLift, numberFactor, numberFit, unitSize, secondarySize, secondaryHeight, secondaryGap, endSize;
};

// Medium and large knobs; the small size is laid out by its owner.
TextSizes textSizesFor (KnobSize size)
{
    // Any size other than large, including small, falls through to the medium values.
    if (size == KnobSize::large)
        return { 12.5f, 26.0f, 0.40f, 1.3f, 10.0f, 10.5f, 14.0f, 6.0f, 9.5f };
    return { 11.0f, 21.0f, 0.56f, 1.4f, 8.0f, 9.5f, 12.0f, 3.0f, 8.5f };
}

int dragPixelsFor (KnobSize size)
{
    // Pixels of mouse travel for a full sweep of the range: 260 for large, 220 for medium and 160
    // for small.
    return size == KnobSize::large ? 260 : (size == KnobSize::medium ? 220 : 160);
}

TextItem haloItem (const juce::String& text, juce::Font font, juce::Rectangle<float> area, juce::Justification just,
                   juce::Colour colour, juce::Colour halo)
{
    // Upper-cases the text and builds a TextItem with its halo flag set and the given halo colour.
    return { text.toUpperCase(), font, area, just, colour, true, halo };
}
} // namespace

Layout knobLayout (const KitFonts& fonts, Finish finish, KnobSize size, juce::Point<float> centre, float d,
                   const KnobTexts& texts, State state, juce::Colour knobColour, juce::Colour insideInk)
{
    const auto t = textSizesFor (size);
    const float r = d / 2.0f;
    // f is the face radius from the same geometry the painter uses, so the number and unit are
    // sized relative to the pearl face at any diameter.
    const float f = KnobGeometry::make (finish, d, size).faceRadius;
    const float cx = centre.x, cy = centre.y;
    const auto darkHalo = juce::Colours::black.withAlpha (0.42f);
    const auto lightHalo = juce::Colours::white.withAlpha (0.35f);
    Layout items;

    // The name box is 80 units wider than the knob, centred on it, and sits nameLift above its top
    // edge. For example, a large knob with d = 160 gets a 16.5-tall box starting at cy - 106.
    if (texts.name.isNotEmpty())
        items.push_back (haloItem (texts.name, fonts.get (true, t.nameSize, 0.18f),
                                   { cx - r - 40.0f, cy - r - t.nameLift, d + 80.0f, t.nameSize + 4.0f },
                                   juce::Justification::centred, state.disabled ? inks()[2] : inks()[0], darkHalo));

    if (texts.primary.isNotEmpty())
    {
        // Splits at the first space, so "12.5 dB" gives number "12.5" and unit "dB". With no
        // space, the whole text is the number and the unit is empty.
        const auto number = texts.primary.upToFirstOccurrenceOf (" ", false, false);
        const auto unit = texts.primary.fromFirstOccurrenceOf (" ", false, false);

        float n = t.numberFactor * f;
        const float fitWidth = t.numberFit * f;
        const float w = fonts.get (true, n).getStringWidthFloat (number.toUpperCase());
        // Shrinks the number to fit numberFit face radii, but never below 55% of its size. For
        // example, a width of 2 f against a fit of 1.4 f scales n by 0.7. The w > 0 test guards
        // the division.
        if (w > fitWidth && w > 0.0f)
            n *= std::max (fitWidth / w, 0.55f);

        // Disabled ink wins over pressed. While pressed, the number takes a darkened knob colour;
        // otherwise it takes the painter's inside ink.
        const auto numberInk = state.disabled ? inks()[2] : (state.down ? knobColour.darker (0.45f) : insideInk);
        // With a unit below it, the number box rises further above centre (0.75 n against 0.6 n)
        // to leave room for the unit line.
        const float lift = unit.isNotEmpty() ? 0.75f : 0.6f;
        if (number.isNotEmpty())
            items.push_back (haloItem (number, fonts.get (true, n), { cx - 0.9f * f, cy - lift * n, 1.8f * f, 1.2f * n },
                                       juce::Justification::centred, numberInk, lightHalo));
        // The unit sits 0.45 n below centre at a fixed size, with 75% of the number ink's alpha.
        if (unit.isNotEmpty())
            items.push_back (haloItem (unit, fonts.get (true, t.unitSize, 0.16f),
                                       { cx - 0.8f * f, cy + 0.45f * n, 1.6f * f, 12.0f }, juce::Justification::centred,
                                       numberInk.withMultipliedAlpha (0.75f), lightHalo));
    }

    if (texts.secondary.isNotEmpty())
        items.push_back (haloItem (texts.secondary, fonts.get (false, t.secondarySize, 0.14f),
                                   { cx - r - 40.0f, cy + r + t.secondaryGap, d + 80.0f, t.secondaryHeight },
                                   juce::Justification::centred, inks()[1], darkHalo));

    // The end words sit beside the arc's ends, e = 0.7 r + 6 from the centre horizontally. For r =
    // 80, the low word's right-aligned box ends at cx - 62 and the high word's left-aligned box
    // starts at cx + 62.
    if (texts.lowEnd.isNotEmpty() || texts.highEnd.isNotEmpty())
    {
        const float e = 0.7f * r + 6.0f;
        const float y = cy + 0.86f * r - 6.0f;
        const auto endFont = fonts.get (false, t.endSize, 0.1f);
        if (texts.lowEnd.isNotEmpty())
            items.push_back (haloItem (texts.lowEnd, endFont, { cx - e - 56.0f, y, 56.0f, 12.0f },
                                       juce::Justification::centredRight, inks()[1], darkHalo));
        if (texts.highEnd.isNotEmpty())
            items.push_back (haloItem (texts.highEnd, endFont, { cx + e, y, 56.0f, 12.0f },
                                       juce::Justification::centredLeft, inks()[1], darkHalo));
    }
    return items;
}

//==============================================================================
Knob::Knob (const KitFonts& kitFonts, Finish f, KnobSize s, const juce::String& name, juce::Colour colour) :
    juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
    painter (f, s, colour),
    fonts (kitFonts),
    finish (f),
    size (s)
{
    // Uses the painter's own angles, with stop-at-end set, so the slider's value-to-angle mapping
    // matches the drawn arc.
    setRotaryParameters (KnobPainter::startAngle, KnobPainter::endAngle, true);
    setMouseDragSensitivity (dragPixelsFor (s));
    setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::shiftModifier);
    setPopupDisplayEnabled (false, false, nullptr);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    setName (name);
    setTitle (name);
    // The name is also kept in texts, so knobLayout draws it above the dial.
    texts.name = name;
    setWantsKeyboardFocus (true);
}

// Small knobs reserve 54 units to the left and 62 to the right for texts their owner lays out.
// Medium and large knobs reserve room above for the name and below for the read-out and end words.
// For example, large with d = 160 gives a 240 by 234 area.
juce::Rectangle<int> Knob::boundsFor (KnobSize size, juce::Point<float> c, float d)
{
    const float r = d / 2.0f;
    juce::Rectangle<float> area;
    if (size == KnobSize::small)
    {
        area = { c.x - r - 54.0f, c.y - r - 1.0f, d + 116.0f, d + 2.0f };
    }
    else
    {
        const float top = size == KnobSize::large ? 28.0f : 23.0f;
        const float bottom = size == KnobSize::large ? 46.0f : 22.0f;
        area = { c.x - r - 40.0f, c.y - r - top, d + 80.0f, d + top + bottom };
    }
    return area.getSmallestIntegerContainer();
}

// Hover and down are cleared during a secondary press, so the dial does not react to a
// right-click. Focus shows only while the mouse is not over the knob.
State Knob::state() const
{
    State s;
    s.hover = isMouseOverOrDragging() && ! secondaryPress;
    s.down = isMouseButtonDown() && ! secondaryPress;
    s.disabled = ! isEnabled();
    s.focused = hasKeyboardFocus (false) && ! isMouseOver();
    s.learning = learning;
    return s;
}

// Works on a copy, so the stored texts are not changed. Each read-out function, when set, replaces
// its stored string with the text for the current value.
KnobTexts Knob::currentTexts() const
{
    auto current = texts;
    if (primaryReadout)
        current.primary = primaryReadout (getValue());
    if (secondaryReadout)
        current.secondary = secondaryReadout (getValue());
    return current;
}

Layout Knob::layout() const
{
    return knobLayout (fonts, finish, size, localCentre, diameter, currentTexts(), state(), painter.getColour(),
                       painter.insideInk());
}

// Repaints because the end words are drawn by paint through layout().
void Knob::setScaleEnds (const juce::String& low, const juce::String& high)
{
    texts.lowEnd = low;
    texts.highEnd = high;
    repaint();
}

void Knob::setLearning (bool shouldShowLearning)
{
    // Returns early when nothing changes, which avoids a needless repaint.
    if (learning == shouldShowLearning)
        return;
    learning = shouldShowLearning;
    repaint();
}

// Hover changes the arc glow and the rim, so the base handler is followed by a full repaint.
void Knob::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    repaint();
}

// A right-button or Ctrl press is taken over before the slider sees it. secondaryPress stays set
// until mouseUp, so the drag and up events that follow are withheld from the slider too.
void Knob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        secondaryPress = true;
        if (onSecondaryClick)
            onSecondaryClick();
        return;
    }
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! secondaryPress)
        juce::Slider::mouseDrag (e);
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    if (! secondaryPress)
        juce::Slider::mouseUp (e);
    // Cleared only after the check above, so the up event that ends a secondary press is still
    // swallowed.
    secondaryPress = false;
    repaint();
}

bool Knob::hitTest (int x, int y)
{
    // Clicks count only within the dial's circle plus 4 units, not in the wider text area that the
    // bounds include.
    return localCentre.getDistanceFrom ({ (float) x, (float) y }) <= diameter / 2.0f + 4.0f;
}

void Knob::paint (juce::Graphics& g)
{
    // The 0..1 proportion across the value range is what the painter maps onto the arc's sweep.
    painter.draw (g, localCentre, diameter, valueToProportionOfLength (getValue()), state());
    for (const auto& item : layout())
        item.draw (g);
}

void Knob::focusGained (FocusChangeType) { repaint(); }
void Knob::focusLost (FocusChangeType) { repaint(); }
} // namespace glintkit
