#pragma once

#include "editor/Knob.h"

#include "state/UndoHistory.h"

namespace nimbkit
{
// A knob placed around a centre in its parent's (base) coordinates. It lays
// out the small size itself (name above, value below) and folds a run of
// mouse-wheel steps into one undo step.
class MacroKnob : public glintkit::Knob
{
public:
    // Wheel steps closer together than this belong to one undo step.
    static constexpr double wheelGroupMs = 650.0;

    MacroKnob (const glintkit::KitFonts& fonts, glintkit::Finish finish, glintkit::KnobSize size,
               const juce::String& displayName, juce::Colour colour, juce::Point<float> centre, float diameter);

    void setUndoHistory (nimb::UndoHistory* history) { undoHistory = history; }

    // The small size's texts: the name above the knob and the value below it.
    glintkit::Layout kitLayout() const;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    // One wheel step at a given time on the millisecond counter.
    void wheelStep (const juce::MouseEvent&, const juce::MouseWheelDetails&, double nowMs);

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void valueChanged() override;

private:
    juce::String displayName;
    nimb::UndoHistory* undoHistory = nullptr;
    double lastWheelMs = -1.0e9;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroKnob)
};
} // namespace nimbkit
