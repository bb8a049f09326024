/*
 * Keeps undo and redo stacks of whole-setting snapshots, taking a checkpoint whenever a parameter
 * gesture starts on the message thread, unless a Suspend is alive or apply is moving the
 * parameters. Undo and redo pick their target and edit the stacks under the shared lock, release
 * it while apply sets parameters through the host, then retake it to record lastSnapshot. Redo
 * entries stay valid only while the settings still equal lastSnapshot; the next checkpoint, undo
 * or redo drops them after any other change.
 */
#include "state/UndoHistory.h"

#include <optional>

namespace nimb
{
namespace
{
bool onMessageThread() { return juce::MessageManager::existsAndIsCurrentThread(); }
} // namespace

bool Snapshot::operator== (const Snapshot& other) const noexcept
{
    if (values.size() != other.values.size() || tag != other.tag)
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (! (values[i] == other.values[i]))
            return false;
    return true;
}

void UndoHistory::Stacks::pushUndo (Snapshot snapshot, int maxDepth)
{
    undoStack.push_back (std::move (snapshot));
    // With a depth of 128, the 129th push erases the oldest entry at the front.
    if ((int) undoStack.size() > maxDepth)
        undoStack.erase (undoStack.begin());
}

UndoHistory::Suspend::Suspend (UndoHistory& h) : history (h), active (onMessageThread())
{
    if (active)
        ++history.suspendCount;
}

UndoHistory::Suspend::~Suspend()
{
    if (active)
        --history.suspendCount;
}

UndoHistory::UndoHistory (juce::AudioProcessor& processor, int maxDepth, juce::CriticalSection& sessionLock)
    : lock (sessionLock), depth (maxDepth)
{
    for (auto* p : processor.getParameters())
    {
        parameters.push_back (p);
        // The listener is removed in the destructor, so the parameters must outlive this history.
        p->addListener (this);
    }
}

UndoHistory::~UndoHistory()
{
    for (auto* p : parameters)
        p->removeListener (this);
}

void UndoHistory::setTagHooks (std::function<juce::String()> get, std::function<void (const juce::String&)> set)
{
    getTag = std::move (get);
    setTag = std::move (set);
}

juce::String UndoHistory::currentTag() const { return getTag ? getTag() : juce::String(); }

Snapshot UndoHistory::capture() const
{
    Snapshot s;
    s.values.reserve (parameters.size());
    for (auto* p : parameters)
        s.values.push_back (p->getValue());
    s.tag = currentTag();
    return s;
}

// capture() == snapshot, without building a snapshot.
bool UndoHistory::equalsNow (const Snapshot& snapshot) const
{
    if (snapshot.values.size() != parameters.size())
        return false;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (! (snapshot.values[i] == parameters[i]->getValue()))
            return false;
    return snapshot.tag == currentTag();
}

void UndoHistory::apply (const Snapshot& snapshot)
{
    {
        // Gestures only take checkpoints on the message thread, so only there
        // does applying need marking (and only there is the flag touched).
        std::optional<juce::ScopedValueSetter<bool>> applyingNow;
        if (onMessageThread())
            applyingNow.emplace (applying, true);
        for (size_t j = 0; j < parameters.size() && j < snapshot.values.size(); ++j)
        {
            auto* p = parameters[j];
            const float value = snapshot.values[j];
            // Unchanged values are skipped so they open no gesture and cause no host notification;
            // the comparison is exact.
            if (p->getValue() == value)
                continue;
            p->beginChangeGesture();
            p->setValueNotifyingHost (value);
            p->endChangeGesture();
        }
    }
    // The tag is restored after the applying flag is cleared, once all values are in place.
    if (setTag)
        setTag (snapshot.tag);
}

void UndoHistory::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (gestureIsStarting && onMessageThread() && ! applying && suspendCount == 0)
        checkpoint();
}

void UndoHistory::checkpoint()
{
    const juce::ScopedLock sl (lock);
    dropStaleFuture();
    auto now = capture();
    // A checkpoint matching the newest entry adds nothing, but lastSnapshot is always refreshed.
    if (stacks.undoStack.empty() || stacks.undoStack.back() != now)
        stacks.pushUndo (now, depth);
    stacks.lastSnapshot = std::move (now);
}

// Called with the lock held.
void UndoHistory::dropStaleFuture()
{
    // An empty redo stack needs no comparison; otherwise it survives only if nothing moved since
    // the last checkpoint, undo or redo.
    if (! stacks.redoStack.empty() && ! equalsNow (stacks.lastSnapshot))
        stacks.redoStack.clear();
}

int UndoHistory::firstDifferentFromNow() const
{
    const juce::ScopedLock sl (lock);
    // Entries equal to the current settings are skipped, so undo never lands on a step that
    // changes nothing: with [S0, S1, S2] and the settings equal to S2, this returns 1.
    for (int i = (int) stacks.undoStack.size() - 1; i >= 0; --i)
        if (! equalsNow (stacks.undoStack[(size_t) i]))
            return i;
    return -1;
}

bool UndoHistory::canRedo() const
{
    const juce::ScopedLock sl (lock);
    return ! stacks.redoStack.empty() && equalsNow (stacks.lastSnapshot);
}

int UndoHistory::numUndoEntries() const
{
    const juce::ScopedLock sl (lock);
    return (int) stacks.undoStack.size();
}

int UndoHistory::numRedoEntries() const
{
    const juce::ScopedLock sl (lock);
    return (int) stacks.redoStack.size();
}

void UndoHistory::undo()
{
    Snapshot target;
    {
        const juce::ScopedLock sl (lock);
        dropStaleFuture();
        // The lock is re-entrant, so the nested lock taken here is harmless.
        const int index = firstDifferentFromNow();
        if (index < 0)
            return;
        stacks.redoStack.push_back (capture());
        target = stacks.undoStack[(size_t) index];
        // The target and every newer entry are dropped; the present settings went onto redo
        // instead.
        stacks.undoStack.resize ((size_t) index);
    }
    // Applied without the lock, since setting parameters calls into the host.
    apply (target);
    const juce::ScopedLock sl (lock);
    // Recording the target keeps canRedo true until something else moves.
    stacks.lastSnapshot = std::move (target);
}

void UndoHistory::redo()
{
    Snapshot target;
    {
        const juce::ScopedLock sl (lock);
        dropStaleFuture();
        if (stacks.redoStack.empty())
            return;
        // No trimming: an undo always removed at least as many entries.
        stacks.undoStack.push_back (capture());
        target = std::move (stacks.redoStack.back());
        stacks.redoStack.pop_back();
    }
    apply (target);
    const juce::ScopedLock sl (lock);
    stacks.lastSnapshot = std::move (target);
}

void UndoHistory::clear()
{
    const juce::ScopedLock sl (lock);
    stacks = {};
}

void UndoHistory::swapStacks (Stacks& other)
{
    const juce::ScopedLock sl (lock);
    // The undo, redo and last snapshot are exchanged together, so a parked slot keeps its whole
    // past.
    std::swap (stacks, other);
}
} // namespace nimb
