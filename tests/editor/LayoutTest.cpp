/*
 * Pins the editor's layout in its 960 x 600 base space: each widget's rectangle, the knob boxes
 * and hit areas, the knob geometry for the three sizes, the brand and product lines, and the
 * icons, labels and tips of the header keys. Each test builds its own processor and editor, and
 * every placed widget checked must be a child of the editor's content component. The static rules
 * Knob::boundsFor and KnobGeometry::make are also checked on their own, apart from the editor's
 * use of them.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Rect = juce::Rectangle<int>;

// Every widget of the window sits at its place in the 960 x 600 base space.
TEST (EditorLayout, EveryElementAtItsBaseRectangle)
{
    NIMBProcessor processor;
    GlintEditor editor (processor);
    // The content keeps the base 960 x 600 size, editor and content both paint as opaque, and the
    // editor takes keyboard focus while its header keys do not (see the last test).
    EXPECT_EQ (editor.getContent().getBounds(), Rect (0, 0, 960, 600));
    EXPECT_TRUE (editor.isOpaque());
    EXPECT_TRUE (editor.getContent().isOpaque());
    EXPECT_TRUE (editor.getWantsKeyboardFocus());

    struct Row
    {
        const char* name;
        juce::Component* component;
        Rect bounds;
    };
    // Header keys are 28 px square on a 32 px pitch, with wider gaps between groups and a 44 px
    // A>B key; the crown and plume stack in the middle column, 146 to 280 and 280 to 470, between
    // the two wisps.
    const Row rows[] = {
        { "Menu key", editor.getHeaderKey ("Menu"), { 240, 6, 28, 28 } },
        { "Save key", editor.getHeaderKey ("Save"), { 272, 6, 28, 28 } },
        { "preset field", &editor.getPresetField(), { 304, 6, 216, 28 } },
        { "Previous preset key", editor.getHeaderKey ("Previous preset"), { 524, 6, 28, 28 } },
        { "Next preset key", editor.getHeaderKey ("Next preset"), { 556, 6, 28, 28 } },
        { "A key", editor.getHeaderKey ("A"), { 684, 6, 28, 28 } },
        { "B key", editor.getHeaderKey ("B"), { 716, 6, 28, 28 } },
        { "A>B key", editor.getHeaderKey ("A>B"), { 748, 6, 44, 28 } },
        { "Undo key", editor.getHeaderKey ("Undo"), { 804, 6, 28, 28 } },
        { "Redo key", editor.getHeaderKey ("Redo"), { 836, 6, 28, 28 } },
        { "Settings key", editor.getHeaderKey ("Settings"), { 876, 6, 28, 28 } },
        { "Help key", editor.getHeaderKey ("Help"), { 908, 6, 28, 28 } },
        { "logo", &editor.getLogoView(), { 332, 44, 308, 65 } },
        { "IN meter", &editor.getMeter (0), { 24, 544, 120, 56 } },
        { "OUT meter", &editor.getMeter (1), { 212, 544, 120, 56 } },
        { "SYNC keys", &editor.getSyncKeys(), { 360, 556, 312, 32 } },
        { "ENGAGE key", &editor.getEngageKey(), { 800, 552, 136, 40 } },
        { "left wisp", &editor.getSpriteView (0), { 284, 150, 130, 320 } },
        { "right wisp", &editor.getSpriteView (1), { 546, 150, 130, 320 } },
        { "crown", &editor.getSpriteView (2), { 414, 146, 132, 134 } },
        { "plume", &editor.getSpriteView (3), { 414, 280, 132, 190 } },
    };
    for (const auto& row : rows)
    {
        ASSERT_NE (row.component, nullptr) << row.name;
        EXPECT_EQ (row.component->getBounds(), row.bounds) << row.name;
        // The parent must be the content, so that each rectangle is in the content's base
        // coordinates.
        EXPECT_EQ (row.component->getParentComponent(), &editor.getContent()) << row.name;
    }
}

// Knob bounds follow from each knob's centre and diameter.
TEST (EditorLayout, KnobBoundsFromCentreAndDiameter)
{
    NIMBProcessor processor;
    GlintEditor editor (processor);
    struct Row
    {
        GlintEditor::KnobSlot slot;
        const char* id;
        Rect bounds;
        juce::Point<float> centre;
        float diameter;
    };
    // Box offsets from the centre: 115 left and 103 up in a 230 x 224 box for large, 68 left and
    // 51 up in 136 x 101 for medium.
    const Row rows[] = {
        { GlintEditor::spaceKnob, "space", { 53, 215, 230, 224 }, { 168, 318 }, 150 },
        { GlintEditor::haloKnob, "halo", { 677, 215, 230, 224 }, { 792, 318 }, 150 },
        { GlintEditor::echoKnob, "echo", { 100, 433, 136, 101 }, { 168, 484 }, 56 },
        { GlintEditor::shimmerKnob, "shimmer", { 724, 433, 136, 101 }, { 792, 484 }, 56 },
        { GlintEditor::mixKnob, "mix", { 147, 545, 62, 55 }, { 178, 572 }, 22 },
        { GlintEditor::timeKnob, "time", { 693, 545, 62, 55 }, { 724, 572 }, 22 },
    };
    for (const auto& row : rows)
    {
        auto* knob = editor.getKnob (row.slot);
        ASSERT_NE (knob, nullptr) << row.id;
        // knobFor reaches the same knob by parameter id.
        EXPECT_EQ (knob, editor.knobFor (row.id));
        EXPECT_EQ (knob->getBounds(), row.bounds) << row.id;

        // The knob answers the mouse inside its face ring only: d/2 + 4 from the centre.
        const auto local = row.centre - knob->getPosition().toFloat();
        const float reach = row.diameter / 2.0f + 4.0f;
        EXPECT_TRUE (knob->hitTest ((int) local.x, (int) local.y)) << row.id;
        EXPECT_TRUE (knob->hitTest ((int) (local.x + reach - 1.0f), (int) local.y)) << row.id;
        EXPECT_FALSE (knob->hitTest ((int) (local.x + reach + 1.0f), (int) local.y)) << row.id;
    }

    // The static placement rule, including the small size's wide box.
    using glintkit::Knob;
    using glintkit::KnobSize;
    EXPECT_EQ (Knob::boundsFor (KnobSize::large, { 168, 318 }, 150), Rect (53, 215, 230, 224));
    EXPECT_EQ (Knob::boundsFor (KnobSize::medium, { 792, 484 }, 56), Rect (724, 433, 136, 101));
    // For the small size, boundsFor gives a 138 x 24 box around (178, 572).
    EXPECT_EQ (Knob::boundsFor (KnobSize::small, { 178, 572 }, 22), Rect (113, 560, 138, 24));
    // Fractional centres: left and top floored, right and bottom ceiled.
    EXPECT_EQ (Knob::boundsFor (KnobSize::medium, { 100.5f, 100.5f }, 56), Rect (32, 49, 137, 102));
}

TEST (EditorLayout, KnobGeometryOfTheThreeSizes)
{
    using glintkit::KnobGeometry;
    using glintkit::KnobSize;
    struct Row
    {
        KnobSize size;
        float diameter, arcWidth, glowWidth, arcRadius, faceRadius, pointerWidth, margin, cacheSide;
    };
    // In each row cacheSide is the diameter plus twice the margin plus 8, rounded up: 150 + 30 + 8
    // = 188, and 56 + 11.2 + 8 = 75.2 gives 76; the small size has a glow width of 0.
    const Row rows[] = {
        { KnobSize::large, 150, 3.75f, 7.5f, 70.3125f, 60.9375f, 2.8125f, 15.0f, 188 },
        { KnobSize::medium, 56, 2.0f, 4.0f, 25.95f, 21.646f, 1.5f, 5.6f, 76 },
        { KnobSize::small, 22, 2.0f, 0.0f, 9.5f, 6.5f, 1.5f, 3.0f, 36 },
    };
    for (const auto& row : rows)
    {
        const auto k = KnobGeometry::make (glintkit::Finish::pearl, row.diameter, row.size);
        EXPECT_NEAR (k.arcWidth, row.arcWidth, 1e-3f) << row.diameter;
        EXPECT_NEAR (k.glowWidth, row.glowWidth, 1e-3f) << row.diameter;
        EXPECT_NEAR (k.arcRadius, row.arcRadius, 1e-3f) << row.diameter;
        EXPECT_NEAR (k.faceRadius, row.faceRadius, 1e-3f) << row.diameter;
        EXPECT_NEAR (k.pointerWidth, row.pointerWidth, 1e-3f) << row.diameter;
        EXPECT_NEAR (k.margin, row.margin, 1e-3f) << row.diameter;
        EXPECT_EQ (k.cacheSide(), row.cacheSide) << row.diameter;
    }
}

// The brand line fits between x = 24 and 234; the product line is centred under the logo.
TEST (EditorLayout, BrandAndProductLines)
{
    NIMBProcessor processor;
    GlintEditor editor (processor);
    // The content's layout returns the texts it draws: the brand, the product line beside it, and
    // the product line under the logo.
    const auto items = dynamic_cast<GlintEditor::Content&> (editor.getContent()).layout();
    ASSERT_EQ (items.size(), 3u);

    EXPECT_EQ (items[0].text, "AEROLUME");
    EXPECT_TRUE (items[0].font.isBold());
    EXPECT_EQ (items[0].area.getX(), 24.0f);
    EXPECT_EQ (items[0].area.getY(), 21.0f);
    EXPECT_EQ (items[0].area.getHeight(), 14.0f);

    EXPECT_EQ (items[1].text, "NIMBUS VOCAL EFFECT");
    EXPECT_FALSE (items[1].font.isBold());
    // The product line starts after the brand ends and finishes exactly at x 234.
    EXPECT_GT (items[1].area.getX(), items[0].area.getRight());
    EXPECT_EQ (items[1].area.getRight(), 234.0f);
    // Both words fit at the chosen size, which is between 7.5 and 9.5.
    const float size = items[0].font.getHeight();
    EXPECT_GE (size, 7.5f);
    EXPECT_LE (size, 9.5f);
    // Either the chosen size is the 7.5 floor, or the product line's measured width ends by 234,
    // within 0.01.
    EXPECT_TRUE (size == 7.5f
                 || items[1].area.getX() + items[1].font.getStringWidthFloat (items[1].text) <= 234.0f + 0.01f);

    EXPECT_EQ (items[2].text, "NIMBUS VOCAL EFFECT");
    // A 360 px box from x 300, whose middle is x 480, the middle of the 960 px base.
    EXPECT_EQ (items[2].area, juce::Rectangle<float> (300, 126, 360, 16));
    EXPECT_EQ (items[2].justification, juce::Justification::centred);
    EXPECT_EQ (items[2].font.getHeight(), 12.0f);
}

TEST (EditorLayout, HeaderKeysCarryTheirIconsLabelsAndTips)
{
    NIMBProcessor processor;
    GlintEditor editor (processor);
    struct Row
    {
        const char* name;
        glint::Icon icon;
        const char* label; // empty for icon keys
        const char* tipTitle;
    };
    const Row rows[] = {
        { "Menu", glint::Icon::menu, "", "MENU" },         { "Save", glint::Icon::save, "", "SAVE" },
        { "Previous preset", glint::Icon::previous, "", "PREVIOUS PRESET" },
        { "Next preset", glint::Icon::next, "", "NEXT PRESET" },
        { "A", glint::Icon::none, "A", "A" },               { "B", glint::Icon::none, "B", "B" },
        { "A>B", glint::Icon::none, "A>B", "A>B" },         { "Undo", glint::Icon::undo, "", "UNDO" },
        { "Redo", glint::Icon::redo, "", "REDO" },          { "Settings", glint::Icon::settings, "", "SETTINGS" },
        { "Help", glint::Icon::help, "", "HELP" },
    };
    for (const auto& row : rows)
    {
        auto* key = editor.getHeaderKey (row.name);
        ASSERT_NE (key, nullptr) << row.name;
        EXPECT_EQ (key->getIcon(), row.icon) << row.name;
        const auto labels = key->layout();
        // Icon keys draw no label text, so an empty layout counts as an empty label.
        EXPECT_EQ (labels.empty() ? juce::String() : labels[0].text, juce::String (row.label)) << row.name;
        // A tip's title is its text up to the first newline.
        EXPECT_EQ (key->getTooltip().upToFirstOccurrenceOf ("\n", false, false), row.tipTitle) << row.name;
        EXPECT_FALSE (key->getWantsKeyboardFocus()) << row.name;
    }
    EXPECT_EQ (editor.getKnob (GlintEditor::spaceKnob)->getTooltip().upToFirstOccurrenceOf ("\n", false, false),
               "SPACE");
    // The ENGAGE tip is checked whole, its help line included.
    EXPECT_EQ (editor.getEngageKey().getTooltip(), "ENGAGE\nThe effect on or off (the host's bypass).");
}
} // namespace
