#include "plugin/lv2/PortSync.h"

#include <cmath>

namespace nimblv2
{
namespace
{
// The "enabled" port is on (1) by default.
constexpr float enabledDefault = 1.0f;
} // namespace

// The plug-in starts at its defaults, and a restored state may already have
// moved it: ports the host leaves at their defaults are no news, so a state
// whose values the host does not know (a session from before the ports
// existed, a change made while the window was closed) keeps them.
PortSync::PortSync (uint32_t lifetime) noexcept : echoLifetime (lifetime)
{
    for (size_t i = 0; i < controlPorts.size(); ++i)
        lastSeen[i] = controlPorts[i].defaultValue;
    lastSeen[(size_t) enabledSlot] = enabledDefault;
}

PortSync::Change PortSync::classify (int port, float value) noexcept
{
    if (! std::isfinite (value))
        return Change::none;
    auto& seen = lastSeen[(size_t) port];
    const bool moved = value != seen;
    if (consumeEcho (echoes[(size_t) port], value, moved))
    {
        seen = value;
        return moved ? Change::echo : Change::none;
    }
    return moved ? Change::fromHost : Change::none;
}

void PortSync::forwarded (int port, float value) noexcept
{
    lastSeen[(size_t) port] = value;
    pending[(size_t) port].store (false, std::memory_order_release);
}

void PortSync::pluginChanged (int port, float portValue) noexcept
{
    published[(size_t) port].store (portValue, std::memory_order_relaxed);
    pending[(size_t) port].store (true, std::memory_order_release);
}

void PortSync::advance (uint32_t numSamples) noexcept
{
    for (auto& e : echoes)
    {
        const auto written = e.written.load (std::memory_order_acquire);
        if (e.read.load (std::memory_order_relaxed) == written)
            e.waited = 0;
        else if ((e.waited += numSamples) > echoLifetime)
            retireAll (e, written);
    }
}

std::optional<float> PortSync::takeForHost (int port) noexcept
{
    if (! pending[(size_t) port].exchange (false, std::memory_order_acq_rel))
        return std::nullopt;
    const float value = published[(size_t) port].load (std::memory_order_relaxed);

    // Remember it before the host can send it back; when the ring is full the
    // value is not remembered and its return is simply handed over.
    auto& e = echoes[(size_t) port];
    const auto written = e.written.load (std::memory_order_relaxed);
    if (written - e.read.load (std::memory_order_acquire) < echoCapacity)
    {
        e.values[written % echoCapacity].store (value, std::memory_order_relaxed);
        e.written.store (written + 1, std::memory_order_release);
    }
    return value;
}

// Ports deliver the window's values in the order it wrote them, and a host may
// merge several writes into the last one, so the newest echo that matches
// retires every echo before it (a value the window wrote twice counts as its
// newest write). A port that moved to a value no echo holds is the host's
// own, and the echoes still waiting are dropped with it.
bool PortSync::consumeEcho (Echoes& e, float value, bool portMoved) noexcept
{
    const auto written = e.written.load (std::memory_order_acquire);
    const auto read = e.read.load (std::memory_order_relaxed);
    for (auto i = written; i != read; --i)
        if (e.values[(i - 1) % echoCapacity].load (std::memory_order_relaxed) == value)
        {
            e.read.store (i, std::memory_order_release);
            e.waited = 0;
            return true;
        }
    if (portMoved)
        retireAll (e, written);
    return false;
}

void PortSync::retireAll (Echoes& e, uint32_t written) noexcept
{
    e.read.store (written, std::memory_order_release);
    e.waited = 0;
}
} // namespace nimblv2
