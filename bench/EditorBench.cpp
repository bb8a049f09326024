// Cost of painting the window on the message thread: one full repaint at a
// window scale (its sky sprites, logo frames and knob layers already cached,
// as after the first paint) and one knob repaint from its cached layers.
// Needs a display: xvfb-run -a build/bench/nimbus_bench --benchmark_filter='Editor|Knob'
#include "editor/GlintEditor.h"
#include "editor/WindowSize.h"

#include <benchmark/benchmark.h>

namespace
{
// The framework, once for the whole run.
void initialiseFramework()
{
    static juce::ScopedJuceInitialiser_GUI framework;
    windowsize::remembering() = false; // never touch the user's window size
}

// arg: window scale x 100.
void EditorFullRepaint (benchmark::State& state)
{
    initialiseFramework();
    const float scale = (float) state.range (0) / 100.0f;
    NIMBProcessor processor;
    GlintEditor editor (processor);
    editor.setScale (scale);

    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), false);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true); // fills the caches
    for (auto _ : state)
    {
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["pixels"] = (double) (editor.getWidth() * editor.getHeight());
}

// A SPACE knob after a value change: the cached static layers blitted, the
// arc, pointer and texts drawn. arg: window scale x 100.
void KnobRepaint (benchmark::State& state)
{
    initialiseFramework();
    const float scale = (float) state.range (0) / 100.0f;
    NIMBProcessor processor;
    GlintEditor editor (processor);
    auto& knob = *editor.getKnob (GlintEditor::spaceKnob);

    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) knob.getWidth() * scale),
                       juce::roundToInt ((float) knob.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    double value = 0.1;
    for (auto _ : state)
    {
        knob.setValue (value, juce::dontSendNotification);
        value = value > 0.9 ? 0.1 : value + 0.01;
        knob.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["cacheBuilds"] = knob.getPainter().getRebuildCount();
}
} // namespace

BENCHMARK (EditorFullRepaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (KnobRepaint)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
