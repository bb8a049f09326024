#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Maps MIDI controllers (CC number and channel) to parameters.
//
// The audio thread only looks controllers up in a table of atomic pointers and
// hands (parameter, value) pairs to the message thread through a lock-free
// single-producer, single-consumer queue; the 60 Hz timer on the message thread
// applies them to the parameters and completes learns.
//
// The mappings travel with the host session as a "MIDI_MAPPINGS" tree that the
// processor adds to its saved state and hands back on restore. They are kept
// here, not in the parameter tree's live state, so that a host saving or
// restoring the session on its own thread never races the window's learns: the
// mappings and their saved tree are guarded by a lock of their own, which the
// audio thread never takes. The learn state belongs to the message thread.
class MidiLearnManager : public juce::Timer
{
public:
    struct Mapping
    {
        int cc = -1;        // 0 to 127
        int ch = -1;        // 1 to 16
        juce::String param; // parameter id
    };

    enum class State : int
    {
        Idle = 0,      // not learning
        Listening = 1, // waiting for the first controller message
        Captured = 2,  // a controller was captured; waiting for the parameter
        Learned = 3    // the last learn completed
    };

    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;
    static constexpr int queueCapacity = 512; // values that may wait for the timer

    explicit MidiLearnManager (juce::AudioProcessorValueTreeState& tree);
    ~MidiLearnManager() override;

    // Message thread, 60 times a second: applies queued values, then turns a
    // capture into the Captured state. Public so that it can be driven directly.
    void timerCallback() override;

    // Audio thread, once per block before anything else. Reads the buffer only;
    // no allocation, no lock, no parameter call.
    void processMidi (const juce::MidiBuffer& midi) noexcept;

    // Audio thread: queues one value; dropped when the queue is full.
    void pushValue (juce::RangedAudioParameter* parameter, float normalisedValue) noexcept;

    // Message thread: applies every queued value in order, without gestures.
    void applyPendingValues();

    void setState (State newState);
    State getState() const noexcept { return state; }

    void startLearn();
    void completeLearn (const juce::String& parameterId);
    void cancel();

    // The CC and channel of the first mapping of a parameter; outputs untouched
    // and false when it has none. Any thread but the audio thread.
    bool getMappingFor (const juce::String& parameterId, int& cc, int& ch) const;
    std::vector<Mapping> getMappings() const;
    bool hasMappings() const;

    void removeMapping (const juce::String& parameterId);
    void clearAllMappings();

    // Rewrites the saved tree from the mappings.
    void saveToState();
    // A copy of the saved "MIDI_MAPPINGS" tree; invalid while none was ever
    // stored or restored. Any thread but the audio thread.
    juce::ValueTree getSavedState() const;
    // Takes the mappings from a "MIDI_MAPPINGS" tree (none when it is invalid).
    // Any thread but the audio thread.
    void restoreFromState (const juce::ValueTree& saved);
    void rebuildAtomicTable();

    // Called on the message thread after every state change; may be empty.
    std::function<void()> onStateChange;

private:
    struct QueuedValue
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float value = 0.0f;
    };

    using Slot = std::atomic<juce::RangedAudioParameter*>;

    Slot& slot (int channelIndex, int cc) noexcept
    {
        return table[(size_t) (channelIndex * numControllers + cc)];
    }

    juce::AudioProcessorValueTreeState& tree;
    juce::CriticalSection mappingsLock; // guards mappings and savedMappings
    std::vector<Mapping> mappings;
    juce::ValueTree savedMappings;

    // Heap-allocated so the manager (and the processor holding it) stays small.
    std::unique_ptr<Slot[]> table;
    // An AbstractFifo keeps one slot free, so one more than the values it holds.
    juce::AbstractFifo fifo { queueCapacity + 1 };
    std::unique_ptr<QueuedValue[]> queue;

    std::atomic<bool> capturedFlag { false };
    std::atomic<int> capturedCc { -1 };
    std::atomic<int> capturedCh { -1 };
    std::atomic<int> audioState { (int) State::Idle };
    State state = State::Idle;
    int learnedCc = -1;
    int learnedCh = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnManager)
};
