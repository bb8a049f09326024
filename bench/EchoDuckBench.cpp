// Cost of the echo loop and of the ducker alone, fed the way the engine feeds
// them (chunks of 256 samples at 48 kHz), as multiples of real time
// ("xRealtime": seconds of stereo audio per second of CPU).
// Run: build/bench/nimbus_bench --benchmark_filter='DubLoop|Duck|Engine'
#include "dsp/DubLoop.h"
#include "dsp/Duck.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int chunk = 256;
constexpr int chunksPerIteration = (int) (rate / chunk) + 1; // just over one second

std::vector<float> noise (int n, float amplitude, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return x;
}

void setCounters (benchmark::State& state)
{
    const double seconds = (double) state.iterations() * chunksPerIteration * chunk / rate;
    state.counters["xRealtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}

// The engine's echo: 500 ms ("1/4" at 120 bpm), feedback 0.565 (ECHO 70 %).
void DubLoopEcho (benchmark::State& state)
{
    nimb::DubLoop loop ("NimbusVocals", "echo");
    loop.prepare (rate, chunk, 3.0);
    nimb::LoopSettings settings;
    settings.delayL = settings.delayR = 0.5 * rate;
    settings.wobble = (float) state.range (0) / 100.0f;
    loop.set (settings);
    loop.snap();

    const auto inL = noise (chunk, 0.2f, 1), inR = noise (chunk, 0.2f, 2);
    const std::vector<float> feedback (chunk, 0.565f);
    std::vector<float> outL (chunk), outR (chunk);
    for (auto _ : state)
        for (int c = 0; c < chunksPerIteration; ++c)
        {
            loop.process (inL.data(), inR.data(), feedback.data(), outL.data(), outR.data(), chunk);
            benchmark::DoNotOptimize (outL.data());
        }
    setCounters (state);
}

// The engine's ducker at depth 0.55, keyed by a signal over the threshold
// (every sample takes the gain computation).
void DuckWet (benchmark::State& state)
{
    nimb::Duck duck;
    duck.prepare (rate, chunk);
    const auto wet = noise (chunk, 0.3f, 3), key = noise (chunk, 0.5f, 4);
    std::vector<float> l (chunk), r (chunk);
    for (auto _ : state)
        for (int c = 0; c < chunksPerIteration; ++c)
        {
            std::copy (wet.begin(), wet.end(), l.begin());
            std::copy (wet.begin(), wet.end(), r.begin());
            duck.process (l.data(), r.data(), key.data(), key.data(), chunk, 0.55f);
            benchmark::DoNotOptimize (l.data());
        }
    setCounters (state);
}
} // namespace

BENCHMARK (DubLoopEcho)->Arg (0)->Arg (50)->Unit (benchmark::kMillisecond);
BENCHMARK (DuckWet)->Unit (benchmark::kMillisecond);
