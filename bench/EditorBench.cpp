// Cost of the window on the message thread: one full repaint at a window scale
// (its sky sprites, logo frames and knob layers already cached, as after the
// first paint), one knob repaint from its cached layers, one timer tick, and
// a sky sprite or the logo shown from a cached frame and rendered afresh.
// Needs a display:
//   xvfb-run -a build/bench/nimbus_bench --benchmark_filter='Editor|Knob|Sprite|Logo'
#include "editor/GlintEditor.h"
#include "editor/WindowSize.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

// One tick of the timer with the meters moving (no painting): meter pushes,
// envelopes, the sprite drive and the per-tick refresh of keys and knobs.
void EditorTick (benchmark::State& state)
{
    initialiseFramework();
    NIMBProcessor processor;
    GlintEditor editor (processor);
    double now = 1000.0;
    int n = 0;
    for (auto _ : state)
    {
        nimb::MeterPeaks peaks;
        const float level = 0.5f + 0.45f * (float) std::sin (0.05 * n++);
        peaks.inL = peaks.inR = peaks.outL = peaks.outR = peaks.halo = peaks.echo = level;
        editor.tick (now += 33.0, peaks);
    }
}

// A sky sprite (the left wisp) or the logo painted at a device scale. args:
// scale x 100, and 1 to render the frame afresh each time, 0 to blit the
// cached frame. `drop` empties the view's cache without touching the scene's.
template <typename View, typename Drop>
void paintView (benchmark::State& state, View& view, Drop&& drop)
{
    const float scale = (float) state.range (0) / 100.0f;
    const bool afresh = state.range (1) != 0;
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) view.getWidth() * scale),
                       juce::roundToInt ((float) view.getHeight() * scale), true);
    view.setLevel (0.5f);
    const auto paint = [&]
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    };
    paint(); // the scene's pictures at this scale, made once
    for (auto _ : state)
    {
        if (afresh)
            drop (scale);
        paint();
    }
    state.counters["renders"] = view.getRenderCount();
}

void SpritePaint (benchmark::State& state)
{
    initialiseFramework();
    SceneArt scene;
    motion::SpriteView view (scene, SceneArt::Sprite::wispLeft);
    const auto home = view.getPosition();
    // A move drops the frames; moving back and forth renders the same frame each time.
    paintView (state, view, [&] (float) { view.setTopLeftPosition (home.x + (view.getX() == home.x ? 1 : 0), home.y); });
}

void LogoPaint (benchmark::State& state)
{
    initialiseFramework();
    SceneArt scene;
    motion::LogoView view (scene);
    view.setBounds (motion::LogoView::viewBounds());
    // Afresh: the base, glow and letters built again, then the frame.
    paintView (state, view, [&] (float scale) { view.build (scale); });
}
} // namespace

BENCHMARK (EditorFullRepaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (KnobRepaint)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (EditorTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (SpritePaint)->ArgsProduct ({ { 100, 150, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (LogoPaint)->ArgsProduct ({ { 100, 150, 200 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
