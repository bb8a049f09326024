#pragma once

#include "processor/PluginProcessor.h"

// Helpers for driving a processor the way its editor and host do.
namespace nimbtest
{
inline juce::RangedAudioParameter& param (NIMBProcessor& p, const char* id)
{
    return *p.getValueTree().getParameter (id);
}

// A knob turn: one change gesture on the message thread, in the parameter's units.
inline void edit (NIMBProcessor& p, const char* id, float value)
{
    auto& prm = param (p, id);
    prm.beginChangeGesture();
    prm.setValueNotifyingHost (prm.convertTo0to1 (value));
    prm.endChangeGesture();
}

// What the host or automation does: a value change without a gesture.
inline void automate (NIMBProcessor& p, const char* id, float value)
{
    auto& prm = param (p, id);
    prm.setValueNotifyingHost (prm.convertTo0to1 (value));
}

inline float value (NIMBProcessor& p, const char* id)
{
    auto& prm = param (p, id);
    return prm.convertFrom0to1 (prm.getValue());
}

inline juce::MemoryBlock saveState (NIMBProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace nimbtest
