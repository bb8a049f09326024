#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Shows the window on the desktop for two seconds and then `seconds` more, as
// a host does: the window's own timer and repaints run on the message thread,
// and an audio thread named "nimbus-audio" renders blocks through the
// processor at the pace of real time. Prints what each thread used over the
// last `seconds`, so a measurement can tell the window's cost from the sound's.
void showLive (juce::AudioProcessor& processor, juce::Component& window, double seconds, double sampleRate,
               int blockSize, std::function<void (juce::AudioBuffer<float>&)> nextBlock);
