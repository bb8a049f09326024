/*
 * Measures the hall reverb alone at 44.1, 48 and 96 kHz. One 256-sample stereo block of seeded
 * noise is made once. Each iteration processes that block into separate output buffers, so the
 * input stays unchanged between iterations.
 */
#include "dsp/hall/HallReverb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
// The hall alone, as the engine drives it: product shape, SPACE 0.7, stereo blocks of 256 samples.
// "xRealtime" is seconds of audio processed per second of CPU time.
void hallReverb (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    constexpr int block = 256;

    auto hall = std::make_unique<orvdsp::HallReverb>();
    hall->prepare (rate);
    hall->setShape (0.85f, 0.5f, 0.5905303359031677f, 0.19463087618350983f);
    hall->setDecay (0.4582f);
    hall->setDiffusion (1.0f);

    // The fixed seed gives every run and every rate the same input block.
    std::mt19937 rng (42u);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    std::vector<float> inL (block), inR (block), outL (block), outR (block);

    for (int i = 0; i < block; ++i)
    {
        inL[static_cast<std::size_t> (i)] = dist (rng);
        inR[static_cast<std::size_t> (i)] = dist (rng);
    }

    for (auto _ : state)
    {
        hall->process (inL.data(), inR.data(), outL.data(), outR.data(), block);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }

    const auto samples = static_cast<double> (state.iterations()) * block;
    state.SetItemsProcessed (static_cast<int64_t> (samples));
    // kIsRate divides by elapsed time. For example, 1000 iterations at 48 kHz are 256000 samples,
    // or about 5.33 s of audio.
    state.counters["xRealtime"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (hallReverb)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
