#pragma once

#include "editor/SceneGeometry.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <vector>

// The painted scene behind the window: the sky (or, without its pictures, a
// violet gradient), a darkening behind the logo and soft shades under the
// knobs, plus the four bright cut-outs the sprite views fade in with the sound.
class SceneArt
{
public:
    enum class Sprite : int { wispLeft = 0, wispRight = 1, crown = 2, plume = 3 };
    static constexpr int numSprites = 4;

    // One picture at 1x and 2x density, with one rescaled copy for any other scale.
    struct Scaled
    {
        juce::Image image1x, image2x;
        juce::Rectangle<float> rect; // where it lies, in base units
        juce::Image cached;
        float cachedScale = -1.0f;
        int rescales = 0; // how often the cached copy was made

        bool isValid() const { return image1x.isValid() || image2x.isValid(); }
        juce::Image& imageFor (float deviceScale);
        void draw (juce::Graphics& g, juce::Point<float> origin, float opacity);
    };

    struct Darken
    {
        float cx, cy, rx, ry, alpha;
    };

    struct Shade
    {
        float cx, cy, radius;
    };

    // Finds a picture by its file name; returns a null image when there is none.
    using Loader = std::function<juce::Image (const juce::String&)>;

    SceneArt(); // the embedded pictures
    explicit SceneArt (const Loader& load);

    // The embedded picture with this file name, or a null image.
    static juce::Image image (const juce::String& fileName);

    // Paints sky, darkenings and shades; origin is the base position of the
    // component being painted.
    void draw (juce::Graphics& g, juce::Point<float> origin);

    Scaled& sprite (Sprite s) { return sprites[(size_t) s]; }

    std::vector<Shade> shades;
    std::vector<Darken> darkenings;
    Scaled sky;
    std::array<Scaled, numSprites> sprites;

    // The context's device-pixel scale (window scale times display density).
    static float deviceScale (juce::Graphics& g);
};
