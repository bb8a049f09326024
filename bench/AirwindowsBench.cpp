// Hosted Airwindows effects: stereo float processing of 256-sample blocks at
// 48 kHz, in place, as the engine runs them. The "x_realtime" counter is
// seconds of audio processed per second of CPU time.

#include "airwindows/Registry.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

void runEffect (benchmark::State& state, const std::string& name, const std::vector<float>& values)
{
    auto effect = orvane::airwindows::create (name, { "NimbusVocals", "bench" });
    if (effect == nullptr)
    {
        state.SkipWithError ("effect not registered");
        return;
    }

    effect->setSampleRate (sampleRate);
    for (size_t i = 0; i < values.size(); ++i)
        effect->setParameter ((int) i, values[i]);

    // A fixed noise block, refreshed from a copy each time so the level stays put.
    std::mt19937 generator (1234u);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> sourceL (blockSize), sourceR (blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        sourceL[(size_t) i] = uniform (generator);
        sourceR[(size_t) i] = uniform (generator);
    }

    std::vector<float> left (blockSize), right (blockSize);
    float* channels[2] = { left.data(), right.data() };

    for (auto _ : state)
    {
        std::copy (sourceL.begin(), sourceL.end(), left.begin());
        std::copy (sourceR.begin(), sourceR.end(), right.begin());
        effect->process (channels, channels, blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["x_realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

// Settings as the product uses them (SPACE at 0.5 for the shimmer tank), plus
// Density2 at full density, its most expensive setting (fifteen sine folds).
BENCHMARK_CAPTURE (runEffect, ChorusEnsemble, std::string ("ChorusEnsemble"), std::vector<float> { 0.5f, 0.5f, 0.8f });
BENCHMARK_CAPTURE (runEffect, Air3, std::string ("Air3"), std::vector<float> { 0.5f, 0.5f });
BENCHMARK_CAPTURE (runEffect, Galactic3, std::string ("Galactic3"),
                   std::vector<float> { 0.525f, 0.6f, 0.3f, 1.0f, 0.65f, 1.0f });
BENCHMARK_CAPTURE (runEffect, Flutter2, std::string ("Flutter2"), std::vector<float> { 0.5f, 0.5f, 1.0f });
BENCHMARK_CAPTURE (runEffect, Density2, std::string ("Density2"), std::vector<float> { 0.2f, 0.0f, 1.0f, 1.0f });
BENCHMARK_CAPTURE (runEffect, Density2Full, std::string ("Density2"), std::vector<float> { 1.0f, 0.3f, 1.0f, 1.0f });
