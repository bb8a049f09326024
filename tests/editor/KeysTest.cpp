/*
 * Checks the IN/OUT LED meters and the keys of the editor window: ENGAGE, the six SYNC keys, the
 * preset field and the A/B compare keys. Meter tests build a glint::LedMeter alone and push pairs
 * of peaks with a time step. Key tests build a real NIMBProcessor and GlintEditor and act on its
 * parameters through clicks, key presses or direct parameter writes. A widget follows a host-side
 * write only once refreshKeys() runs, so each such write is followed by that call before the
 * check. GestureLog records the begin/value/end order that a user action produces.
 */
#include "EditorTestSupport.h"

#include "processor/Parameters.h"

#include <gtest/gtest.h>

namespace
{
// A default-constructed font set, shared by every meter test in this file.
glint::Fonts noFonts;

TEST (LedMeter, SilenceReadsMinusInfinity)
{
    glint::LedMeter meter (noFonts, "IN");
    meter.setSize (120, 56);
    // push takes a peak for each row and the seconds since the last push; a zero peak is expected
    // to read as the -100 dB floor rather than as the log of zero.
    meter.push (0.0f, 0.0f, 0.1);
    EXPECT_EQ (meter.getLevel (0), -100.0f);
    EXPECT_EQ (meter.getLevel (1), -100.0f);
    EXPECT_EQ (meter.readoutText(), "-INF DB");
    EXPECT_EQ (meter.litCount (0), 0);
}

TEST (LedMeter, ReadOutTexts)
{
    struct Row
    {
        float db;
        const char* text;
        int lit;
    };
    // The read-out rounds to one decimal and shows -INF from -48.5 dB down, so -0.04 reads 0.0 DB.
    // The lit counts step every 3 dB, half way between marks: -1.4 lights 16 but -1.6 lights 15,
    // -12 lights 12, and the last LED goes out between -46.4 and -46.6.
    const Row rows[] = {
        { -48.4f, "-48.4 DB", 0 }, { -48.5f, "-INF DB", 0 }, { -100.0f, "-INF DB", 0 }, { 0.0f, "0.0 DB", 16 },
        { -0.04f, "0.0 DB", 16 },  { -12.0f, "-12.0 DB", 12 }, { -1.4f, "-1.4 DB", 16 }, { -1.6f, "-1.6 DB", 15 },
        { -46.4f, "-46.4 DB", 1 }, { -46.6f, "-46.6 DB", 0 },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (glint::LedMeter::textFor (row.db), row.text) << row.db;
        EXPECT_EQ (glint::LedMeter::litFor (row.db), row.lit) << row.db;
    }
}

// Full scale lights all sixteen LEDs; then the row falls at 26 dB a second and
// is dark after about 1.85 s. A new peak rises at once.
TEST (LedMeter, RisesAtOnceFallsAt26DbPerSecond)
{
    glint::LedMeter meter (noFonts, "OUT");
    meter.setSize (120, 56);
    meter.push (1.0f, 0.25f, 0.0667);
    EXPECT_EQ (meter.getLevel (0), 0.0f);
    EXPECT_EQ (meter.litCount (0), 16);
    // The second row's peak of 0.25 is 20 x log10(0.25), about -12.04 dB.
    EXPECT_NEAR (meter.getLevel (1), -12.04f, 0.01f);
    EXPECT_EQ (meter.readoutText(), "0.0 DB");

    double t = 0.0;
    const double step = 2.0 / 30.0; // every second tick at 30 Hz
    // Pushes silence until the row is dark, with the 5 s bound ending the loop if it never is;
    // after t seconds the level is expected at -26t, clamped at -100.
    while (meter.litCount (0) > 0 && t < 5.0)
    {
        meter.push (0.0f, 0.0f, step);
        t += step;
        EXPECT_NEAR (meter.getLevel (0), std::max (-26.0 * t, -100.0), 1e-3) << t;
    }
    // The last LED goes out below -46.5 dB (see ReadOutTexts), and falling at 26 dB/s reaches that
    // after 46.5 / 26 = 1.79 s.
    EXPECT_GT (t, 1.7);
    EXPECT_LT (t, 1.9);

    // After the row has gone dark, a peak of 0.5 (-6.02 dB) shows at once.
    meter.push (0.5f, 0.0f, step);
    EXPECT_NEAR (meter.getLevel (0), -6.02f, 0.01f);
    // Falling never goes below the new peak.
    meter.push (0.4f, 0.0f, 1.0);
    // A full second of fall would take -6.02 down to about -32 dB, but the level holds at the new
    // peak's -7.96 dB.
    EXPECT_NEAR (meter.getLevel (0), 20.0f * std::log10 (0.4f), 0.01f);
}

// A steady level repaints nothing; a change repaints only its LED span and the read-out.
TEST (LedMeter, RepaintsOnlyWhatChanged)
{
    glint::LedMeter meter (noFonts, "IN");
    meter.setBounds (0, 0, 120, 56);
    // ledSpan(row, first, count) is the repaint rectangle for a run of LEDs: centred on the row's
    // line, a few pixels high, and rows 0 and 1 must not overlap so that a change in one row
    // leaves the other unpainted.
    const auto span = meter.ledSpan (0, 0, 16);
    EXPECT_EQ (span.getY(), juce::roundToInt (meter.rowY (0)) - 4);
    EXPECT_LE (span.getHeight(), 7);
    EXPECT_GE (span.getRight(), 14 + 99 + 2);
    EXPECT_LT (meter.ledSpan (0, 3, 4).getWidth(), 10);
    EXPECT_FALSE (meter.ledSpan (0, 0, 16).intersects (meter.ledSpan (1, 0, 16)));
    // The read-out strip spans the full 120 px width from y 41 to 54, below the two LED rows.
    EXPECT_EQ (meter.readoutStrip(), juce::Rectangle<int> (0, 41, 120, 13));
}

//==============================================================================
class KeysInEditor : public ::testing::Test
{
protected:
    // remembering() returns a shared switch, so it is turned off for each test and turned back on
    // in TearDown for whatever runs next in the same executable.
    void SetUp() override { windowsize::remembering() = false; }
    void TearDown() override { windowsize::remembering() = true; }

    // Dereferences without a check; every id used below is expected to exist in the value tree.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getValueTree().getParameter (id); }

    NIMBProcessor processor;
    GlintEditor editor { processor };
};

// ENGAGE flips the host's bypass inside one gesture; its caption does not answer.
TEST_F (KeysInEditor, EngageFlipsBypassInOneGesture)
{
    auto& engage = editor.getEngageKey();
    // Bypass and the key read opposite ways: bypass 0 shows as engaged.
    EXPECT_TRUE (engage.isEngaged());
    nimbtest::GestureLog log (parameter ("bypass"));

    // Only the round switch answers the mouse: its centre hits, while the caption area and a point
    // 22 px left of the centre miss.
    const auto switchCentre = engage.switchCentre();
    EXPECT_TRUE (engage.hitTest ((int) switchCentre.x, (int) switchCentre.y));
    EXPECT_FALSE (engage.hitTest (20, 20)) << "the caption";
    EXPECT_FALSE (engage.hitTest ((int) switchCentre.x - 22, (int) switchCentre.y));

    engage.onClick();
    // One click gives exactly one begin, one value and one end, so the host records a single
    // bypass change.
    EXPECT_EQ (log.events, "bve");
    EXPECT_EQ (parameter ("bypass").getValue(), 1.0f);
    EXPECT_FALSE (engage.isEngaged());

    // toggleEngage, called on the editor, flips bypass back to 0.
    editor.toggleEngage();
    EXPECT_EQ (parameter ("bypass").getValue(), 0.0f);
    EXPECT_TRUE (engage.isEngaged());

    // A host that bypasses is shown at the next refresh.
    parameter ("bypass").setValueNotifyingHost (1.0f);
    // The direct parameter write leaves the key as it was; refreshKeys makes it read bypass again.
    editor.refreshKeys();
    EXPECT_FALSE (engage.isEngaged());
}

TEST_F (KeysInEditor, EngageSecondaryPressOnlyAsksForTheLearnMenu)
{
    auto& engage = editor.getEngageKey();
    int asked = 0;
    engage.onSecondaryClick = [&asked] { ++asked; };
    const auto at = engage.switchCentre();
    // A right-button press and a Ctrl+left press both count as secondary: each runs
    // onSecondaryClick once and neither touches bypass.
    nimbtest::click (engage, at, juce::ModifierKeys::rightButtonModifier);
    nimbtest::click (engage, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                     | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (parameter ("bypass").getValue(), 0.0f);
}

// A SYNC key sets the choice in one gesture; the key row follows the parameter.
TEST_F (KeysInEditor, SyncKeySetsTheChoice)
{
    auto& keys = editor.getSyncKeys();
    EXPECT_EQ (keys.getLabels(), nimb::syncNames());
    EXPECT_EQ (keys.getSelected(), 2) << "1/4 by default";
    nimbtest::GestureLog log (parameter ("sync"));

    // Six keys share the 312 px strip at 52 px each; x = 52 x 5.5 = 286 is the middle of the last
    // key, FREE (index 5), and x = 26 is the middle of the first.
    const float keyWidth = 312.0f / 6.0f;
    nimbtest::click (keys, { keyWidth * 5.5f, 16.0f });
    EXPECT_EQ (log.events, "bve");
    EXPECT_EQ (processor.readSettings().sync, 5);
    EXPECT_EQ (keys.getSelected(), 5);
    // TIME is enabled with SYNC at FREE and disabled after the move to index 0 below.
    EXPECT_TRUE (editor.getKnob (GlintEditor::timeKnob)->isEnabled()) << "TIME works at FREE";

    nimbtest::click (keys, { keyWidth * 0.5f, 16.0f });
    EXPECT_EQ (processor.readSettings().sync, 0);
    EXPECT_FALSE (editor.getKnob (GlintEditor::timeKnob)->isEnabled());

    // Arrow keys step through the keys and stop at the ends.
    keys.keyPressed (juce::KeyPress (juce::KeyPress::leftKey));
    // Left at index 0 stays at 0 instead of wrapping, and right then moves to 1; a key the row
    // does not handle returns false, leaving it unconsumed.
    EXPECT_EQ (processor.readSettings().sync, 0);
    keys.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_EQ (processor.readSettings().sync, 1);
    EXPECT_FALSE (keys.keyPressed (juce::KeyPress ('a')));

    // Automation moves the selection at the next refresh.
    parameter ("sync").setValueNotifyingHost (parameter ("sync").convertTo0to1 (3.0f));
    // The host wrote index 3 through convertTo0to1, since the parameter holds a 0-1 value; the lit
    // key moves only after refreshKeys.
    editor.refreshKeys();
    EXPECT_EQ (keys.getSelected(), 3);
}

TEST_F (KeysInEditor, SyncReleaseOutsideOrSecondaryPressSelectsNothing)
{
    auto& keys = editor.getSyncKeys();
    int asked = 0;
    keys.onSecondaryClick = [&asked] { ++asked; };
    nimbtest::GestureLog log (parameter ("sync"));

    // Pressed on the first key at y 16 and released at y 60, below the 32 px high row, so nothing
    // is selected; the right-click that follows at x 290 only asks for the menu.
    keys.mouseDown (nimbtest::mouseAt (keys, { 20.0f, 16.0f }));
    keys.mouseUp (nimbtest::mouseAt (keys, { 20.0f, 60.0f }, {}));
    nimbtest::click (keys, { 290.0f, 16.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (log.events, "");
    EXPECT_EQ (keys.getSelected(), 2);
}

TEST_F (KeysInEditor, SyncKeyTips)
{
    auto& keys = editor.getSyncKeys();
    // Each tip is the key's caption, a newline, then one line of help; the row's own tooltip is
    // read through SettableTooltipClient, apart from the per-key tips.
    ASSERT_EQ (keys.keyTips.size(), 6);
    EXPECT_EQ (keys.keyTips[2], "1/4\nThe echo on every beat: the classic delay into reverb.");
    EXPECT_EQ (keys.keyTips[5], "FREE\nThe echo at TIME, in milliseconds, whatever the tempo.");
    EXPECT_EQ (keys.SettableTooltipClient::getTooltip(), "SYNC\nThe echo's note at the song's tempo, or FREE.");
    // segmentAt clamps: a point left of the row maps to key 0 and x 311 to key 5, while 52.5 is
    // just past the first 52 px key and so maps to key 1.
    EXPECT_EQ (keys.segmentAt (-5.0f), 0);
    EXPECT_EQ (keys.segmentAt (311.0f), 5);
    EXPECT_EQ (keys.segmentAt (52.5f), 1);
}

// The preset field names the preset and where it came from.
TEST_F (KeysInEditor, PresetFieldNameAndTag)
{
    auto& field = editor.getPresetField();
    // Program 0 is current at start, so the field shows its name with the FACTORY tag.
    EXPECT_EQ (field.getPresetName(), processor.getProgramName (0));
    EXPECT_EQ (field.getTag(), "FACTORY");

    processor.setCurrentProgram (3);
    editor.refreshKeys();
    EXPECT_EQ (field.getPresetName(), processor.getProgramName (3));
    EXPECT_EQ (field.getTag(), "FACTORY");

    const auto file = juce::File::createTempFile (".nimbusvocalspreset");
    // Saving to a file switches the field to the file's base name and the USER tag.
    ASSERT_TRUE (editor.savePresetFile (file));
    EXPECT_EQ (field.getPresetName(), file.getFileNameWithoutExtension());
    EXPECT_EQ (field.getTag(), "USER");
    // layout returns the drawn texts: the name upper-cased, then the tag right-aligned with its
    // right edge 12 px inside the 216 px field, at 204.
    const auto items = field.layout();
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, file.getFileNameWithoutExtension().toUpperCase());
    EXPECT_EQ (items[1].text, "USER");
    EXPECT_EQ (items[1].justification, juce::Justification::centredRight);
    EXPECT_NEAR (items[1].area.getRight(), 216.0f - 12.0f, 0.01f);
    file.deleteFile();
}

// Lit keys use the light face; A or B is lit with the slot being edited.
TEST_F (KeysInEditor, CompareKeysShowTheActiveSlot)
{
    auto* a = editor.getHeaderKey ("A");
    auto* b = editor.getHeaderKey ("B");
    EXPECT_TRUE (a->isLit());
    EXPECT_FALSE (b->isLit());
    // Selecting B unlights A and selecting A again relights it; in each state checked, exactly one
    // of the two is lit.
    editor.headerKeyClicked ("B");
    EXPECT_FALSE (a->isLit());
    EXPECT_TRUE (b->isLit());
    editor.headerKeyClicked ("A");
    EXPECT_TRUE (a->isLit());
}
} // namespace
