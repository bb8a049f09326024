// Cost of the shimmer's parts as multiples of real time ("xRealtime": seconds
// of audio rendered per second of CPU): the fixed-block shifter on each window,
// the pitch voice at the octave, and the tank. The whole engine is in
// EngineBench.cpp (Engine/...).
// Run: build/bench/nimbus_bench --benchmark_filter='Shifter|Voice|Tank'
#include "dsp/ShimmerTank.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double secondsPerIteration = 1.0;

std::vector<float> vocalLike (int length, double rate)
{
    std::vector<float> x ((size_t) length);
    juce::Random random (5);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate)
                        + 0.02f * (random.nextFloat() - 0.5f);
    return x;
}

void setCounters (benchmark::State& state, double rate, double samplesPerIteration)
{
    state.counters["xRealtime"] =
        benchmark::Counter ((double) state.iterations() * samplesPerIteration / rate, benchmark::Counter::kIsRate);
}

// args: rate, short window (0/1)
void Shifter (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const bool shortWindow = state.range (1) != 0;
    nimb::BlockShifter shifter ((unsigned int) rate, 1, nullptr, nimb::RbVoice::optionsFor (shortWindow));
    shifter.setPitchScale (2.0);
    const int block = shifter.getBlockSize();
    const auto input = vocalLike (block, rate);
    std::vector<float> output ((size_t) block);
    const float* in[1] = { input.data() };
    float* out[1] = { output.data() };
    const int blocks = (int) std::ceil (secondsPerIteration * rate / block);

    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
        {
            shifter.shift (in, out);
            benchmark::DoNotOptimize (output.data());
        }
    setCounters (state, rate, (double) blocks * block);
}

// args: rate, short window (0/1); calls of 256 samples, as the tank gets them
void Voice (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    nimb::RbVoice voice;
    voice.prepare (rate, 1, state.range (1) != 0);
    voice.pitchSetting = voice.targetPitch = 2.0;
    voice.reset();
    const auto input = vocalLike (256, rate);
    std::vector<float> output (256);
    const float* in[1] = { input.data() };
    float* out[1] = { output.data() };
    const int calls = (int) std::ceil (secondsPerIteration * rate / 256);

    for (auto _ : state)
        for (int c = 0; c < calls; ++c)
        {
            voice.process (in, out, 256, true);
            benchmark::DoNotOptimize (output.data());
        }
    setCounters (state, rate, (double) calls * 256);
}

// args: rate; full amount, calls of 256 samples
void Tank (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    nimb::ShimmerTank tank;
    tank.prepare (rate);
    tank.set (1.0f, 0.7f, true);
    const auto input = vocalLike (256, rate);
    std::vector<float> left (256), right (256);
    const int calls = (int) std::ceil (secondsPerIteration * rate / 256);

    for (auto _ : state)
        for (int c = 0; c < calls; ++c)
        {
            tank.process (input.data(), left.data(), right.data(), 256);
            benchmark::DoNotOptimize (left.data());
        }
    setCounters (state, rate, (double) calls * 256);
}

void rateAndWindow (benchmark::internal::Benchmark* b)
{
    for (const int rate : { 32000, 44100, 48000, 96000 })
        for (const int shortWindow : { 0, 1 })
            b->Args ({ rate, shortWindow });
    b->ArgNames ({ "rate", "short" })->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (Shifter)->Apply (rateAndWindow);
BENCHMARK (Voice)->Apply (rateAndWindow);
BENCHMARK (Tank)->Arg (44100)->Arg (48000)->Arg (96000)->ArgName ("rate")->Unit (benchmark::kMillisecond);
