#include "dsp/NimbusEngine.h"
#include "ShimmerTestSupport.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using nimb::NimbusEngine;
using nimb::NimbusSettings;

constexpr double rate = 48000.0;

// The wet alone, no voices, no echo.
NimbusSettings wetOnly (float shimmer)
{
    NimbusSettings s;
    s.space = 0.7f;
    s.halo = 0.0f;
    s.echo = 0.0f;
    s.shimmer = shimmer;
    s.mix = 1.0f;
    return s;
}

// Renders a mono signal (both channels alike) through the engine in host blocks of 512.
std::vector<float> render (NimbusEngine& engine, const std::vector<float>& input, const NimbusSettings& s)
{
    std::vector<float> left (input.size());
    juce::AudioBuffer<float> buffer (2, 512);
    for (size_t pos = 0; pos < input.size(); pos += 512)
    {
        const int n = (int) std::min ((size_t) 512, input.size() - pos);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + pos, n);
        engine.process (buffer, s);
        std::copy_n (buffer.getReadPointer (0), n, left.begin() + (std::ptrdiff_t) pos);
    }
    return left;
}

TEST (EngineShimmer, ShimmerAddsClimbingOctavesToTheTail)
{
    const double hz = 262.0;
    auto input = nimbtest::sine ((int) (4.0 * rate), hz, rate, 0.2f);
    std::fill (input.begin() + (std::ptrdiff_t) (1.5 * rate), input.end(), 0.0f);

    std::array<std::vector<float>, 2> tails;
    for (const int withShimmer : { 0, 1 })
    {
        NimbusEngine engine;
        const auto s = wetOnly ((float) withShimmer);
        engine.prepare (rate, 512, 2, s);
        tails[(size_t) withShimmer] = render (engine, input, s);
        EXPECT_TRUE (std::all_of (tails[(size_t) withShimmer].begin(), tails[(size_t) withShimmer].end(),
                                  [] (float v) { return std::isfinite (v) && std::abs (v) <= 0.8912509f; }));
    }

    // Half a second into the tail: the octave and the octave above it stand
    // well above what the hall alone leaves there.
    constexpr int order = 15;
    const auto start = (size_t) (2.0 * rate);
    const auto plain = shimmertest::spectrum (tails[0], start, order);
    const auto glow = shimmertest::spectrum (tails[1], start, order);
    const double width = 4.0 * shimmertest::binHz (order, rate);
    for (const double multiple : { 2.0, 4.0 })
    {
        const double gain = shimmertest::toDb (shimmertest::bandPeak (glow, order, rate, multiple * hz, width))
                            - shimmertest::toDb (shimmertest::bandPeak (plain, order, rate, multiple * hz, width));
        EXPECT_GT (gain, 12.0) << multiple << " x " << hz << " Hz";
    }
}

TEST (EngineShimmer, NoAllocationWithShimmerFromTheFirstBlock)
{
    NimbusEngine engine;
    auto s = wetOnly (1.0f);
    engine.prepare (rate, 512, 2, s);
    const auto input = nimbtest::noise (512, 0.3f, 77u);
    juce::AudioBuffer<float> buffer (2, 512);

    shimmertest::AnyAllocationScope scope;
    for (int b = 0; b < 400; ++b)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data(), 512);
        s.shimmer = b < 200 ? 1.0f : 0.0f; // on through the octave glide, then off through hold and idle
        s.space = b < 100 ? 0.7f : 0.3f;
        engine.process (buffer, s);
    }
    engine.reset();
    engine.process (buffer, s);
    EXPECT_EQ (scope.allocations(), 0u) << "noise seed 77";
}

TEST (EngineShimmer, ResetLeavesNoShimmerBehind)
{
    NimbusEngine engine;
    const auto s = wetOnly (1.0f);
    engine.prepare (rate, 512, 2, s);
    render (engine, nimbtest::sine ((int) rate, 262.0, rate, 0.3f), s);
    engine.reset();
    const auto out = render (engine, std::vector<float> ((size_t) (3 * rate), 0.0f), s);
    // The ducker keeps running through a reset (its tone filter state too), so
    // what it held dies away within a few hundred milliseconds; after that
    // only the effects' dither remains.
    float peak = 0.0f;
    for (size_t i = (size_t) (0.5 * rate); i < out.size(); ++i)
        peak = std::max (peak, std::abs (out[i]));
    EXPECT_LT (peak, 1.0e-5f);
}

TEST (EngineShimmer, NaNInputStaysOutOfTheShimmer)
{
    NimbusEngine engine;
    const auto s = wetOnly (1.0f);
    engine.prepare (rate, 512, 2, s);
    auto input = nimbtest::sine ((int) (2 * rate), 262.0, rate, 0.3f);
    input[10000] = std::numeric_limits<float>::quiet_NaN();
    input[10001] = std::numeric_limits<float>::infinity();
    const auto out = render (engine, input, s);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return std::isfinite (v); }));
    double tail = 0.0;
    for (size_t i = (size_t) (1.5 * rate); i < out.size(); ++i)
        tail += (double) out[i] * out[i];
    EXPECT_GT (tail, 1.0);
}
} // namespace
