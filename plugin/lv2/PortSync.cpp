#include "plugin/lv2/PortSync.h"

#include <cmath>

namespace nimblv2
{
// The plug-in starts at its defaults, and a restored state may already have
// moved it: ports the host leaves at their defaults are no news, so a state
// whose values the host does not know (a session from before the ports
// existed, a change made while the window was closed) keeps them.
PortSync::PortSync() noexcept
{
    for (size_t i = 0; i < controlPorts.size(); ++i)
        lastSeen[i] = controlPorts[i].defaultValue;
}

PortSync::Change PortSync::classify (int port, float value) noexcept
{
    auto& seen = lastSeen[(size_t) port];
    if (! std::isfinite (value) || value == seen)
        return Change::none;
    if (consumeEcho (echoes[(size_t) port], value))
    {
        seen = value;
        return Change::echo;
    }
    return Change::fromHost;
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

// Ports deliver the window's values in the order it wrote them, so a match
// also retires every older echo; a value that matches none is the host's own,
// and the echoes still waiting are dropped with it.
bool PortSync::consumeEcho (Echoes& e, float value) noexcept
{
    const auto written = e.written.load (std::memory_order_acquire);
    for (auto i = e.read.load (std::memory_order_relaxed); i != written; ++i)
        if (e.values[i % echoCapacity].load (std::memory_order_relaxed) == value)
        {
            e.read.store (i + 1, std::memory_order_release);
            return true;
        }
    e.read.store (written, std::memory_order_release);
    return false;
}
} // namespace nimblv2
