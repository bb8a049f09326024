#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

// The twelve factory presets, also offered to the host as its programs.
namespace NIMBPresets
{
struct Preset
{
    const char* name; // "Category / Title" or a bare title
    // Values that differ from the defaults, in the parameters' own units.
    std::vector<std::pair<const char*, float>> values;
};

const std::vector<Preset>& all();

// The presets' names as strings, in table order, built once: handing one out
// copies a reference, never the text.
const juce::StringArray& names();

// The name of a preset, or an empty string outside the table.
juce::String nameOf (int index);

// The part of the name before the first " / ", or empty.
juce::String categoryOf (const Preset& preset);

// Table indices in menu order: uncategorised presets first, then each
// category in order of first appearance, its presets in table order.
const std::vector<int>& menuOrder();
// The same order for any table.
std::vector<int> menuOrderOf (const std::vector<Preset>& table);

// Sets every parameter except "bypass" to the preset (defaults where the
// preset is silent); parameters already there are left alone.
void apply (const Preset& preset, juce::AudioProcessorValueTreeState& tree);
} // namespace NIMBPresets
