#pragma once

// Helpers shared by the update tests: the update workers still alive in this process, a local port
// nobody listens on, and an environment variable set for one scope.

#include "update/UpdateChecker.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

namespace updatetest
{
/** Threads of this process named like the update worker. */
inline int updaterThreads()
{
    int count = 0;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == orvane::update::kWorkerName)
            ++count;

    return count;
}

/** Waits until no update worker is left; false when one is still running after timeoutMs. */
inline bool updaterThreadsEnd (int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (updaterThreads() > 0)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

/** A port on 127.0.0.1 that was free a moment ago: connecting to it is refused. */
inline int closedPort()
{
    juce::StreamingSocket probe;
    return probe.createListener (0, "127.0.0.1") ? probe.getBoundPort() : 0;
}

/** Sets (or, with no value, unsets) an environment variable for one scope. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, std::optional<juce::String> value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = juce::String (old);

        if (value)
            ::setenv (name, value->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

} // namespace updatetest
