// What a session costs, through the whole processor as a host drives it
// (256-sample stereo blocks), in four scenes: the default settings on a
// vocal-like input; only the hall heard (HALO, ECHO and SHIMMER at 0);
// digital silence in, after the tails of a phrase have died away; and 30 s of
// digital silence straight after prepareToPlay (a track that has not started).
// "xRealtime" is seconds of stereo audio rendered per second of CPU.
// Run: build/bench/nimbus_bench --benchmark_filter=Scene (or bash scripts/bench.sh)
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

namespace
{
constexpr int block = 256;

enum Scene
{
    defaults = 0,
    hallOnly = 1,
    silence = 2
};

// A sung tone with breath noise (seeded), continuous from block to block.
juce::AudioBuffer<float> vocalLike (int length, double rate)
{
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (5);
    const double increment = juce::MathConstants<double>::twoPi * 220.0 / rate;
    for (int i = 0; i < length; ++i)
    {
        const float tone = 0.2f * (float) std::sin (increment * i);
        const float breath = 0.02f * (random.nextFloat() - 0.5f);
        buffer.setSample (0, i, tone + breath);
        buffer.setSample (1, i, tone - breath);
    }
    return buffer;
}

void setParameter (NIMBProcessor& p, const char* id, float value)
{
    auto* param = p.getValueTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A processor in its scene: prepared, and with a phrase already sung so every
// block has something in it; in the silent scene the phrase's tails then ring
// out until the engine sleeps, before the clock starts.
struct Rig
{
    Rig (double rateToUse, int scene) : rate (rateToUse)
    {
        if (scene == hallOnly)
            for (const char* id : { "halo", "echo", "shimmer" })
                setParameter (processor, id, 0.0f);
        processor.prepareToPlay (rate, block);

        for (int b = 0; b < 2 * blocksPerSecond(); ++b)
            render();
        if (scene == silence)
        {
            // Until every block sleeps (a long echo into a long hall takes
            // minutes to die away; at the default settings it is seconds).
            input.clear();
            for (int b = 0; b < 300 * blocksPerSecond() && ! processor.getEngine().getSleepState().all(); ++b)
                render();
            if (! processor.getEngine().getSleepState().all())
                throw std::runtime_error ("the engine did not fall asleep on silence");
        }
    }

    int blocksPerSecond() const { return (int) std::ceil (rate / block); }

    void render()
    {
        if (position + block > input.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, position, block);
        position += block;
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double rate;
    juce::ScopedJuceInitialiser_GUI framework; // the parameter tree wants a message manager
    NIMBProcessor processor;
    juce::AudioBuffer<float> input { vocalLike ((int) rate * 4, rate) };
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;
    int position = 0;
};

void Scene (benchmark::State& state, int scene)
{
    Rig rig ((double) state.range (0), scene);
    const int blocks = rig.blocksPerSecond();
    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
            rig.render();
    const auto samples = (double) state.iterations() * blocks * block;
    state.counters["xRealtime"] = benchmark::Counter (samples / rig.rate, benchmark::Counter::kIsRate);
}

// 30 s of zeros from prepareToPlay, which is left out of the time.
void SilenceFromPrepare (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    juce::ScopedJuceInitialiser_GUI framework;
    NIMBProcessor processor;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const int blocks = (int) std::ceil (30.0 * rate / block);
    for (auto _ : state)
    {
        state.PauseTiming();
        processor.prepareToPlay (rate, block);
        state.ResumeTiming();
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
    const auto samples = (double) state.iterations() * blocks * block;
    state.counters["xRealtime"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
}

void rates (benchmark::internal::Benchmark* b)
{
    b->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK_CAPTURE (Scene, defaults, defaults)->Apply (rates);
BENCHMARK_CAPTURE (Scene, hallOnly, hallOnly)->Apply (rates);
BENCHMARK_CAPTURE (Scene, silence, silence)->Apply (rates);
BENCHMARK (SilenceFromPrepare)->Name ("Scene/silenceFromPrepare")->ArgName ("rate")->Arg (48000)->Unit (benchmark::kMillisecond);
