/*
 * Implements the header's buttons: square DarkKeys with an icon or label, the PresetField with a
 * preset name and tag, and the round EngageKey switch. Each paints a face in palette() colours,
 * then draws the text items returned by its layout(). Each setter repaints only when its state
 * actually changes. Every constructor passes through setUpKey, so all keys share a title, a
 * pointing cursor and no keyboard focus.
 */
#include "editor/Keys.h"

#include "editor/Palette.h"

namespace glint
{
namespace
{
constexpr float corner = 6.0f;

// The bounds moved half a unit so one-unit outlines land on whole pixels.
juce::Rectangle<float> faceArea (const juce::Component& c)
{
    // Width and height shrink by one pixel and are clamped at zero for tiny components.
    return { 0.5f, 0.5f, std::max (0.0f, (float) c.getWidth() - 1.0f), std::max (0.0f, (float) c.getHeight() - 1.0f) };
}

void setUpKey (juce::Button& key, const juce::String& title)
{
    key.setTitle (title);
    key.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Clicking a key does not pull keyboard focus away from whatever holds it.
    key.setWantsKeyboardFocus (false);
    key.setMouseClickGrabsKeyboardFocus (false);
}

// Ctrl-click counts as a secondary press, the same as a right-click.
bool isSecondaryPress (const juce::MouseEvent& e) { return e.mods.isRightButtonDown() || e.mods.isCtrlDown(); }
} // namespace

//==============================================================================
DarkKey::DarkKey (const Fonts& f, const juce::String& name, Icon i, const juce::String& labelText) :
    juce::Button (name), fonts (f), icon (i), label (labelText)
{
    setUpKey (*this, name);
}

void DarkKey::setLit (bool shouldBeLit)
{
    if (lit == shouldBeLit)
        return;
    lit = shouldBeLit;
    repaint();
}

juce::Colour DarkKey::inkColour() const
{
    const auto& p = palette();
    // A lit key always uses inkOnLight, while an unlit, disabled key fades its ink to 35 % alpha.
    if (lit)
        return p.inkOnLight;
    return p.ink.withAlpha (isEnabled() ? 1.0f : 0.35f);
}

TextLayout DarkKey::layout() const
{
    // An empty label gives no text items, leaving an icon-only key.
    if (label.isEmpty())
        return {};
    return { { label, fonts.get (true, 12.0f, 0.06f), getLocalBounds().toFloat(), juce::Justification::centred,
               inkColour() } };
}

void DarkKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = palette();
    const auto r = faceArea (*this);

    // Lit beats hover, and a press darkens the chosen face; a disabled key overrides all of these.
    auto face = lit ? p.ink : (highlighted ? p.keyFaceHover : p.keyFace);
    if (down)
        face = face.darker (0.15f);
    if (! isEnabled())
        face = p.keyFace.withAlpha (0.6f);
    g.setColour (face);
    g.fillRoundedRectangle (r, corner);
    // Lit keys have no outline.
    if (! lit)
    {
        g.setColour (p.keyEdge);
        g.drawRoundedRectangle (r, corner, 1.0f);
    }

    if (icon != Icon::none)
        drawIcon (g, icon, juce::Rectangle<float> (18.0f, 18.0f).withCentre (r.getCentre()), inkColour());
    for (const auto& item : layout())
        item.draw (g);
}

//==============================================================================
PresetField::PresetField (const Fonts& f) : juce::Button ("Preset"), fonts (f) { setUpKey (*this, "Preset"); }

bool PresetField::setTexts (const juce::String& name, const juce::String& newTag)
{
    // Unchanged texts return false without a repaint.
    if (name == presetName && newTag == tag)
        return false;
    presetName = name;
    tag = newTag;
    repaint();
    return true;
}

TextLayout PresetField::layout() const
{
    const auto& p = palette();
    const auto b = getLocalBounds().toFloat();
    const auto tagFont = fonts.get (true, 9.0f, 0.18f);
    const auto tagText = tag.toUpperCase();
    const float t = tagFont.getStringWidthFloat (tagText);
    // The name gets the width left after a 12-pixel inset and the tag plus 30 pixels; for example,
    // width 200 and tag width 30 give 188 - 60 = 128.
    const float nameWidth = std::max (std::max (b.getWidth() - 12.0f, 0.0f) - (t + 30.0f), 0.0f);
    return { { presetName.toUpperCase(), fonts.get (true, 13.0f, 0.06f), { b.getX() + 12.0f, b.getY(), nameWidth, b.getHeight() },
               juce::Justification::centredLeft, p.ink },
             { tagText, tagFont, { b.getRight() - 16.0f - t, b.getY(), t + 4.0f, b.getHeight() },
               juce::Justification::centredRight, p.inkDim } };
}

void PresetField::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = palette();
    const auto r = faceArea (*this);
    g.setColour (down ? p.keyFace.darker (0.15f) : (highlighted ? p.keyFaceHover : p.keyFace));
    g.fillRoundedRectangle (r, corner);
    g.setColour (p.keyEdge);
    g.drawRoundedRectangle (r, corner, 1.0f);

    // Long names are squeezed a little, then cut, never wrapped.
    for (const auto& item : layout())
    {
        g.setColour (item.colour);
        g.setFont (item.font);
        g.drawFittedText (item.text, item.area.toNearestInt(), item.justification, 1, 0.8f);
    }
}

//==============================================================================
EngageKey::EngageKey (const Fonts& f) : juce::Button ("Engage"), fonts (f) { setUpKey (*this, "Engage"); }

void EngageKey::setEngaged (bool shouldBeEngaged)
{
    if (engaged == shouldBeEngaged)
        return;
    engaged = shouldBeEngaged;
    repaint();
}

// The switch sits 19 pixels in from the right edge, vertically centred.
juce::Point<float> EngageKey::switchCentre() const { return { (float) getWidth() - 19.0f, (float) getHeight() / 2.0f }; }

TextLayout EngageKey::layout() const
{
    // The caption ends 50 pixels before the right edge, clear of the switch.
    return { { "ENGAGE", fonts.get (true, 11.0f, 0.16f), { 0.0f, 0.0f, (float) getWidth() - 50.0f, (float) getHeight() },
               juce::Justification::centredRight, palette().ink } };
}

void EngageKey::mouseDown (const juce::MouseEvent& e)
{
    // A secondary press never reaches Button::mouseDown, so it does not click the button.
    if (isSecondaryPress (e))
    {
        if (onSecondaryClick)
            onSecondaryClick();
        return;
    }
    juce::Button::mouseDown (e);
}

bool EngageKey::hitTest (int x, int y)
{
    // The hit area is a 42-pixel square around the switch, larger than the 34-pixel circle; the
    // caption does not respond to the mouse.
    return juce::Rectangle<float> (42.0f, 42.0f).withCentre (switchCentre()).contains ((float) x, (float) y);
}

void EngageKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = palette();
    const auto c = switchCentre();
    const auto square = juce::Rectangle<float> (34.0f, 34.0f).withCentre (c);

    if (engaged)
    {
        g.setColour (down ? p.ink.darker (0.15f) : p.ink);
        g.fillEllipse (square);
    }
    else
    {
        g.setColour (highlighted ? p.keyFaceHover : p.keyFace);
        g.fillEllipse (square);
        g.setColour (p.keyEdge.brighter (0.3f));
        // The outline is inset half a pixel, with a 33-pixel diameter, so a one-pixel line lands
        // on whole pixels.
        g.drawEllipse (square.getX() + 0.5f, square.getY() + 0.5f, 33.0f, 33.0f, 1.0f);
    }
    // An 8-pixel inset centres the 18-pixel icon in the 34-pixel circle (8 + 18 + 8 = 34).
    drawIcon (g, Icon::power, { square.getX() + 8.0f, square.getY() + 8.0f, 18.0f, 18.0f },
              engaged ? p.inkOnLight : p.inkDim);

    for (const auto& item : layout())
        item.draw (g);
}
} // namespace glint
