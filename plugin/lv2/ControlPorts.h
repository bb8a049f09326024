#pragma once

#include "dsp/Voicing.h"

#include <array>
#include <cstdint>

// The plug-in's LV2 port layout.
//
// The framework's LV2 client declares the audio ports, two atom ports (the
// plug-in's parameters travel through them as patch properties), a latency, a
// free-wheeling and an "enabled" port. Hosts such as Ardour keep their own copy
// of a patch property and never read the plug-in's value back, so the bridge in
// this folder declares one control input port per parameter after the
// framework's ports and hands their values to the plug-in as patch messages.
// "bypass" gets no port of its own: LV2 hosts drive it through the framework's
// "enabled" port, which is their bypass switch.
namespace nimblv2
{
// The framework's ports for one stereo input and one stereo output bus.
inline constexpr uint32_t numAudioPorts = 4;
inline constexpr uint32_t sequenceInPort = numAudioPorts;      // atom input: MIDI, time, patch messages
inline constexpr uint32_t sequenceOutPort = numAudioPorts + 1; // atom output: patch messages, state changes
inline constexpr uint32_t enabledPort = numAudioPorts + 4;     // the host's bypass switch: 0 bypassed, 1 on
inline constexpr uint32_t firstControlPort = numAudioPorts + 5; // after latency, free-wheeling and enabled

struct ControlPort
{
    const char* symbol; // the parameter id, also the port's symbol
    float scale;        // port value = parameter value x scale: fractions show as 0 to 100 %
    float defaultValue; // port value of the parameter's default
};

// In host parameter order, every parameter but "bypass". The build checks
// this table against the processor's parameters when it writes the bundle.
inline constexpr std::array<ControlPort, 9> controlPorts { {
    { "space", 100.0f, nimb::voicing::defaultSpace * 100.0f },
    { "halo", 100.0f, nimb::voicing::defaultHalo * 100.0f },
    { "echo", 100.0f, nimb::voicing::defaultEcho * 100.0f },
    { "shimmer", 100.0f, nimb::voicing::defaultShimmer * 100.0f },
    { "sync", 1.0f, (float) nimb::voicing::defaultSync },
    { "time", 1.0f, nimb::voicing::defaultTimeMs },
    { "mix", 100.0f, nimb::voicing::defaultMix * 100.0f },
    { "input", 1.0f, 0.0f },
    { "output", 1.0f, 0.0f },
} };

inline constexpr int numControlPorts = (int) controlPorts.size();
} // namespace nimblv2
