/*
 * Tests the helpers that read numbers from stored values. storedNumber takes the leading number of
 * any text, ignoring surrounding spaces, and gives no value when no number starts the text or the
 * value is void. storedInt returns a given fallback whenever the reading is not a representable
 * int.
 */
#include "state/StoredNumber.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (StoredNumber, ReadsTheLeadingNumberOfAnyText)
{
    const double inf = INFINITY;
    struct Row { juce::var stored; std::optional<double> expected; };
    const Row rows[] = {
        { "0.5", 0.5 },          { "  0.5 ", 0.5 },        { "+.5e0", 0.5 },     { "-12.25 dB", -12.25 },
        { "7abc", 7.0 },         { "1e999", inf },          { "-1e999", -inf },   { "1e-999", 0.0 },
        { "99999999999999999999", 1e20 }, { "inf", inf },   { "abc", {} },        { "", {} },
        { "-", {} },             { juce::var(), {} },       { 3, 3.0 },           { 0.25, 0.25 },
    };
    for (const auto& row : rows)
    {
        const auto read = nimb::storedNumber (row.stored);
        ASSERT_EQ (read.has_value(), row.expected.has_value()) << row.stored.toString();
        if (read.has_value())
        {
            EXPECT_EQ (*read, *row.expected) << row.stored.toString();
        }
    }
    // NaN is checked on its own because it never equals itself, so the EXPECT_EQ loop cannot test
    // it.
    const auto nan = nimb::storedNumber ("nan");
    ASSERT_TRUE (nan.has_value());
    EXPECT_TRUE (std::isnan (*nan));
}

TEST (StoredNumber, IntegersFallBackWhenNotRepresentable)
{
    EXPECT_EQ (nimb::storedInt ("12", -1), 12);
    EXPECT_EQ (nimb::storedInt ("-1", 0), -1);
    // 3.9 is truncated to 3. 1e20 is outside int's range and NaN has no int value, so both take
    // the fallback, as does text with no number.
    EXPECT_EQ (nimb::storedInt ("3.9", 0), 3);
    EXPECT_EQ (nimb::storedInt ("99999999999999999999", 0), 0);
    EXPECT_EQ (nimb::storedInt ("nan", 4), 4);
    EXPECT_EQ (nimb::storedInt (juce::var(), -1), -1);
    EXPECT_EQ (nimb::storedInt ("lots", 0), 0);
}
} // namespace
