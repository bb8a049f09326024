/*
 * Tests the factory programs through the processor: each of the twelve loads its full settings
 * from any starting program, along with the program names, the categories and the menu order.
 * Calls with a number out of range are ignored. Loads from the message thread are single undo
 * steps, host calls from another thread add none, and resetToDefaults loads Init as one undo step.
 * The table restates every setting of every program in full, so a change to a default or to a
 * stored difference fails here.
 */
#include "StateTestHelpers.h"
#include "state/Presets.h"

#include <gtest/gtest.h>

namespace
{
using namespace nimbtest;

// One row per program, in program order; time is in milliseconds and output in decibels.
struct Expected
{
    const char* name;
    float space, halo, echo, shimmer;
    int sync;
    float time, mix, output;
};

// What each preset sounds like to the user: every setting it loads, written
// out in full (the code stores only the values that differ from the defaults),
// so a changed default or a wrong delta shows up here. Input is always 0 dB;
// the bypass is left as it was.
const Expected table[] = {
    { "Init", 0.7f, 0.5f, 0.4f, 0.2f, 2, 500, 0.35f, 0 },
    { "Delay Verb / Morning Phase", 0.7f, 0.5f, 0.6f, 0.0f, 2, 500, 0.35f, 0 },
    { "Delay Verb / Kestrel Aux", 0.7f, 0.0f, 0.4f, 0.0f, 2, 500, 0.35f, 0 },
    { "Delay Verb / Bridge Bloom", 0.7f, 0.5f, 0.5f, 0.2f, 2, 500, 0.45f, 0 },
    { "Layers / Choir of One", 0.85f, 0.9f, 0.4f, 0.2f, 2, 500, 0.35f, 0 },
    { "Layers / Cabin Falsetto", 0.8f, 0.4f, 0.4f, 0.0f, 2, 500, 0.35f, 0 },
    { "Layers / Wide Halo", 0.7f, 1.0f, 0.4f, 0.2f, 2, 500, 0.35f, 0 },
    { "Shimmer / Octave Heaven", 0.7f, 0.5f, 0.4f, 0.7f, 2, 500, 0.35f, 0 },
    { "Space / Hazy Dream Pop", 0.7f, 0.5f, 0.4f, 0.2f, 2, 500, 0.55f, -0.5f },
    { "Space / Ambient Long Echo", 0.7f, 0.5f, 0.7f, 0.2f, 5, 600, 0.35f, 0 },
    { "Space / Eight Second Hall", 1.0f, 0.5f, 0.4f, 0.2f, 2, 500, 0.35f, 0 },
    { "Space / Three Second Hall", 0.28f, 0.5f, 0.4f, 0.2f, 2, 500, 0.35f, 0 },
};

// All 144 pairs of programs are tried.
TEST (Presets, EveryProgramLoadsItsSettingsFromAnyStart)
{
    NIMBProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 12);
    for (int from = 0; from < 12; ++from)
        for (int to = 0; to < 12; ++to)
        {
            p.setCurrentProgram (from);
            // Input and bypass are changed before each switch: input must come back to 0 dB, and
            // bypass must keep the value set by the parity of from + to.
            edit (p, "input", 6.0f);
            edit (p, "bypass", (float) ((from + to) % 2));
            p.setCurrentProgram (to);
            const auto& e = table[to];
            const auto s = p.readSettings();
            EXPECT_EQ (p.getCurrentProgram(), to);
            EXPECT_EQ (p.getProgramName (to), e.name);
            EXPECT_NEAR (s.space, e.space, 1e-6f) << e.name;
            EXPECT_NEAR (s.halo, e.halo, 1e-6f) << e.name;
            EXPECT_NEAR (s.echo, e.echo, 1e-6f) << e.name;
            EXPECT_NEAR (s.shimmer, e.shimmer, 1e-6f) << e.name;
            EXPECT_EQ (s.sync, e.sync) << e.name;
            EXPECT_NEAR (s.timeMs, e.time, 1e-3f) << e.name;
            EXPECT_NEAR (s.mix, e.mix, 1e-6f) << e.name;
            EXPECT_NEAR (s.inputDb, 0.0f, 1e-5f) << e.name;
            EXPECT_NEAR (s.outputDb, e.output, 1e-5f) << e.name;
            EXPECT_EQ (s.bypass, (from + to) % 2 == 1) << "presets never touch bypass";
        }
}

TEST (Presets, NamesCategoriesAndMenuOrder)
{
    NIMBProcessor p;
    EXPECT_EQ (p.getProgramName (2), "Delay Verb / Kestrel Aux");
    // Numbers outside 0 to 11 give an empty name, and renaming a factory program is ignored.
    EXPECT_EQ (p.getProgramName (12), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    p.changeProgramName (2, "Renamed");
    EXPECT_EQ (p.getProgramName (2), "Delay Verb / Kestrel Aux");

    const auto& all = NIMBPresets::all();
    // The category is the text before " / "; Init has none, so its category is empty.
    EXPECT_EQ (NIMBPresets::categoryOf (all[0]), "");
    EXPECT_EQ (NIMBPresets::categoryOf (all[6]), "Layers");
    juce::StringArray categories;
    for (const auto& preset : all)
        categories.addIfNotAlreadyThere (NIMBPresets::categoryOf (preset));
    EXPECT_EQ (categories, juce::StringArray ({ "", "Delay Verb", "Layers", "Shimmer", "Space" }));
    EXPECT_EQ (NIMBPresets::menuOrder(), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
}

// The factory table happens to be in menu order already; a table that is not
// shows the rule: presets without a category first, then each category in
// order of first appearance, its presets in table order.
TEST (Presets, MenuOrderGroupsByCategoryInOrderOfFirstAppearance)
{
    const std::vector<NIMBPresets::Preset> scrambled {
        { "Space / Wide", {} }, { "Init", {} },        { "Layers / Thick", {} }, { "Space / Deep", {} },
        { "Solo", {} },         { "Layers / Airy", {} }, { "Space / Wide", {} },
    };
    // Worked order: the presets without a category, Init (1) and Solo (4), come first; then Space,
    // first seen at 0, gives 0, 3, 6; then Layers gives 2, 5. Duplicate names keep both entries.
    EXPECT_EQ (NIMBPresets::menuOrderOf (scrambled), (std::vector<int> { 1, 4, 0, 3, 6, 2, 5 }));
    EXPECT_TRUE (NIMBPresets::menuOrderOf ({}).empty());
}

TEST (Presets, OutOfRangeProgramsDoNothing)
{
    NIMBProcessor p;
    // Program 8 sets output to -0.5 dB; after the bad numbers, that value and the program number
    // must be unchanged.
    p.setCurrentProgram (8);
    for (const int bad : { -1, 12, 1000 })
        p.setCurrentProgram (bad);
    EXPECT_EQ (p.getCurrentProgram(), 8);
    EXPECT_NEAR (value (p, "output"), -0.5f, 1e-5f);
}

TEST (Presets, APresetLoadIsOneUndoStepRestoringTheName)
{
    NIMBProcessor p;
    auto& h = p.getSession();
    p.setCurrentProgram (9);
    // One entry for the load from program 0.
    EXPECT_EQ (h.getHistory().numUndoEntries(), 1);
    EXPECT_EQ (p.getSession().presetTag(), "program:9");

    // Reloading it may record the unchanged settings once, never more, and
    // one Undo still goes straight back to the settings before the load.
    p.setCurrentProgram (9);
    p.setCurrentProgram (9);
    // Two more loads of program 9 add at most one entry.
    EXPECT_EQ (h.getHistory().numUndoEntries(), 2);
    EXPECT_EQ (h.firstDifferentFromNow(), 0);

    // One undo goes straight back to program 0's settings: sync 2, 500 ms and echo 0.4.
    h.undo();
    EXPECT_EQ (p.getSession().presetTag(), "program:0");
    EXPECT_EQ (p.readSettings().sync, 2);
    EXPECT_NEAR (p.readSettings().timeMs, 500.0f, 1e-3f);
    EXPECT_NEAR (p.readSettings().echo, 0.4f, 1e-6f);
    h.redo();
    EXPECT_EQ (p.getSession().presetTag(), "program:9");
    EXPECT_EQ (p.readSettings().sync, 5);
}

TEST (Presets, HostProgramChangesFromOtherThreadsMakeNoUndoPoint)
{
    NIMBProcessor p;
    // A host call from another thread still applies program 4 (halo 0.9) but records no undo
    // entry.
    std::thread host ([&] { p.setCurrentProgram (4); });
    host.join();
    EXPECT_EQ (p.getCurrentProgram(), 4);
    EXPECT_NEAR (value (p, "halo"), 0.9f, 1e-6f);
    EXPECT_TRUE (p.getSession().getHistory().numUndoEntries() == 0);
}

TEST (Presets, ResetToDefaultsIsInitAsOneUndoStep)
{
    NIMBProcessor p;
    p.setCurrentProgram (7);
    edit (p, "mix", 0.9f);
    edit (p, "bypass", 1.0f);
    const auto before = p.getSession().getHistory().numUndoEntries();
    // Loads Init as one undo step but leaves bypass on.
    p.getSession().resetToDefaults();
    EXPECT_EQ (p.getSession().getHistory().numUndoEntries(), before + 1);
    EXPECT_EQ (p.getSession().presetTag(), "program:0");
    EXPECT_NEAR (value (p, "mix"), 0.35f, 1e-6f);
    EXPECT_NEAR (value (p, "shimmer"), 0.2f, 1e-6f);
    EXPECT_EQ (value (p, "bypass"), 1.0f);
    p.getSession().undo();
    EXPECT_NEAR (value (p, "mix"), 0.9f, 1e-6f);
    // Undo restores the edited mix and program 7's tag.
    EXPECT_EQ (p.getSession().presetTag(), "program:7");
}
} // namespace
