#pragma once

#include "editor/Fonts.h"
#include "editor/Icons.h"
#include "editor/TextItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace glint
{
// A square header key showing an icon or a short label; it can be lit (the
// active A/B slot). It reports clicks through onClick and never takes focus.
class DarkKey : public juce::Button
{
public:
    DarkKey (const Fonts& fonts, const juce::String& name, Icon icon, const juce::String& label);

    void setLit (bool shouldBeLit);
    bool isLit() const { return lit; }
    Icon getIcon() const { return icon; }

    TextLayout layout() const;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Colour inkColour() const;

    const Fonts& fonts;
    Icon icon;
    juce::String label;
    bool lit = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkKey)
};

// The wide header field with the current preset's name and its USER or
// FACTORY tag; a click opens the preset list.
class PresetField : public juce::Button
{
public:
    explicit PresetField (const Fonts& fonts);

    // Sets both texts; true (and a repaint) when either changed.
    bool setTexts (const juce::String& presetName, const juce::String& tag);
    const juce::String& getPresetName() const { return presetName; }
    const juce::String& getTag() const { return tag; }

    TextLayout layout() const;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    const Fonts& fonts;
    juce::String presetName, tag;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetField)
};

// The ENGAGE switch: a round power key at the right with its caption to the
// left. Only the switch answers the mouse; a right-click or Ctrl-click runs
// the secondary-click action.
class EngageKey : public juce::Button
{
public:
    explicit EngageKey (const Fonts& fonts);

    void setEngaged (bool shouldBeEngaged);
    bool isEngaged() const { return engaged; }

    std::function<void()> onSecondaryClick;

    juce::Point<float> switchCentre() const;
    TextLayout layout() const;
    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    const Fonts& fonts;
    bool engaged = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngageKey)
};
} // namespace glint
