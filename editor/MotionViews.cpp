/*
 * Two views that draw level-driven art over a shared scene from frames cached at the device scale.
 * Each frame is built once into an image of whole device pixels and then blitted back through a
 * 1/s scale. SpriteView's frames hold the scene under the view with its sprite at one of 17
 * strengths, and all of them are dropped when the scale or the bounds change. LogoView's build
 * makes a base image of the scene, a blurred glow and a letters layer at the current scale; each
 * of its 9 frames is the base with the glow at that frame's opacity and the letters on top.
 */
#include "editor/MotionViews.h"

#include "editor/Palette.h"

#if __has_include("editor/LogoOutlines.h")
 #include "editor/LogoOutlines.h"
 // Chooses at compile time between parsing the built-in outlines and drawing nothing.
 #define NIMBUS_HAS_LOGO_OUTLINES 1
#else
 #define NIMBUS_HAS_LOGO_OUTLINES 0
#endif

namespace motion
{
namespace
{
#if NIMBUS_HAS_LOGO_OUTLINES
juce::Path outline (const char* svg, bool evenOdd)
{
    auto path = juce::Drawable::parseSVGPath (svg);
    // With evenOdd set, non-zero winding is turned off, so overlapping sub-paths in the flourish
    // cut holes instead of filling solid.
    path.setUsingNonZeroWinding (! evenOdd);
    return path;
}

juce::Path lettersPath() { return outline (LogoOutlines::letters, false); }
juce::Path flourishPath() { return outline (LogoOutlines::flourish, true); }
#else
// A build without the outlines has no letters to draw.
juce::Path lettersPath() { return {}; }
juce::Path flourishPath() { return {}; }
#endif

// The image of a view at a device scale: whole pixels, at least one.
juce::Image viewImage (juce::Image::PixelFormat format, juce::Rectangle<int> bounds, float s, bool clear)
{
    // A 100 by 40 view at scale 1.5 gives a 150 by 60 image; each side is kept at least 1 pixel so
    // a tiny or zero-sized view still yields a valid image.
    return juce::Image (format, std::max (1, juce::roundToInt ((float) bounds.getWidth() * s)),
                        std::max (1, juce::roundToInt ((float) bounds.getHeight() * s)), clear);
}

void blit (juce::Graphics& g, const juce::Image& image, float s)
{
    // The image already has one pixel per device pixel and the 1/s scale maps it back to logical
    // size, so low-quality resampling does not blur it.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / s));
}
} // namespace

//==============================================================================
SpriteView::SpriteView (SceneArt& s, SceneArt::Sprite which) : scene (s), sprite (which)
{
    // Opaque is allowed because every frame is an RGB image of the scene that covers the whole
    // view.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    setBounds (scene.sprite (which).rect.getSmallestIntegerContainer());
}

void SpriteView::setLevel (float newLevel)
{
    level = juce::jlimit (0.0f, 1.0f, newLevel);
    // Maps the level onto 17 steps: 0.5 gives 8 and 0.53 gives 8.48, which rounds to 8, so no
    // repaint happens.
    const int now = juce::roundToInt (level * (float) (numFrames - 1));
    if (now == frame)
        return;
    frame = now;
    repaint();
}

int SpriteView::numRenderedFrames() const
{
    return (int) std::count_if (frames.begin(), frames.end(), [] (const juce::Image& i) { return i.isValid(); });
}

void SpriteView::paint (juce::Graphics& g)
{
    const float s = SceneArt::deviceScale (g);
    // A change of scale over 0.001 or any move or resize invalidates every cached frame, since
    // each one holds the scene behind the view's exact position.
    if (std::abs (s - cachedScale) > 0.001f || getBounds() != cachedBounds)
    {
        frames.fill ({});
        cachedScale = s;
        cachedBounds = getBounds();
    }

    const int f = juce::jlimit (0, numFrames - 1, frame);
    auto& image = frames[(size_t) f];
    if (image.isNull())
    {
        // The scene under the view, with the cut-out at this step's strength.
        image = viewImage (juce::Image::RGB, getBounds(), s, false);
        juce::Graphics frameGraphics (image);
        frameGraphics.addTransform (juce::AffineTransform::scale (s));
        const auto origin = getPosition().toFloat();
        scene.draw (frameGraphics, origin);
        // f times 0.0625 is f / 16, so frame 0 draws the sprite at strength 0 and frame 16 at full
        // strength.
        scene.sprite (sprite).draw (frameGraphics, origin, (float) f * 0.0625f);
        ++renders;
    }
    blit (g, image, s);
}

//==============================================================================
LogoView::LogoView (SceneArt& s) : scene (s), letters (lettersPath()), flourish (flourishPath())
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<int> LogoView::viewBounds()
{
    juce::Rectangle<float> area;
    // The union of both outlines' bounds; an empty path is skipped so it cannot pull the box
    // towards the origin.
    for (const auto& path : { lettersPath(), flourishPath() })
        if (! path.isEmpty())
            area = area.isEmpty() ? path.getBounds() : area.getUnion (path.getBounds());
    // Until the outlines are built in, keep the box they are drawn to fill.
    if (area.isEmpty())
        area = juce::Rectangle<float>::leftTopRightBottom (42.09f, 2.40f, 329.72f, 46.76f);
    // Without outlines the fallback box, moved by (300, 52) and grown by 10, covers 332.09..639.72
    // by 44.40..108.76 and becomes the integer box from (332, 44) to (640, 109).
    return area.translated (originX, originY).expanded (10.0f).getSmallestIntegerContainer();
}

float LogoView::glowOpacity (int f)
{
    // Rises linearly from 0.51 at frame 0 to 0.69 at frame 8, so the clamp never bites within the
    // frame range.
    return juce::jlimit (0.0f, 1.0f, (0.85f + 0.3f * (float) f / (float) (numFrames - 1)) * 0.6f);
}

void LogoView::setLevel (float newLevel)
{
    level = juce::jlimit (0.0f, 1.0f, newLevel);
    // Nine steps here: a level of 0.5 gives frame 4.
    const int now = juce::roundToInt (level * (float) (numFrames - 1));
    if (now == frame)
        return;
    frame = now;
    repaint();
}

void LogoView::build (float s)
{
    ++builds;
    cachedScale = s;
    base = viewImage (juce::Image::RGB, getBounds(), s, false);
    {
        juce::Graphics g (base);
        g.addTransform (juce::AffineTransform::scale (s));
        // The scene is drawn at the view's window position, so the base matches what lies behind
        // the view.
        scene.draw (g, getPosition().toFloat());
    }
    // The outlines' origin in the view's own coordinates.
    const juce::Point<float> origin { originX - (float) getX(), originY - (float) getY() };
    glow = silhouetteGlow (s, origin, base.getWidth(), base.getHeight());
    // Every frame is composed from the base and glow, so frames made from the old ones are dropped
    // here.
    frames.fill ({});
    lettersImage = viewImage (juce::Image::ARGB, getBounds(), s, true);
    juce::Graphics g (lettersImage);
    g.addTransform (juce::AffineTransform::scale (s));
    drawLetters (g, origin);
}

juce::Image LogoView::silhouetteGlow (float s, juce::Point<float> o, int width, int height) const
{
    // Drawn at a sixth of the size and scaled up smoothly: a cheap blur.
    juce::Image small (juce::Image::ARGB, std::max (width / 6, 2), std::max (height / 6, 2), true);
    {
        juce::Graphics g (small);
        g.addTransform (juce::AffineTransform::scale (s / 6.0f));
        const auto at = juce::AffineTransform::translation (o);
        const auto accent = glint::palette().accent;
        g.setColour (accent);
        g.fillPath (letters, at);
        g.fillPath (flourish, at);

        juce::Path stroked;
        // A 5-unit stroke around the letters at half alpha widens the halo beyond their filled
        // shapes; the flourish is only filled.
        juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (stroked, letters, {});
        g.setColour (accent.withAlpha (0.5f));
        g.fillPath (stroked, at);
    }
    return small.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

void LogoView::drawLetters (juce::Graphics& g, juce::Point<float> o) const
{
    const juce::Graphics::ScopedSaveState saved (g);
    const auto at = juce::AffineTransform::translation (o);
    const auto accent = glint::palette().accent;

    // Three offset copies of the letters, shifted down-right, down and up-left, sit under the face
    // fill, so their edges show as a shadow, an accent rim and a light edge.
    g.setColour (juce::Colour (0xFF120C24).withAlpha (0.55f));
    g.fillPath (letters, at.translated (0.8f, 1.8f));
    g.setColour (accent.withAlpha (0.8f));
    g.fillPath (letters, at.translated (0.0f, 0.9f));
    g.setColour (juce::Colours::white);
    g.fillPath (letters, at.translated (-0.3f, -0.4f));

    // Both ends have x 0, so the gradient runs straight down from 16 to 46 units below the origin,
    // with an extra stop at 0.55.
    juce::ColourGradient face (juce::Colours::white, 0.0f, o.y + 16.0f, juce::Colour (0xFFD7CDFB), 0.0f, o.y + 46.0f,
                               false);
    face.addColour (0.55, juce::Colour (0xFFF3EFFE));
    g.setGradientFill (face);
    g.fillPath (letters, at);

    if (! flourish.isEmpty())
    {
        const auto b = flourish.getBounds().translated (o.x, o.y);
        // Runs diagonally across the flourish's own bounds, from the accent at its bottom-left to
        // its top-right.
        g.setGradientFill (juce::ColourGradient (accent, b.getBottomLeft(), juce::Colour (0xFFF3EFFE), b.getTopRight(),
                                                 false));
        g.fillPath (flourish, at);
    }
}

void LogoView::paint (juce::Graphics& g)
{
    const float s = SceneArt::deviceScale (g);
    // Only a change of scale triggers a build; the first paint always builds, because cachedScale
    // starts at -1.
    if (std::abs (s - cachedScale) > 0.001f)
        build (s);

    const int f = juce::jlimit (0, numFrames - 1, frame);
    auto& image = frames[(size_t) f];
    if (image.isNull())
    {
        image = base.createCopy();
        juce::Graphics frameGraphics (image);
        // Opacity is reset before the letters are drawn so that only the glow follows the frame's
        // step.
        frameGraphics.setOpacity (glowOpacity (f));
        frameGraphics.drawImageAt (glow, 0, 0);
        frameGraphics.setOpacity (1.0f);
        frameGraphics.drawImageAt (lettersImage, 0, 0);
        ++renders;
    }
    blit (g, image, s);
}
} // namespace motion
