#pragma once

#include "plugin/lv2/ControlPorts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace nimblv2
{
// Keeps the host's control ports and the plug-in's parameters in step.
//
// LV2 hosts own their input ports: the plug-in follows every value the host
// puts there. Changes made inside the plug-in (its window, MIDI learn, A/B,
// undo, its own preset menu) reach the host only through the plug-in's window,
// which writes them to the host's ports; when they come back through the port
// they must not be handed to the plug-in again, or a knob being dragged would
// jump back to where it was a moment ago.
//
// Audio thread: classify(), forwarded(), pluginChanged(). Window thread:
// takeForHost(). No locks, no allocation.
class PortSync
{
public:
    enum class Change
    {
        none,     // the port holds the value seen last
        echo,     // the window wrote this value itself: nothing to hand over
        fromHost, // a new value from the host: hand it to the plug-in
    };

    PortSync() noexcept;

    // Audio thread, once per port and block; the first block compares with
    // the ports' defaults. A non-finite value counts as no change, so it never
    // reaches a parameter.
    Change classify (int port, float value) noexcept;

    // Audio thread: the plug-in received the port's value. Anything it
    // published for this port earlier is older than the host's value now.
    void forwarded (int port, float value) noexcept;

    // Audio thread: the plug-in changed the parameter behind the port itself.
    void pluginChanged (int port, float portValue) noexcept;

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
    };

    bool consumeEcho (Echoes& echoes, float value) noexcept;

    std::array<float, numControlPorts> lastSeen {};
    std::array<std::atomic<float>, numControlPorts> published {};
    std::array<std::atomic<bool>, numControlPorts> pending {};
    std::array<Echoes, numControlPorts> echoes;
};
} // namespace nimblv2
