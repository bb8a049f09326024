/*
 * Tests for the sky scene and its animated views: a SceneArt built from a name-to-picture loader,
 * drawn at device scales, plus motion::SpriteView and motion::LogoView frames laid over it.
 * Helpers make solid or seeded-noise pictures, paint the whole scene or one component into an
 * image, and compare colours channel by channel. Scene tests check where the sky lands, which
 * stored picture or rescale is drawn, and how often rescales happen. View tests check each frame's
 * blend against the scene beneath, and that the frame cache renders each frame once per device
 * scale and is dropped when the scale or position changes.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// The picture is filled with the colour over all its bounds, so every pixel, alpha included,
// equals it.
juce::Image solid (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// A scene of solid test pictures: a blue sky, white sprites; nothing else is found.
SceneArt::Loader testPictures (bool withSky, bool withSprites)
{
    // The flags are captured by value, so the loader stays usable after this function returns. Any
    // name not matched gets an empty image, and SceneArt then reports that picture as not valid.
    return [=] (const juce::String& name) -> juce::Image
    {
        if (withSky && name == "sky@1x.jpg")
            return solid (960, 504, juce::Colour (0xFF102080));
        if (withSky && name == "sky@2x.jpg")
            return solid (1920, 1008, juce::Colour (0xFF102080));
        if (withSprites && name.endsWith ("@1x.png"))
        {
            // Only 1x sprite pictures are supplied. Names starting with "sky-wisp" get 130x320,
            // the crown 132x134, and every other sprite 132x190; the plume view's bounds checked
            // below match that last size.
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
    // The image is cleared to transparent, so whatever the scene leaves unpainted keeps alpha 0.
    // The transform maps the 960x600 logical layout onto scale-times-larger device pixels.
    juce::Image image (juce::Image::ARGB, (int) (960 * scale), (int) (600 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    scene.draw (g, {});
    return image;
}

// Alpha is compared as well, so a pixel the scene never painted cannot pass for a colour. With the
// default tolerance, 0x10 against 0x13 passes and 0x10 against 0x14 fails.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Largest channel difference between two colours.
int difference (juce::Colour a, juce::Colour b)
{
    // Alpha is ignored, because the images compared with this are opaque.
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// Opaque seeded noise around a tint: any resampling or misplacement of it shows.
juce::Image noisePicture (int w, int h, juce::Colour tint, juce::int64 seed)
{
    // The fixed seed makes the picture the same on every run. Brightness varies from 0.5 to 1.5
    // times the tint, so neighbouring pixels differ and any interpolation changes their values.
    juce::Random random (seed);
    juce::Image image (juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, tint.withMultipliedBrightness (0.5f + random.nextFloat()));
    return image;
}

// A component's paint at a device scale, into an image of its size in device pixels.
juce::Image paintAt (juce::Component& c, float scale)
{
    // The size is rounded to whole device pixels: 132 wide at scale 1.5 gives 198. Only the
    // component's own paint runs, not its children.
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paint (g);
    return image;
}

// The editor's darkening and knob shades.
void darkenLikeTheEditor (SceneArt& scene)
{
    // The darkening's last value, 0.5, is the blend towards black checked at its centre in
    // DarkeningAndShadesDarkenTheSky.
    scene.darkenings = { { 480.0f, 91.6f, 223.2f, 72.0f, 0.5f } };
    scene.shades = { { 168.0f, 332.0f, 112.0f }, { 792.0f, 332.0f, 112.0f }, { 168.0f, 484.0f, 70.0f },
                     { 792.0f, 484.0f, 70.0f } };
}

// Without its pictures the sky is the violet gradient, between the bars only.
TEST (Scene, MissingSkyIsTheGradient)
{
    SceneArt scene (testPictures (false, false));
    const auto image = paintScene (scene, 1.0f);
    // The sky starts 40 units down and is 504 high, so it covers rows 40 to 543. Row 190 is inside
    // it, while row 20 (header) and row 560 (footer) lie outside it.
    EXPECT_TRUE (near (image.getPixelAt (480, 190), juce::Colour (0xFF2C2547), 2));
    EXPECT_EQ (image.getPixelAt (480, 20).getAlpha(), 0) << "the header is not sky";
    EXPECT_EQ (image.getPixelAt (480, 560).getAlpha(), 0) << "the footer is not sky";
    // Row 542 is one of the last sky rows, so the gradient must be opaque there yet almost black.
    const auto corner = image.getPixelAt (2, 542);
    EXPECT_EQ (corner.getAlpha(), 255);
    EXPECT_LT (corner.getBrightness(), 0.06f) << "dark towards the lower corners";

    // The editor itself paints with the gradient when no sky is embedded.
    SceneArt missing (testPictures (false, true));
    // The loader supplies sprites but no sky, so the sky alone is invalid.
    EXPECT_FALSE (missing.sky.isValid());
    EXPECT_TRUE (missing.sprite (SceneArt::Sprite::crown).isValid());
}

TEST (Scene, PicturesAtEachDeviceScale)
{
    SceneArt scene (testPictures (true, false));
    auto& sky = scene.sky;
    // The addresses are compared: at scales 1 and 2 the stored pictures themselves are returned,
    // with no rescale.
    EXPECT_EQ (&sky.imageFor (1.0f), &sky.image1x);
    EXPECT_EQ (&sky.imageFor (2.0f), &sky.image2x);
    EXPECT_EQ (sky.rescales, 0);

    // Other scales use one high-quality rescale of the 2x picture, kept until the scale changes.
    const auto& at15 = sky.imageFor (1.5f);
    // 960x504 times 1.5 gives 1440x756. Asking again at 1.5 reuses it; 0.75 gives 720 wide and
    // counts a second rescale.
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
        // Row 38 is in the header, above the sky's 40-unit top.
        EXPECT_EQ (image.getPixelAt ((int) (480 * scale), (int) (38 * scale)).getAlpha(), 0) << scale;
    }
}

// At device scales 1 and 2 the stored pictures are drawn pixel for pixel; any
// other scale draws one rescale (of the 2x picture above 1, of the 1x below),
// made once and reused.
TEST (Scene, StoredPicturesDrawnPixelForPixel)
{
    // The seeds are printed so that a failure can be reproduced with the same pictures.
    std::cout << "noise seeds 61, 62" << std::endl;
    const auto red = juce::Colour (0xFF803020), green = juce::Colour (0xFF208030);
    // The two pictures have different tints, so a painted area's average colour shows which one
    // was drawn.
    const auto one = noisePicture (960, 504, red, 61), two = noisePicture (1920, 1008, green, 62);
    SceneArt scene ([&] (const juce::String& name)
                    { return name == "sky@1x.jpg" ? one : (name == "sky@2x.jpg" ? two : juce::Image()); });

    // Every pixel of the stored picture is compared exactly with the painted one, offset by the
    // 40-unit header (40 or 80 device rows). Resampling or a shift of even one pixel would change
    // the noise.
    for (const auto& [scale, picture] : { std::pair<float, const juce::Image*> { 1.0f, &one }, { 2.0f, &two } })
    {
        const auto painted = paintScene (scene, scale);
        const int top = juce::roundToInt (40.0f * scale);
        int wrong = 0;
        for (int y = 0; y < picture->getHeight(); ++y)
            for (int x = 0; x < picture->getWidth(); ++x)
                wrong += painted.getPixelAt (x, top + y) != picture->getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (wrong, 0) << "scale " << scale;
    }
    EXPECT_EQ (scene.sky.rescales, 0);

    // The average colour tells which picture a rescale came from.
    const auto meanOfSky = [&] (float scale)
    {
        const auto painted = paintScene (scene, scale);
        // The logical area is scaled to device pixels and sampled every third pixel in x and y.
        // The red tint has red 0x80 against green 0x30, and the green tint the reverse, so the
        // larger sum picks the source.
        const auto area = juce::Rectangle<float> (100.0f, 100.0f, 700.0f, 400.0f) * scale;
        double r = 0, g = 0;
        for (int y = (int) area.getY(); y < (int) area.getBottom(); y += 3)
            for (int x = (int) area.getX(); x < (int) area.getRight(); x += 3)
            {
                r += painted.getPixelAt (x, y).getRed();
                g += painted.getPixelAt (x, y).getGreen();
            }
        // One of the two tints is returned, so the caller can compare colours exactly.
        return r > g ? red : green;
    };
    // Above scale 1 the rescale comes from the 2x (green) picture, and below it from the 1x (red).
    // The count goes to 1, stays there on reuse, reaches 2 at 0.75, and stays at 2 for scale 1.
    EXPECT_EQ (meanOfSky (1.5f), green);
    EXPECT_EQ (meanOfSky (1.5f), green);
    EXPECT_EQ (scene.sky.rescales, 1) << "the 1.5 rescale is reused";
    EXPECT_EQ (meanOfSky (0.75f), red);
    EXPECT_EQ (scene.sky.rescales, 2);
    EXPECT_EQ (meanOfSky (1.0f), red);
    EXPECT_EQ (scene.sky.rescales, 2) << "the stored pictures need no rescale";
}

TEST (Scene, DarkeningAndShadesDarkenTheSky)
{
    SceneArt scene (testPictures (true, false));
    scene.darkenings = { { 480.0f, 91.6f, 223.2f, 72.0f, 0.5f } };
    scene.shades = { { 168.0f, 332.0f, 112.0f } };
    const auto image = paintScene (scene, 1.0f);
    const auto sky = juce::Colour (0xFF102080);
    // At the darkening's centre the sky is half-way to black; at the shade's centre it is 0.4 of
    // the way. (480, 400) lies outside both.
    EXPECT_TRUE (near (image.getPixelAt (480, 92), sky.interpolatedWith (juce::Colours::black, 0.5f), 4));
    EXPECT_TRUE (near (image.getPixelAt (168, 332), sky.interpolatedWith (juce::Colours::black, 0.4f), 4));
    EXPECT_TRUE (near (image.getPixelAt (480, 400), sky)) << "outside both";
}

// A sprite view shows the scene at frame 0 and the cut-out at frame / 16 on top.
TEST (SpriteView, FramesBlendTheCutOut)
{
    SceneArt scene (testPictures (true, true));
    motion::SpriteView view (scene, SceneArt::Sprite::plume);
    // The plume's 132x190 picture is placed at (414, 280), so its centre is at x 480. A view that
    // does not intercept clicks lets them reach components behind it.
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (414, 280, 132, 190));
    EXPECT_TRUE (view.isOpaque());
    bool clicks = true, childClicks = true;
    view.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    const auto centreColour = [&view] (float scale)
    {
        // The view alone is painted into an image of its own size, and its middle pixel, (66, 95)
        // in logical units, is read.
        juce::Image image (juce::Image::RGB, (int) (132 * scale), (int) (190 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        return image.getPixelAt ((int) (66 * scale), (int) (95 * scale));
    };
    const auto sky = juce::Colour (0xFF102080);
    EXPECT_TRUE (near (centreColour (1.0f), sky));

    // Level 0.5 gives frame 8 of 16, so the white cut-out is blended at half opacity. After frames
    // 0, 8 and 16 have been painted, three are cached.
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

// Over the real pictures: frame 0 is exactly the scene under the view (sky,
// darkening and shades), frame 8 that scene with the cut-out at opacity 0.5,
// at device scales 1 and 2 (the stored 1x and 2x pictures).
TEST (SpriteView, FramesOverTheEmbeddedScene)
{
    // Default construction loads the embedded pictures; the test is skipped when there are none.
    SceneArt scene;
    if (! scene.sky.isValid())
        GTEST_SKIP() << "no sky pictures embedded";
    darkenLikeTheEditor (scene);

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto whole = paintScene (scene, scale);
        for (int i = 0; i < SceneArt::numSprites; ++i)
        {
            const auto which = (SceneArt::Sprite) i;
            auto& picture = scene.sprite (which);
            const auto& cut = scale == 1.0f ? picture.image1x : picture.image2x;
            ASSERT_TRUE (cut.isValid());
            motion::SpriteView view (scene, which);
            // The view's position in device pixels locates the matching pixels of the whole scene.
            const auto at = (view.getPosition().toFloat() * scale).roundToInt();
            SCOPED_TRACE ("sprite " + juce::String (i) + " at scale " + juce::String (scale));

            const auto bare = paintAt (view, scale);
            ASSERT_EQ (bare.getWidth(), cut.getWidth());
            ASSERT_EQ (bare.getHeight(), cut.getHeight());
            view.setLevel (0.5f);
            ASSERT_EQ (view.getFrame(), 8);
            const auto half = paintAt (view, scale);

            int worstBare = 0, worstHalf = 0, lit = 0;
            for (int y = 0; y < bare.getHeight(); ++y)
                for (int x = 0; x < bare.getWidth(); ++x)
                {
                    const auto under = whole.getPixelAt (at.x + x, at.y + y);
                    worstBare = std::max (worstBare, difference (bare.getPixelAt (x, y), under));

                    const auto c = cut.getPixelAt (x, y);
                    // The scene pixel is blended towards the opaque cut-out colour by half its
                    // alpha: alpha 0.4 gives a 0.2 blend.
                    const auto expected = under.interpolatedWith (c.withAlpha (1.0f), 0.5f * c.getFloatAlpha());
                    worstHalf = std::max (worstHalf, difference (half.getPixelAt (x, y), expected));
                    // More than 1% of the pixels must change by over 8, so a nearly transparent
                    // cut-out cannot pass trivially.
                    lit += difference (expected, under) > 8 ? 1 : 0;
                }
            EXPECT_LE (worstBare, 1);
            EXPECT_LE (worstHalf, 2);
            EXPECT_GT (lit, bare.getWidth() * bare.getHeight() / 100) << "the cut-out visibly brightens its place";
        }
    }
}

// However often the level moves, each frame is rendered once per device scale.
TEST (SpriteView, EachFrameRenderedOncePerScale)
{
    SceneArt scene (testPictures (true, true));
    motion::SpriteView sprite (scene, SceneArt::Sprite::crown);
    motion::LogoView logo (scene);
    logo.setBounds (motion::LogoView::viewBounds());

    const auto sweep = [&] (float scale)
    {
        for (int pass = 0; pass < 3; ++pass)
            for (int step = 0; step <= 32; ++step)
            {
                // Each pass steps the level from 0 to 1 and back in sixteenths. That hits all 17
                // sprite frames and all 9 logo frames, which are rendered once however often they
                // recur.
                const float level = (float) (step <= 16 ? step : 32 - step) / 16.0f;
                sprite.setLevel (level);
                logo.setLevel (level);
                paintAt (sprite, scale);
                paintAt (logo, scale);
            }
    };
    sweep (1.0f);
    EXPECT_EQ (sprite.getRenderCount(), 17);
    EXPECT_EQ (logo.getRenderCount(), 9);
    EXPECT_EQ (logo.getBuildCount(), 1);
    // At a new scale every frame is rendered again and the logo built again. Afterwards the sprite
    // holds only the 17 frames for scale 1.5.
    sweep (1.5f);
    EXPECT_EQ (sprite.getRenderCount(), 34);
    EXPECT_EQ (logo.getRenderCount(), 18);
    EXPECT_EQ (logo.getBuildCount(), 2);
    EXPECT_EQ (sprite.numRenderedFrames(), 17);
}

// The glow is drawn over the scene at 0.51 at frame 0 and at 0.69 at frame 8,
// with the letters on top.
TEST (LogoView, GlowOpacityOfTheFirstAndLastFrames)
{
    SceneArt scene (testPictures (true, false));
    motion::LogoView view (scene);
    view.setBounds (motion::LogoView::viewBounds());
    ASSERT_TRUE (view.hasOutlines());

    // Glow and letters are drawn into 308x65 images, the view's size, from origin (-32, 8).
    const juce::Point<float> origin { 300.0f - 332.0f, 52.0f - 44.0f };
    const auto glow = view.silhouetteGlow (1.0f, origin, 308, 65);
    juce::Image letters (juce::Image::ARGB, 308, 65, true);
    {
        juce::Graphics g (letters);
        view.drawLetters (g, origin);
    }
    const auto sky = juce::Colour (0xFF102080);

    for (const auto& [level, opacity] : { std::pair { 0.0f, 0.51f }, std::pair { 1.0f, 0.69f } })
    {
        view.setLevel (level);
        const auto painted = paintAt (view, 1.0f);
        int checked = 0, worst = 0;
        for (int y = 0; y < 65; ++y)
            for (int x = 0; x < 308; ++x)
            {
                const auto g = glow.getPixelAt (x, y);
                // Pixels are skipped if the letters cover them, if the glow's alpha is below 100,
                // or if opacities 0.51 and 0.69 differ there by less than 10. Only pixels that
                // clearly tell the two opacities apart are checked.
                if (letters.getPixelAt (x, y).getAlpha() != 0 || g.getAlpha() < 100)
                    continue;
                // Only where 0.51 and 0.69 are told apart clearly.
                const auto at = [&] (float o)
                { return sky.interpolatedWith (g.withAlpha (1.0f), o * g.getFloatAlpha()); };
                if (difference (at (0.51f), at (0.69f)) < 10)
                    continue;
                worst = std::max (worst, difference (painted.getPixelAt (x, y), at (opacity)));
                ++checked;
            }
        EXPECT_GT (checked, 100) << "frame " << view.getFrame();
        EXPECT_LE (worst, 2) << "frame " << view.getFrame();
    }
}

TEST (LogoView, BoundsAndGlowSteps)
{
    EXPECT_EQ (motion::LogoView::viewBounds(), juce::Rectangle<int> (332, 44, 308, 65));
    // The three values fit equal steps of 0.0225 per frame: 0.51 + 4 x 0.0225 = 0.60.
    EXPECT_NEAR (motion::LogoView::glowOpacity (0), 0.51f, 1e-5f);
    EXPECT_NEAR (motion::LogoView::glowOpacity (8), 0.69f, 1e-5f);
    EXPECT_NEAR (motion::LogoView::glowOpacity (4), 0.60f, 1e-5f);

    SceneArt scene (testPictures (true, false));
    motion::LogoView view (scene);
    view.setBounds (motion::LogoView::viewBounds());
    // 0.49 x 8 = 3.92 rounds to frame 4. Level 2.0 is held at the last frame, 8.
    view.setLevel (0.49f);
    EXPECT_EQ (view.getFrame(), 4);
    view.setLevel (2.0f);
    EXPECT_EQ (view.getFrame(), 8);

    // Painted, the view shows the scene around the letters.
    juce::Image image (juce::Image::RGB, 308, 65, true);
    juce::Graphics g (image);
    view.paint (g);
    // The corner pixel only has to be close to the sky colour: the tolerance is 40.
    EXPECT_TRUE (near (image.getPixelAt (1, 1), juce::Colour (0xFF102080), 40));
}
} // namespace
