/*
 * Holds the factory preset table and derives from it the name list and the menu order, and applies
 * a preset to the parameters. The table, the names and the menu order are each built once, on
 * first use, in a function-local static, so later calls return the same object.
 */
#include "state/Presets.h"

namespace NIMBPresets
{
const std::vector<Preset>& all()
{
    // A preset's position in this table is its program index. Init, at index 0, lists no values,
    // so applying it sets every parameter to its default.
    static const std::vector<Preset> table {
        { "Init", {} },
        { "Delay Verb / Morning Phase", { { "echo", 0.6f }, { "shimmer", 0.0f } } },
        { "Delay Verb / Kestrel Aux", { { "halo", 0.0f }, { "shimmer", 0.0f } } },
        { "Delay Verb / Bridge Bloom", { { "echo", 0.5f }, { "mix", 0.45f } } },
        { "Layers / Choir of One", { { "halo", 0.9f }, { "space", 0.85f } } },
        { "Layers / Cabin Falsetto", { { "space", 0.8f }, { "halo", 0.4f }, { "shimmer", 0.0f } } },
        { "Layers / Wide Halo", { { "halo", 1.0f } } },
        { "Shimmer / Octave Heaven", { { "shimmer", 0.7f } } },
        { "Space / Hazy Dream Pop", { { "mix", 0.55f }, { "output", -0.5f } } },
        { "Space / Ambient Long Echo", { { "sync", 5.0f }, { "time", 600.0f }, { "echo", 0.7f } } },
        { "Space / Eight Second Hall", { { "space", 1.0f } } },
        { "Space / Three Second Hall", { { "space", 0.28f } } },
    };
    return table;
}

const juce::StringArray& names()
{
    static const juce::StringArray list = []
    {
        juce::StringArray result;
        for (const auto& preset : all())
            result.add (preset.name);
        return result;
    }();
    return list;
}

juce::String nameOf (int index)
{
    // An index out of range, negative ones included, gives an empty string instead of reading past
    // the list.
    return juce::isPositiveAndBelow (index, names().size()) ? names()[index] : juce::String();
}

juce::String categoryOf (const Preset& preset)
{
    const juce::String name (preset.name);
    // Only the first separator counts: "A / B / C" has the category "A".
    return name.contains (" / ") ? name.upToFirstOccurrenceOf (" / ", false, false) : juce::String();
}

std::vector<int> menuOrderOf (const std::vector<Preset>& table)
{
    std::vector<int> result;
    juce::StringArray categories;
    // First pass: uncategorised presets go out at once, in table order, while each category is
    // collected once.
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto category = categoryOf (table[i]);
        if (category.isEmpty())
            result.push_back ((int) i);
        else
            categories.addIfNotAlreadyThere (category);
    }
    // Second pass: the whole table is scanned once for each category. With this table the result
    // is 0, then 1 to 3, 4 to 6, 7 and 8 to 11.
    for (const auto& category : categories)
        for (size_t i = 0; i < table.size(); ++i)
            if (categoryOf (table[i]) == category)
                result.push_back ((int) i);
    return result;
}

const std::vector<int>& menuOrder()
{
    static const std::vector<int> order = menuOrderOf (all());
    return order;
}

void apply (const Preset& preset, juce::AudioProcessorValueTreeState& tree)
{
    for (auto* p : tree.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Bypass is left as it is, so choosing a preset never switches processing on or off.
        if (ranged == nullptr || ranged->getParameterID() == "bypass")
            continue;
        float target = ranged->getDefaultValue();
        // Every entry is compared with the id, so when an id appears twice the last entry wins.
        // Values in parameter units are converted to the 0..1 range here.
        for (const auto& [id, value] : preset.values)
            if (ranged->getParameterID() == id)
                target = ranged->convertTo0to1 (value);
        // Each changed parameter gets its own gesture, so the host records it as an edit;
        // unchanged ones cause no host traffic.
        if (std::abs (ranged->getValue() - target) > 1e-7f)
        {
            ranged->beginChangeGesture();
            ranged->setValueNotifyingHost (target);
            ranged->endChangeGesture();
        }
    }
}
} // namespace NIMBPresets
