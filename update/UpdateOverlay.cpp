/*
 * Lays out and draws the update checker's card over its host and forwards the user's choices back
 * to the checker. configure reads the checker's card state and texts, shows only the parts that
 * have content, then lays the card out at once. resized sizes the card from the measured heights
 * of the visible labels and centres it. Bar draws its value directly through the look-and-feel and
 * runs a repaint timer only while the value is unknown. The overlay takes mouse clicks and keys,
 * so the component beneath gets none while the card shows.
 */
#include "update/UpdateOverlay.h"

namespace orvane::update
{
namespace
{
constexpr int margin = 16;     // between the host's edge and the card
constexpr int inset = 22;      // between the card's edge and its contents
constexpr int widest = 492;
constexpr int buttonHeight = 34;

// Measures the wrapped text at the label's font and the given width, plus 4 pixels of slack. A
// hidden label measures 0, which is how resized leaves hidden parts out of the card.
int textHeight (juce::Label& label, int width)
{
    if (! label.isVisible())
        return 0;

    juce::AttributedString text;
    text.append (label.getText(), label.getLookAndFeel().getLabelFont (label));
    juce::TextLayout layout;
    layout.createLayout (text, (float) width);
    return (int) std::ceil (layout.getHeight()) + 4;
}

// best already includes 24 pixels of padding. A button whose own best width is under 73 gets 96;
// otherwise best is used, never below 96. For example, an own width of 50 gives 96 and 80 gives
// 104.
int buttonWidth (juce::TextButton& button)
{
    const auto best = button.getBestWidthForHeight (buttonHeight) + 24;
    return best - 24 < 73 ? 96 : std::max (96, best);
}
} // namespace

//==============================================================================
UpdateChecker::Overlay::Bar::Bar()
{
    // The framework's bar eases towards new values on its own timer; this one draws the value it was
    // given at once (so a picture of the card shows it), through the look-and-feel's progress bar.
    // The wrapped bar stays an invisible child so that it finds the colours of the card's parents.
    bar.setPercentageDisplay (true);
    addChildComponent (bar);
}

void UpdateChecker::Overlay::Bar::setProgress (double fraction)
{
    // Any negative fraction is stored as -1, meaning unknown, which paint draws without a
    // percentage and updateTimer animates. Other values are clamped, so 1.3 becomes 1.0.
    value = fraction < 0.0 ? -1.0 : juce::jlimit (0.0, 1.0, fraction);
    updateTimer();
    repaint();
}

void UpdateChecker::Overlay::Bar::paint (juce::Graphics& g)
{
    // For example, 0.426 is drawn with the text 43%.
    const auto text = value >= 0.0 ? juce::String (juce::roundToInt (value * 100.0)) + "%" : juce::String();
    getLookAndFeel().drawProgressBar (g, bar, getWidth(), getHeight(), value, text);
}

void UpdateChecker::Overlay::Bar::resized()
{
    bar.setBounds (getLocalBounds());
}

void UpdateChecker::Overlay::Bar::timerCallback()
{
    if (isShowing())
        repaint(); // the look-and-feel animates a bar whose progress is not known
}

void UpdateChecker::Overlay::Bar::updateTimer()
{
    // The timer runs only for an unknown value on a visible bar; setProgress re-evaluates it on
    // every change.
    if (value < 0.0 && isVisible())
        startTimerHz (30);
    else
        stopTimer();
}

//==============================================================================
UpdateChecker::Overlay::Overlay (UpdateChecker& owner) : checker (owner), bar (std::make_unique<Bar>())
{
    // Focus lets keyPressed receive Escape and swallow every other key while the card shows.
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);

    title.setComponentID ("title");
    title.setFont (juce::Font (19.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::topLeft);
    title.setBorderSize ({});
    title.setMinimumHorizontalScale (1.0f); // wrap, never squash

    body.setComponentID ("body");
    body.setFont (juce::Font (14.5f));
    body.setJustificationType (juce::Justification::topLeft);
    body.setBorderSize ({});
    body.setMinimumHorizontalScale (1.0f);

    notes.setComponentID ("notes");
    notes.setMultiLine (true, true);
    notes.setReadOnly (true);
    notes.setCaretVisible (false);
    notes.setScrollbarsShown (true);
    notes.setFont (juce::Font (14.0f));

    bar->setComponentID ("bar");

    progressText.setComponentID ("progress");
    progressText.setFont (juce::Font (13.0f));
    progressText.setJustificationType (juce::Justification::centredLeft);
    progressText.setBorderSize ({});

    primary.setComponentID ("primary");
    secondary.setComponentID ("secondary");

    for (auto* button : { &primary, &secondary })
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // The buttons only report the click; the checker decides what each one means in its current
    // state.
    primary.onClick = [this] { checker.primaryClicked(); };
    secondary.onClick = [this] { checker.secondaryClicked(); };

    // Every child starts hidden; configure shows only those that have content for the current
    // state.
    for (auto* child : std::initializer_list<juce::Component*> { &title, &body, &notes, bar.get(), &progressText, &primary,
                                                                 &secondary })
        addChildComponent (child);
}

UpdateChecker::Overlay::~Overlay() = default;

void UpdateChecker::Overlay::configure()
{
    // The visibility set here drives the layout. resized is called directly because the overlay's
    // size may not change, so the framework would not call it.
    const auto state = checker.getCardState();
    const auto text = cardText (state, checker.getRelease(), checker.getVersionText(), checker.getMessageTitle(),
                                checker.getMessageBody());

    title.setText (text.title, juce::dontSendNotification);
    body.setText (text.body, juce::dontSendNotification);
    title.setVisible (text.title.isNotEmpty());
    body.setVisible (text.body.isNotEmpty());

    notes.setText (notesText (checker.getRelease()), false);
    notes.setVisible (text.showsNotes);

    primary.setButtonText (text.primary);
    secondary.setButtonText (text.secondary);
    primary.setVisible (text.primary.isNotEmpty());
    secondary.setVisible (text.secondary.isNotEmpty());

    bar->setVisible (text.showsProgress);
    progressText.setVisible (text.showsProgress);

    refreshProgress();
    resized();
    repaint();

    // When shown, the primary button takes focus so keys reach it; without one, the overlay keeps
    // focus so that Escape still arrives.
    if (isShowing())
    {
        if (primary.isVisible())
            primary.grabKeyboardFocus();
        else
            grabKeyboardFocus();
    }
}

void UpdateChecker::Overlay::refreshProgress()
{
    const auto state = checker.getCardState();
    // While verifying, the bar shows an unknown value and animates; otherwise it shows the
    // checker's fraction.
    bar->setProgress (state == CardState::Verifying ? -1.0 : checker.getProgress());
    progressText.setText (progressLine (state, checker.getDownloaded(), checker.getInstaller().size),
                          juce::dontSendNotification);
}

void UpdateChecker::Overlay::paint (juce::Graphics& g)
{
    // Dims the whole host area, then draws the card with a faint outline contrasting with the
    // background.
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto background = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    g.setColour (background);
    g.fillRoundedRectangle (card.toFloat(), 10.0f);
    g.setColour (background.contrasting (0.18f));
    g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 10.0f, 1.0f);
}

void UpdateChecker::Overlay::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    // The card is a - 32 wide and the contents a - 76, which is the card minus both insets. For
    // example, a host 600 wide gives a 492, a card 460 and contents 416.
    const auto a = std::min (width, widest);
    const auto contentWidth = a - 76;

    const auto titleHeight = textHeight (title, contentWidth);
    const auto bodyHeight = textHeight (body, contentWidth);
    const auto hasButton = primary.isVisible() || secondary.isVisible();

    // Adds the title, the body with its 8 gap, 54 for the button row (34 plus 20), 56 for the bar
    // block (14 + 18 + 6 + 18) and 44 for the two insets.
    const auto base = titleHeight + (body.isVisible() ? bodyHeight + 8 : 0) + (hasButton ? 54 : 0)
                      + (bar->isVisible() ? 56 : 0) + 44;
    const auto room = height - 2 * margin;
    auto notesHeight = 0;

    // Notes fill the room left, up to 140 (150 minus their 10 gap), or a fixed 48 when under 58 is
    // left. For example, room 400 with base 200 gives 140; with base 360 they get 48 and the card
    // is clamped to the room.
    if (notes.isVisible())
        notesHeight = room - base >= 58 ? std::min (room - base, 150) - 10 : 48;

    const auto cardHeight = std::min (base + (notes.isVisible() ? notesHeight + 10 : 0), room);
    // The card is centred in the host both ways.
    card = { (width - (a - 32)) / 2, (height - cardHeight) / 2, a - 32, cardHeight };

    const auto left = card.getX() + inset;
    auto y = card.getY() + inset;

    title.setBounds (left, y, contentWidth, titleHeight);
    y += titleHeight;

    if (body.isVisible())
    {
        y += 8;
        body.setBounds (left, y, contentWidth, bodyHeight);
        y += bodyHeight;
    }

    if (notes.isVisible())
    {
        y += 10;
        notes.setBounds (left, y, contentWidth, notesHeight);
        y += notesHeight;
    }

    if (bar->isVisible())
    {
        y += 14;
        bar->setBounds (left, y, contentWidth, 18);
        y += 18 + 6;
        progressText.setBounds (left, y, contentWidth, 18);
    }

    // Buttons sit on the card's bottom inset, right-aligned: primary at the right edge and
    // secondary 10 pixels to its left, or at the edge when primary is hidden.
    const auto buttonTop = card.getBottom() - inset - buttonHeight;
    auto right = card.getRight() - inset;

    if (primary.isVisible())
    {
        const auto w = buttonWidth (primary);
        primary.setBounds (right - w, buttonTop, w, buttonHeight);
        right -= w + 10;
    }

    if (secondary.isVisible())
    {
        const auto w = buttonWidth (secondary);
        secondary.setBounds (right - w, buttonTop, w, buttonHeight);
    }
}

bool UpdateChecker::Overlay::keyPressed (const juce::KeyPress& key)
{
    // The checker's answer decides whether Escape counts as handled.
    if (key == juce::KeyPress::escapeKey)
        return checker.escapePressed();

    return true; // the editor underneath gets no keys while the card shows
}

} // namespace orvane::update
