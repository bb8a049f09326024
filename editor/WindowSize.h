#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The window scale, remembered per product in a small settings file shared by
// every instance: "Orvane/<name>.settings" in the user's settings folder
// ($XDG_CONFIG_HOME or ~/.config on Linux, Application Support on macOS).
namespace windowsize
{
inline constexpr float minScale = 0.75f;
inline constexpr float maxScale = 2.0f;
inline constexpr const char* key = "windowScale";

juce::PropertiesFile::Options options (const juce::String& name);
juce::File settingsFile (const juce::String& name);

// The stored scale clamped to 0.75..2; 1 when there is none or it is not a number.
float load (const juce::String& name);
// Stores the clamped scale with four decimals.
void save (const juce::String& name, float scale);

// Process-wide switch; when off, load gives 1 and save does nothing.
bool& remembering();
} // namespace windowsize
