#pragma once

#include "state/UndoHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace nimb
{
// Everything about a session besides the parameter values themselves: which
// factory preset or user preset file the settings came from, the A/B compare
// (the slot being edited lives in the parameters, the other one is parked here
// with its own undo history) and the undo history of the slot being edited.
//
// Threads. One re-entrant lock guards all of this state. Every operation holds
// it only while it reads or changes that state, never while it sets parameters
// (setting a parameter calls into the host, which may hold its own locks).
// Changes to the session are made one at a time: a command holds the change
// lock from reading its target to the last parameter it sets, and a host's
// restore or program change holds it for all of its work (asOneChange), so a
// restore can never land between a command's read and its apply, where the
// command would overwrite it with what it read before.
// - Message thread: the commands (presets, reset, A/B, undo and redo, preset
//   files) and the window's queries.
// - Any thread: the host's calls (loadProgram for a program change,
//   writeState and restoreState for the session blob) and the queries.
// - Never the audio thread.
// The queries (getActiveSlot, getCurrentProgram, presetName, isUserPreset,
// canUndo, canRedo, firstDifferentFromNow) allocate nothing.
class SessionState
{
public:
    enum class Slot { A = 0, B = 1 };

    static constexpr int undoDepth = 128;

    SessionState (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~SessionState();

    //==============================================================================
    // Where the current settings came from.
    // "user:" + the loaded preset file's name, else "program:" + the program.
    juce::String presetTag() const;
    // Restores the preset name and program from a tag; other tags change nothing.
    void applyPresetTag (const juce::String& tag);
    int getCurrentProgram() const noexcept { return currentProgram.load(); }
    juce::String getUserPresetName() const;
    bool isUserPreset() const;
    // What the preset field shows: the user preset's name, else the program's.
    juce::String presetName() const;

    // Called after a program load, and after any other change of the current
    // program (undo, A/B, a preset file, a restore), on the thread that made it
    // and without the lock held: the processor tells the host from there.
    std::function<void()> onProgramChanged;

    //==============================================================================
    // Factory presets. A program change on the message thread is one undo step;
    // one from a host thread makes no undo point.
    void loadProgram (int index);
    void resetToDefaults();

    // The tag every saved state and preset file has: the parameter tree's type.
    const juce::Identifier& getStateType() const noexcept { return stateType; }

    // User preset files: the settings as a preset document (without the MIDI
    // mappings), and a document applied as one undo step (never "bypass").
    // False, with nothing changed, for a document of another kind.
    std::unique_ptr<juce::XmlElement> userPresetXml() const;
    bool loadUserPreset (const juce::XmlElement& preset, const juce::String& name);
    // After a successful save the settings carry the file's name.
    void userPresetSaved (const juce::String& name);

    //==============================================================================
    // A/B compare.
    Slot getActiveSlot() const;
    void selectCompareSlot (Slot slot);
    void copyAToB();
    Snapshot getOtherSlot() const;

    //==============================================================================
    // Undo and redo of the slot being edited.
    void undo();
    void redo();
    bool canUndo() const { return history.canUndo(); }
    bool canRedo() const { return history.canRedo(); }
    int firstDifferentFromNow() const { return history.firstDifferentFromNow(); }
    Snapshot capture() const { return history.capture(); }
    void checkpoint() { history.checkpoint(); }
    const UndoHistory& getHistory() const noexcept { return history; }
    // For callers that group several gestures into one step (UndoHistory::Suspend).
    UndoHistory& getHistory() noexcept { return history; }

    //==============================================================================
    // The host's session blob. writeState adds "program" and "COMPARE" to a copy
    // of the parameter state; restoreState takes them back from a restored blob
    // and starts both slots with no undo and no redo.
    void writeState (juce::ValueTree& state) const;
    void restoreState (int program, const juce::ValueTree& compare);

    // Runs a change the host makes (a whole state restore) with the change
    // lock held, so no command interleaves with it.
    template <typename Change>
    void asOneChange (Change&& change)
    {
        const juce::ScopedLock one (changeLock);
        change();
    }

private:
    // Returns whether the program changed.
    bool setSource (int program, const juce::String& userName);
    void announceProgram();
    void applyProgramValues (int index);
    juce::ValueTree writeCompare() const;
    void readCompare (const juce::ValueTree& compare);
    float presetFileValue (const juce::RangedAudioParameter& param, const juce::ValueTree& entry) const;

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    // The parameter tree's type, read once at construction: the tree itself is
    // replaced under the tree's own lock when a host restores state.
    const juce::Identifier stateType;
    juce::CriticalSection changeLock; // one session change at a time; taken before lock
    juce::CriticalSection lock;

    // Guarded by the lock; currentProgram is also atomic for the host's reads.
    std::atomic<int> currentProgram { 0 };
    juce::String userPresetName;
    juce::String tag { "program:0" }; // presetTag(), kept current so reads never allocate
    Slot activeSlot = Slot::A;
    Snapshot otherSlot;
    UndoHistory::Stacks otherStacks;
    UndoHistory history;

    JUCE_DECLARE_NON_COPYABLE (SessionState)
};
} // namespace nimb
