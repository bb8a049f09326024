#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Shared helpers for the resource tests: the committed resources folder and
// pictures as luminance planes.
namespace resourcetest
{
inline juce::File folder() { return juce::File (NIMBUS_SOURCE_DIR).getChildFile ("resources"); }

inline juce::Image load (const juce::String& name)
{
    return juce::ImageFileFormat::loadFrom (folder().getChildFile (name));
}

// Rec. 709 luma (0..255) and alpha (0..1) of every pixel, row by row.
struct Plane
{
    int width = 0, height = 0;
    std::vector<float> luma, alpha;

    float at (int x, int y) const { return luma[(size_t) (y * width + x)]; }
    float alphaAt (int x, int y) const { return alpha[(size_t) (y * width + x)]; }
};

inline Plane planeOf (const juce::Image& image)
{
    Plane p;
    p.width = image.getWidth();
    p.height = image.getHeight();
    p.luma.resize ((size_t) (p.width * p.height));
    p.alpha.resize (p.luma.size());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            const auto c = data.getPixelColour (x, y); // straight (not premultiplied) colour
            const auto i = (size_t) (y * p.width + x);
            p.luma[i] = 0.2126f * c.getRed() + 0.7152f * c.getGreen() + 0.0722f * c.getBlue();
            p.alpha[i] = c.getFloatAlpha();
        }
    return p;
}
} // namespace resourcetest
