#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace nimbtest
{
// A main bus layout with the same set on input and output.
inline juce::AudioProcessor::BusesLayout symmetricLayout (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

// Switches the processor to mono in, mono out; false when it refuses.
inline bool useMono (juce::AudioProcessor& processor)
{
    return processor.setBusesLayout (symmetricLayout (juce::AudioChannelSet::mono()));
}
} // namespace nimbtest
