#pragma once

#include <juce_core/juce_core.h>

namespace nimblv2
{
// Runs at build time, after the framework wrote the bundle's data next to the
// plug-in binary: declares the control ports in dsp.ttl (with their ranges,
// defaults, units and SYNC's six choices) instead of the patch properties, and
// gives every factory preset in manifest.ttl the values of its ports, all read
// from a processor instance. Fails when the framework's files or the
// processor no longer match the port layout the bridge was built for.
juce::Result describePorts (const char* libraryPath);
} // namespace nimblv2
