#include "editor/ChoiceKeys.h"

namespace nimbkit
{
ChoiceKeys::ChoiceKeys (const glintkit::KitFonts& fonts, glintkit::Finish finish, const juce::String& name,
                        const juce::StringArray& l, juce::Colour colour) :
    glintkit::Segmented (fonts, finish, l, colour), labels (l)
{
    setName (name);
    setTitle (name);
}

void ChoiceKeys::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        secondaryPress = true;
        if (onSecondaryClick)
            onSecondaryClick();
    }
}

void ChoiceKeys::mouseUp (const juce::MouseEvent& e)
{
    if (! secondaryPress)
        glintkit::Segmented::mouseUp (e);
    secondaryPress = false;
}

juce::String ChoiceKeys::getTooltip()
{
    const int k = segmentAt ((float) getMouseXYRelative().x);
    if (juce::isPositiveAndBelow (k, keyTips.size()))
        return keyTips[k];
    return juce::SettableTooltipClient::getTooltip();
}
} // namespace nimbkit
