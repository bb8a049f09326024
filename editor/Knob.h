#pragma once

#include "editor/Fonts.h"
#include "editor/KitText.h"
#include "editor/KnobPainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace glintkit
{
// The five texts of a knob, in this order.
struct KnobTexts
{
    juce::String name, primary, secondary, lowEnd, highEnd;
};

// Lays out a large or medium knob's texts around its centre: the name above,
// the primary read-out split into number and unit on the face, the secondary
// read-out below and the two scale-end words beside the arc's ends.
Layout knobLayout (const KitFonts& fonts, Finish finish, KnobSize size, juce::Point<float> centre, float diameter,
                   const KnobTexts& texts, State state, juce::Colour knobColour, juce::Colour insideInk);

// A rotary knob: a slider with its own painter and text layout. A right-click
// or Ctrl-click runs the secondary-click action instead of moving the value.
class Knob : public juce::Slider
{
public:
    Knob (const KitFonts& fonts, Finish finish, KnobSize size, const juce::String& name, juce::Colour colour);

    // The component bounds for a knob of this size around a centre (base units).
    static juce::Rectangle<int> boundsFor (KnobSize size, juce::Point<float> centre, float diameter);

    State state() const;
    Layout layout() const;

    std::function<juce::String (double)> primaryReadout, secondaryReadout;
    std::function<void()> onSecondaryClick;

    void setScaleEnds (const juce::String& low, const juce::String& high);
    void setLearning (bool shouldShowLearning);
    bool isLearning() const { return learning; }
    const KnobTexts& getTexts() const { return texts; }
    const KnobPainter& getPainter() const { return painter; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

protected:
    // The texts with the read-outs filled in for the current value.
    KnobTexts currentTexts() const;

    KnobPainter painter;
    const KitFonts& fonts;
    Finish finish;
    KnobSize size;
    float diameter = 160.0f;
    juce::Point<float> localCentre;

private:
    KnobTexts texts;
    bool secondaryPress = false;
    bool learning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace glintkit
