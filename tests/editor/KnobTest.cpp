/*
 * Checks the editor's macro knobs: drags, wheel bursts, resets and secondary presses as steps in
 * the session's undo history, the read-out texts each knob shows, the text layout on a knob face
 * and the painter's cached layers. KnobInEditor builds a processor and editor and holds two knobs
 * by slot. undoEntries is read before and after an action to count the history entries it adds,
 * and undo() must restore the exact start value. The layout and painter tests call glintkit
 * directly, with no editor.
 */
#include "EditorTestSupport.h"

#include "state/UndoHistory.h"

#include <gtest/gtest.h>

namespace
{
class KnobInEditor : public ::testing::Test
{
protected:
    void SetUp() override { windowsize::remembering() = false; }
    void TearDown() override { windowsize::remembering() = true; }

    int undoEntries() const { return processor.getSession().getHistory().numUndoEntries(); }
    float value (const char* id) { return processor.getValueTree().getParameter (id)->getValue(); }

    NIMBProcessor processor;
    GlintEditor editor { processor };
    // These references stay valid for the fixture's life: members are built in declaration order,
    // so editor exists before they are bound.
    nimbkit::MacroKnob& space = *editor.getKnob (GlintEditor::spaceKnob);
    nimbkit::MacroKnob& mix = *editor.getKnob (GlintEditor::mixKnob);
    // The SPACE knob's box starts at (53, 215), so the window point (168, 318) is (115, 103) in
    // the knob.
    juce::Point<float> spaceCentre { 115.0f, 103.0f }; // (168, 318) in the knob's own coordinates
};

// A drag, however long, is one undo step that restores the value it started from.
TEST_F (KnobInEditor, DragIsOneUndoStep)
{
    const float before = value ("space");
    const int entries = undoEntries();

    // Every drag event carries the press point as its down position, so the knob can measure the
    // whole drag from where it started; the tenth event is 40 px above it.
    space.mouseDown (nimbtest::mouseAt (space, spaceCentre));
    for (int i = 1; i <= 10; ++i)
        space.mouseDrag (nimbtest::mouseAt (space, spaceCentre + juce::Point<float> (0.0f, (float) -4 * i),
                                            juce::ModifierKeys::leftButtonModifier, 1, juce::Time::getCurrentTime(),
                                            spaceCentre));
    space.mouseUp (nimbtest::mouseAt (space, spaceCentre + juce::Point<float> (0.0f, -40.0f), {}));

    // 40 pixels up of 260 for the whole range.
    EXPECT_NEAR (value ("space"), before + 40.0f / 260.0f, 1e-3f);
    // The ten moves and the release make one history entry, and a single undo returns the exact
    // start value.
    EXPECT_EQ (undoEntries(), entries + 1);
    processor.getSession().undo();
    EXPECT_EQ (value ("space"), before);
}

TEST_F (KnobInEditor, DragSensitivityFollowsTheSize)
{
    struct Row
    {
        GlintEditor::KnobSlot slot;
        const char* id;
        float pixels;
    };
    // The pixels for a full range shrink with the knob: 260 for HALO, 220 for ECHO, 160 for MIX.
    for (const auto& row : { Row { GlintEditor::haloKnob, "halo", 260.0f }, Row { GlintEditor::echoKnob, "echo", 220.0f },
                             Row { GlintEditor::mixKnob, "mix", 160.0f } })
    {
        auto& knob = *editor.getKnob (row.slot);
        const float before = value (row.id);
        const juce::Point<float> start { 50.0f, 50.0f };
        knob.mouseDown (nimbtest::mouseAt (knob, start));
        // Right and up both turn it up.
        knob.mouseDrag (nimbtest::mouseAt (knob, start + juce::Point<float> (10.0f, -6.0f),
                                           juce::ModifierKeys::leftButtonModifier, 1, juce::Time::getCurrentTime(),
                                           start));
        knob.mouseUp (nimbtest::mouseAt (knob, start, {}));
        // 10 px right plus 6 px up count together as 16 px: for MIX 16 / 160 = 0.1 of the range,
        // for HALO 16 / 260, about 0.062.
        EXPECT_NEAR (value (row.id), before + 16.0f / row.pixels, 1e-3f) << row.id;
    }
}

// Wheel steps within 650 ms of each other group into one undo step.
TEST_F (KnobInEditor, WheelBurstIsOneUndoStep)
{
    // wheelStep takes a time in milliseconds as its last argument, so the grouping is tested
    // against a chosen clock and not the real one.
    const float start = value ("mix");
    int entries = undoEntries();
    double now = 100000.0;
    for (int i = 0; i < 5; ++i, now += 200.0)
        mix.wheelStep (nimbtest::mouseAt (mix, { 31, 27 }, {}, 1, juce::Time ((juce::int64) now)), nimbtest::wheelUp(),
                       now);
    EXPECT_GT (value ("mix"), start);
    // Each step comes 200 ms after the last, inside the 650 ms window, so the five join one entry
    // and a single undo removes all five.
    EXPECT_EQ (undoEntries(), entries + 1) << "five steps 200 ms apart";
    processor.getSession().undo();
    EXPECT_EQ (value ("mix"), start);

    entries = undoEntries();
    // Five seconds of quiet end the burst before the next pair.
    now += 5000.0;
    for (int i = 0; i < 2; ++i, now += 1000.0)
        mix.wheelStep (nimbtest::mouseAt (mix, { 31, 27 }, {}, 1, juce::Time ((juce::int64) now)), nimbtest::wheelUp(),
                       now);
    // Gaps of 1000 ms exceed 650 ms, so each step opens its own entry.
    EXPECT_EQ (undoEntries(), entries + 2) << "two steps 1 s apart";
}

// Double-click, or a click with Alt, returns to the parameter's default.
TEST_F (KnobInEditor, DoubleClickAndAltClickReturnToDefault)
{
    auto* parameter = processor.getValueTree().getParameter ("space");
    // Moved off its default first so that the reset can be seen.
    parameter->setValueNotifyingHost (0.1f);
    space.mouseDoubleClick (nimbtest::mouseAt (space, spaceCentre, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_NEAR (value ("space"), parameter->getDefaultValue(), 1e-6f);

    auto* time = processor.getValueTree().getParameter ("time");
    time->setValueNotifyingHost (1.0f);
    auto& timeKnob = *editor.getKnob (GlintEditor::timeKnob);
    // SYNC is at its default 1/4 here, not FREE, so TIME is enabled by hand before it is clicked.
    timeKnob.setEnabled (true);
    nimbtest::click (timeKnob, { 31, 27 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                               | juce::ModifierKeys::altModifier));
    EXPECT_NEAR (time->getValue(), time->getDefaultValue(), 1e-6f);
    // The knob's own value is in milliseconds, so TIME's default reads back as 500.
    EXPECT_NEAR (timeKnob.getValue(), 500.0, 1e-3);
}

// A right-click or Ctrl-click asks for the learn menu and never moves the value.
TEST_F (KnobInEditor, SecondaryPressOnlyRunsItsAction)
{
    int asked = 0;
    space.onSecondaryClick = [&asked] { ++asked; };
    const float before = value ("space");
    const int entries = undoEntries();
    // A right-button press and a Ctrl+left press are the two secondary forms; each also drags 30
    // px right and 60 px up, a move that would turn the knob under a normal press.
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        space.mouseDown (nimbtest::mouseAt (space, spaceCentre, mods));
        space.mouseDrag (nimbtest::mouseAt (space, spaceCentre + juce::Point<float> (30.0f, -60.0f), mods, 1,
                                            juce::Time::getCurrentTime(), spaceCentre));
        // A secondary press never enters the pressed state, even while dragging.
        EXPECT_FALSE (space.state().down);
        space.mouseUp (nimbtest::mouseAt (space, spaceCentre, {}));
    }
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (value ("space"), before);
    // No entry was added, so no undo step is left behind.
    EXPECT_EQ (undoEntries(), entries);
}

// The read-outs of the six knobs, for the values they show.
TEST_F (KnobInEditor, ReadOutTexts)
{
    struct Row
    {
        GlintEditor::KnobSlot slot;
        double value;
        const char* primary;
        const char* secondary;
    };
    // Primary texts round to whole percent (0.356 shows 36 %, 0.004 shows 0 %), and "" means the
    // knob has no second line. ECHO shows OFF at exactly 0 but already shows the SYNC note at
    // 0.004.
    const Row rows[] = {
        { GlintEditor::spaceKnob, 0.7, "70 %", "6.0 S" },
        { GlintEditor::haloKnob, 0.0, "0 %", "OFF" },
        { GlintEditor::haloKnob, 0.5, "50 %", "8.0 CENTS" },
        { GlintEditor::echoKnob, 0.004, "0 %", "1/4" },
        { GlintEditor::echoKnob, 0.0, "0 %", "OFF" },
        { GlintEditor::shimmerKnob, 1.0, "100 %", "0 DB" },
        { GlintEditor::mixKnob, 0.356, "36 %", "" },
        { GlintEditor::timeKnob, 500.0, "500 MS", "" },
    };
    for (const auto& row : rows)
    {
        auto& knob = *editor.getKnob (row.slot);
        EXPECT_EQ (knob.primaryReadout (row.value), row.primary) << knob.getName() << " " << row.value;
        EXPECT_EQ (knob.secondaryReadout ? knob.secondaryReadout (row.value) : juce::String(), row.secondary)
            << knob.getName() << " " << row.value;
    }

    // The ECHO read-out follows SYNC: at FREE it shows TIME.
    auto* sync = processor.getValueTree().getParameter ("sync");
    // With SYNC at index 5 (FREE) and TIME at 640 ms, the ECHO second line shows TIME whatever
    // knob value it is given.
    sync->setValueNotifyingHost (sync->convertTo0to1 (5.0f));
    auto* time = processor.getValueTree().getParameter ("time");
    time->setValueNotifyingHost (time->convertTo0to1 (640.0f));
    EXPECT_EQ (editor.getKnob (GlintEditor::echoKnob)->secondaryReadout (0.5), "640 MS");

    // Joins the two end labels with "|", so a knob with no end labels reads "|".
    const auto ends = [] (nimbkit::MacroKnob& k) { return k.getTexts().lowEnd + "|" + k.getTexts().highEnd; };
    EXPECT_EQ (ends (space), "ROOM|HALL");
    EXPECT_EQ (ends (*editor.getKnob (GlintEditor::haloKnob)), "OFF|CHOIR");
    EXPECT_EQ (ends (*editor.getKnob (GlintEditor::echoKnob)), "OFF|LONG");
    EXPECT_EQ (ends (*editor.getKnob (GlintEditor::shimmerKnob)), "OFF|FULL");
    EXPECT_EQ (ends (mix), "|");
}

// The face shows the number, the unit below it, and shrinks a number too wide for it.
TEST (KnobLayout, NumberAndUnitOnTheFace)
{
    glintkit::KitFonts fonts;
    const auto ink = juce::Colour (0xFF1D1F24);
    const auto accent = juce::Colour (0xFFB8A4FF);
    // Lays out a SPACE face at centre (100, 100) for a given primary text, knob size and diameter.
    const auto layoutOf = [&] (const juce::String& primary, glintkit::KnobSize size, float d)
    {
        glintkit::KnobTexts texts { "Space", primary, "6.0 s", "room", "hall" };
        return glintkit::knobLayout (fonts, glintkit::Finish::pearl, size, { 100.0f, 100.0f }, d, texts, {}, accent,
                                     ink);
    };
    const auto find = [] (const glintkit::Layout& items, const juce::String& text) -> const glintkit::TextItem*
    {
        for (const auto& item : items)
            if (item.text == text)
                return &item;
        return nullptr;
    };

    // f is the large face radius; the number height and the offsets below are fractions of f and
    // of the number height n.
    const float f = glintkit::KnobGeometry::make (glintkit::Finish::pearl, 150.0f, glintkit::KnobSize::large).faceRadius;
    // "100 %" is split at the space into a number and a unit, each its own text item.
    const auto withUnit = layoutOf ("100 %", glintkit::KnobSize::large, 150.0f);
    const auto* number = find (withUnit, "100");
    const auto* unit = find (withUnit, "%");
    ASSERT_NE (number, nullptr);
    ASSERT_NE (unit, nullptr);
    const float n = number->font.getHeight();
    // With n = 0.40 f, the number's top sits 0.75 n above the centre and the unit's top 0.45 n
    // below it.
    EXPECT_NEAR (n, 0.40f * f, 0.01f);
    EXPECT_NEAR (number->area.getY(), 100.0f - 0.75f * n, 0.01f);
    EXPECT_NEAR (unit->area.getY(), 100.0f + 0.45f * n, 0.01f);
    EXPECT_NE (find (withUnit, "SPACE"), nullptr) << "names are upper-cased";
    EXPECT_NE (find (withUnit, "ROOM"), nullptr);
    EXPECT_NE (find (withUnit, "6.0 S"), nullptr);

    // With no space there is no unit, and the whole text's top sits 0.6 of its own height above
    // the centre.
    const auto bare = layoutOf ("640MS", glintkit::KnobSize::large, 150.0f);
    const auto* whole = find (bare, "640MS");
    ASSERT_NE (whole, nullptr);
    EXPECT_NEAR (whole->area.getY(), 100.0f - 0.6f * whole->font.getHeight(), 0.01f);

    // A number far too wide stops shrinking at 0.55 of its size.
    const auto wide = layoutOf ("88888888888888 X", glintkit::KnobSize::medium, 56.0f);
    const float fm = glintkit::KnobGeometry::make (glintkit::Finish::pearl, 56.0f, glintkit::KnobSize::medium).faceRadius;
    const auto* squeezed = find (wide, "88888888888888");
    ASSERT_NE (squeezed, nullptr);
    EXPECT_NEAR (squeezed->font.getHeight(), 0.55f * 0.56f * fm, 0.01f);
}

// The static layers are rendered once per device-pixel scale, not on every repaint.
TEST (KnobPainter, StaticLayersCachedPerPixelScale)
{
    // getRebuildCount counts how often the painter draws its static layers anew rather than
    // reusing the cached image.
    glintkit::KnobPainter painter (glintkit::Finish::pearl, glintkit::KnobSize::large, juce::Colour (0xFFB8A4FF));
    const auto paintAt = [&] (float scale, double proportion)
    {
        // The image is the large knob's 230 x 224 box times the pixel scale, and the transform
        // lets the knob draw in base coordinates.
        juce::Image image (juce::Image::ARGB, (int) (230 * scale), (int) (224 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        painter.draw (g, { 115.0f, 103.0f }, 150.0f, proportion, {});
        return image;
    };
    // Two paints at 1x with different values share one build; the first paint at 2x rebuilds once,
    // and later 2x paints reuse that build.
    paintAt (1.0f, 0.2);
    paintAt (1.0f, 0.8);
    EXPECT_EQ (painter.getRebuildCount(), 1);
    paintAt (2.0f, 0.5);
    EXPECT_EQ (painter.getRebuildCount(), 2);
    EXPECT_EQ (painter.getCachedPixelScale(), 2.0f);
    paintAt (2.0f, 0.1);
    EXPECT_EQ (painter.getRebuildCount(), 2);
}

// At the minimum no value arc is drawn; the arc's start shows accent once the value moves.
TEST (KnobPainter, NoArcAtTheMinimum)
{
    glintkit::KnobPainter painter (glintkit::Finish::pearl, glintkit::KnobSize::large, juce::Colour (0xFFB8A4FF));
    const auto geometry = glintkit::KnobGeometry::make (glintkit::Finish::pearl, 150.0f, glintkit::KnobSize::large);
    // A point on the arc a little past its start (225 degrees, clockwise from twelve o'clock).
    const float a = glintkit::KnobPainter::startAngle + 0.1f;
    // Angles run clockwise from twelve o'clock, so on the 200 px image centred at (100, 100) the
    // point is x = 100 + r sin a, y = 100 - r cos a.
    const juce::Point<int> onArc { juce::roundToInt (100.0f + geometry.arcRadius * std::sin (a)),
                                   juce::roundToInt (100.0f - geometry.arcRadius * std::cos (a)) };
    const auto pixelAt = [&] (double proportion)
    {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        painter.draw (g, { 100.0f, 100.0f }, 150.0f, proportion, {});
        return image.getPixelAt (onArc.x, onArc.y);
    };
    // The same painter draws at the minimum and at the middle value; only the second must show a
    // strongly blue, opaque pixel just past the arc's start.
    const auto atMinimum = pixelAt (0.0);
    const auto moved = pixelAt (0.5);
    EXPECT_GT (moved.getBlue(), 200) << "the accent arc";
    EXPECT_GT (moved.getAlpha(), 200);
    EXPECT_LT (atMinimum.getBlue(), 200) << "only the faint track";
}
} // namespace
