/*
 * Checks the parameter layout that hosts see: the ids, names, order, version hints and defaults,
 * the ranges of the choice, bool and float parameters, and the value texts hosts show and parse
 * back. Most tests build a fresh processor and reach parameters by index through getParameters or
 * by id through the value tree. The last test calls the NIMBParams display-text helpers directly
 * on plain numbers, with no processor.
 */
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "dsp/Voicing.h"

#include <gtest/gtest.h>

namespace
{
// One expected parameter, listed in host order; defaultValue is in the parameter's own units, such
// as milliseconds or dB, not normalised.
struct LayoutRow
{
    const char* id;
    const char* name;
    float defaultValue;
};

TEST (Parameters, LayoutHasTenParametersInHostOrderWithVoicingDefaults)
{
    using namespace nimb::voicing;
    const LayoutRow expected[] = {
        { "space", "Space", defaultSpace }, { "halo", "Halo", defaultHalo },
        { "echo", "Echo", defaultEcho },    { "shimmer", "Shimmer", defaultShimmer },
        { "sync", "Sync", (float) defaultSync }, { "time", "Time", defaultTimeMs },
        { "mix", "Mix", defaultMix },       { "input", "Input", 0.0f },
        { "output", "Output", 0.0f },       { "bypass", "Bypass", 0.0f },
    };

    NIMBProcessor processor;
    const auto& params = processor.getParameters();
    // The ten rows of expected pair with params by index, so adding, removing or reordering a
    // parameter fails here until the table is changed too.
    ASSERT_EQ (params.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getName (64), expected[i].name);
        EXPECT_EQ (p->getVersionHint(), 1);
        // getDefaultValue is normalised to 0..1, so it is mapped back through the range before it
        // is compared with the voicing default in real units.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected[i].defaultValue) << expected[i].id;
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }

    // Sync must be the fifth parameter and a choice parameter; a fresh processor sits at index 2,
    // which is "1/4" in the list checked below.
    auto* sync = dynamic_cast<juce::AudioParameterChoice*> (params[4]);
    ASSERT_NE (sync, nullptr);
    EXPECT_EQ (sync->choices, nimb::syncNames());
    EXPECT_EQ (sync->getIndex(), 2);
    EXPECT_EQ (nimb::syncNames(), juce::StringArray ({ "1/8", "1/8D", "1/4", "1/4D", "1/2", "FREE" }));
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (params[9]), nullptr);

    auto* time = dynamic_cast<juce::AudioParameterFloat*> (params[5]);
    ASSERT_NE (time, nullptr);
    // Time is continuous and linear over 300 to 800 ms: interval 0 means no stepping, and skew 1
    // means no curve.
    EXPECT_EQ (time->range.start, 300.0f);
    EXPECT_EQ (time->range.end, 800.0f);
    EXPECT_EQ (time->range.interval, 0.0f);
    EXPECT_EQ (time->range.skew, 1.0f);
}

// value is in the parameter's own units; the test converts it to 0..1 before asking for the text.
struct HostTextRow
{
    const char* id;
    float value;
    const char* text;
};

TEST (Parameters, HostTextsAndLabels)
{
    // The texts round rather than truncate: 300.4 ms shows as "300 ms", 3.46 dB as "+3.5 dB", and
    // -0.06 dB as "-0.1 dB", while -0.04 dB shows as "0.0 dB" with no minus sign.
    const HostTextRow rows[] = {
        { "mix", 0.0f, "0 %" },       { "mix", 0.35f, "35 %" },        { "mix", 1.0f, "100 %" },
        { "space", 0.125f, "12 %" },  { "space", 0.375f, "38 %" }, // halves to even
        { "time", 500.0f, "500 ms" }, { "time", 300.4f, "300 ms" },
        { "input", 0.0f, "0.0 dB" },  { "input", 3.46f, "+3.5 dB" },   { "input", -24.0f, "-24.0 dB" },
        { "output", 24.0f, "+24.0 dB" }, { "output", -0.04f, "0.0 dB" }, { "output", -0.06f, "-0.1 dB" },
    };
    NIMBProcessor processor;
    auto& tree = processor.getValueTree();
    for (const auto& row : rows)
    {
        auto* p = tree.getParameter (row.id);
        // getText takes a normalised value, which is why each row goes through convertTo0to1
        // first.
        EXPECT_EQ (p->getText (p->convertTo0to1 (row.value), 64), row.text) << row.id << " " << row.value;
    }
    EXPECT_EQ (tree.getParameter ("mix")->getLabel(), "%");
    EXPECT_EQ (tree.getParameter ("time")->getLabel(), "ms");
    EXPECT_EQ (tree.getParameter ("output")->getLabel(), "dB");
}

TEST (Parameters, HostTextsParseBack)
{
    NIMBProcessor processor;
    auto& tree = processor.getValueTree();
    // getValueForText returns a normalised value; converting it back lets each check compare in
    // real units. Text is accepted with or without its unit, as "35" and "35 %" show.
    auto parsed = [&] (const char* id, const char* text)
    {
        auto* p = tree.getParameter (id);
        return p->convertFrom0to1 (p->getValueForText (text));
    };
    EXPECT_NEAR (parsed ("mix", "35"), 0.35f, 1e-6f);
    EXPECT_NEAR (parsed ("mix", "35 %"), 0.35f, 1e-6f);
    EXPECT_NEAR (parsed ("time", "640 ms"), 640.0f, 1e-3f);
    EXPECT_NEAR (parsed ("input", "+3.5 dB"), 3.5f, 1e-5f);
    EXPECT_NEAR (parsed ("output", "-12"), -12.0f, 1e-5f);
}

TEST (Parameters, DisplayTexts)
{
    using namespace NIMBParams;
    // Inputs outside 0..1 clamp: space 1.5 reads like 1.0 and -0.2 like 0.0. Any halo above zero
    // starts at 5 cents. Echo at 0 reads OFF whatever the sync is. Sync index 5 shows the time in
    // ms, and 9, past the end of the list, shows FREE. Shimmer follows 20·log10 of its value: 0.5
    // gives about -6.02, shown as -6, and 0.2 gives about -13.98, shown as -14.
    const std::pair<juce::String, const char*> rows[] = {
        { spaceText (0.0f), "1.2 S" },         { spaceText (0.7f), "6.0 S" },
        { spaceText (1.0f), "8.0 S" },         { spaceText (1.5f), "8.0 S" },
        { spaceText (-0.2f), "1.2 S" },        { spaceText (0.28f), "3.0 S" },
        { haloText (0.0f), "OFF" },            { haloText (-0.3f), "OFF" },
        { haloText (0.5f), "8.0 CENTS" },      { haloText (1.0f), "12.0 CENTS" },
        { haloText (2.0f), "12.0 CENTS" },     { haloText (0.0001f), "5.0 CENTS" },
        { timeText (500.0f), "500 MS" },       { timeText (412.5f), "412 MS" },
        { echoText (0.0f, 2, 500.0f), "OFF" }, { echoText (0.0f, 5, 500.0f), "OFF" },
        { echoText (0.4f, 2, 500.0f), "1/4" }, { echoText (0.4f, 1, 500.0f), "1/8D" },
        { echoText (0.4f, 5, 600.0f), "600 MS" }, { echoText (0.4f, 9, 600.0f), "FREE" },
        { shimmerText (0.0f), "OFF" },         { shimmerText (0.2f), "-14 DB" },
        { shimmerText (0.5f), "-6 DB" },       { shimmerText (1.0f), "0 DB" },
    };
    for (const auto& [actual, expected] : rows)
        EXPECT_EQ (actual, expected);
}
} // namespace
