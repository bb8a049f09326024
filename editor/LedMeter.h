#pragma once

#include "editor/Fonts.h"
#include "editor/TextItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace glint
{
// A two-row LED level meter (sixteen LEDs of 3 dB each over -48..0 dB) with a
// peak read-out. Levels rise at once and fall at 26 dB per second; only the
// LEDs and the read-out that change are repainted.
class LedMeter : public juce::Component
{
public:
    static constexpr int numLeds = 16;
    static constexpr float floorDb = -48.0f;
    static constexpr float fallDbPerSecond = 26.0f;
    static constexpr float silenceDb = -100.0f;

    LedMeter (const Fonts& fonts, const juce::String& label);

    // The linear peaks of both sides since the last push, and the time since then.
    void push (float leftPeak, float rightPeak, double seconds);

    float getLevel (int side) const { return side == 0 ? leftDb : rightDb; }
    float getReadoutLevel() const { return readoutDb; }
    int litCount (int side) const { return litFor (getLevel (side)); }
    juce::String readoutText() const { return textFor (readoutDb); }

    static int litFor (float levelDb);
    static juce::String textFor (float levelDb);

    float rowY (int side) const;
    // The part of the meter that LEDs first to last - 1 of a row cover.
    juce::Rectangle<int> ledSpan (int side, int first, int last) const;
    juce::Rectangle<int> readoutStrip() const;

    TextLayout layout() const;
    void paint (juce::Graphics&) override;

private:
    static float fallTowards (float level, float peak, double seconds);

    const Fonts& fonts;
    juce::String label;
    float leftDb = silenceDb, rightDb = silenceDb, readoutDb = silenceDb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedMeter)
};
} // namespace glint
