#pragma once

#include <array>
#include <cmath>
#include <cstring>

// What the twelve factory presets set, written out from the product's preset
// table as a host should see it; the host tests compare the built plug-ins
// against it and do not link the product's code.
namespace nimbtest
{
// The nine parameters a preset sets, in host order ("bypass" is never touched).
inline constexpr std::array<const char*, 9> presetIds { "space", "halo", "echo", "shimmer", "sync",
                                                        "time",  "mix",  "input", "output" };

struct ExpectedPreset
{
    const char* name;
    // In the parameters' own units, in presetIds order: fractions, the SYNC
    // index, milliseconds, decibels.
    std::array<float, 9> values;
};

inline constexpr std::array<ExpectedPreset, 12> expectedPresets { {
    { "Init", { 0.7f, 0.5f, 0.4f, 0.2f, 2, 500, 0.35f, 0, 0 } },
    { "Delay Verb / Morning Phase", { 0.7f, 0.5f, 0.6f, 0.0f, 2, 500, 0.35f, 0, 0 } },
    { "Delay Verb / Kestrel Aux", { 0.7f, 0.0f, 0.4f, 0.0f, 2, 500, 0.35f, 0, 0 } },
    { "Delay Verb / Bridge Bloom", { 0.7f, 0.5f, 0.5f, 0.2f, 2, 500, 0.45f, 0, 0 } },
    { "Layers / Choir of One", { 0.85f, 0.9f, 0.4f, 0.2f, 2, 500, 0.35f, 0, 0 } },
    { "Layers / Cabin Falsetto", { 0.8f, 0.4f, 0.4f, 0.0f, 2, 500, 0.35f, 0, 0 } },
    { "Layers / Wide Halo", { 0.7f, 1.0f, 0.4f, 0.2f, 2, 500, 0.35f, 0, 0 } },
    { "Shimmer / Octave Heaven", { 0.7f, 0.5f, 0.4f, 0.7f, 2, 500, 0.35f, 0, 0 } },
    { "Space / Hazy Dream Pop", { 0.7f, 0.5f, 0.4f, 0.2f, 2, 500, 0.55f, 0, -0.5f } },
    { "Space / Ambient Long Echo", { 0.7f, 0.5f, 0.7f, 0.2f, 5, 600, 0.35f, 0, 0 } },
    { "Space / Eight Second Hall", { 1.0f, 0.5f, 0.4f, 0.2f, 2, 500, 0.35f, 0, 0 } },
    { "Space / Three Second Hall", { 0.28f, 0.5f, 0.4f, 0.2f, 2, 500, 0.35f, 0, 0 } },
} };

// A value in its own units as the host's normalised 0 to 1.
inline float normalised (const char* id, float value)
{
    if (std::strcmp (id, "sync") == 0)
        return value / 5.0f;
    if (std::strcmp (id, "time") == 0)
        return (value - 300.0f) / 500.0f;
    if (std::strcmp (id, "input") == 0 || std::strcmp (id, "output") == 0)
        return (value + 24.0f) / 48.0f;
    return value;
}
} // namespace nimbtest
