#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace nimb
{
// One complete setting: every parameter's normalised value, in the
// processor's parameter order, and the preset tag it came from.
struct Snapshot
{
    std::vector<float> values;
    juce::String tag;

    bool hasValues() const noexcept { return ! values.empty(); }
    // Values compare as floats (a NaN equals nothing) and tags as strings.
    bool operator== (const Snapshot& other) const noexcept;
    bool operator!= (const Snapshot& other) const noexcept { return ! operator== (other); }
};

// Undo and redo of whole settings. A checkpoint is taken at the start of each
// change gesture on the message thread (and by the session's own commands), so
// the undo stack holds the settings as they were before each edit.
//
// Threads: the stacks are guarded by the lock given at construction (the
// session's lock), taken by every operation while it reads or changes them and
// never while parameters are being set, because setting a parameter calls into
// the host. The queries allocate nothing. Nothing here runs on the audio thread.
class UndoHistory : private juce::AudioProcessorParameter::Listener
{
public:
    // The movable part of a history: the A/B compare parks one per slot.
    struct Stacks
    {
        std::vector<Snapshot> undoStack; // oldest first
        std::vector<Snapshot> redoStack; // most recent undo last
        Snapshot lastSnapshot;           // settings at the last checkpoint, undo or redo

        // Pushes onto the undo stack, dropping the oldest entry beyond depth.
        void pushUndo (Snapshot snapshot, int depth);
    };

    // While one exists on the message thread, gestures there take no
    // checkpoint: one command is one undo step however many parameters move.
    // Elsewhere it does nothing (gestures off the message thread never take one).
    class Suspend
    {
    public:
        explicit Suspend (UndoHistory& h);
        ~Suspend();
        Suspend (const Suspend&) = delete;
        Suspend& operator= (const Suspend&) = delete;

    private:
        UndoHistory& history;
        const bool active;
    };

    UndoHistory (juce::AudioProcessor& processor, int depth, juce::CriticalSection& lock);
    ~UndoHistory() override;

    // The tag hooks read and restore where the settings came from; either may be
    // empty. getTag must not allocate when the queries are to stay allocation-free.
    void setTagHooks (std::function<juce::String()> getTag, std::function<void (const juce::String&)> setTag);

    Snapshot capture() const;
    // Sets every parameter that differs inside its own gesture, then the tag.
    void apply (const Snapshot& snapshot);
    void checkpoint();
    void undo();
    void redo();
    void clear();

    // Index of the newest undo entry that differs from the current settings, or -1.
    int firstDifferentFromNow() const;
    bool canUndo() const { return firstDifferentFromNow() >= 0; }
    // Something to redo, and nothing moved since the last undo or redo.
    bool canRedo() const;
    int numUndoEntries() const;
    int numRedoEntries() const;
    int getDepth() const noexcept { return depth; }

    // Exchanges the whole past (undo, redo, last snapshot) with a parked one.
    void swapStacks (Stacks& other);

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void dropStaleFuture();
    bool equalsNow (const Snapshot& snapshot) const;
    juce::String currentTag() const;

    std::vector<juce::AudioProcessorParameter*> parameters;
    juce::CriticalSection& lock;
    const int depth;
    Stacks stacks;
    std::function<juce::String()> getTag;
    std::function<void (const juce::String&)> setTag;
    // Message thread only: gestures there take no checkpoint while these are set.
    int suspendCount = 0;
    bool applying = false;
};
} // namespace nimb
