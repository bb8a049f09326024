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
// change gesture on the message thread (and by the processor's own commands),
// so the undo stack holds the settings as they were before each edit.
// Message thread only; nothing here runs on the audio thread.
class UndoHistory : private juce::AudioProcessorParameter::Listener
{
public:
    struct Stacks
    {
        std::vector<Snapshot> undoStack; // oldest first
        std::vector<Snapshot> redoStack; // most recent undo last
        Snapshot lastSnapshot;           // settings at the last checkpoint, undo or redo
    };

    // Raises suspendCount for its lifetime: gestures inside take no checkpoint.
    class Suspend
    {
    public:
        explicit Suspend (UndoHistory& h) : history (h) { ++history.suspendCount; }
        ~Suspend() { --history.suspendCount; }
        Suspend (const Suspend&) = delete;
        Suspend& operator= (const Suspend&) = delete;

    private:
        UndoHistory& history;
    };

    UndoHistory (juce::AudioProcessor& processor, int depth);
    ~UndoHistory() override;

    Snapshot capture() const;
    void apply (const Snapshot& snapshot);
    void checkpoint();
    void undo();
    void redo();
    void clear();
    int firstDifferentFromNow() const;
    bool canUndo() const { return firstDifferentFromNow() >= 0; }
    bool canRedo() const { return ! stacks.redoStack.empty() && capture() == stacks.lastSnapshot; }

    std::function<juce::String()> getTag;
    std::function<void (const juce::String&)> setTag;
    int suspendCount = 0;
    Stacks stacks;
    const int depth;

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void dropStaleFuture();

    std::vector<juce::AudioProcessorParameter*> parameters;
    bool applying = false;
};
} // namespace nimb
