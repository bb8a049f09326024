/*
 * Exercises the editor's look-and-feel through its public drawing and layout calls: menu scaling
 * with the window, ideal menu item sizes, primary buttons, tooltip layout and placement, menu row
 * painting, colour ids, cursors and label fonts. The drawing tests paint into a transparent
 * off-screen ARGB image and compare single pixels exactly with palette colours. The first test
 * needs a whole processor and editor, because the menu scale follows the editor's setScale. The
 * other tests build a standalone glint::LookAndFeel with an empty argument.
 */
#include "EditorTestSupport.h"

#include "editor/Palette.h"

#include <gtest/gtest.h>

namespace
{
// Popup menus scale with the window, limited to 0.75..1.5.
TEST (LookAndFeel, MenusScaleWithTheWindow)
{
    // Switched off for this test and back on at its end; only EXPECT checks follow, so the closing
    // reset is always reached.
    windowsize::remembering() = false;
    NIMBProcessor processor;
    GlintEditor editor (processor);
    // Held by reference, so every setScale below is seen through this same object.
    auto& look = editor.getGlintLookAndFeel();

    struct Row
    {
        float windowScale, menuScale;
        int itemHeight, border;
        float textHeight;
    };
    // The 1.0 row gives the base values: item 28, border 6, text 15. A window scale of 2.0 is
    // clamped to menu scale 1.5, giving 42, 9 and 22.5. The border is rounded, so 6 × 0.75 = 4.5
    // is expected as 5 and 6 × 1.25 = 7.5 as 8.
    const Row rows[] = { { 2.0f, 1.5f, 42, 9, 22.5f }, { 1.0f, 1.0f, 28, 6, 15.0f }, { 0.75f, 0.75f, 21, 5, 11.25f },
                         { 1.25f, 1.25f, 35, 8, 18.75f } };
    for (const auto& row : rows)
    {
        editor.setScale (row.windowScale);
        // Exact float equality holds because every scale here is exactly representable.
        EXPECT_EQ (look.menuScale, row.menuScale) << row.windowScale;
        int w = 0, h = 0;
        // The standard height 28 goes in and the scaled height comes back in h; w is not checked.
        look.getIdealPopupMenuItemSize ("Reset to default", false, 28, w, h);
        EXPECT_EQ (h, row.itemHeight) << row.windowScale;
        EXPECT_EQ (look.getPopupMenuBorderSize(), row.border) << row.windowScale;
        EXPECT_EQ (look.getPopupMenuFont().getHeight(), row.textHeight) << row.windowScale;
    }
    windowsize::remembering() = true;
}

TEST (LookAndFeel, IdealMenuItemSizes)
{
    glint::LookAndFeel look ({});
    int w = 0, h = 0;
    // A separator (second argument true) gets a fixed 50 × 9, whatever the passed height and text.
    look.getIdealPopupMenuItemSize ({}, true, 28, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 9);

    // A plain item is measured in the look's bold 15-point face: 70 units of padding plus the text
    // width, rounded with lround; its height stays at the 28 asked for.
    const auto itemFont = look.getFonts().get (true, 15.0f);
    look.getIdealPopupMenuItemSize ("Load preset", false, 28, w, h);
    EXPECT_EQ (w, std::lround (70.0f + itemFont.getStringWidthFloat ("Load preset")));
    EXPECT_EQ (h, 28);

    // Section headers are asked with a negative height; the menu enlarges them by half.
    const auto headerFont = look.getFonts().get (true, 11.5f, 0.12f);
    // The header text is measured upper-cased ("Midi" as "MIDI") and its width is 0.8 × (30 + text
    // width); the height is a fixed 16.
    look.getIdealPopupMenuItemSize ("Midi", false, -1, w, h);
    EXPECT_EQ (w, std::lround (0.8f * (30.0f + headerFont.getStringWidthFloat ("MIDI"))));
    EXPECT_EQ (h, 16);
}

TEST (LookAndFeel, PrimaryButtons)
{
    // One button for each rule: "OK" and "Save" by their text, "Go" by the id "primary", "On" by
    // its toggle state. "Cancel" is plain, and "OK?" is marked "secondary".
    juce::TextButton ok ("OK"), save ("Save"), cancel ("Cancel"), marked ("Go"), secondary ("OK?"), toggled ("On");
    marked.setComponentID ("primary");
    secondary.setComponentID ("secondary");
    toggled.setToggleState (true, juce::dontSendNotification);
    // isPrimary is static, so no look-and-feel object is needed for these checks.
    EXPECT_TRUE (glint::LookAndFeel::isPrimary (ok));
    EXPECT_TRUE (glint::LookAndFeel::isPrimary (save));
    EXPECT_TRUE (glint::LookAndFeel::isPrimary (marked));
    EXPECT_TRUE (glint::LookAndFeel::isPrimary (toggled));
    EXPECT_FALSE (glint::LookAndFeel::isPrimary (cancel));
    EXPECT_FALSE (glint::LookAndFeel::isPrimary (secondary));

    // OK is drawn with a light face and dark text; a plain button with the key face.
    glint::LookAndFeel look ({});
    const auto& p = glint::palette();
    // Paints one button, neither highlighted nor down, with an empty colour argument, so the face
    // comes from the look itself. The sample at (6, 14) is mid-height near the left edge, inside
    // the face.
    const auto faceOf = [&look] (juce::TextButton& b)
    {
        b.setSize (80, 28);
        juce::Image image (juce::Image::ARGB, 80, 28, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, b, {}, false, false);
        return image.getPixelAt (6, 14);
    };
    EXPECT_EQ (faceOf (ok), p.ink);
    EXPECT_EQ (faceOf (secondary), p.keyFace);
}

TEST (LookAndFeel, TooltipTitleAndDescription)
{
    glint::LookAndFeel look ({});
    // A tip without a newline is all title: one line, one bold run.
    const auto single = look.tooltipLayout ("NEXT PRESET");
    ASSERT_EQ (single.getNumLines(), 1);
    ASSERT_EQ (single.getLine (0).runs.size(), 1);
    EXPECT_TRUE (single.getLine (0).runs[0]->font.isBold());

    // Runs are searched rather than indexed, because the description may wrap into several lines
    // and runs.
    const auto both = look.tooltipLayout ("UNDO\nCtrl+Z");
    bool bold = false, regular = false;
    for (int i = 0; i < both.getNumLines(); ++i)
        for (auto* run : both.getLine (i).runs)
        {
            bold = bold || (run->font.isBold() && run->colour == glint::palette().ink);
            regular = regular || (! run->font.isBold() && run->colour == glint::palette().inkDim);
        }
    EXPECT_TRUE (bold);
    EXPECT_TRUE (regular);
    EXPECT_GE (both.getNumLines(), 2);

    // Long descriptions wrap at 320.
    const auto longTip = look.tooltipLayout ("SPACE\nHow long the hall rings: about 1.2 seconds at 0, 6 seconds at 70 %, "
                                             "8 seconds at 100 %, with less pre-delay as it grows.");
    // The long description must wrap: width at most 320 and at least three lines.
    EXPECT_LE (longTip.getWidth(), 320.0f);
    EXPECT_GE (longTip.getNumLines(), 3);
}

// Near the lower right corner a tip opens above and to the left and stays inside.
TEST (LookAndFeel, TooltipPlacement)
{
    glint::LookAndFeel look ({});
    const juce::Rectangle<int> parent (0, 0, 960, 600);
    const juce::String tip ("HALO\nThe soft, detuned copies around your vocal.");
    const auto layout = look.tooltipLayout (tip);
    // The expected box is the layout's size rounded up, plus 24 in width and 16 in height.
    const int w = (int) std::ceil (layout.getWidth()) + 24, h = (int) std::ceil (layout.getHeight()) + 16;

    // Near the lower right corner the box's right edge sits 12 left of the mouse and its bottom 6
    // above it.
    const auto lowerRight = look.getTooltipBounds (tip, { 900, 560 }, parent);
    EXPECT_EQ (lowerRight, juce::Rectangle<int> (900 - w - 12, 560 - h - 6, w, h));

    const auto upperLeft = look.getTooltipBounds (tip, { 100, 50 }, parent);
    // With room to spare the box opens below right, at the mouse plus (24, 6): (124, 56).
    EXPECT_EQ (upperLeft, juce::Rectangle<int> (124, 56, w, h));

    // Both corners, the bottom edge and a point near the left edge must each give a box inside the
    // parent.
    for (const auto mouse : { juce::Point<int> (959, 599), juce::Point<int> (0, 0), juce::Point<int> (470, 599),
                              juce::Point<int> (w / 2, 300) })
        EXPECT_TRUE (parent.contains (look.getTooltipBounds (tip, mouse, parent))) << mouse.toString();
    // Even a 100 × 20 parent must contain the returned box.
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 100, 20).contains (look.getTooltipBounds (tip, { 50, 10 }, { 0, 0, 100, 20 })));
}

// A disabled row is dim and never highlighted; a ticked row is bold with the accent dot.
TEST (LookAndFeel, MenuRows)
{
    glint::LookAndFeel look ({});
    const auto& p = glint::palette();
    const auto row = [&look] (bool active, bool highlighted, bool ticked)
    {
        // A 200 × 28 row with no separator, empty text and shortcut, and no icon or colour; (100,
        // 14) samples the highlight area.
        juce::Image image (juce::Image::ARGB, 200, 28, true);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, { 0, 0, 200, 28 }, false, active, highlighted, ticked, false, "", "", nullptr,
                                nullptr);
        return image;
    };
    // Alpha 0 means nothing at all was painted at that pixel.
    EXPECT_EQ (row (false, true, false).getPixelAt (100, 14).getAlpha(), 0) << "disabled rows never highlight";
    EXPECT_EQ (row (true, true, false).getPixelAt (100, 14), p.ink);
    // The tick dot sits in the middle of the 22-unit column that starts at x = 3.
    EXPECT_EQ (row (true, false, true).getPixelAt (14, 14), p.accent);
    // When highlighted, the tick dot switches to the colour for ink on a light face.
    EXPECT_EQ (row (true, true, true).getPixelAt (14, 14), p.inkOnLight);
    // Unticked rows leave the dot position transparent.
    EXPECT_EQ (row (true, false, false).getPixelAt (14, 14).getAlpha(), 0);
}

TEST (LookAndFeel, ColoursAndCursors)
{
    glint::LookAndFeel look ({});
    const auto& p = glint::palette();
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), p.panel);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId), p.inkOnLight);
    EXPECT_EQ (look.findColour (juce::TextEditor::focusedOutlineColourId), p.accent);
    EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId), p.accent.withAlpha (0.3f));
    EXPECT_EQ (look.findColour (juce::TooltipWindow::outlineColourId), p.panelEdge);
    // The alert windows' flags must be exactly the taskbar flag and nothing more.
    EXPECT_EQ (look.getAlertBoxWindowFlags(), juce::ComponentPeer::windowAppearsOnTaskbar);

    juce::TextButton button;
    juce::Slider slider;
    juce::Label label;
    EXPECT_EQ (look.getMouseCursorFor (button), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (look.getMouseCursorFor (slider), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    // Components other than buttons and sliders keep their own cursor.
    EXPECT_EQ (look.getMouseCursorFor (label), label.getMouseCursor());

    // Labels in the default face get the window's face; others keep theirs.
    label.setFont (juce::Font (13.0f, juce::Font::bold));
    // A bold 13-point font in the default face keeps its height and weight.
    EXPECT_EQ (look.getLabelFont (label).getHeight(), 13.0f);
    EXPECT_TRUE (look.getLabelFont (label).isBold());
    // A font with a named typeface is returned with that name unchanged.
    label.setFont (juce::Font ("DejaVu Serif", 13.0f, juce::Font::plain));
    EXPECT_EQ (look.getLabelFont (label).getTypefaceName(), "DejaVu Serif");
}
} // namespace
