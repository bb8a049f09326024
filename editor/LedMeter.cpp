/*
 * Implements the LED meter's ballistics and drawing. push turns each side's linear peak into dB,
 * lets it jump up at once or fall at fallDbPerSecond, and records the louder side for the
 * read-out. It then repaints only the LED span between the old and new lit counts, and the
 * read-out strip if its text changed. paint fills the ground, skips rows outside the clip, draws
 * the LEDs, and finishes with the label, read-out and L/R texts from layout().
 */
#include "editor/LedMeter.h"

#include "editor/Palette.h"

namespace glint
{
namespace
{
constexpr float ledPitch = 6.6f, firstLedX = 14.0f, ledDiameter = 4.0f;
}

LedMeter::LedMeter (const Fonts& f, const juce::String& text) : fonts (f), label (text)
{
    // The meter takes no clicks. It is marked opaque because paint fills its whole area with the
    // ground colour.
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
}

float LedMeter::fallTowards (float level, float peak, double seconds)
{
    // A zero or negative peak counts as silence. Otherwise dB is floored at silenceDb; for
    // example, a peak of 0.5 gives about -6.0 dB.
    const float now = peak > 0.0f ? std::max (20.0f * std::log10 (peak), silenceDb) : silenceDb;
    if (now >= level)
        return now;
    // Falls by seconds × fallDbPerSecond but not below the new reading. For example, at -10 dB
    // with 0.1 s elapsed and a new reading of -30, the level becomes -12.6.
    return std::max (level - (float) seconds * fallDbPerSecond, now);
}

int LedMeter::litFor (float levelDb)
{
    // Maps -48..0 dB linearly onto 0..16 LEDs and rounds. -24 dB lights 8, -1 dB lights
    // round(15.67) = 16, and anything at or below -48 lights none.
    return juce::roundToInt (juce::jlimit (0.0f, 1.0f, (levelDb - floorDb) / -floorDb) * (float) numLeds);
}

juce::String LedMeter::textFor (float levelDb)
{
    // Levels half a dB or more below the floor read -INF; -48.4 still shows as "-48.4 DB".
    if (levelDb <= floorDb - 0.5f)
        return "-INF DB";
    const double tenths = std::round ((double) levelDb * 10.0);
    // Rounds to tenths before printing, so -0.04 becomes a zero tenth and prints as 0.0.
    return juce::String (tenths == 0.0 ? 0.0 : tenths / 10.0, 1) + " DB"; // never "-0.0"
}

void LedMeter::push (float leftPeak, float rightPeak, double seconds)
{
    // The old lit counts and text are taken before the levels move, so the changes can be found
    // afterwards.
    const int oldLit[2] = { litFor (leftDb), litFor (rightDb) };
    const auto oldText = readoutText();

    leftDb = fallTowards (leftDb, leftPeak, seconds);
    rightDb = fallTowards (rightDb, rightPeak, seconds);
    readoutDb = std::max (leftDb, rightDb);

    for (int side = 0; side < 2; ++side)
        if (const int now = litCount (side); now != oldLit[side])
            repaint (ledSpan (side, std::min (now, oldLit[side]), std::max (now, oldLit[side])));
    if (readoutText() != oldText)
        repaint (readoutStrip());
}

float LedMeter::rowY (int side) const
{
    // The rows straddle the middle of the height: the left row 4 units above it and the right row
    // 9 below the left.
    const float y1 = (float) getHeight() / 2.0f - 4.0f;
    return side == 0 ? y1 : y1 + 9.0f;
}

juce::Rectangle<int> LedMeter::ledSpan (int side, int first, int last) const
{
    // Spans from the left edge of LED first to the right edge of LED last - 1, then grows by one
    // unit and rounds outward to whole pixels.
    const float left = firstLedX + ledPitch * (float) first - ledDiameter / 2.0f;
    const float right = firstLedX + ledPitch * (float) (last - 1) + ledDiameter / 2.0f;
    // The LED centre line is one unit above rowY, as in paint.
    const float centreY = rowY (side) - 1.0f;
    return juce::Rectangle<float>::leftTopRightBottom (left, centreY - ledDiameter / 2.0f, right,
                                                      centreY + ledDiameter / 2.0f)
        .expanded (1.0f)
        .getSmallestIntegerContainer();
}

// Matches the read-out's text box in layout().
juce::Rectangle<int> LedMeter::readoutStrip() const { return { 0, getHeight() - 15, getWidth(), 13 }; }

TextLayout LedMeter::layout() const
{
    const auto& p = palette();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto sideFont = fonts.get (true, 7.5f);
    // The label goes on top, the read-out at the bottom over readoutStrip, and L and R at the left
    // of their rows.
    return { { label, fonts.get (true, 11.0f, 0.16f), { 0.0f, 2.0f, w, 14.0f }, juce::Justification::centred, p.ink },
             { readoutText(), fonts.get (false, 10.0f, 0.1f), { 0.0f, h - 15.0f, w, 13.0f },
               juce::Justification::centred, p.inkDim },
             { "L", sideFont, { 0.0f, rowY (0) - 6.0f, 8.0f, 10.0f }, juce::Justification::centredLeft, p.inkDim },
             { "R", sideFont, { 0.0f, rowY (1) - 6.0f, 8.0f, 10.0f }, juce::Justification::centredLeft, p.inkDim } };
}

void LedMeter::paint (juce::Graphics& g)
{
    const auto& p = palette();
    g.fillAll (p.ground);

    const auto clip = g.getClipBounds();
    for (int side = 0; side < 2; ++side)
    {
        // Rows that miss the clip are skipped, so a push that repaints one row redraws only that
        // row's LEDs.
        if (! clip.intersects (ledSpan (side, 0, numLeds)))
            continue;
        const int lit = litCount (side);
        const float y = rowY (side) - 1.0f;
        for (int j = 0; j < numLeds; ++j)
        {
            const bool on = j < lit;
            // Lit LEDs use the ink, except the top LED, which uses the accent; unlit LEDs use a
            // faint ink.
            g.setColour (on ? (j == numLeds - 1 ? p.accent : p.ink) : p.ink.withAlpha (0.22f));
            const float x = firstLedX + ledPitch * (float) j;
            g.fillEllipse (x - ledDiameter / 2.0f, y - ledDiameter / 2.0f, ledDiameter, ledDiameter);
        }
    }
    for (const auto& item : layout())
        item.draw (g);
}
} // namespace glint
