#pragma once

#include "EditorTestSupport.h"

#include "state/PresetFile.h"

#include <gtest/gtest.h>

#include <string>

// Helpers for the menu and command tests: a readable listing of a menu and a
// fixture whose preset folder lies inside the run's temporary HOME and starts
// empty in every test.
namespace nimbtest
{
// One line per item: "text #id", " *" when ticked, " (off)" when disabled,
// "## text" for section headers, "--" for separators; a submenu's items follow
// its line, indented by two spaces.
inline juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add (indent + "--");
        else if (item.isSectionHeader)
            lines.add (indent + "## " + item.text);
        else
            lines.add (indent + item.text + (item.isTicked ? " *" : "") + (item.isEnabled ? "" : " (off)") + " #" +
                       juce::String (item.itemID));
        if (item.subMenu != nullptr)
            lines.addArray (describe (*item.subMenu, indent + "  "));
    }
    return lines;
}

inline std::string lines (const juce::StringArray& l) { return l.joinIntoString ("\n").toStdString(); }

inline const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        windowsize::remembering() = false;
        presets = NIMBPresetFile::defaultFolder();
        const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
        ASSERT_TRUE (presets.isAChildOf (home) && home.isAChildOf (temporary))
            << "the preset folder must lie in the test run's temporary HOME: " << presets.getFullPathName();
        presets.deleteRecursively();
    }

    void TearDown() override
    {
        presets.deleteRecursively();
        windowsize::remembering() = true;
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getValueTree().getParameter (id); }

    void turn (const char* id, float normalised) { nimbtest::turn (processor, id, normalised); }

    // Every parameter's normalised value, in parameter order.
    juce::Array<float> values()
    {
        juce::Array<float> v;
        for (auto* p : processor.getParameters())
            v.add (p->getValue());
        return v;
    }

    NIMBProcessor processor;
    juce::File presets;
};
} // namespace nimbtest
