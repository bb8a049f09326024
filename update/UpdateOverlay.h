#pragma once

#include "update/UpdateCardText.h"
#include "update/UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::update
{
/** The update card, laid over the whole host while the checker shows something: the host darkened,
    a rounded card with title, body, release notes, progress bar and line, and two buttons whose
    component ids are "primary" and "secondary" (so the look-and-feel can style them). It reads the
    checker's state and calls back into it; it takes keyboard focus and swallows every key and click. */
class UpdateChecker::Overlay : public juce::Component
{
public:
    class Bar;

    explicit Overlay (UpdateChecker& owner);
    ~Overlay() override;

    /** Texts, visibility and layout from the checker's state. */
    void configure();

    /** The bar and the line under it from the checker's progress. */
    void refreshProgress();

    /** The card's rectangle inside the host area, as laid out last. */
    juce::Rectangle<int> getCardBounds() const { return card; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    UpdateChecker& checker;
    juce::Label title, body, progressText;
    juce::TextEditor notes;
    std::unique_ptr<Bar> bar;
    juce::TextButton primary, secondary;
    juce::Rectangle<int> card;

    JUCE_DECLARE_NON_COPYABLE (Overlay)
};

/** A progress bar that shows its percentage while the fraction is known and an animated bar while
    it is not (a negative fraction), repainting 30 times a second while it animates and shows. */
class UpdateChecker::Overlay::Bar : public juce::Component, private juce::Timer
{
public:
    Bar();

    /** 0..1, or negative for "not known". */
    void setProgress (double fraction);
    double getProgress() const { return value; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void updateTimer();
    void visibilityChanged() override { updateTimer(); }

    double value = 0.0;
    juce::ProgressBar bar { value };
};

} // namespace orvane::update
