/*
 * Routes MIDI controller messages to parameters and runs the learn cycle that creates each route.
 * On the audio thread, processMidi reads raw control-change bytes. While listening it captures the
 * first controller; otherwise it looks up a slot in the channel-by-controller table and queues the
 * value. The timer then drains the queue onto the parameters and turns a capture into the Captured
 * state. completeLearn, removeMapping, clearAllMappings and restoreFromState change the list under
 * mappingsLock and rebuild the table; all but restore also rewrite the saved tree. A learn runs as
 * startLearn, a controller message, a timer tick, then completeLearn or cancel.
 */
#include "midi/MidiLearnManager.h"

#include "state/StoredNumber.h"

#include <algorithm>

namespace
{
const juce::Identifier mappingsType ("MIDI_MAPPINGS");
const juce::Identifier mapType ("MAP");
const juce::Identifier ccProperty ("cc");
const juce::Identifier chProperty ("ch");
const juce::Identifier paramProperty ("param");
} // namespace

MidiLearnManager::MidiLearnManager (juce::AudioProcessorValueTreeState& t)
    : tree (t),
      table (new Slot[(size_t) (numChannels * numControllers)]),
      queue (new QueuedValue[(size_t) (queueCapacity + 1)])
{
    // Every slot starts null, so no controller routes anything until a mapping is built.
    for (int i = 0; i < numChannels * numControllers; ++i)
        table[(size_t) i].store (nullptr, std::memory_order_relaxed);
    // Values reach their parameters about one tick, roughly 17 ms, after the block that carried
    // them.
    startTimerHz (60);
}

MidiLearnManager::~MidiLearnManager() { stopTimer(); }

//==============================================================================
void MidiLearnManager::processMidi (const juce::MidiBuffer& midi) noexcept
{
    const auto current = static_cast<State> (audioState.load (std::memory_order_acquire));
    if (midi.isEmpty())
        return;

    // Raw bytes only: building a juce::MidiMessage for a long SysEx would allocate.
    for (const auto metadata : midi)
    {
        // Only control-change messages with both data bytes pass: the status byte is 0xB0 to 0xBF,
        // and its low four bits are the channel.
        if (metadata.numBytes < 3 || (metadata.data[0] & 0xf0) != 0xb0)
            continue;
        const int channelIndex = metadata.data[0] & 0x0f;
        const int cc = metadata.data[1];
        // The cap keeps a malformed data byte from producing a value above 1.
        const int value = std::min ((int) metadata.data[2], 127);

        if (current == State::Listening)
        {
            // The first controller wins. The pair is published by the flag
            // (release) and only rewritten after the timer has cleared it
            // (acquire), so the timer never reads a half-written pair.
            if (! capturedFlag.load (std::memory_order_acquire))
            {
                capturedCc.store (cc, std::memory_order_relaxed);
                // The channel is stored 1-based, the form mappings use.
                capturedCh.store (channelIndex + 1, std::memory_order_relaxed);
                capturedFlag.store (true, std::memory_order_release);
            }
            // While listening, a controller does not also move the parameter mapped to it.
            continue;
        }

        // A data byte above 127 would index past the channel's 128 slots.
        if (cc >= numControllers)
            continue;
        // The acquire load pairs with the release stores in rebuildAtomicTable, so any pointer
        // seen here was fully published.
        if (auto* parameter = slot (channelIndex, cc).load (std::memory_order_acquire))
            pushValue (parameter, (float) value / 127.0f);
    }
}

void MidiLearnManager::pushValue (juce::RangedAudioParameter* parameter, float normalisedValue) noexcept
{
    // A full queue drops the value: the audio thread never waits for the timer.
    const auto scope = fifo.write (1);
    // A write of one value never wraps, so only the first block matters; its size is 0 when the
    // queue is full.
    if (scope.blockSize1 > 0)
        queue[(size_t) scope.startIndex1] = { parameter, normalisedValue };
}

//==============================================================================
void MidiLearnManager::timerCallback()
{
    applyPendingValues();

    if (state == State::Listening && capturedFlag.load (std::memory_order_acquire))
    {
        learnedCc = capturedCc.load (std::memory_order_relaxed);
        learnedCh = capturedCh.load (std::memory_order_relaxed);
        // Both values are read before the flag is cleared, because after the clear the audio
        // thread may overwrite them.
        capturedFlag.store (false, std::memory_order_release);
        // Once Captured, processMidi routes messages instead of capturing more.
        setState (State::Captured);
    }
}

void MidiLearnManager::applyPendingValues()
{
    // No change gesture: controller moves are not undo points.
    const auto scope = fifo.read (fifo.getNumReady());
    auto apply = [this] (int start, int size)
    {
        for (int i = start; i < start + size; ++i)
            if (auto* parameter = queue[(size_t) i].parameter)
                parameter->setValueNotifyingHost (queue[(size_t) i].value);
    };
    // A read can wrap around the ring; applying the first block before the second keeps arrival
    // order.
    apply (scope.startIndex1, scope.blockSize1);
    apply (scope.startIndex2, scope.blockSize2);
}

void MidiLearnManager::setState (State newState)
{
    state = newState;
    // The audio thread reads this mirror, never state itself; the release store pairs with
    // processMidi's acquire load.
    audioState.store ((int) newState, std::memory_order_release);
    if (onStateChange)
        onStateChange();
}

//==============================================================================
void MidiLearnManager::startLearn()
{
    // Clearing the flag drops a capture left from an earlier learn, and learnedCc of -1 keeps
    // completeLearn from acting until a new capture arrives.
    capturedFlag.store (false, std::memory_order_release);
    learnedCc = -1;
    learnedCh = -1;
    setState (State::Listening);
}

void MidiLearnManager::completeLearn (const juce::String& parameterId)
{
    if (state != State::Captured || learnedCc < 0 || parameterId.isEmpty())
        return;

    {
        const juce::ScopedLock sl (mappingsLock);
        // One controller drives one parameter, and one parameter follows one controller.
        const auto replaced = [&] (const Mapping& m)
        { return (m.cc == learnedCc && m.ch == learnedCh) || m.param == parameterId; };
        // Learning CC 7 on channel 1 for a parameter removes any earlier route of CC 7 on channel
        // 1 and any earlier controller of that parameter, so neither is ever in the list twice.
        mappings.erase (std::remove_if (mappings.begin(), mappings.end(), replaced), mappings.end());
        mappings.push_back ({ learnedCc, learnedCh, parameterId });
        // CriticalSection is re-entrant, so the rebuild and the save can take the lock again here.
        rebuildAtomicTable();
        saveToState();
    }
    // setState runs after the lock is released, so onStateChange is never called with the lock
    // held.
    setState (State::Learned);
}

void MidiLearnManager::cancel()
{
    capturedFlag.store (false, std::memory_order_release);
    setState (State::Idle);
}

bool MidiLearnManager::getMappingFor (const juce::String& parameterId, int& cc, int& ch) const
{
    const juce::ScopedLock sl (mappingsLock);
    for (const auto& m : mappings)
        if (m.param == parameterId)
        {
            cc = m.cc;
            ch = m.ch;
            return true;
        }
    return false;
}

std::vector<MidiLearnManager::Mapping> MidiLearnManager::getMappings() const
{
    const juce::ScopedLock sl (mappingsLock);
    return mappings;
}

bool MidiLearnManager::hasMappings() const
{
    const juce::ScopedLock sl (mappingsLock);
    return ! mappings.empty();
}

void MidiLearnManager::removeMapping (const juce::String& parameterId)
{
    const juce::ScopedLock sl (mappingsLock);
    const auto before = mappings.size();
    mappings.erase (std::remove_if (mappings.begin(), mappings.end(),
                                    [&] (const Mapping& m) { return m.param == parameterId; }),
                    mappings.end());
    if (mappings.size() == before)
        return;
    rebuildAtomicTable();
    saveToState();
}

void MidiLearnManager::clearAllMappings()
{
    const juce::ScopedLock sl (mappingsLock);
    mappings.clear();
    rebuildAtomicTable();
    saveToState();
}

//==============================================================================
void MidiLearnManager::rebuildAtomicTable()
{
    const juce::ScopedLock sl (mappingsLock);
    // The audio thread may see a null slot meanwhile and miss one value; it can
    // never see a dangling pointer, as parameters live as long as the processor.
    for (int i = 0; i < numChannels * numControllers; ++i)
        table[(size_t) i].store (nullptr, std::memory_order_release);

    for (const auto& m : mappings)
    {
        // Restored entries may carry -1 or out-of-range numbers; they stay in the list but are
        // never used as table indices.
        if (m.ch < 1 || m.ch > numChannels || m.cc < 0 || m.cc >= numControllers)
            continue;
        if (auto* parameter = tree.getParameter (m.param))
            slot (m.ch - 1, m.cc).store (parameter, std::memory_order_release);
    }
}

void MidiLearnManager::saveToState()
{
    const juce::ScopedLock sl (mappingsLock);
    juce::ValueTree saved (mappingsType);
    for (const auto& m : mappings)
    {
        juce::ValueTree map (mapType);
        map.setProperty (ccProperty, m.cc, nullptr);
        map.setProperty (chProperty, m.ch, nullptr);
        map.setProperty (paramProperty, m.param, nullptr);
        saved.appendChild (map, nullptr);
    }
    savedMappings = saved;
}

juce::ValueTree MidiLearnManager::getSavedState() const
{
    const juce::ScopedLock sl (mappingsLock);
    // A deep copy, so the caller may keep or change it outside the lock.
    return savedMappings.createCopy();
}

void MidiLearnManager::restoreFromState (const juce::ValueTree& saved)
{
    const juce::ScopedLock sl (mappingsLock);
    mappings.clear();
    // An independent copy: the caller's tree may be changed on another thread.
    savedMappings = saved.isValid() ? saved.createCopy() : juce::ValueTree();
    // Every entry is kept, invalid numbers and unknown ids included; those
    // simply route nothing.
    for (const auto& entry : savedMappings)
        mappings.push_back ({ nimb::storedInt (entry.getProperty (ccProperty), -1),
                              nimb::storedInt (entry.getProperty (chProperty), -1),
                              entry.getProperty (paramProperty, juce::String()).toString() });
    // The saved tree is kept as restored, not rebuilt from the list, so getSavedState returns it
    // as given.
    rebuildAtomicTable();
}
