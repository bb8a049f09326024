// Cost of the engine alone and of the whole processor, as multiples of real
// time ("xRealtime": seconds of stereo audio rendered per second of CPU).
// Run: build/bench/nimbus_bench --benchmark_filter='Engine|Processor'
#include "dsp/NimbusEngine.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double secondsPerIteration = 1.0;

juce::AudioBuffer<float> vocalLikeInput (int block, double rate)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (5);
    for (int i = 0; i < block; ++i)
    {
        const float tone = 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate);
        const float breath = 0.02f * (random.nextFloat() - 0.5f);
        buffer.setSample (0, i, tone + breath);
        buffer.setSample (1, i, tone - breath);
    }
    return buffer;
}

// Renders one second of stereo audio per iteration in host blocks through
// `render` and reports the multiple of real time.
template <typename Render>
void renderSeconds (benchmark::State& state, double rate, int block, Render&& render)
{
    const auto input = vocalLikeInput (block, rate);
    auto buffer = input;
    const int blocksPerIteration = (int) std::ceil (secondsPerIteration * rate / block);

    for (auto _ : state)
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            buffer.makeCopyOf (input, true);
            render (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    const auto samples = (double) state.iterations() * blocksPerIteration * block;
    state.counters["xRealtime"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
}

void Engine (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    nimb::NimbusEngine engine;
    const nimb::NimbusSettings settings;
    engine.prepare (rate, block, 2, settings);
    renderSeconds (state, rate, block, [&] (auto& buffer) { engine.process (buffer, settings); });
}

void Processor (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int block = (int) state.range (1);
    juce::ScopedJuceInitialiser_GUI framework; // the parameter tree wants a message manager
    NIMBProcessor processor;
    processor.prepareToPlay (rate, block);
    juce::MidiBuffer midi;
    renderSeconds (state, rate, block, [&] (auto& buffer) { processor.processBlock (buffer, midi); });
}

void rateAndBlockGrid (benchmark::internal::Benchmark* b)
{
    for (const int rate : { 44100, 48000, 96000 })
        for (const int block : { 64, 256, 1024 })
            b->Args ({ rate, block });
    b->ArgNames ({ "rate", "block" })->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (Engine)->Apply (rateAndBlockGrid);
BENCHMARK (Processor)->Apply (rateAndBlockGrid);
