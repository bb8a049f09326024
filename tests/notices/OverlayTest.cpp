// The notices overlay: card geometry, opening and closing with its posted
// release, the menu item, keys, and that nothing under it takes clicks.
// Needs a display (the test command runs it under a virtual one).

#include "notices/NoticesOverlay.h"

#include <gtest/gtest.h>

#include <memory>

using orvnotices::Overlay;

namespace
{
// Runs everything posted to the message thread so far. Messages run in
// order, so once the marker posted here has run, so has all that came before.
void runPostedTasks()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });

    for (int i = 0; i < 1000 && ! *done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_TRUE (*done) << "the message loop did not run the posted tasks";
}

struct ClickRecorder final : juce::Component
{
    int clicks = 0;
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
};

// An editor stand-in: content that records clicks, the overlay as a hidden
// child above it covering the whole window, as the editor shell holds it.
struct Window
{
    explicit Window (int width = 960, int height = 600, Overlay::TextSource source = orvnotices::embeddedNotices) :
        overlay (std::move (source))
    {
        parent.setSize (width, height);
        parent.setVisible (true); // as the editor is while the host shows it
        content.setBounds (parent.getLocalBounds());
        parent.addAndMakeVisible (content);
        parent.addChildComponent (overlay);
        overlay.setBounds (parent.getLocalBounds());
    }

    // A click at a window position, routed as the window's peer routes one:
    // to the front-most component there that takes clicks.
    void click (juce::Point<int> where)
    {
        auto* target = parent.getComponentAt (where);
        ASSERT_NE (target, nullptr);

        if (auto* button = dynamic_cast<juce::Button*> (target))
        {
            button->triggerClick(); // delivered through the message loop
            runPostedTasks();
            return;
        }

        const auto local = target->getLocalPoint (&parent, where).toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(), local,
                                     juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                     juce::MouseInputSource::defaultTiltY, target, target, now, local, now, 1, false);
        target->mouseDown (down);
    }

    // A key press as the peer delivers it: to the focused component, then up
    // through its parents until one uses it.
    static bool pressKey (juce::Component& focused, const juce::KeyPress& key)
    {
        for (auto* c = &focused; c != nullptr; c = c->getParentComponent())
            if (c->keyPressed (key))
                return true;
        return false;
    }

    juce::Component parent;
    ClickRecorder content;
    Overlay overlay;
};

bool belongsToOverlay (const Overlay& overlay, const juce::Component* c)
{
    return c == &overlay || overlay.isParentOf (c);
}
} // namespace

TEST (NoticesOverlayGeometry, CardTextBoxAndButtonForWindowSizes)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> card, textBox, button;
    };
    const Case cases[] = {
        // scale 1.0
        { 960, 600, { 120, 20, 720, 560 }, { 136, 64, 688, 460 }, { 728, 534, 96, 28 } },
        // scale 0.75: the card shrinks with the window
        { 720, 450, { 20, 20, 680, 410 }, { 36, 64, 648, 310 }, { 588, 384, 96, 28 } },
        // scale 1.25 and 2.0: stays 720 x 560, centred
        { 1200, 750, { 240, 95, 720, 560 }, { 256, 139, 688, 460 }, { 848, 609, 96, 28 } },
        { 1920, 1200, { 600, 320, 720, 560 }, { 616, 364, 688, 460 }, { 1208, 834, 96, 28 } },
        // odd sizes: integer halves
        { 961, 601, { 120, 20, 720, 560 }, { 136, 64, 688, 460 }, { 728, 534, 96, 28 } },
        // below the minimum: the card overhangs the window, centred
        { 200, 150, { 0, -5, 200, 160 }, { 16, 39, 168, 60 }, { 88, 109, 96, 28 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (Overlay::cardBounds ({ 0, 0, c.width, c.height }), c.card);

        Window window (c.width, c.height);
        window.overlay.open();
        EXPECT_EQ (window.overlay.getTextBox()->getBounds(), c.textBox);
        EXPECT_EQ (window.overlay.getCloseButton()->getBounds(), c.button);
    }

    // Overlay bounds that do not start at the origin move the card with them.
    EXPECT_EQ (Overlay::cardBounds ({ 10, 30, 960, 600 }), juce::Rectangle<int> (130, 50, 720, 560));
}

TEST (NoticesOverlayGeometry, ChildrenFollowTheWindowWhileOpen)
{
    Window window;
    window.overlay.open();
    window.parent.setSize (1920, 1200);
    window.overlay.setBounds (window.parent.getLocalBounds());
    EXPECT_EQ (window.overlay.getTextBox()->getBounds(), juce::Rectangle<int> (616, 364, 688, 460));
    EXPECT_EQ (window.overlay.getCloseButton()->getBounds(), juce::Rectangle<int> (1208, 834, 96, 28));
}

TEST (NoticesOverlay, ClosedUntilOpenedThenShowsTheNoticesUnwrappedFromTheTop)
{
    Window window;
    auto& overlay = window.overlay;
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getTextBox(), nullptr);
    EXPECT_EQ (overlay.getCloseButton(), nullptr);
    EXPECT_EQ (overlay.getNumChildComponents(), 0);

    overlay.open();
    ASSERT_NE (overlay.getTextBox(), nullptr);
    ASSERT_NE (overlay.getCloseButton(), nullptr);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (window.parent.getIndexOfChildComponent (&overlay), window.parent.getNumChildComponents() - 1)
        << "the overlay is not in front of the content";

    auto& box = *overlay.getTextBox();
    EXPECT_TRUE (box.isVisible());
    EXPECT_TRUE (box.isReadOnly());
    EXPECT_TRUE (box.isMultiLine());
    EXPECT_FALSE (box.isCaretVisible());
    EXPECT_EQ (box.getCaretPosition(), 0);
    EXPECT_EQ (box.getText(), orvnotices::embeddedNotices());
    EXPECT_TRUE (box.getText().startsWith ("Aerolume Nimbus Vocal Effect"));
    EXPECT_EQ (overlay.getCloseButton()->getButtonText(), "Close");
}

TEST (NoticesOverlay, LongLinesScrollSidewaysAndLineBreaksStay)
{
    const auto longLine = juce::String::repeatedString ("wide ", 200);
    const auto text = "first\n" + longLine + "\nlast\n";
    Window window (960, 600, [text] { return text; });
    window.overlay.open();

    auto& box = *window.overlay.getTextBox();
    EXPECT_EQ (box.getText(), text);
    // Unwrapped, the long line is far wider than the box; wrapped, it would fit.
    EXPECT_GT (box.getTextWidth(), 2 * box.getWidth());
}

TEST (NoticesOverlay, MissingNoticesGiveAnEmptyBoxThatStillOpensAndCloses)
{
    Window window (960, 600, [] { return juce::String(); });
    window.overlay.open();
    ASSERT_NE (window.overlay.getTextBox(), nullptr);
    EXPECT_TRUE (window.overlay.getTextBox()->isEmpty());
    EXPECT_TRUE (window.overlay.isVisible());

    window.overlay.dismiss();
    runPostedTasks();
    EXPECT_FALSE (window.overlay.isVisible());
    EXPECT_EQ (window.overlay.getTextBox(), nullptr);
}

TEST (NoticesOverlay, OpeningTwiceKeepsOneCardWithTheSameChildren)
{
    Window window;
    window.overlay.open();
    const juce::Component::SafePointer<juce::TextEditor> box (window.overlay.getTextBox());
    const juce::Component::SafePointer<juce::TextButton> button (window.overlay.getCloseButton());

    window.overlay.open();
    ASSERT_NE (box, nullptr);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (window.overlay.getTextBox(), box.getComponent());
    EXPECT_EQ (window.overlay.getCloseButton(), button.getComponent());
    EXPECT_EQ (window.overlay.getNumChildComponents(), 2);
}

TEST (NoticesOverlay, DismissHidesAtOnceAndReleasesTheChildrenLater)
{
    Window window;
    window.overlay.open();
    const juce::Component::SafePointer<juce::TextEditor> box (window.overlay.getTextBox());

    window.overlay.dismiss();
    EXPECT_FALSE (window.overlay.isVisible());
    EXPECT_NE (box, nullptr) << "released before the posted task ran";

    runPostedTasks();
    EXPECT_EQ (box, nullptr) << "the text box still exists";
    EXPECT_EQ (window.overlay.getTextBox(), nullptr);
    EXPECT_EQ (window.overlay.getCloseButton(), nullptr);
    EXPECT_EQ (window.overlay.getNumChildComponents(), 0);

    // And it opens again from scratch.
    window.overlay.open();
    ASSERT_NE (window.overlay.getTextBox(), nullptr);
    EXPECT_EQ (window.overlay.getTextBox()->getText(), orvnotices::embeddedNotices());
}

TEST (NoticesOverlay, ReopeningBeforeTheReleaseKeepsChildrenAndText)
{
    Window window;
    window.overlay.open();
    const juce::Component::SafePointer<juce::TextEditor> box (window.overlay.getTextBox());
    const juce::Component::SafePointer<juce::TextButton> button (window.overlay.getCloseButton());

    window.overlay.dismiss();
    window.overlay.open();
    runPostedTasks(); // the release task finds the overlay showing and does nothing

    EXPECT_TRUE (window.overlay.isVisible());
    ASSERT_NE (box, nullptr) << "the text box was released and made anew";
    ASSERT_NE (button, nullptr) << "the button was released and made anew";
    EXPECT_EQ (window.overlay.getTextBox(), box.getComponent());
    EXPECT_EQ (window.overlay.getCloseButton(), button.getComponent());
    EXPECT_EQ (box->getText(), orvnotices::embeddedNotices());
}

TEST (NoticesOverlay, PostedReleaseAndMenuActionOutlivingTheOverlayDoNothing)
{
    juce::PopupMenu menu;
    {
        Window window;
        orvnotices::addMenuItem (menu, window.overlay);
        window.overlay.open();
        window.overlay.dismiss();
    } // destroyed with a release task still queued

    runPostedTasks();

    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    ASSERT_NE (items.getItem().action, nullptr);
    items.getItem().action(); // must not touch the deleted overlay
}

TEST (NoticesOverlay, MenuItemOpensTheOverlay)
{
    Window window;
    juce::PopupMenu menu;
    orvnotices::addMenuItem (menu, window.overlay);

    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    const auto& item = items.getItem();
    EXPECT_EQ (item.text, juce::String (juce::CharPointer_UTF8 ("Third-party notices\xe2\x80\xa6")));
    EXPECT_EQ (item.text.getLastCharacter(), juce::juce_wchar (0x2026));
    EXPECT_LT (item.itemID, 1) << "the item has an id: the editor's menu callback would act on it";
    EXPECT_TRUE (item.isEnabled);
    EXPECT_FALSE (items.next()) << "one item only";

    ASSERT_NE (item.action, nullptr);
    item.action();
    EXPECT_TRUE (window.overlay.isVisible());
    ASSERT_NE (window.overlay.getTextBox(), nullptr);

    item.action(); // chosen again while open: the same card
    EXPECT_EQ (window.overlay.getNumChildComponents(), 2);
}

TEST (NoticesOverlayKeys, EscapeWithoutModifiersClosesOtherKeysPassOn)
{
    struct Case
    {
        juce::KeyPress key;
        bool used;
    };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z'), false }, // undo goes on to the editor
        { juce::KeyPress (juce::KeyPress::spaceKey), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        Window window;
        window.overlay.open();
        EXPECT_EQ (window.overlay.keyPressed (c.key), c.used);
        EXPECT_EQ (window.overlay.isVisible(), ! c.used);
    }
}

TEST (NoticesOverlayKeys, EscapeInTheFocusedTextBoxClosesTheOverlay)
{
    // After a click into the text the box has the focus: it must not swallow
    // Escape, which travels on to the overlay; other keys go on to the editor.
    Window window;
    window.overlay.open();
    EXPECT_TRUE (window.overlay.getWantsKeyboardFocus());
    auto& box = *window.overlay.getTextBox();

    EXPECT_FALSE (
        Window::pressKey (box, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (window.overlay.isVisible());

    EXPECT_TRUE (Window::pressKey (box, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (window.overlay.isVisible());
}

TEST (NoticesOverlayClicks, NothingUnderTheOverlayIsReachable)
{
    Window window;
    window.overlay.open();

    // Before opening the content is what a click finds; afterwards, on a grid
    // over the whole window, only the overlay and its children are.
    for (int y = 0; y < 600; y += 15)
        for (int x = 0; x < 960; x += 15)
        {
            auto* hit = window.parent.getComponentAt (x, y);
            ASSERT_TRUE (belongsToOverlay (window.overlay, hit)) << "(" << x << ", " << y << ")";
        }

    window.overlay.dismiss();
    EXPECT_EQ (window.parent.getComponentAt (5, 5), &window.content);
}

TEST (NoticesOverlayClicks, ClicksNeverReachTheContent)
{
    Window window;

    window.click ({ 5, 5 });
    ASSERT_EQ (window.content.clicks, 1) << "the harness does not deliver clicks";

    window.overlay.open();
    const juce::Point<int> onTheCard[] = {
        { 130, 30 },  // title area
        { 125, 300 }, // card margin
        { 480, 300 }, // text box
        { 830, 570 }, // card corner below the button
    };
    for (auto p : onTheCard)
    {
        window.click (p);
        EXPECT_TRUE (window.overlay.isVisible()) << "a click on the card at " << p.toString() << " closed it";
    }
    EXPECT_EQ (window.content.clicks, 1) << "a click went through the overlay";

    window.click ({ 60, 300 }); // the dimmed surround
    EXPECT_FALSE (window.overlay.isVisible());
    EXPECT_EQ (window.content.clicks, 1);

    runPostedTasks();
    window.click ({ 60, 300 });
    EXPECT_EQ (window.content.clicks, 2) << "closed, the content takes clicks again";
}

TEST (NoticesOverlayClicks, CloseButtonDismisses)
{
    Window window;
    window.overlay.open();

    window.click (window.overlay.getCloseButton()->getBounds().getCentre());
    runPostedTasks();
    EXPECT_FALSE (window.overlay.isVisible());
    EXPECT_EQ (window.overlay.getCloseButton(), nullptr);
    EXPECT_EQ (window.content.clicks, 0);
}
