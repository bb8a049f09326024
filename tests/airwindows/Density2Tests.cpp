#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using awtest::StereoD;

namespace
{
constexpr double quarterTurn = 1.57079633;

// The saturation curve written out step by step: `folds` sine folds, then the
// final shaping blended by `amount`.
double referenceShape (double v, int folds, bool sineFinal, double amount)
{
    for (int i = 0; i < folds; ++i)
        v = std::copysign (std::sin (std::min (std::fabs (v) * quarterTurn, quarterTurn)), v);

    const double r = std::min (std::fabs (v) * quarterTurn, quarterTurn);
    const double g = sineFinal ? std::sin (r) : 1.0 - std::cos (r);
    return v > 0.0 ? v * (1.0 - amount) + g * amount : v * (1.0 - amount) - g * amount;
}

// For a steady input the two accumulator updates settle to A = -B = (S(x) - x) / (1 + k):
// the output is x plus 2.5 k / (1 + k) / 1.187 of the shaper's change.
double steadyOutput (double x, double shaped)
{
    const double k = 0.915965594177219;
    return x + 2.5 * k / (1.0 + k) / 1.187 * (shaped - x);
}

double settledOutput (float density, double x)
{
    auto effect = awtest::make ("Density2", "echo.saturation");
    awtest::configure (*effect, 44100.0, { density, 0.0f, 1.0f, 1.0f });
    return awtest::run (*effect, awtest::constant<double> (2000, x)).left.back();
}
} // namespace

TEST (Density2, PointTwoIsNeutral)
{
    const auto input = awtest::noise (48000, 12u, 0.9);
    auto effect = awtest::make ("Density2", "echo.saturation");
    awtest::configure (*effect, 48000.0, { 0.2f, 0.0f, 1.0f, 1.0f });
    const auto out = awtest::run (*effect, input);

    for (size_t i = 0; i < input.left.size(); ++i)
        ASSERT_LE (std::fabs ((double) out.left[i] - input.left[i]), awtest::ulpOf (input.left[i])) << i;

    // Without the dither the neutral setting is exact.
    const auto inputD = awtest::noise<double> (4800, 13u, 0.9);
    auto effectD = awtest::make ("Density2", "echo.saturation");
    awtest::configure (*effectD, 48000.0, { 0.2f, 0.0f, 1.0f, 1.0f });
    EXPECT_EQ (awtest::run (*effectD, inputD).left, inputD.left);
}

TEST (Density2, SteadyLevelsFollowTheShaper)
{
    struct Case
    {
        float density;
        double x;
        int folds;
        bool sineFinal;
        double amount;
    };

    const Case cases[] = {
        { 0.0f, 0.3, 0, false, 1.0 },   // d = -1: starved, 1 - cos
        { 0.0f, -0.3, 0, false, 1.0 },
        { 0.3f, 0.3, 0, true, 0.5 },    // d = 0.5: density 0.25, half the sine
        { 0.4f, 0.3, 0, true, 1.0 },    // d = 1: density 1, no fold yet
        { 0.6f, 0.1, 3, true, 1.0 },    // d = 2: density 4, three folds
        { 1.0f, 1e-4, 15, true, 1.0 },  // d = 4: density 16, fifteen folds
        { 1.0f, -1e-4, 15, true, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "density " << c.density << ", x " << c.x);
        const double expected = steadyOutput (c.x, referenceShape (c.x, c.folds, c.sineFinal, c.amount));
        EXPECT_NEAR (settledOutput (c.density, c.x), expected, 1e-9);
    }

    // Fifteen folds, not fourteen or sixteen: small levels grow by about
    // pi/2 per fold, so the neighbours are far apart.
    const double measured = settledOutput (1.0f, 1e-4);
    EXPECT_GT (std::fabs (measured - steadyOutput (1e-4, referenceShape (1e-4, 14, true, 1.0))), 0.01);
    EXPECT_GT (std::fabs (measured - steadyOutput (1e-4, referenceShape (1e-4, 16, true, 1.0))), 0.01);
}

TEST (Density2, DensityTextShowsTheSignedAmount)
{
    auto effect = awtest::make ("Density2", "echo.saturation");
    const std::pair<float, const char*> cases[] = { { 0.0f, "-1.00" }, { 0.2f, "0.00" }, { 0.5f, "1.50" }, { 1.0f, "4.00" } };

    for (const auto& [value, text] : cases)
    {
        effect->setParameter (0, value);
        EXPECT_EQ (effect->parameterDisplay (0), text);
    }
}

TEST (Density2, OutputAndDryWetScaleTheResult)
{
    // At the neutral density the result is x * output * wet + x * (1 - wet).
    const auto input = awtest::noise<double> (2000, 14u, 0.5);

    for (const auto& [output, wet] : { std::pair { 0.5f, 1.0f }, std::pair { 1.0f, 0.25f }, std::pair { 0.5f, 0.5f } })
    {
        auto effect = awtest::make ("Density2", "echo.saturation");
        awtest::configure (*effect, 44100.0, { 0.2f, 0.0f, output, wet });
        const auto out = awtest::run (*effect, input);
        for (size_t i = 0; i < input.left.size(); ++i)
            ASSERT_NEAR (out.left[i], input.left[i] * ((double) output * wet + (1.0 - wet)), 1e-15) << i;
    }
}

TEST (Density2, HighpassRemovesTheSteadyPartBeforeTheShaper)
{
    // Highpass 1 at 44.1 kHz gives iir = 1: the filter state follows its input
    // exactly, so the shaper sees nothing and the output settles at
    // x + c (0 - x). Highpass 0 lets the heavy fold act on the same level.
    auto effect = awtest::make ("Density2", "echo.saturation");
    awtest::configure (*effect, 44100.0, { 1.0f, 1.0f, 1.0f, 1.0f });
    const auto out = awtest::run (*effect, awtest::constant<double> (4410, 0.05));
    EXPECT_NEAR (out.left.back(), steadyOutput (0.05, 0.0), 1e-12);

    EXPECT_GT (settledOutput (1.0f, 0.05), 0.5);
}
