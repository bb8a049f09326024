#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The third-party notices overlay: covers its parent, dims it and shows a card
// with a title, the notices text in a scrolling read-only box and a Close
// button. Nothing under it takes clicks while it shows. Message thread only.
namespace orvnotices
{
// The embedded notices file, decoded as UTF-8 with its exact length; empty when
// the resource table holds no "THIRD-PARTY-NOTICES.txt" or the file is empty.
juce::String embeddedNotices();

// Decodes one resource as notices text: empty unless its original file name is
// "THIRD-PARTY-NOTICES.txt" and it has bytes.
juce::String noticesFromResource (const char* originalFilename, const char* data, int size);

class Overlay final : public juce::Component
{
public:
    // Where the text comes from when the overlay opens; embeddedNotices by default.
    using TextSource = std::function<juce::String()>;

    Overlay();
    explicit Overlay (TextSource textSource);
    ~Overlay() override;

    // Builds the card's children when needed, shows the overlay, brings it to
    // the front and gives it keyboard focus.
    void open();

    // Hides the overlay at once and releases the children from a posted task,
    // unless the overlay has been opened again by then.
    void dismiss();

    // Card fill, title and notices text, Close button face, text box ground.
    // Children that exist take the new colours too.
    void setColours (juce::Colour background, juce::Colour text, juce::Colour accent, juce::Colour field);

    // The card for overlay bounds of the given size: 40 smaller than the
    // overlay, at most 720 x 560 and at least 200 x 160, centred.
    static juce::Rectangle<int> cardBounds (juce::Rectangle<int> overlayBounds);

    // Null while the overlay is closed.
    juce::TextEditor* getTextBox() const noexcept { return textBox.get(); }
    juce::TextButton* getCloseButton() const noexcept { return closeButton.get(); }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    void createChildren();
    void applyColours();
    void releaseChildren();

    TextSource textSource;
    std::unique_ptr<juce::TextEditor> textBox;
    std::unique_ptr<juce::TextButton> closeButton;

    juce::Colour backgroundColour { 0xFF1C1E22 };
    juce::Colour textColour { 0xFFE8E8E8 };
    juce::Colour accentColour { 0xFF3A78F2 };
    juce::Colour fieldColour { 0xFF121417 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
};

// Adds "Third-party notices…" to a menu. Its action holds only a weak reference
// to the overlay and opens it when the overlay still exists.
void addMenuItem (juce::PopupMenu& menu, Overlay& overlay);
} // namespace orvnotices
