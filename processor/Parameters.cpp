/*
 * Defines the ten host parameters and the text the editor shows for them. createLayout builds each
 * float parameter through floatParameter with a linear, continuous range and one of three
 * attribute sets (percent, milliseconds, decibels); these fix the unit label and how a value turns
 * into text and back. The read-out functions turn raw values into display strings, rounding halves
 * to the even integer through nearestEven, and show "OFF" for any value that is not above zero,
 * NaN included. syncNames gives the choice list shared by the SYNC parameter and echoText.
 */
#include "processor/Parameters.h"

#include "dsp/DecayTable.h"
#include "dsp/Voicing.h"

#include <cmath>

namespace nimb
{
const juce::StringArray& syncNames()
{
    // Built once on first use and shared after that; the index of each name is the SYNC value it
    // stands for.
    static const juce::StringArray names { "1/8", "1/8D", "1/4", "1/4D", "1/2", "FREE" };
    return names;
}
} // namespace nimb

namespace NIMBParams
{
namespace
{
using Attributes = juce::AudioParameterFloatAttributes;

// Rounds to the nearest integer, exact halves to the even neighbour.
int nearestEven (double value) { return static_cast<int> (std::nearbyint (value)); }

// A fixed single decimal, so 3 reads "3.0".
juce::String oneDecimal (double value) { return juce::String::formatted ("%.1f", value); }

Attributes percent()
{
    // Values are stored as 0..1 and shown times 100: 0.125 gives 12.5, which rounds to the even
    // 12, so it reads "12 %". Typed text is divided by 100, so 50 becomes 0.5.
    return Attributes()
        .withLabel ("%")
        .withStringFromValueFunction ([] (float value, int)
                                      { return juce::String (nearestEven (value * 100.0f)) + " %"; })
        .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue() / 100.0f; });
}

Attributes millis()
{
    // Stored in milliseconds, so no scaling is needed: 412.5 shows as "412 ms".
    return Attributes()
        .withLabel ("ms")
        .withStringFromValueFunction ([] (float value, int) { return juce::String (nearestEven (value)) + " ms"; })
        .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });
}

Attributes decibels()
{
    // Rounded to tenths: 2.96 reads "+3.0 dB", and -0.04 rounds to 0.0 and reads "0.0 dB".
    return Attributes()
        .withLabel ("dB")
        .withStringFromValueFunction (
            [] (float value, int)
            {
                // + 0.0 turns a rounded -0.0 into 0.0 so it never reads "-0.0 dB".
                const double tenths = std::round (static_cast<double> (value) * 10.0) / 10.0 + 0.0;
                // Only values above zero get a "+"; negative values carry their own "-" from the
                // formatting.
                return (tenths > 0.0 ? "+" : "") + oneDecimal (tenths) + " dB";
            })
        .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue(); });
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name, float start, float end,
                                                           float defaultValue, Attributes attributes)
{
    // Every id is given version 1; an interval of 0 keeps the range continuous, and a skew of 1
    // keeps it linear.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (start, end, 0.0f, 1.0f),
                                                        defaultValue, std::move (attributes));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using namespace nimb::voicing;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The order here is the host's parameter order. Input and Output default to 0 dB, and Bypass
    // comes last as a boolean.
    layout.add (floatParameter (space, "Space", 0.0f, 1.0f, defaultSpace, percent()),
                floatParameter (halo, "Halo", 0.0f, 1.0f, defaultHalo, percent()),
                floatParameter (echo, "Echo", 0.0f, 1.0f, defaultEcho, percent()),
                floatParameter (shimmer, "Shimmer", 0.0f, 1.0f, defaultShimmer, percent()),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { sync, 1 }, "Sync",
                                                              nimb::syncNames(), defaultSync),
                floatParameter (time, "Time", 300.0f, 800.0f, defaultTimeMs, millis()),
                floatParameter (mix, "Mix", 0.0f, 1.0f, defaultMix, percent()),
                floatParameter (input, "Input", -24.0f, 24.0f, 0.0f, decibels()),
                floatParameter (output, "Output", -24.0f, 24.0f, 0.0f, decibels()),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { bypass, 1 }, "Bypass", false));
    return layout;
}

// Shown in seconds with one decimal.
juce::String spaceText (float value)
{
    // Never shorter than the hall's shortest decay (the first decay-table entry).
    return oneDecimal (std::max (nimb::voicing::nominalSpaceSeconds (value), (double) nimb::decaytable::rt60[0]))
           + " S";
}

juce::String haloText (float value)
{
    // The negated test also catches NaN, which fails every comparison.
    if (! (value > 0.0f))
        return "OFF";
    // Values above 1 are clamped, so the read-out tops out at 5 + 7 = 12.0 CENTS.
    const double cents = 5.0 + 7.0 * std::pow (static_cast<double> (std::min (value, 1.0f)), nimb::voicing::centsExponent);
    return oneDecimal (cents) + " CENTS";
}

juce::String timeText (float milliseconds) { return juce::String (nearestEven (milliseconds)) + " MS"; }

juce::String echoText (float echoValue, int syncIndex, float timeMs)
{
    if (! (echoValue > 0.0f))
        return "OFF";
    // In FREE mode the echo shows its TIME in milliseconds instead of a note length.
    if (syncIndex == nimb::freeSyncIndex)
        return timeText (timeMs);
    // Out-of-range indices are clamped into the list, so the read-out always names a choice: index
    // 2 reads "1/4".
    return nimb::syncNames()[juce::jlimit (0, nimb::freeSyncIndex, syncIndex)];
}

juce::String shimmerText (float value)
{
    if (! (value > 0.0f))
        return "OFF";
    // Clamped at 1, so the level is never above 0: 0.5 gives about -6.02 and reads "-6 DB".
    const float level = 20.0f * std::log10 (std::min (value, 1.0f));
    return juce::String (nearestEven (level)) + " DB";
}
} // namespace NIMBParams
