#pragma once

#include "editor/Segmented.h"

namespace nimbkit
{
// The SYNC keys: a segmented selector with a tip per key. A right-click or
// Ctrl-click runs the secondary-click action and selects nothing.
class ChoiceKeys : public glintkit::Segmented, public juce::SettableTooltipClient
{
public:
    ChoiceKeys (const glintkit::KitFonts& fonts, glintkit::Finish finish, const juce::String& name,
                const juce::StringArray& labels, juce::Colour colour);

    std::function<void()> onSecondaryClick;
    juce::StringArray keyTips;

    const juce::StringArray& getLabels() const { return labels; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::String getTooltip() override;

private:
    juce::StringArray labels;
    bool secondaryPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceKeys)
};
} // namespace nimbkit
