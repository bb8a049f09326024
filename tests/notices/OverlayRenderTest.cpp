// The overlay rendered into an image under a plain dark look-and-feel with
// the editor's palette, at 960 x 600 and at 1920 x 1200: the surround is
// dimmed, the card is filled and stays 720 x 560, the title and the notices
// text are drawn. Set NIMBUS_NOTICES_PNG_DIR to keep the pictures.

#include "notices/NoticesOverlay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The editor's palette colours the overlay and the framework parts use.
namespace palette
{
const juce::Colour keyFace { 0xFF1B1B1D };
const juce::Colour keyEdge { 0xFF2E2E33 };
const juce::Colour ink { 0xFFF4F4F4 };
const juce::Colour inkDim { 0xFFA9ABB0 };
const juce::Colour inkOnLight { 0xFF000000 };
const juce::Colour accent { 0xFFB8A4FF };
const juce::Colour panel { 0xFF121214 };
const juce::Colour panelEdge { 0xFF34353A };
} // namespace palette

struct DarkLookAndFeel final : juce::LookAndFeel_V4
{
    DarkLookAndFeel()
    {
        setColour (juce::TextButton::buttonColourId, palette::keyFace);
        setColour (juce::TextButton::textColourOffId, palette::ink);
        setColour (juce::TextEditor::backgroundColourId, palette::keyFace);
        setColour (juce::TextEditor::textColourId, palette::ink);
        setColour (juce::TextEditor::outlineColourId, palette::panelEdge);
        setColour (juce::TextEditor::focusedOutlineColourId, palette::accent);
        setColour (juce::ScrollBar::thumbColourId, palette::inkDim.withAlpha (0.5f));
        setColour (juce::ResizableWindow::backgroundColourId, palette::panel);
    }
};

// Stands in for the window's painted content under the overlay.
struct Scene final : juce::Component
{
    static constexpr juce::uint32 colour = 0xFF6A5ACD;
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (colour)); }
};

struct Rendered
{
    juce::Image image;
    juce::Rectangle<int> card;
};

Rendered render (int width, int height)
{
    DarkLookAndFeel lookAndFeel;
    Scene scene;
    scene.setLookAndFeel (&lookAndFeel);
    scene.setSize (width, height);

    orvnotices::Overlay overlay;
    scene.addChildComponent (overlay);
    overlay.setColours (palette::panel, palette::ink, palette::ink, palette::keyFace);
    overlay.setBounds (scene.getLocalBounds());
    overlay.open();

    Rendered out { scene.createComponentSnapshot (scene.getLocalBounds(), true, 1.0f),
                   orvnotices::Overlay::cardBounds (scene.getLocalBounds()) };

    if (const char* dir = std::getenv ("NIMBUS_NOTICES_PNG_DIR"))
    {
        const auto file = juce::File (dir).getChildFile ("notices-overlay-" + juce::String (width) + "x" +
                                                         juce::String (height) + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (out.image, stream);
        std::printf ("wrote %s\n", file.getFullPathName().toRawUTF8());
    }

    scene.removeChildComponent (&overlay);
    scene.setLookAndFeel (nullptr);
    return out;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
    return count;
}
} // namespace

TEST (NoticesOverlayRender, DimmedSurroundFilledCardTitleAndText)
{
    for (auto [width, height] : { std::pair { 960, 600 }, std::pair { 1920, 1200 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        const auto [image, card] = render (width, height);
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (card.getWidth(), 720);
        ASSERT_EQ (card.getHeight(), 560);

        // Black at 0.55 over the scene leaves 45 % of it.
        const auto expectedDim = juce::Colour (Scene::colour).interpolatedWith (juce::Colours::black, 0.55f);
        EXPECT_TRUE (near (image.getPixelAt (4, 4), expectedDim)) << image.getPixelAt (4, 4).toString();
        EXPECT_TRUE (near (image.getPixelAt (width - 5, height - 5), expectedDim));
        ASSERT_FALSE (near (expectedDim, palette::panel, 10)) << "the scene must differ from the card";

        // The card's margin left of the text box is the panel colour, corners aside.
        EXPECT_TRUE (near (image.getPixelAt (card.getX() + 8, card.getCentreY()), palette::panel))
            << image.getPixelAt (card.getX() + 8, card.getCentreY()).toString();
        // Rounded corners: the very corner pixel is still the dimmed scene.
        EXPECT_TRUE (near (image.getPixelAt (card.getX(), card.getY()), expectedDim, 12));

        const juce::Rectangle<int> title (card.getX() + 16, card.getY(), card.getWidth() - 32, 40);
        const juce::Rectangle<int> textBox (card.getX() + 16, card.getY() + 44, card.getWidth() - 32,
                                            card.getHeight() - 100);
        EXPECT_GT (brightPixels (image, title), 100) << "no title";
        EXPECT_GT (brightPixels (image, textBox.reduced (4)), 2000) << "no notices text";
        EXPECT_EQ (brightPixels (image, { card.getX() + 2, card.getY() + 60, 10, 300 }), 0) << "text outside the box";
    }
}
