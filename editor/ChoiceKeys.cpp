/*
 * Turns a segmented selector into one that sends right-clicks and Ctrl-clicks to a separate
 * action. It gives each segment its own tooltip and falls back to the component-wide tip.
 */
#include "editor/ChoiceKeys.h"

namespace nimbkit
{
ChoiceKeys::ChoiceKeys (const glintkit::KitFonts& kitFonts, glintkit::Finish kitFinish, const juce::String& name,
                        const juce::StringArray& l, juce::Colour keyColour) :
    glintkit::Segmented (kitFonts, kitFinish, l, keyColour), labels (l)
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
    // A secondary press also swallows its release, so the base class never selects a segment for
    // it; the flag is cleared on every release.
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
