/*
 * Tests the session's undo history as the editor and host drive it: one entry per change gesture,
 * at most 128 entries, redo dropped by any later change, no entries from automation or other
 * threads, and bypass in every snapshot. It also builds an UndoHistory directly on a processor and
 * a lock, and checks how Snapshot equality treats NaN, tags and length.
 */
#include "StateTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace nimbtest;

TEST (UndoHistory, AKnobTurnIsOneUndoStepThatRedoBringsBack)
{
    NIMBProcessor p;
    auto& h = p.getSession();
    EXPECT_FALSE (h.canUndo());
    EXPECT_FALSE (h.canRedo());

    edit (p, "halo", 0.8f);
    EXPECT_EQ (h.getHistory().numUndoEntries(), 1);
    // The index of the first entry that differs from the current settings: 0 here, and -1 in the
    // next test when none differs.
    EXPECT_EQ (h.firstDifferentFromNow(), 0);
    EXPECT_TRUE (h.canUndo());

    h.undo();
    EXPECT_NEAR (value (p, "halo"), 0.5f, 1e-6f);
    EXPECT_TRUE (h.canRedo());
    h.redo();
    EXPECT_NEAR (value (p, "halo"), 0.8f, 1e-6f);

    // Undo, redo, undo alternate between the same two settings.
    h.undo();
    EXPECT_NEAR (value (p, "halo"), 0.5f, 1e-6f);
    h.redo();
    h.undo();
    EXPECT_NEAR (value (p, "halo"), 0.5f, 1e-6f);
}

TEST (UndoHistory, GesturesThatChangeNothingAddAtMostOneEntry)
{
    NIMBProcessor p;
    auto& h = p.getSession();
    for (int i = 0; i < 2; ++i)
    {
        param (p, "mix").beginChangeGesture();
        param (p, "mix").endChangeGesture();
    }
    // Two gestures that change nothing leave one entry, not two.
    EXPECT_EQ (h.getHistory().numUndoEntries(), 1);
    EXPECT_EQ (h.firstDifferentFromNow(), -1);
    h.undo(); // nothing differs: nothing changes
    EXPECT_NEAR (value (p, "mix"), 0.35f, 1e-6f);
    EXPECT_TRUE (h.getHistory().numRedoEntries() == 0);
}

TEST (UndoHistory, KeepsTheNewest128Entries)
{
    NIMBProcessor p;
    auto& h = p.getSession();
    // 129 edits against a cap of 128 drop the oldest entry, the one holding the starting 500 ms,
    // so undoing everything stops at 301 ms.
    for (int i = 1; i <= 129; ++i)
        edit (p, "time", 300.0f + (float) i);
    EXPECT_EQ (h.getHistory().numUndoEntries(), 128);

    int undos = 0;
    while (h.canUndo())
    {
        h.undo();
        ++undos;
    }
    EXPECT_EQ (undos, 128);
    EXPECT_NEAR (value (p, "time"), 301.0f, 1e-3f) << "the first edit's starting point (500 ms) is gone";
}

TEST (UndoHistory, AnEditAfterUndoDropsTheStaleRedo)
{
    NIMBProcessor p;
    auto& h = p.getSession();
    edit (p, "echo", 0.9f);
    h.undo();
    EXPECT_TRUE (h.canRedo());
    edit (p, "space", 0.1f);
    EXPECT_FALSE (h.canRedo());
    h.redo();
    EXPECT_NEAR (value (p, "echo"), 0.4f, 1e-6f) << "nothing is redone";
    EXPECT_NEAR (value (p, "space"), 0.1f, 1e-6f);

    // Automation moving a value after an undo also makes redo stale at once.
    edit (p, "echo", 0.2f);
    h.undo();
    // Automation adds no entry of its own, but it still empties the redo list.
    automate (p, "mix", 0.9f);
    EXPECT_FALSE (h.canRedo());
}

TEST (UndoHistory, NoCheckpointsFromAutomationOrOtherThreads)
{
    NIMBProcessor p;
    auto& h = p.getSession();
    automate (p, "mix", 0.9f);
    // A gesture made on another thread adds no entry either.
    std::thread worker ([&] { edit (p, "halo", 0.1f); });
    worker.join();
    EXPECT_TRUE (h.getHistory().numUndoEntries() == 0);
}

TEST (UndoHistory, BypassIsPartOfEverySnapshot)
{
    NIMBProcessor p;
    auto& h = p.getSession();
    edit (p, "bypass", 1.0f);
    h.undo();
    EXPECT_EQ (value (p, "bypass"), 0.0f);
    h.redo();
    EXPECT_EQ (value (p, "bypass"), 1.0f);
}

TEST (UndoHistory, ClearLeavesNothingToUndoOrRedo)
{
    NIMBProcessor p;
    juce::CriticalSection lock;
    // Built on its own with a cap of 128 and its own lock, and the processor's edits still reach
    // it.
    nimb::UndoHistory h (p, 128, lock);
    edit (p, "halo", 0.2f);
    edit (p, "halo", 0.3f);
    h.undo();
    ASSERT_TRUE (h.canUndo());
    ASSERT_TRUE (h.canRedo());
    h.clear();
    EXPECT_FALSE (h.canUndo());
    EXPECT_FALSE (h.canRedo());
    EXPECT_EQ (h.numUndoEntries(), 0);
    EXPECT_EQ (h.numRedoEntries(), 0);
}

TEST (UndoHistory, SnapshotsWithNaNNeverCompareEqual)
{
    nimb::Snapshot a { { 0.5f, NAN }, "program:0" };
    // A NaN makes a snapshot unequal even to itself, as float comparison does.
    EXPECT_NE (a, a);
    nimb::Snapshot b { { 0.5f, 0.25f }, "program:0" };
    nimb::Snapshot c = b;
    EXPECT_EQ (b, c);
    c.tag = "program:1";
    EXPECT_NE (b, c);
    c = b;
    c.values.push_back (0.0f);
    EXPECT_NE (b, c);
}
} // namespace
