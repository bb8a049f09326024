#include "ResourceFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// The scene pictures: their pixel sizes, and that every cut-out is the brighter
// painting of exactly the place of the sky it is drawn over.
namespace
{
using namespace resourcetest;

struct Sprite
{
    const char* name;
    int x, y, width, height; // window base units
};

// The sprite rectangles the editor draws the cut-outs at; the sky lies at (0, 40).
const Sprite sprites[] = {
    { "sky-wisp-left", 284, 150, 130, 320 },
    { "sky-wisp-right", 546, 150, 130, 320 },
    { "sky-crown", 414, 146, 132, 134 },
    { "sky-plume", 414, 280, 132, 190 },
};
constexpr int skyTop = 40;

TEST (SceneArtFiles, EveryPictureHasItsExactPixelSizeAndKind)
{
    struct Expected
    {
        juce::String name;
        int width, height;
        bool alpha;
    };
    std::vector<Expected> expected { { "sky@1x.jpg", 960, 504, false },
                                     { "sky@2x.jpg", 1920, 1008, false },
                                     { "orvane-wordmark-white.png", 987, 101, true } };
    for (const auto& s : sprites)
        for (int scale : { 1, 2 })
            expected.push_back ({ juce::String (s.name) + "@" + juce::String (scale) + "x.png", s.width * scale,
                                  s.height * scale, true });

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        const auto image = load (e.name);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
        EXPECT_EQ (image.hasAlphaChannel(), e.alpha);
    }
}

// The fine structure of a picture: luma minus its mean over a (2r + 1) square.
Plane highPass (const Plane& p, int r)
{
    // Summed-area table, one row and column larger than the picture.
    const int w = p.width + 1;
    std::vector<double> sums ((size_t) (w * (p.height + 1)), 0.0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            sums[(size_t) ((y + 1) * w + x + 1)] = p.at (x, y) + sums[(size_t) (y * w + x + 1)] +
                                                   sums[(size_t) ((y + 1) * w + x)] - sums[(size_t) (y * w + x)];
    Plane out = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const int x0 = std::max (0, x - r), x1 = std::min (p.width, x + r + 1);
            const int y0 = std::max (0, y - r), y1 = std::min (p.height, y + r + 1);
            const double sum = sums[(size_t) (y1 * w + x1)] - sums[(size_t) (y0 * w + x1)] -
                               sums[(size_t) (y1 * w + x0)] + sums[(size_t) (y0 * w + x0)];
            out.luma[(size_t) (y * p.width + x)] = p.at (x, y) - (float) (sum / ((x1 - x0) * (y1 - y0)));
        }
    return out;
}

// Correlation of the cut-out's fine structure with the sky's when the cut-out's
// top-left pixel lies over sky pixel (col, row), over the cut-out's opaque pixels.
// NaN when that rectangle leaves the sky.
double correlation (const Plane& skyDetail, const Plane& cutDetail, int col, int row)
{
    if (col < 0 || row < 0 || col + cutDetail.width > skyDetail.width || row + cutDetail.height > skyDetail.height)
        return std::nan ("");
    double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int y = 0; y < cutDetail.height; ++y)
        for (int x = 0; x < cutDetail.width; ++x)
        {
            if (cutDetail.alphaAt (x, y) < 0.5f)
                continue;
            const double a = cutDetail.at (x, y), b = skyDetail.at (col + x, row + y);
            n += 1;
            sa += a;
            sb += b;
            saa += a * a;
            sbb += b * b;
            sab += a * b;
        }
    return (sab - sa * sb / n) / std::sqrt ((saa - sa * sa / n) * (sbb - sb * sb / n));
}

TEST (SceneArtFiles, CutOutsAreTheBrighterPaintingOfTheSkyUnderTheirRectangles)
{
    for (int scale : { 1, 2 })
    {
        const auto sky = planeOf (load ("sky@" + juce::String (scale) + "x.jpg"));
        ASSERT_GT (sky.width, 0);
        const auto skyDetail = highPass (sky, 2 * scale);
        for (const auto& s : sprites)
        {
            const auto file = juce::String (s.name) + "@" + juce::String (scale) + "x.png";
            SCOPED_TRACE (file);
            const auto cut = planeOf (load (file));
            ASSERT_EQ (cut.width, s.width * scale);

            // Sprite pixel (x, y) lies over sky pixel (col + x, row + y).
            const int col = s.x * scale, row = (s.y - skyTop) * scale;

            // Where the cut-out covers the sky it is at least as bright (JPEG noise aside)
            // and it does cover a good part of its rectangle.
            int opaque = 0, darker = 0;
            for (int y = 0; y < cut.height; ++y)
                for (int x = 0; x < cut.width; ++x)
                    if (cut.alphaAt (x, y) >= 0.5f)
                    {
                        ++opaque;
                        darker += cut.at (x, y) < sky.at (col + x, row + y) - 2.0f ? 1 : 0;
                    }
            EXPECT_GT (opaque, cut.width * cut.height / 5);
            EXPECT_EQ (darker, 0);

            // Its fine structure matches the sky's best at exactly its own place: a cut-out
            // taken a pixel or a few off would match best at that offset instead.
            const auto cutDetail = highPass (cut, 2 * scale);
            const int reach = 4 * scale;
            const double atPlace = correlation (skyDetail, cutDetail, col, row);
            EXPECT_GT (atPlace, 0.4);
            juce::Point<int> best;
            double bestScore = -2.0;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx)
                {
                    const double r = correlation (skyDetail, cutDetail, col + dx, row + dy);
                    if (! std::isnan (r) && r > bestScore)
                    {
                        bestScore = r;
                        best = { dx, dy };
                    }
                }
            EXPECT_TRUE (best.isOrigin()) << "matches best " << best.x << ", " << best.y << " pixels off";

            // The cut-out fades out before its rectangle's edges, so no seam shows at any opacity.
            float edge = 0.0f;
            for (int x = 0; x < cut.width; ++x)
                edge = std::max ({ edge, cut.alphaAt (x, 0), cut.alphaAt (x, cut.height - 1) });
            for (int y = 0; y < cut.height; ++y)
                edge = std::max ({ edge, cut.alphaAt (0, y), cut.alphaAt (cut.width - 1, y) });
            EXPECT_LE (edge, 2.0f / 255.0f);
        }
    }
}

TEST (SceneArtFiles, TwoXSkyIsTheSamePaintingAsOneX)
{
    const auto one = planeOf (load ("sky@1x.jpg"));
    const auto two = planeOf (load ("sky@2x.jpg"));
    ASSERT_EQ (two.width, 2 * one.width);
    double diff = 0;
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x)
        {
            const float mean = 0.25f * (two.at (2 * x, 2 * y) + two.at (2 * x + 1, 2 * y) + two.at (2 * x, 2 * y + 1) +
                                        two.at (2 * x + 1, 2 * y + 1));
            diff += std::abs (mean - one.at (x, y));
        }
    EXPECT_LT (diff / (one.width * one.height), 1.5);
}

TEST (SceneArtFiles, WordmarkIsWhiteInkFillingItsPicture)
{
    const auto mark = load ("orvane-wordmark-white.png");
    ASSERT_TRUE (mark.isValid());
    const juce::Image::BitmapData data (mark, juce::Image::BitmapData::readOnly);
    int left = mark.getWidth(), right = -1, top = mark.getHeight(), bottom = -1, notWhite = 0;
    for (int y = 0; y < mark.getHeight(); ++y)
        for (int x = 0; x < mark.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getAlpha() < 128)
                continue;
            notWhite += (c.getRed() < 250 || c.getGreen() < 250 || c.getBlue() < 250) ? 1 : 0;
            left = std::min (left, x);
            right = std::max (right, x);
            top = std::min (top, y);
            bottom = std::max (bottom, y);
        }
    EXPECT_EQ (notWhite, 0);
    // The ink spans the picture, so the header's height-10 box holds the letters at full size.
    EXPECT_LE (left, 2);
    EXPECT_GE (right, mark.getWidth() - 3);
    EXPECT_LE (top, 2);
    EXPECT_GE (bottom, mark.getHeight() - 3);
}
} // namespace
