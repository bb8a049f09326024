/*
 * Finds the embedded notices text and shows it in an overlay that dims its parent and draws a
 * centred card. The text box and Close button exist only from open(), which builds and lays them
 * out, until the release that dismiss() posts, so the large text is held only while shown. Colours
 * live in the overlay's fields and are pushed to the children whenever they exist. Escape, the
 * Close button and clicks outside the card all end in dismiss().
 */
#include "notices/NoticesOverlay.h"

#include <OrvNoticesData.h>

#include <algorithm>
#include <cstring>

namespace orvnotices
{
namespace
{
constexpr const char* noticesFileName = "THIRD-PARTY-NOTICES.txt";

// Title strip along the card's top, inset 16 on each side and at most 40 tall: a 720 x 460 card
// gives 688 x 40.
juce::Rectangle<int> titleBounds (juce::Rectangle<int> card)
{
    return { card.getX() + 16, card.getY(), std::max (card.getWidth() - 32, 0), std::min (card.getHeight(), 40) };
}
} // namespace

juce::String noticesFromResource (const char* originalFilename, const char* data, int size)
{
    // A wrong name, null data or a non-positive size gives an empty string. The length is passed
    // on, so the bytes need no terminator.
    if (originalFilename == nullptr || std::strcmp (originalFilename, noticesFileName) != 0 || data == nullptr ||
        size <= 0)
        return {};

    return juce::String::fromUTF8 (data, size);
}

juce::String embeddedNotices()
{
    // The first resource whose original file name matches wins, and noticesFromResource checks it
    // again.
    for (int i = 0; i < OrvNoticesData::namedResourceListSize; ++i)
    {
        const char* name = OrvNoticesData::namedResourceList[i];
        const char* original = OrvNoticesData::getNamedResourceOriginalFilename (name);

        if (original != nullptr && std::strcmp (original, noticesFileName) == 0)
        {
            int size = 0;
            const char* data = OrvNoticesData::getNamedResource (name, size);
            return noticesFromResource (original, data, size);
        }
    }

    return {};
}

Overlay::Overlay() : Overlay (embeddedNotices) {}

Overlay::Overlay (TextSource source) : textSource (std::move (source))
{
    setWantsKeyboardFocus (true);
    // Both the overlay and its children take clicks, so no click reaches the components underneath
    // while it shows.
    setInterceptsMouseClicks (true, true);
}

Overlay::~Overlay()
{
    closeButton.reset();
    textBox.reset();
}

juce::Rectangle<int> Overlay::cardBounds (juce::Rectangle<int> overlay)
{
    // A 1000 x 500 overlay gives a 720 x 460 card at (140, 20). An overlay narrower than 240 still
    // gets a 200-wide card, which can overhang it at a negative x.
    const int cardWidth = juce::jlimit (240, 760, overlay.getWidth()) - 40;
    const int cardHeight = juce::jlimit (200, 600, overlay.getHeight()) - 40;
    return { overlay.getX() + (overlay.getWidth() - cardWidth) / 2,
             overlay.getY() + (overlay.getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void Overlay::open()
{
    // Children outlive a dismiss until the posted release runs, so a quick reopen reuses them
    // without calling textSource again.
    if (textBox == nullptr)
        createChildren();

    // Children may be newer than the last resize, so they need bounds now; focus lets keyPressed
    // see Escape.
    resized();
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

void Overlay::dismiss()
{
    setVisible (false);

    // The text is large: hold it only while the overlay shows. Released later
    // so that a Close click never deletes the button inside its own callback.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<juce::Component> (this)]
        {
            // Null when the overlay was deleted first. An overlay shown again by open() in the
            // meantime keeps its children.
            if (auto* overlay = dynamic_cast<Overlay*> (weak.get()))
                if (! overlay->isVisible())
                    overlay->releaseChildren();
        });
}

void Overlay::setColours (juce::Colour background, juce::Colour text, juce::Colour accent, juce::Colour field)
{
    backgroundColour = background;
    textColour = text;
    accentColour = accent;
    fieldColour = field;
    applyColours();
    repaint();
}

void Overlay::createChildren()
{
    textBox = std::make_unique<juce::TextEditor> (juce::String(), juce::juce_wchar (0));
    textBox->setMultiLine (true, false); // long lines scroll sideways
    textBox->setReadOnly (true);
    textBox->setCaretVisible (false);
    textBox->setScrollbarsShown (true);
    textBox->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    // A null source leaves the box empty.
    textBox->setText (textSource != nullptr ? textSource() : juce::String(), false);
    textBox->moveCaretToTop (false);
    addAndMakeVisible (*textBox);

    closeButton = std::make_unique<juce::TextButton> ("Close");
    closeButton->onClick = [this] { dismiss(); };
    closeButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (*closeButton);

    // New children take the colours set so far, including any set by setColours before the first
    // open.
    applyColours();
}

void Overlay::applyColours()
{
    if (textBox != nullptr)
    {
        textBox->setColour (juce::TextEditor::backgroundColourId, fieldColour);
        textBox->setColour (juce::TextEditor::textColourId, textColour);
        textBox->setColour (juce::TextEditor::outlineColourId, textColour.withAlpha (0.2f));
        textBox->setColour (juce::TextEditor::focusedOutlineColourId, textColour.withAlpha (0.2f));
        // Text already in the box keeps its inserted colour unless recoloured here.
        textBox->applyColourToAllText (textColour);
    }

    if (closeButton != nullptr)
    {
        closeButton->setColour (juce::TextButton::buttonColourId, accentColour);
        closeButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    }
}

void Overlay::releaseChildren()
{
    textBox.reset();
    closeButton.reset();
}

void Overlay::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on the card itself do nothing; the dimmed surround closes.
    if (! cardBounds (getLocalBounds()).contains (event.getPosition()))
        dismiss();
}

void Overlay::paint (juce::Graphics& g)
{
    const auto card = cardBounds (getLocalBounds());

    g.fillAll (juce::Colours::black.withAlpha (0.55f));
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (card.toFloat(), 8.0f);

    g.setColour (textColour);
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 15.0f, juce::Font::bold));
    g.drawText ("Third-party notices", titleBounds (card), juce::Justification::centredLeft, true);
}

bool Overlay::keyPressed (const juce::KeyPress& key)
{
    // Only a bare Escape closes the overlay. Every other key returns false and goes on to other
    // listeners.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        dismiss();
        return true;
    }

    return false;
}

void Overlay::resized()
{
    if (textBox == nullptr || closeButton == nullptr)
        return;

    const auto card = cardBounds (getLocalBounds());
    // The box starts below the 40-tall title and leaves 56 for the button row: a 720 x 460 card
    // gives a 688 x 360 box.
    textBox->setBounds (card.getX() + 16, card.getY() + 44, card.getWidth() - 32, card.getHeight() - 100);
    closeButton->setBounds (card.getRight() - 112, card.getBottom() - 46, 96, 28);
}

void addMenuItem (juce::PopupMenu& menu, Overlay& overlay)
{
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Third-party notices\xe2\x80\xa6")),
                  [weak = juce::WeakReference<juce::Component> (&overlay)]
                  {
                      // The menu may outlive the overlay. A deleted overlay yields null, and then
                      // the item does nothing.
                      if (auto* target = dynamic_cast<Overlay*> (weak.get()))
                          target->open();
                  });
}
} // namespace orvnotices
