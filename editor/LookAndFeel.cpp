/*
 * Gives the framework's stock widgets the editor's palette and fonts. The constructor maps palette
 * entries onto colour IDs for menus, alert windows, buttons, text editors, tooltips and more. The
 * overrides redraw buttons, alert boxes, text editors, popup menus, progress bars and tooltips
 * with rounded shapes and the kit's fonts. A button is primary when it is toggled on, has the
 * component ID "primary", or is labelled Save or OK, and it then draws with an ink face and light
 * text. Popup-menu sizes, insets and strokes all scale by menuScale.
 */
#include "editor/LookAndFeel.h"

#include "editor/Palette.h"

namespace glint
{
// Fonts is taken by value and moved in, so this look-and-feel holds its own Fonts.
LookAndFeel::LookAndFeel (Fonts f) : fonts (std::move (f))
{
    const auto& p = palette();
    const std::pair<int, juce::Colour> table[] = {
        { juce::PopupMenu::backgroundColourId, p.panel },
        { juce::PopupMenu::textColourId, p.ink },
        { juce::PopupMenu::headerTextColourId, p.inkDim },
        { juce::PopupMenu::highlightedBackgroundColourId, p.ink },
        { juce::PopupMenu::highlightedTextColourId, p.inkOnLight },
        { juce::AlertWindow::backgroundColourId, p.panel },
        { juce::AlertWindow::textColourId, p.ink },
        { juce::AlertWindow::outlineColourId, p.panelEdge },
        { juce::TextButton::buttonColourId, p.keyFace },
        { juce::TextButton::buttonOnColourId, p.ink },
        { juce::TextButton::textColourOffId, p.ink },
        { juce::TextButton::textColourOnId, p.inkOnLight },
        { juce::TextEditor::backgroundColourId, p.keyFace },
        { juce::TextEditor::textColourId, p.ink },
        { juce::TextEditor::outlineColourId, p.panelEdge },
        { juce::TextEditor::focusedOutlineColourId, p.accent },
        { juce::TextEditor::highlightColourId, p.accent.withAlpha (0.3f) },
        { juce::CaretComponent::caretColourId, p.accent },
        { juce::ScrollBar::thumbColourId, p.inkDim.withAlpha (0.5f) },
        { juce::ProgressBar::backgroundColourId, p.keyFace },
        { juce::ProgressBar::foregroundColourId, p.accent },
        { juce::ResizableWindow::backgroundColourId, p.panel },
        { juce::Label::textColourId, p.ink },
        { juce::TooltipWindow::backgroundColourId, p.panel },
        { juce::TooltipWindow::textColourId, p.ink },
        { juce::TooltipWindow::outlineColourId, p.panelEdge },
    };
    // Each pair goes through setColour, so widgets that look up these IDs under this look-and-feel
    // get the palette colours.
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

LookAndFeel::~LookAndFeel() = default;

// The text match is exact and case-sensitive, so labels such as "ok" or "Save As" stay plain.
bool LookAndFeel::isPrimary (juce::Button& button)
{
    return button.getToggleState() || button.getComponentID() == "primary" || button.getButtonText() == "Save"
           || button.getButtonText() == "OK";
}

juce::MouseCursor LookAndFeel::getMouseCursorFor (juce::Component& c)
{
    // Buttons, combo boxes and sliders, including their subclasses, get a pointing hand; every
    // other component keeps the default cursor.
    if (dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr
        || dynamic_cast<juce::Slider*> (&c) != nullptr)
        return juce::MouseCursor::PointingHandCursor;
    return juce::LookAndFeel_V4::getMouseCursorFor (c);
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    const auto& p = palette();
    const bool primary = isPrimary (button);
    // Insets by one unit for the 1-unit outline, or by half the size on a tinier button. For
    // example, a button 1 unit wide is inset 0.5, so the rectangle never turns negative.
    const auto r = button.getLocalBounds().toFloat().reduced (std::min (1.0f, button.getWidth() / 2.0f),
                                                              std::min (1.0f, button.getHeight() / 2.0f));
    // Pressed darkens either face. Hover darkens a primary face slightly or switches a plain one
    // to the hover face.
    auto face = primary ? p.ink : p.keyFace;
    if (down)
        face = face.darker (0.15f);
    else if (highlighted)
        face = primary ? face.darker (0.08f) : p.keyFaceHover;

    g.setColour (face);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (primary ? p.ink : p.keyEdge);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text height is 55% of the button height, capped at 15. For example, a 24-high button gets
    // 13.2.
    return fonts.get (true, std::min ((float) buttonHeight * 0.55f, 15.0f));
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& p = palette();
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Primary buttons are filled with ink, so their text uses inkOnLight.
    g.setColour (isPrimary (button) ? p.inkOnLight : p.ink);
    // Uses the same clamping as the background: up to 6 units in from the sides and 2 from the top
    // and bottom.
    const auto area = button.getLocalBounds().reduced (std::min (6, button.getWidth() / 2),
                                                       std::min (2, button.getHeight() / 2));
    // A single line, so drawFittedText squashes or truncates long labels instead of wrapping them.
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1);
}

//==============================================================================
void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                juce::TextLayout& textLayout)
{
    // Draws a rounded panel with a short accent bar 6 units above the text area at x = 20, then
    // the prepared message layout inside the text area.
    const auto& p = palette();
    const auto w = (float) alert.getWidth(), h = (float) alert.getHeight();
    g.setColour (p.panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
    g.setColour (p.panelEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 10.0f, 1.0f);
    g.setColour (p.accent);
    g.fillRect (20.0f, (float) textArea.getY() - 6.0f, 28.0f, 2.0f);
    textLayout.draw (g, textArea.toFloat());
}

// Alert windows get a taskbar entry and no other native-window flags.
int LookAndFeel::getAlertBoxWindowFlags() { return juce::ComponentPeer::windowAppearsOnTaskbar; }
juce::Font LookAndFeel::getAlertWindowTitleFont() { return fonts.get (true, 17.0f); }
juce::Font LookAndFeel::getAlertWindowMessageFont() { return fonts.get (false, 15.0f); }
juce::Font LookAndFeel::getAlertWindowFont() { return fonts.get (false, 14.0f); }

//==============================================================================
void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (palette().keyFace);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& p = palette();
    // Passing true counts focus held by child components, so the outline turns accent whenever
    // focus is inside the editor.
    const bool focused = editor.hasKeyboardFocus (true);
    g.setColour (focused ? p.accent : p.panelEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.2f);
}

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& p = palette();
    g.fillAll (p.panel);
    g.setColour (p.panelEdge);
    g.drawRect (0, 0, width, height, 1);
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable*, const juce::Colour*)
{
    const auto& p = palette();
    const float m = menuScale;
    const auto a = area.toFloat();

    // A separator is a 1-unit line centred vertically and inset 10 units on each side at menu
    // scale.
    if (isSeparator)
    {
        g.setColour (p.menuSeparator);
        g.fillRect (a.getX() + 10.0f * m, a.getY() + (a.getHeight() - 1.0f) / 2.0f,
                    std::max (a.getWidth() - 20.0f * m, 0.0f), 1.0f);
        return;
    }

    // The highlight box is inset 3 units horizontally and 1 vertically, and the max calls keep it
    // non-negative in tiny rows.
    const juce::Rectangle<float> r { a.getX() + 3.0f * m, a.getY() + 1.0f, std::max (a.getWidth() - 6.0f * m, 0.0f),
                                     std::max (a.getHeight() - 2.0f, 0.0f) };
    // Only active items highlight, so a disabled item under the mouse stays plain.
    const bool lit = isActive && isHighlighted;
    if (lit)
    {
        g.setColour (p.ink);
        g.fillRoundedRectangle (r, 4.0f * m);
    }
    // Text is light ink on a highlight, ink when active, and otherwise a faded dim ink.
    const auto textColour = lit ? p.inkOnLight : (isActive ? p.ink : p.inkDim.withAlpha (0.55f));

    // t is the tick column at the left: 22 units at menu scale, but never wider than the row.
    const float t = std::min (r.getWidth(), 22.0f * m);
    // A ticked item shows a dot centred in the tick column, and its label below is drawn bold.
    if (isTicked)
    {
        g.setColour (lit ? p.inkOnLight : p.accent);
        const float d = 7.0f * m;
        g.fillEllipse (r.getX() + t / 2.0f - d / 2.0f, r.getCentreY() - d / 2.0f, d, d);
    }

    float textWidth = r.getWidth() - t;
    if (hasSubMenu)
    {
        // A submenu takes up to 24 units from the right of the text column. Its right-pointing
        // chevron is centred in that space minus 6 units at its right.
        const float arrow = std::min (textWidth, 24.0f * m);
        textWidth -= arrow;
        const float cx = r.getX() + t + textWidth + std::max (arrow - 6.0f * m, 0.0f) / 2.0f;
        const float cy = r.getCentreY();
        juce::Path chevron;
        chevron.startNewSubPath (cx - 2.5f * m, cy - 4.5f * m);
        chevron.lineTo (cx + 2.5f * m, cy);
        chevron.lineTo (cx - 2.5f * m, cy + 4.5f * m);
        g.setColour (textColour);
        g.strokePath (chevron, juce::PathStrokeType (1.6f * m, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }

    // Text is inset 2 units inside its column. The 0.9 lets drawFittedText squash the text to 90%
    // width before it truncates.
    const float textLeft = r.getX() + t + 2.0f * m;
    const float textRight = r.getX() + t + textWidth - 2.0f * m;
    g.setColour (textColour);
    g.setFont (fonts.get (isTicked, 15.0f * m));
    g.drawFittedText (text,
                      juce::Rectangle<float> (textLeft, r.getY(), std::max (textRight - textLeft, 0.0f), r.getHeight())
                          .toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.9f);

    // The shortcut is right-aligned within the text column, in a smaller plain font at 70% of the
    // text alpha.
    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (textColour.withMultipliedAlpha (0.7f));
        g.setFont (fonts.get (false, 13.0f * m));
        g.drawText (shortcutKeyText,
                    juce::Rectangle<float> (r.getX() + t + 6.0f * m, r.getY(), std::max (textWidth - 12.0f * m, 0.0f),
                                            r.getHeight()),
                    juce::Justification::centredRight, true);
    }
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    const float m = menuScale;
    // Headers are indented 21 units and dropped 6 at menu scale, then drawn upper-cased in a small
    // bold dim font.
    const int x = area.getX() + juce::roundToInt (21.0f * m);
    const juce::Rectangle<int> box { x, area.getY() + juce::roundToInt (6.0f * m), std::max (area.getRight() - x, 0),
                                     std::max (area.getHeight() - juce::roundToInt (8.0f * m), 0) };
    g.setColour (palette().inkDim);
    g.setFont (fonts.get (true, 11.5f * m, 0.12f));
    g.drawFittedText (sectionName.toUpperCase(), box, juce::Justification::centredLeft, 1);
}

juce::Font LookAndFeel::getPopupMenuFont() { return fonts.get (false, 15.0f * menuScale); }

void LookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    const auto& p = palette();
    g.fillAll (p.panel);
    const float cx = (float) width / 2.0f, cy = (float) height / 2.0f;
    // The sign of e flips the triangle, so the up arrow points up and the down arrow points down;
    // both are 10 units wide.
    const float e = isScrollUpArrow ? -2.5f : 2.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - 5.0f, cy - e, cx + 5.0f, cy - e, cx, cy + e);
    g.setColour (p.inkDim);
    g.fillPath (arrow);
}

// These sizes must agree with drawPopupMenuItem and drawPopupMenuSectionHeader, or labels will be
// cut short.
void LookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                             int& idealWidth, int& idealHeight)
{
    const float m = menuScale;
    if (isSeparator)
    {
        // A separator is 50 wide and 9 units high at menu scale.
        idealWidth = 50;
        idealHeight = (int) std::lround (9.0f * m);
    }
    else if (standardMenuItemHeight < 0) // a section header; the menu enlarges it by half
    {
        // Measured with the same bold 11.5 font and upper-casing that drawPopupMenuSectionHeader
        // uses.
        const auto width = fonts.get (true, 11.5f * m, 0.12f).getStringWidthFloat (text.toUpperCase());
        idealWidth = (int) std::lround (0.8f * (30.0f * m + width));
        idealHeight = (int) std::lround (16.0f * m);
    }
    else
    {
        // Measured in the bold font even though items are bold only when ticked, so a ticked label
        // still fits. The 70 units cover the tick column, arrow and padding.
        idealWidth = (int) std::lround (70.0f * m + fonts.get (true, 15.0f * m).getStringWidthFloat (text));
        idealHeight = (int) std::lround (28.0f * m);
    }
}

// The border scales with the menu: 6 units at scale 1.
int LookAndFeel::getPopupMenuBorderSize() { return (int) std::lround (6.0f * menuScale); }

//==============================================================================
juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();
    // Labels left on the default sans-serif face switch to the kit font at the same boldness and
    // height; any other face is kept.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return fonts.get (font.isBold(), font.getHeight());
    return font;
}

//==============================================================================
void LookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                   double progress, const juce::String& textToShow)
{
    // Unknown progress keeps the framework's moving stripes, in the colours above.
    if (progress < 0.0 || progress > 1.0 || width == height)
    {
        // A square bar also falls back to the framework drawing.
        juce::LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, textToShow);
        return;
    }

    const auto& p = palette();
    const auto track = juce::Rectangle<int> (width, height).toFloat();
    // A radius of half the height gives fully rounded ends.
    const float radius = (float) height * 0.5f;
    g.setColour (bar.findColour (juce::ProgressBar::backgroundColourId));
    g.fillRoundedRectangle (track, radius);

    const auto filled = track.withWidth (track.getWidth() * (float) progress);
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path shape;
        shape.addRoundedRectangle (track, radius);
        // Clipping to the track's rounded shape keeps a fill narrower than the height inside the
        // track's left cap.
        g.reduceClipRegion (shape);
        g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));
        g.fillRoundedRectangle (filled, radius);
    }

    if (textToShow.isEmpty())
        return;

    // Dark text over the fill, light text over the track.
    g.setFont (fonts.get (true, std::min ((float) height * 0.62f, 12.0f)));
    const auto area = juce::Rectangle<int> (width, height);
    // The text is drawn twice, each pass clipped to one side of the fill's right edge. For
    // example, at 40% of a 200-wide bar the split is at x = 80.
    const auto split = filled.getRight();
    for (const bool overFill : { true, false })
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (overFill ? track.withRight (split).toNearestInt() : track.withLeft (split).toNearestInt());
        g.setColour (overFill ? p.inkOnLight : p.ink);
        g.drawText (textToShow, area, juce::Justification::centred, false);
    }
}

//==============================================================================
juce::TextLayout LookAndFeel::tooltipLayout (const juce::String& tip) const
{
    const auto& p = palette();
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    // The first line is the bold title and anything after the first newline is the dim
    // description. A tip without a newline has no description.
    const auto title = tip.upToFirstOccurrenceOf ("\n", false, false);
    const auto description = tip.fromFirstOccurrenceOf ("\n", false, false);
    text.append (title, fonts.get (true, 14.0f), p.ink);
    if (description.isNotEmpty())
        text.append ("\n" + description, fonts.get (false, 13.5f), p.inkDim);

    juce::TextLayout layout;
    // Words wrap at 320 units.
    layout.createLayout (text, 320.0f);
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> mouse,
                                                    juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText);
    // Pads by 12 units per side horizontally and 8 vertically, matching the inset in drawTooltip.
    // Each dimension is capped at the parent area.
    const int w = std::min ((int) std::ceil (layout.getWidth()) + 24, parentArea.getWidth());
    const int h = std::min ((int) std::ceil (layout.getHeight()) + 16, parentArea.getHeight());
    // In the parent's upper-left quarter the tip goes right of and below the pointer, otherwise
    // left of or above it. It is then pushed inside the parent.
    const int x = mouse.x > parentArea.getCentreX() ? mouse.x - w - 12 : mouse.x + 24;
    const int y = mouse.y > parentArea.getCentreY() ? mouse.y - h - 6 : mouse.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& p = palette();
    g.setColour (p.panel);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
    g.setColour (p.panelEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 6.0f, 1.0f);
    // Rebuilds the layout from the text, inset by the padding that getTooltipBounds added.
    tooltipLayout (text).draw (g, { 12.0f, 8.0f, std::max ((float) width - 24.0f, 0.0f),
                                    std::max ((float) height - 16.0f, 0.0f) });
}
} // namespace glint
