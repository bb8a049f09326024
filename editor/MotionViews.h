#pragma once

#include "editor/SceneArt.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace motion
{
// One bright cut-out of the sky over the scene under it, faded in with the
// sound in 17 steps. Each step is rendered once per device scale, so moving
// the level costs one blit of an opaque image.
class SpriteView : public juce::Component
{
public:
    static constexpr int numFrames = 17;

    SpriteView (SceneArt& scene, SceneArt::Sprite sprite);

    // Takes a level (0..1); repaints only when it moves to another step.
    void setLevel (float level);
    float getLevel() const { return level; }
    int getFrame() const { return frame; }
    // Frames held now, and frames rendered over the view's life.
    int numRenderedFrames() const;
    int getRenderCount() const { return renders; }

    void paint (juce::Graphics&) override;

private:
    SceneArt& scene;
    SceneArt::Sprite sprite;
    float level = 0.0f;
    int frame = 0;
    std::array<juce::Image, numFrames> frames;
    float cachedScale = -1.0f;
    juce::Rectangle<int> cachedBounds;
    int renders = 0;
};

// The AEROLUME wordmark drawn from vector outlines over the scene, with a soft
// glow in 9 steps that follows the output level.
class LogoView : public juce::Component
{
public:
    static constexpr int numFrames = 9;
    // Where the outlines' origin lies in the window.
    static constexpr float originX = 300.0f, originY = 52.0f;

    explicit LogoView (SceneArt& scene);

    // The view's bounds in the window: the outlines' bounds grown by 10.
    static juce::Rectangle<int> viewBounds();
    // Opacity of the glow at a frame.
    static float glowOpacity (int frame);

    void setLevel (float level);
    float getLevel() const { return level; }
    int getFrame() const { return frame; }
    bool hasOutlines() const { return ! letters.isEmpty(); }
    // Frames rendered, and builds of the base, glow and letters, over the view's life.
    int getRenderCount() const { return renders; }
    int getBuildCount() const { return builds; }

    void build (float scale);
    juce::Image silhouetteGlow (float scale, juce::Point<float> origin, int width, int height) const;
    void drawLetters (juce::Graphics& g, juce::Point<float> origin) const;

    void paint (juce::Graphics&) override;

private:
    SceneArt& scene;
    juce::Path letters, flourish;
    juce::Image base, glow, lettersImage;
    std::array<juce::Image, numFrames> frames;
    float cachedScale = -1.0f;
    float level = 0.0f;
    int frame = 0;
    int renders = 0, builds = 0;
};
} // namespace motion
