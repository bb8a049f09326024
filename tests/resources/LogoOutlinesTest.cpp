#include "editor/LogoOutlines.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The AEROLUME outlines as the logo view parses them: their box, the flourish's
// shape, and eight separate letters.
namespace
{
juce::Path letters() { return juce::Drawable::parseSVGPath (motion::LogoOutlines::letters); }
juce::Path flourish() { return juce::Drawable::parseSVGPath (motion::LogoOutlines::flourish); }

TEST (LogoOutlines, LettersFillTheLogoBoxExactly)
{
    const auto b = letters().getBounds();
    EXPECT_NEAR (b.getX(), 42.09f, 0.002f);
    EXPECT_NEAR (b.getY(), 15.05f, 0.002f);
    EXPECT_NEAR (b.getRight(), 319.64f, 0.002f);
    EXPECT_NEAR (b.getBottom(), 46.76f, 0.002f);
}

TEST (LogoOutlines, FlourishIsOneClosedShapeOfTwoCubicsFromTheCapLineToItsTip)
{
    struct Step
    {
        juce::Path::Iterator::PathElementType type;
        float x, y;
    };
    const auto leaf = flourish();
    std::vector<Step> steps;
    juce::Path::Iterator it (leaf);
    while (it.next())
    {
        // A sub-path start has its point in x1/y1, a cubic its end point in x3/y3.
        const bool start = it.elementType == juce::Path::Iterator::startNewSubPath;
        steps.push_back ({ it.elementType, start ? it.x1 : it.x3, start ? it.y1 : it.y3 });
    }

    ASSERT_EQ (steps.size(), 4u);
    EXPECT_EQ (steps[0].type, juce::Path::Iterator::startNewSubPath);
    EXPECT_NEAR (steps[0].x, 323.14f, 0.001f);
    EXPECT_NEAR (steps[0].y, 15.00f, 0.001f);

    EXPECT_EQ (steps[1].type, juce::Path::Iterator::cubicTo);
    EXPECT_NEAR (steps[1].x, 329.72f, 0.001f);
    EXPECT_NEAR (steps[1].y, 2.40f, 0.001f);
    EXPECT_EQ (steps[2].type, juce::Path::Iterator::cubicTo);
    EXPECT_NEAR (steps[2].x, 323.14f, 0.001f);
    EXPECT_NEAR (steps[2].y, 15.00f, 0.001f);
    EXPECT_EQ (steps[3].type, juce::Path::Iterator::closePath);

    // The tip is the highest point, control points included.
    EXPECT_NEAR (leaf.getBounds().getY(), 2.40f, 0.001f);
}

TEST (LogoOutlines, BothShapesGiveTheLogoViewItsBounds)
{
    // The view: both shapes' bounds placed at (300, 52), grown by 10 on every side.
    const auto u = letters().getBounds().getUnion (flourish().getBounds()).translated (300.0f, 52.0f).expanded (10.0f);
    EXPECT_EQ (u.getSmallestIntegerContainer(), juce::Rectangle<int> (332, 44, 308, 65));
}

TEST (LogoOutlines, WordIsEightSeparateLettersLeftToRight)
{
    // Fill the letters at 4 pixels per logo unit and count the runs of inked columns.
    constexpr float scale = 4.0f;
    juce::Image image (juce::Image::SingleChannel, 1400, 220, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (juce::Colours::white);
        g.fillPath (letters());
    }
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int runs = 0, inked = 0;
    bool inRun = false;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        bool ink = false;
        for (int y = 0; y < image.getHeight() && ! ink; ++y)
            ink = data.getPixelColour (x, y).getAlpha() > 64;
        runs += (ink && ! inRun) ? 1 : 0;
        inked += ink ? 1 : 0;
        inRun = ink;
    }
    EXPECT_EQ (runs, 8);
    // Letters, not hairlines: most of the word's width is ink.
    EXPECT_GT (inked, (int) ((319.64f - 42.09f) * scale * 0.6f));
}
} // namespace
