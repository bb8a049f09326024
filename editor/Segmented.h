#pragma once

#include "editor/Fonts.h"
#include "editor/Icons.h"
#include "editor/KnobPainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace glintkit
{
// Drawing helpers of the kit's segmented keys.
namespace Draw
{
// The ink of a selected segment on a face of this colour.
juce::Colour keyInk (juce::Colour face, bool disabled);

// A key label, upper-cased and shrunk (to no less than 0.72) to fit the
// segment; a line break makes two stacked lines.
void text (juce::Graphics& g, const KitFonts& fonts, const juce::String& label, juce::Rectangle<float> area,
           float size, juce::Colour ink);

void segmented (juce::Graphics& g, const KitFonts& fonts, Finish finish, juce::Rectangle<float> area,
                const juce::StringArray& labels, int selected, int hover, juce::Colour colour, bool disabled,
                const std::vector<glint::Icon>& icons);
} // namespace Draw

// A row of keys of which exactly one is selected: click a key, or use the
// left and right arrow keys. Reports a new selection through onChange.
class Segmented : public juce::Component
{
public:
    Segmented (const KitFonts& fonts, Finish finish, const juce::StringArray& labels, juce::Colour colour);

    std::function<void (int)> onChange;
    std::vector<glint::Icon> icons; // per segment; empty for text keys

    int getSelected() const { return selected; }
    // Sets the selection without calling onChange; repaints only on a change.
    void setSelected (int index);
    int getHover() const { return hover; }
    int getNumSegments() const { return std::max (1, labels.size()); }
    // The segment under a point at x (local coordinates).
    int segmentAt (float x) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void select (int index);

    const KitFonts& fonts;
    Finish finish;
    juce::StringArray labels;
    juce::Colour colour;
    int selected = 0;
    int hover = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
} // namespace glintkit
