/*
 * Loads the sky and four sprite pictures at 1x and 2x through a loader, and paints them at the
 * device's pixel scale. The constructor pairs each sprite name with its geometry rectangle by
 * index, so spriteNames and spriteRects must keep the order of the Sprite enum. Scaled::draw asks
 * imageFor for a picture that matches the scale: a stored 1x or 2x image when the scale is exact,
 * otherwise a rescaled copy kept until the scale changes. SceneArt::draw paints the sky or its
 * gradient, then the darkenings, then the shades, each shifted by the painted component's origin.
 */
#include "editor/SceneArt.h"

#include "editor/Resources.h"

namespace
{
const char* const spriteNames[SceneArt::numSprites] = { "sky-wisp-left", "sky-wisp-right", "sky-crown", "sky-plume" };

const float (*const spriteRects[SceneArt::numSprites])[4] = { &SceneGeometry::wispLeft, &SceneGeometry::wispRight,
                                                              &SceneGeometry::crown, &SceneGeometry::plume };
} // namespace

float SceneArt::deviceScale (juce::Graphics& g)
{
    // The floor of 0.25 keeps a zero or negative context scale out of the rescale sizes and out of
    // the density division in draw.
    return std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 0.25f);
}

juce::Image& SceneArt::Scaled::imageFor (float s)
{
    if (image1x.isValid() && std::abs (s - 1.0f) < 0.001f)
        return image1x;
    if (image2x.isValid() && std::abs (s - 2.0f) < 0.001f)
        return image2x;

    // The cached copy starts null, and cachedScale starts at -1, which matches no real scale, so
    // the first odd scale always builds the copy.
    if (cached.isNull() || std::abs (s - cachedScale) > 0.001f)
    {
        // Above 1x the 2x picture is the sharper source; at 1x or below 1x is used, or 2x when
        // only that one loaded.
        const auto& source = (s > 1.0f && image2x.isValid()) ? image2x : (image1x.isValid() ? image1x : image2x);
        // For example, the 132 x 134 crown at scale 1.5 becomes 198 x 201 pixels; the floor of 1
        // keeps a tiny scale from asking for an empty image.
        const int w = std::max (1, juce::roundToInt (rect.getWidth() * s));
        const int h = std::max (1, juce::roundToInt (rect.getHeight() * s));
        cached = source.rescaled (w, h, juce::Graphics::highResamplingQuality);
        cachedScale = s;
        ++rescales;
    }
    return cached;
}

void SceneArt::Scaled::draw (juce::Graphics& g, juce::Point<float> origin, float opacity)
{
    if (opacity <= 0.0f || ! isValid())
        return;

    const float s = deviceScale (g);
    const auto& picture = imageFor (s);
    // Pixels per base unit of the chosen picture, for example 264 pixels over the 132-unit crown
    // give 2; scaling by its inverse makes the picture cover exactly rect.
    const float density = (float) picture.getWidth() / rect.getWidth();
    // When density equals the device scale, each picture pixel lands on one device pixel and cheap
    // sampling is enough; otherwise medium quality smooths the resampling.
    g.setImageResamplingQuality (std::abs (density - s) < 0.001f ? juce::Graphics::lowResamplingQuality
                                                                  : juce::Graphics::mediumResamplingQuality);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
    g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / density)
                                         .translated (rect.getX() - origin.x, rect.getY() - origin.y));
    g.setOpacity (1.0f);
}

//==============================================================================
SceneArt::SceneArt() : SceneArt (&SceneArt::image) {}

SceneArt::SceneArt (const Loader& load)
{
    sky.image1x = load ("sky@1x.jpg");
    sky.image2x = load ("sky@2x.jpg");
    sky.rect = SceneGeometry::rect (SceneGeometry::sky);
    for (int i = 0; i < numSprites; ++i)
    {
        const juce::String name (spriteNames[i]);
        sprites[(size_t) i].image1x = load (name + "@1x.png");
        sprites[(size_t) i].image2x = load (name + "@2x.png");
        sprites[(size_t) i].rect = SceneGeometry::rect (*spriteRects[i]);
    }
}

juce::Image SceneArt::image (const juce::String& fileName)
{
    int size = 0;
    if (const auto* data = glint::resource (fileName.toRawUTF8(), size))
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}

void SceneArt::draw (juce::Graphics& g, juce::Point<float> origin)
{
    if (sky.isValid())
    {
        sky.draw (g, origin, 1.0f);
    }
    else
    {
        // Without its pictures the sky is a plain violet glow.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF2C2547), 480.0f - origin.x, 190.0f - origin.y,
                                                 juce::Colour (0xFF05080A), 0.0f - origin.x, 544.0f - origin.y, true));
        g.fillRect (sky.rect.translated (-origin.x, -origin.y));
    }

    for (const auto& d : darkenings)
    {
        // Restoring the state after each ellipse keeps one darkening's transform from carrying
        // into the next.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::ColourGradient gradient (juce::Colours::black.withAlpha (d.alpha), 0.0f, 0.0f,
                                       juce::Colours::black.withAlpha (0.0f), 1.0f, 0.0f, true);
        gradient.addColour (0.6, juce::Colours::black.withAlpha (0.7f * d.alpha));
        // The gradient lives on a unit circle at the origin, so the transform stretches it to
        // radii rx and ry about the centre: full alpha in the middle, 0.7 of it at 60% out, clear
        // at the rim.
        g.addTransform (juce::AffineTransform::scale (d.rx, d.ry).translated (d.cx - origin.x, d.cy - origin.y));
        g.setGradientFill (gradient);
        g.fillEllipse (-1.0f, -1.0f, 2.0f, 2.0f);
    }

    for (const auto& s : shades)
    {
        const float x = s.cx - origin.x, y = s.cy - origin.y;
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.4f), x, y,
                                                 juce::Colours::black.withAlpha (0.0f), x + s.radius, y, true));
        g.fillEllipse (x - s.radius, y - s.radius, 2.0f * s.radius, 2.0f * s.radius);
    }
}
