/*
 * Test helpers that drive a processor through MIDI and watch its parameters. ccBuffer builds a
 * buffer of controller messages, installMappings hands a mapping list to the MIDI learn manager
 * through its restore path, and normalised reads a parameter back. ValueRecorder attaches itself
 * to every parameter on construction and detaches in its destructor, so it must be destroyed
 * before the processor it watches.
 */
#pragma once

#include "midi/MidiLearnManager.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <vector>

namespace nimbtest
{
struct Cc
{
    int channel; // 1 to 16
    int number;
    int value;
};

inline juce::MidiBuffer ccBuffer (std::initializer_list<Cc> messages)
{
    juce::MidiBuffer midi;
    int time = 0;
    for (const auto& m : messages)
        midi.addEvent (juce::MidiMessage::controllerEvent (m.channel, m.number, m.value), time++);
    return midi;
}

inline float normalised (NIMBProcessor& p, const char* id)
{
    // getValue gives the normalised 0 to 1 value, not the parameter's real-world value.
    return p.getValueTree().getParameter (id)->getValue();
}

// Hands the manager a "MIDI_MAPPINGS" tree, as a session restore does.
inline void installMappings (NIMBProcessor& p, const std::vector<MidiLearnManager::Mapping>& mappings)
{
    juce::ValueTree saved ("MIDI_MAPPINGS");
    for (const auto& m : mappings)
    {
        // Each mapping becomes one "MAP" child, appended in the order given.
        juce::ValueTree map ("MAP", { { "cc", m.cc }, { "ch", m.ch }, { "param", m.param } });
        saved.appendChild (map, nullptr);
    }
    p.getMidiLearn().restoreFromState (saved);
}

// Records every value a parameter receives, in order, with the parameter's index.
class ValueRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ValueRecorder (NIMBProcessor& p, size_t expected = 0) : processor (p)
    {
        // Reserving expected entries means push_back does not reallocate until more than that many
        // values arrive.
        seen.reserve (expected);
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~ValueRecorder() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    struct Seen
    {
        int index;
        float value;
    };
    std::vector<Seen> seen;
    std::atomic<size_t> count { 0 };

private:
    void parameterValueChanged (int index, float value) override
    {
        seen.push_back ({ index, value });
        // The release increment comes after push_back, so a thread that reads count with acquire
        // ordering also sees the entries pushed before it.
        count.fetch_add (1, std::memory_order_release);
    }
    void parameterGestureChanged (int, bool) override {}

    NIMBProcessor& processor;
};
} // namespace nimbtest
