// What the window lays over itself: the third-party notices, opened from the
// settings menu, and the update card, both covering the whole window so that
// nothing under them takes a click, in the window's look.
#include "MenuTestSupport.h"

#include "editor/Palette.h"
#include "midi/MidiLearnManager.h"
#include "update/UpdateChecker.h"
#include "update/UpdateOverlay.h"

#include <gtest/gtest.h>

namespace
{
class WindowOverlays : public nimbtest::WindowTest
{
protected:
    static void openNoticesFromTheSettingsMenu (GlintEditor& editor)
    {
        const auto menu = editor.buildSettingsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text.startsWith ("Third-party notices") && it.getItem().action)
                return it.getItem().action();
        FAIL() << "no notices item";
    }

    // Whether every point of a grid over the window finds the overlay (or one of
    // its children) as the component a click there goes to.
    static void expectCoversTheWindow (GlintEditor& editor, juce::Component& overlay)
    {
        for (int y = 0; y < editor.getHeight(); y += 12)
            for (int x = 0; x < editor.getWidth(); x += 12)
            {
                auto* hit = editor.getComponentAt (x, y);
                ASSERT_TRUE (hit == &overlay || overlay.isParentOf (hit)) << "(" << x << ", " << y << ")";
            }
    }

    // A key press as the window's peer delivers it: to the focused component,
    // then up through its parents until one uses it.
    static bool pressKey (juce::Component& focused, const juce::KeyPress& key)
    {
        for (auto* c = &focused; c != nullptr; c = c->getParentComponent())
            if (c->keyPressed (key))
                return true;
        return false;
    }

    static void runPostedTasks() { nimbtest::runMessageLoop (20); }
};

TEST_F (WindowOverlays, NoticesCardSitsCentredOverTheWholeWindowAtEverySize)
{
    struct Row
    {
        float scale;
        juce::Rectangle<int> card;
    };
    for (const auto& row : { Row { 1.0f, { 120, 20, 720, 560 } }, Row { 0.75f, { 20, 20, 680, 410 } },
                             Row { 1.5f, { 360, 170, 720, 560 } }, Row { 2.0f, { 600, 320, 720, 560 } } })
    {
        SCOPED_TRACE (row.scale);
        GlintEditor editor (processor);
        editor.setVisible (true); // as while the host shows it
        editor.setScale (row.scale);
        auto& notices = editor.getNoticesOverlay();
        auto* knob = editor.getKnob (GlintEditor::spaceKnob);
        const auto knobCentre = editor.getLocalPoint (knob, knob->getLocalBounds().getCentre());
        EXPECT_EQ (editor.getComponentAt (knobCentre), knob) << "closed, the knobs take clicks";

        openNoticesFromTheSettingsMenu (editor);
        ASSERT_TRUE (notices.isVisible());
        EXPECT_EQ (notices.getBounds(), editor.getLocalBounds());
        const auto& card = row.card;
        ASSERT_NE (notices.getTextBox(), nullptr);
        EXPECT_EQ (
            notices.getTextBox()->getBounds(),
            juce::Rectangle<int> (card.getX() + 16, card.getY() + 44, card.getWidth() - 32, card.getHeight() - 100));
        EXPECT_EQ (notices.getCloseButton()->getBounds(),
                   juce::Rectangle<int> (card.getRight() - 112, card.getBottom() - 46, 96, 28));
        EXPECT_TRUE (notices.getTextBox()->getText().startsWith ("Aerolume Nimbus Vocal Effect"));
        expectCoversTheWindow (editor, notices);
        EXPECT_NE (editor.getComponentAt (knobCentre), knob);
    }
}

TEST_F (WindowOverlays, EscapeAndCloseDismissTheNotices)
{
    GlintEditor editor (processor);
    editor.setVisible (true);
    auto& notices = editor.getNoticesOverlay();
    auto& learn = processor.getMidiLearn();

    // Escape goes to the card first, even while a learn started here is pending.
    editor.learnChosen ("echo", 1);
    openNoticesFromTheSettingsMenu (editor);
    EXPECT_FALSE (pressKey (*notices.getTextBox(),
                            juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (notices.isVisible());
    EXPECT_TRUE (pressKey (*notices.getTextBox(), juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (notices.isVisible());
    EXPECT_EQ (learn.getState(), MidiLearnManager::State::Listening);
    // The next Escape reaches the window, which ends the learn.
    EXPECT_TRUE (pressKey (editor, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (learn.getState(), MidiLearnManager::State::Idle);

    runPostedTasks();
    openNoticesFromTheSettingsMenu (editor);
    ASSERT_NE (notices.getCloseButton(), nullptr);
    notices.getCloseButton()->triggerClick();
    runPostedTasks();
    EXPECT_FALSE (notices.isVisible());
    EXPECT_EQ (notices.getCloseButton(), nullptr) << "the text is let go once closed";
    EXPECT_EQ (editor.getComponentAt (30, 300), &editor.getContent()) << "the window takes clicks again";
}

TEST_F (WindowOverlays, UpdateCardCoversTheWindowInItsLookAndFollowsItsSize)
{
    using orvane::update::CardState;
    GlintEditor editor (processor);
    editor.setVisible (true);
    auto& checker = editor.getUpdateChecker();

    orvane::update::UpdateChecker::Preview preview;
    preview.state = CardState::Downloading;
    preview.release.name = "Aerolume Nimbus Vocal Effect";
    preview.release.version = *orvane::update::Version::parse ("1.1.0");
    preview.installer.size = 48000000;
    preview.downloaded = 12000000;
    preview.progress = 0.25;
    checker.showPreview (preview);

    auto* card = checker.getOverlay();
    ASSERT_NE (card, nullptr);
    expectCoversTheWindow (editor, *card);
    editor.setScale (1.5f);
    EXPECT_EQ (card->getBounds(), editor.getLocalBounds());
    expectCoversTheWindow (editor, *card);
    editor.setScale (1.0f);

    // The card's widgets take the window's look: the palette's card, bar and buttons.
    const auto& p = glint::palette();
    EXPECT_EQ (&card->getLookAndFeel(), &editor.getGlintLookAndFeel());
    auto* bar = card->findChildWithID ("bar");
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->findColour (juce::ProgressBar::foregroundColourId), p.accent);
    EXPECT_EQ (bar->findColour (juce::ProgressBar::backgroundColourId), p.keyFace);

    // Painted: the filled quarter of the bar in the accent, the rest its track.
    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto barArea = editor.getLocalArea (bar, bar->getLocalBounds());
    const int y = barArea.getCentreY();
    EXPECT_EQ (picture.getPixelAt (barArea.getX() + barArea.getWidth() / 10, y), p.accent);
    EXPECT_EQ (picture.getPixelAt (barArea.getRight() - barArea.getWidth() / 10, y), p.keyFace);
    const auto cardArea = card->getCardBounds();
    EXPECT_EQ (picture.getPixelAt (cardArea.getX() + 8, cardArea.getCentreY()), p.panel) << "the card's ground";

    auto* cancel = dynamic_cast<juce::TextButton*> (card->findChildWithID ("secondary"));
    ASSERT_NE (cancel, nullptr);
    EXPECT_EQ (cancel->getButtonText(), "Cancel");
    EXPECT_FALSE (glint::LookAndFeel::isPrimary (*cancel));
}
} // namespace
