#pragma once

#include "dsp/NimbusSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace nimb
{
// The six SYNC choices; index 5 ("FREE") runs the echo at TIME milliseconds.
const juce::StringArray& syncNames();
} // namespace nimb

namespace NIMBParams
{
// Parameter ids, in host order.
inline constexpr const char* space = "space";
inline constexpr const char* halo = "halo";
inline constexpr const char* echo = "echo";
inline constexpr const char* shimmer = "shimmer";
inline constexpr const char* sync = "sync";
inline constexpr const char* time = "time";
inline constexpr const char* mix = "mix";
inline constexpr const char* input = "input";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";

inline constexpr std::array<const char*, 10> ids { space, halo, echo, shimmer, sync, time, mix, input, output, bypass };

// The ten host parameters in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// Editor read-outs; each takes the value in the parameter's own units.
juce::String spaceText (float value);
juce::String haloText (float value);
juce::String timeText (float milliseconds);
juce::String echoText (float echoValue, int syncIndex, float timeMs);
juce::String shimmerText (float value);
} // namespace NIMBParams
