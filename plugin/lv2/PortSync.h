#pragma once

#include "plugin/lv2/ControlPorts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace nimblv2
{
// Keeps the host's input ports and the plug-in's parameters in step: the nine
// control ports and the "enabled" port (the host's bypass switch).
//
// LV2 hosts own their input ports: the plug-in follows every value the host
// puts there. Changes made inside the plug-in (its window, MIDI learn, A/B,
// undo, its own preset menu) reach the host only through the plug-in's window,
// which writes them to the host's ports; when they come back through the port
// they must not be handed to the plug-in again, or a knob being dragged would
// jump back to where it was a moment ago.
//
// An echo the host will never deliver must not wait for a value the host sends
// later: hosts merge writes, so when the port holds the window's newest value
// every echo is retired, and echoes the host leaves undelivered for longer
// than echoLifetime samples are dropped.
//
// Audio thread: classify(), forwarded(), pluginChanged(), advance(). Window
// thread: takeForHost(). No locks, no allocation.
class PortSync
{
public:
    enum class Change
    {
        none,     // the port holds the value seen last
        echo,     // the window wrote this value itself: nothing to hand over
        fromHost, // a new value from the host: hand it to the plug-in
    };

    // The control ports, then the "enabled" port.
    static constexpr int enabledSlot = numControlPorts;
    static constexpr int numSlots = numControlPorts + 1;

    // Echoes older than this many samples of audio are no longer expected.
    explicit PortSync (uint32_t echoLifetime = 48000) noexcept;

    // Audio thread, once per port and block; the first block compares with
    // the ports' defaults. A non-finite value counts as no change, so it never
    // reaches a parameter.
    Change classify (int port, float value) noexcept;

    // Audio thread: the plug-in received the port's value. Anything it
    // published for this port earlier is older than the host's value now.
    void forwarded (int port, float value) noexcept;

    // Audio thread: the plug-in changed the parameter behind the port itself.
    void pluginChanged (int port, float portValue) noexcept;

    // Audio thread, once per block after the ports: the block's length.
    void advance (uint32_t numSamples) noexcept;

    // Window thread: the newest value the plug-in published for the port that
    // the host has not been told yet. The value is remembered as an echo.
    std::optional<float> takeForHost (int port) noexcept;

    // Values the window wrote and the host has not sent back yet; beyond this
    // the oldest return is handed over like a host change.
    static constexpr uint32_t echoCapacity = 16;

private:
    struct Echoes
    {
        std::array<std::atomic<float>, echoCapacity> values {};
        std::atomic<uint32_t> written { 0 }; // window thread writes
        std::atomic<uint32_t> read { 0 };    // audio thread writes
        uint64_t waited = 0; // audio thread: samples since an echo last came back
    };

    bool consumeEcho (Echoes& echoes, float value, bool portMoved) noexcept;
    static void retireAll (Echoes& echoes, uint32_t written) noexcept;

    const uint32_t echoLifetime;
    std::array<float, numSlots> lastSeen {};
    std::array<std::atomic<float>, numSlots> published {};
    std::array<std::atomic<bool>, numSlots> pending {};
    std::array<Echoes, numSlots> echoes;
};
} // namespace nimblv2
