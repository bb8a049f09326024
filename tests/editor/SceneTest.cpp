#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::Image solid (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// A scene of solid test pictures: a blue sky, white sprites; nothing else is found.
SceneArt::Loader testPictures (bool withSky, bool withSprites)
{
    return [=] (const juce::String& name) -> juce::Image
    {
        if (withSky && name == "sky@1x.jpg")
            return solid (960, 504, juce::Colour (0xFF102080));
        if (withSky && name == "sky@2x.jpg")
            return solid (1920, 1008, juce::Colour (0xFF102080));
        if (withSprites && name.endsWith ("@1x.png"))
        {
            const auto r = name.startsWith ("sky-wisp") ? juce::Point<int> (130, 320)
                                                        : (name == "sky-crown@1x.png" ? juce::Point<int> (132, 134)
                                                                                      : juce::Point<int> (132, 190));
            return solid (r.x, r.y, juce::Colours::white);
        }
        return {};
    };
}

juce::Image paintScene (SceneArt& scene, float scale)
{
    juce::Image image (juce::Image::ARGB, (int) (960 * scale), (int) (600 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    scene.draw (g, {});
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Without its pictures the sky is the violet gradient, between the bars only.
TEST (Scene, MissingSkyIsTheGradient)
{
    SceneArt scene (testPictures (false, false));
    const auto image = paintScene (scene, 1.0f);
    EXPECT_TRUE (near (image.getPixelAt (480, 190), juce::Colour (0xFF2C2547), 2));
    EXPECT_EQ (image.getPixelAt (480, 20).getAlpha(), 0) << "the header is not sky";
    EXPECT_EQ (image.getPixelAt (480, 560).getAlpha(), 0) << "the footer is not sky";
    const auto corner = image.getPixelAt (2, 542);
    EXPECT_EQ (corner.getAlpha(), 255);
    EXPECT_LT (corner.getBrightness(), 0.06f) << "dark towards the lower corners";

    // The editor itself paints with the gradient when no sky is embedded.
    SceneArt missing (testPictures (false, true));
    EXPECT_FALSE (missing.sky.isValid());
    EXPECT_TRUE (missing.sprite (SceneArt::Sprite::crown).isValid());
}

TEST (Scene, PicturesAtEachDeviceScale)
{
    SceneArt scene (testPictures (true, false));
    auto& sky = scene.sky;
    EXPECT_EQ (&sky.imageFor (1.0f), &sky.image1x);
    EXPECT_EQ (&sky.imageFor (2.0f), &sky.image2x);
    EXPECT_EQ (sky.rescales, 0);

    // Other scales use one high-quality rescale of the 2x picture, kept until the scale changes.
    const auto& at15 = sky.imageFor (1.5f);
    EXPECT_EQ (at15.getWidth(), 1440);
    EXPECT_EQ (at15.getHeight(), 756);
    sky.imageFor (1.5f);
    EXPECT_EQ (sky.rescales, 1);
    EXPECT_EQ (sky.imageFor (0.75f).getWidth(), 720);
    EXPECT_EQ (sky.rescales, 2);

    // The sky lies between the bars at every scale.
    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto image = paintScene (scene, scale);
        EXPECT_TRUE (near (image.getPixelAt ((int) (480 * scale), (int) (300 * scale)), juce::Colour (0xFF102080)))
            << scale;
        EXPECT_EQ (image.getPixelAt ((int) (480 * scale), (int) (38 * scale)).getAlpha(), 0) << scale;
    }
}

TEST (Scene, DarkeningAndShadesDarkenTheSky)
{
    SceneArt scene (testPictures (true, false));
    scene.darkenings = { { 480.0f, 91.6f, 223.2f, 72.0f, 0.5f } };
    scene.shades = { { 168.0f, 332.0f, 112.0f } };
    const auto image = paintScene (scene, 1.0f);
    const auto sky = juce::Colour (0xFF102080);
    EXPECT_TRUE (near (image.getPixelAt (480, 92), sky.interpolatedWith (juce::Colours::black, 0.5f), 4));
    EXPECT_TRUE (near (image.getPixelAt (168, 332), sky.interpolatedWith (juce::Colours::black, 0.4f), 4));
    EXPECT_TRUE (near (image.getPixelAt (480, 400), sky)) << "outside both";
}

// A sprite view shows the scene at frame 0 and the cut-out at frame / 16 on top.
TEST (SpriteView, FramesBlendTheCutOut)
{
    SceneArt scene (testPictures (true, true));
    motion::SpriteView view (scene, SceneArt::Sprite::plume);
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (414, 280, 132, 190));
    EXPECT_TRUE (view.isOpaque());
    bool clicks = true, childClicks = true;
    view.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    const auto centreColour = [&view] (float scale)
    {
        juce::Image image (juce::Image::RGB, (int) (132 * scale), (int) (190 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        return image.getPixelAt ((int) (66 * scale), (int) (95 * scale));
    };
    const auto sky = juce::Colour (0xFF102080);
    EXPECT_TRUE (near (centreColour (1.0f), sky));

    view.setLevel (0.5f);
    EXPECT_EQ (view.getFrame(), 8);
    EXPECT_TRUE (near (centreColour (1.0f), sky.interpolatedWith (juce::Colours::white, 0.5f), 3));
    view.setLevel (1.0f);
    EXPECT_TRUE (near (centreColour (1.0f), juce::Colours::white));
    EXPECT_EQ (view.numRenderedFrames(), 3);

    // Another device scale drops the cached frames; so does a move.
    centreColour (2.0f);
    EXPECT_EQ (view.numRenderedFrames(), 1);
    view.setTopLeftPosition (415, 280);
    centreColour (2.0f);
    EXPECT_EQ (view.numRenderedFrames(), 1);
    view.setLevel (0.0f);
    centreColour (2.0f);
    EXPECT_EQ (view.numRenderedFrames(), 2);
}

TEST (LogoView, BoundsAndGlowSteps)
{
    EXPECT_EQ (motion::LogoView::viewBounds(), juce::Rectangle<int> (332, 44, 308, 65));
    EXPECT_NEAR (motion::LogoView::glowOpacity (0), 0.51f, 1e-5f);
    EXPECT_NEAR (motion::LogoView::glowOpacity (8), 0.69f, 1e-5f);
    EXPECT_NEAR (motion::LogoView::glowOpacity (4), 0.60f, 1e-5f);

    SceneArt scene (testPictures (true, false));
    motion::LogoView view (scene);
    view.setBounds (motion::LogoView::viewBounds());
    view.setLevel (0.49f);
    EXPECT_EQ (view.getFrame(), 4);
    view.setLevel (2.0f);
    EXPECT_EQ (view.getFrame(), 8);

    // Painted, the view shows the scene around the letters.
    juce::Image image (juce::Image::RGB, 308, 65, true);
    juce::Graphics g (image);
    view.paint (g);
    EXPECT_TRUE (near (image.getPixelAt (1, 1), juce::Colour (0xFF102080), 40));
}
} // namespace
