// The update card: its texts in every state, the progress line, its layout over the host, what its
// buttons and keys do, and pictures of it in each state (written as PNGs when
// NIMBUS_CARD_PNG_DIR names a folder).

#include "update/UpdateCardText.h"
#include "update/UpdateChecker.h"
#include "update/UpdateOverlay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace orvane::update;

// Suffix that several expected titles and progress lines end with, built from UTF-8 bytes so the
// comparison matches the card's own text character for character.
const juce::String dots = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

// Builds a Release whose key and version (1.1.0) are fixed, so each test varies only the name,
// notes and page; the dereference relies on "1.1.0" parsing.
Release release (const juce::String& name, const juce::String& notes = {}, const juce::String& page = {})
{
    Release r;
    r.key = "NimbusVocals";
    r.name = name;
    r.notes = notes;
    r.page = page;
    r.version = *Version::parse ("1.1.0");
    return r;
}

// Table-driven check of cardText: for each CardState, the title, body, both button labels, and
// whether the notes box and progress widgets show; an empty label is what the overlay test later
// reads as a hidden button.
TEST (UpdateCardText, EveryStateHasItsTextsAndButtons)
{
    struct Case
    {
        CardState state;
        juce::String title, body, primary, secondary;
        bool notes, progress;
    };

    // The release name goes into the UpToDate, Downloading, Ready and InstallerOpen texts, the
    // current version "1.0.0" into UpToDate and Available, and the release version 1.1.0 into
    // Available, Downloading and InstallerOpen.
    const auto named = release ("Aerolume Nimbus Vocal Effect");
    // Hidden yields all-empty text; Message echoes the title and body passed to cardText
    // unchanged, with fixed button labels.
    const Case cases[] = {
        { CardState::Hidden, {}, {}, {}, {}, false, false },
        { CardState::Checking, "Checking for updates" + dots, "Asking the Orvane update server for the latest version.", {},
          "Cancel", false, false },
        { CardState::UpToDate, "You're up to date (1.0.0)", "There is no newer version of Aerolume Nimbus Vocal Effect.",
          "OK", {}, false, false },
        { CardState::Available, "Version 1.1.0 is available", "You have 1.0.0. What's new:", "Download and install",
          "Later", true, false },
        { CardState::Downloading, "Downloading Aerolume Nimbus Vocal Effect 1.1.0" + dots,
          "You can keep working while it downloads.", {}, "Cancel", false, true },
        { CardState::Verifying, "Checking the download" + dots, "Making sure it is exactly the signed release.", {}, {},
          false, true },
        { CardState::Ready, "Close your DAW to finish",
          "The installer opens next. Save your session and quit your DAW (and any other app using Aerolume Nimbus "
          "Vocal Effect) before you click Install -- a plug-in that is in use cannot be replaced.",
          "Open the installer", "Later", false, false },
        { CardState::InstallerOpen, "The installer is open",
          "Save your work, close your DAW, then follow the installer's steps. Aerolume Nimbus Vocal Effect 1.1.0 is "
          "ready the next time you open your DAW.",
          "OK", {}, false, false },
        { CardState::Message, "Some title", "Some body.", "Open download page", "Close", false, false },
    };

    for (const auto& c : cases)
    {
        // CardState is cast to int so the trace can print it.
        SCOPED_TRACE ((int) c.state);
        // The last two arguments only show up in the Message row; every other state's expected
        // text ignores them.
        const auto text = cardText (c.state, named, "1.0.0", "Some title", "Some body.");
        EXPECT_EQ (text.title, c.title);
        EXPECT_EQ (text.body, c.body);
        EXPECT_EQ (text.primary, c.primary);
        EXPECT_EQ (text.secondary, c.secondary);
        EXPECT_EQ (text.showsNotes, c.notes);
        EXPECT_EQ (text.showsProgress, c.progress);
    }

    // A release without a name is "this plug-in".
    EXPECT_EQ (cardText (CardState::UpToDate, {}, "1.0.0", {}, {}).body, "There is no newer version of this plug-in.");
    // release({}) still carries version 1.1.0, so only the name falls back while the version stays
    // in the title.
    EXPECT_EQ (cardText (CardState::Downloading, release ({}), "1.0.0", {}, {}).title,
               "Downloading this plug-in 1.1.0" + dots);
}

// progressLine prints bytes as MB with one decimal, where MB is 1,000,000 bytes: 12345678 of
// 48000000 gives "12.3 of 48.0 MB", 49999 rounds down to 0.0 and 300000 shows as 0.3, and a zero
// size still formats.
TEST (UpdateCardText, ProgressLineAndNotes)
{
    struct Case
    {
        CardState state;
        juce::int64 downloaded, size;
        const char* expected;
    };

    const Case cases[] = {
        { CardState::Downloading, 0, 48000000, "0.0 of 48.0 MB" },
        { CardState::Downloading, 12345678, 48000000, "12.3 of 48.0 MB" },
        { CardState::Downloading, 48000000, 48000000, "48.0 of 48.0 MB" },
        { CardState::Downloading, 49999, 300000, "0.0 of 0.3 MB" },
        { CardState::Downloading, 0, 0, "0.0 of 0.0 MB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (progressLine (c.state, c.downloaded, c.size), c.expected);

    // Verifying ignores the byte counts and shows a fixed line.
    EXPECT_EQ (progressLine (CardState::Verifying, 10, 48000000), "Checking size and checksum" + dots);
    // A release with empty notes gets a placeholder sentence instead of an empty box.
    EXPECT_EQ (notesText (release ("x")), "(No release notes.)");
    EXPECT_EQ (notesText (release ("x", "Smoother tail.")), "Smoother tail.");
}

// Each Connection failure kind maps to one sentence for a failed update-list fetch and one for a
// failed download, and the cause is stated once: offline and insecure list bodies drop the error
// text, tooSlow names the deadline, stalled downloads say it without parentheses.
TEST (UpdateCardText, EachFailedRequestHasItsOwnSentenceSaidOnce)
{
    using Failure = Connection::Failure;

    // Each row holds a label, the failure kind, the error text as the connection reports it, and
    // the two expected bodies.
    const struct
    {
        const char* what;
        Failure failure;
        const char* error;
        const char* listBody;
        const char* downloadBody;
    } cases[] = {
        { "offline", Failure::offline, "the server did not answer",
          "No answer from the update server. Check your internet connection and try again, or get the latest version "
          "from the download page.",
          "The update could not be downloaded (the server did not answer). Nothing was installed. Try again, or get the "
          "installer from the download page." },
        { "certificate refused", Failure::insecure, "the secure connection to the server failed",
          "The secure connection to the update server failed. Check that this computer's date and time are right and "
          "try again, or get the latest version from the download page.",
          "The update could not be downloaded (the secure connection to the server failed). Nothing was installed. Try "
          "again, or get the installer from the download page." },
        { "slower than the deadline", Failure::tooSlow, "the server took longer than 60 seconds",
          "The update server did not send the update list within 60 seconds. Try again later, or get the latest "
          "version from the download page.",
          "The update could not be downloaded (the server took longer than 60 seconds). Nothing was installed. Try "
          "again, or get the installer from the download page." },
        { "stalled", Failure::stalled, "the server sent nothing for 30 seconds",
          "The update list could not be fetched (the server sent nothing for 30 seconds). Try again later, or get the "
          "latest version from the download page.",
          "The download stalled: nothing arrived for 30 seconds. Nothing was installed. Try again, or get the "
          "installer from the download page." },
        { "HTTP status", Failure::other, "the update server answered 404",
          "The update list could not be fetched (the update server answered 404). Try again later, or get the latest "
          "version from the download page.",
          "The update could not be downloaded (the update server answered 404). Nothing was installed. Try again, or "
          "get the installer from the download page." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Only the error text and the failure kind vary; the first two fields of Got stay zero and
        // empty.
        const Connection::Got got { 0, {}, c.error, c.failure };
        // The expected sentences assume kListDeadlineMs reads as 60 seconds and kStallDeadlineMs
        // as 30 seconds.
        EXPECT_EQ (listFailureBody (got, kListDeadlineMs), c.listBody);
        EXPECT_EQ (downloadFailureBody (got, kStallDeadlineMs), c.downloadBody);
    }

    // Deadlines as the card says them.
    const std::pair<int, const char*> durations[] = {
        { 60000, "60 seconds" }, { 1000, "1 second" }, { 500, "0.5 seconds" }, { 1500, "1.5 seconds" },
    };

    // durationText drops the decimal for whole seconds, uses the singular for exactly 1000 ms, and
    // keeps one decimal otherwise, so 500 reads "0.5 seconds" and 1500 reads "1.5 seconds".
    for (const auto& [ms, text] : durations)
        EXPECT_EQ (Connection::durationText (ms), text);
}

//==============================================================================
/** A plain parent standing in for the editor: it carries the look-and-feel the card inherits. */
class Host : public juce::Component
{
public:
    // The window background colour set here is the exact ARGB the paint test expects inside the
    // card; 960x600 is the size the layout test measures against.
    Host()
    {
        lookAndFeel.setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff1d2230));
        setLookAndFeel (&lookAndFeel);
        setSize (960, 600);
    }

    // The look-and-feel is a member destroyed after this body runs, so the component drops its
    // pointer to it first.
    ~Host() override { setLookAndFeel (nullptr); }

    // A plain colour distinct from the card's lets the paint test tell the darkened host from the
    // card.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff5a7fb0)); }

    juce::LookAndFeel_V4 lookAndFeel;
};

// Each test gets a fresh host and checker; opening a page is recorded instead of performed.
class UpdateCard : public ::testing::Test
{
protected:
    // Declared before checker so the checker, and the overlay it puts on the host, is destroyed
    // first in reverse member order.
    Host host;
    // Every page the checker asked to open, in call order.
    std::vector<juce::String> pagesOpened;
    std::unique_ptr<UpdateChecker> checker;

    void SetUp() override
    {
        UpdateChecker::Options options;
        // Returns true so the checker sees the page as opened.
        options.openPage = [this] (const juce::String& page)
        {
            pagesOpened.push_back (page);
            return true;
        };
        // "1.0.0" is the installed version that cardText expectations are built with, and host is
        // the component the overlay is added to.
        checker = std::make_unique<UpdateChecker> ("NimbusVocals", "1.0.0", host, nullptr, options);
    }

    // Puts the checker straight into a state through showPreview with fixed figures: a
    // 48000000-byte installer, 12000000 bytes downloaded and progress 0.25, which the progress
    // assertions later read back.
    void show (CardState state, const Release& r = release ("Aerolume Nimbus Vocal Effect", "Smoother shimmer tail."))
    {
        UpdateChecker::Preview preview;
        preview.state = state;
        preview.release = r;
        preview.installer = { "https://downloads.orvane.example/n.tar.gz", 48000000, {}, {} };
        preview.progress = 0.25;
        preview.downloaded = 12000000;
        preview.messageTitle = "Couldn't check for updates";
        // The longest message a failed check shows.
        preview.messageBody = listFailureBody ({ 0, {}, {}, Connection::Failure::insecure }, kListDeadlineMs);
        checker->showPreview (preview);
    }

    // Finds an overlay widget by component ID; null when there is no overlay yet or no child with
    // that ID.
    juce::Component* child (const char* id) const
    {
        auto* overlay = checker->getOverlay();
        return overlay != nullptr ? overlay->findChildWithID (id) : nullptr;
    }

    // Reads the text of whichever widget kind the ID names; an absent widget reads as empty, which
    // matches an empty expected label.
    juce::String textOf (const char* id) const
    {
        if (auto* label = dynamic_cast<juce::Label*> (child (id)))
            return label->getText();

        if (auto* button = dynamic_cast<juce::Button*> (child (id)))
            return button->getButtonText();

        if (auto* editor = dynamic_cast<juce::TextEditor*> (child (id)))
            return editor->getText();

        return {};
    }

    // A widget counts as visible only if it exists and is shown.
    bool visible (const char* id) const { return child (id) != nullptr && child (id)->isVisible(); }
};

// For each non-hidden state the overlay must cover the whole host, be its frontmost child, show
// cardText's texts, and keep its widgets inside the card.
TEST_F (UpdateCard, ShowsTheTextsAndWidgetsOfEachStateOverTheWholeHost)
{
    const CardState states[] = { CardState::Checking, CardState::UpToDate, CardState::Available, CardState::Downloading,
                                 CardState::Verifying, CardState::Ready, CardState::InstallerOpen, CardState::Message };

    for (auto state : states)
    {
        SCOPED_TRACE ((int) state);
        show (state);
        auto* overlay = checker->getOverlay();
        ASSERT_NE (overlay, nullptr);
        EXPECT_EQ (overlay->getParentComponent(), &host);
        EXPECT_TRUE (overlay->isVisible());
        EXPECT_EQ (overlay->getBounds(), host.getLocalBounds());
        // The last child index is the top of the host's z-order, so the card paints over any other
        // children.
        EXPECT_EQ (host.getIndexOfChildComponent (overlay), host.getNumChildComponents() - 1);

        // Expectations come from the checker's own getters, so this checks the wiring from checker
        // to widgets rather than the wording already checked above.
        const auto expected = cardText (state, checker->getRelease(), "1.0.0", checker->getMessageTitle(),
                                        checker->getMessageBody());
        EXPECT_EQ (textOf ("title"), expected.title);
        EXPECT_EQ (textOf ("body"), expected.body);
        // A button is shown exactly when its label is non-empty.
        EXPECT_EQ (visible ("primary"), expected.primary.isNotEmpty());
        EXPECT_EQ (visible ("secondary"), expected.secondary.isNotEmpty());
        EXPECT_EQ (textOf ("primary"), expected.primary);
        EXPECT_EQ (textOf ("secondary"), expected.secondary);
        EXPECT_EQ (visible ("notes"), state == CardState::Available);
        EXPECT_EQ (visible ("bar"), state == CardState::Downloading || state == CardState::Verifying);
        EXPECT_EQ (visible ("progress"), state == CardState::Downloading || state == CardState::Verifying);

        // Every visible widget lies inside the card, and the card inside the host with its margin.
        const auto card = overlay->getCardBounds();
        // On a 960-wide host the card is 460 wide and centred at x 480; with the small-window test
        // this gives a width of the lesser of 492 and the host width, minus 32.
        EXPECT_TRUE (host.getLocalBounds().reduced (16).contains (card));
        EXPECT_EQ (card.getWidth(), 492 - 32);
        EXPECT_EQ (card.getCentreX(), host.getWidth() / 2);

        for (auto* widget : overlay->getChildren())
        {
            if (widget->isVisible())
            {
                // Every visible widget must lie at least 21 pixels inside the card's edge.
                EXPECT_TRUE (card.reduced (21).contains (widget->getBounds())) << widget->getComponentID();
            }
        }

        // Buttons sit on the bottom edge, primary at the right, secondary 10 to its left.
        if (visible ("primary"))
        {
            // The primary button sits 22 pixels in from the card's right and bottom edges and is
            // at least 96 wide.
            EXPECT_EQ (child ("primary")->getRight(), card.getRight() - 22);
            EXPECT_EQ (child ("primary")->getBottom(), card.getBottom() - 22);
            EXPECT_GE (child ("primary")->getWidth(), 96);
        }

        if (visible ("primary") && visible ("secondary"))
        {
            // The secondary button ends 10 pixels left of the primary.
            EXPECT_EQ (child ("secondary")->getRight(), child ("primary")->getX() - 10);
        }
    }

    // The progress widgets follow the checker's figures.
    show (CardState::Downloading);
    // 12000000 of 48000000 bytes prints as "12.0 of 48.0 MB", and the bar shows the preview's
    // progress of 0.25.
    EXPECT_EQ (textOf ("progress"), "12.0 of 48.0 MB");
    EXPECT_DOUBLE_EQ (dynamic_cast<UpdateChecker::Overlay::Bar*> (child ("bar"))->getProgress(), 0.25);
    show (CardState::Verifying);
    EXPECT_EQ (textOf ("progress"), "Checking size and checksum" + dots);
    // While verifying, the bar is given a negative value instead of a fraction.
    EXPECT_LT (dynamic_cast<UpdateChecker::Overlay::Bar*> (child ("bar"))->getProgress(), 0.0);

    // Without notes, the notes box shows the placeholder text.
    show (CardState::Available, release ("Aerolume Nimbus Vocal Effect"));
    EXPECT_EQ (textOf ("notes"), "(No release notes.)");
}

// The overlay follows host resizes, and the card shrinks with a small host.
TEST_F (UpdateCard, FollowsTheHostsSizeAndFitsASmallWindow)
{
    show (CardState::Available);
    host.setSize (720, 450);
    EXPECT_EQ (checker->getOverlay()->getBounds(), host.getLocalBounds());

    host.setSize (400, 200);
    const auto card = checker->getOverlay()->getCardBounds();
    // At 400x200 the card is 368 wide and at most 168 high, keeping the 16-pixel margin.
    EXPECT_EQ (card.getWidth(), 400 - 32);
    EXPECT_LE (card.getHeight(), 200 - 32);
    EXPECT_EQ (child ("notes")->getHeight(), 48); // too little room: the notes box keeps its least height
}

TEST_F (UpdateCard, ButtonsAndEscapeFollowTheStateTable)
{
    struct Case
    {
        const char* what;
        CardState state;
        std::function<void (UpdateChecker&)> act;
        CardState after;
    };

    // Escape during Verifying leaves the state unchanged, while the primary button hides the card;
    // every other listed action also hides it.
    const Case cases[] = {
        { "Escape while checking", CardState::Checking, [] (UpdateChecker& c) { c.escapePressed(); }, CardState::Hidden },
        { "Escape while downloading", CardState::Downloading, [] (UpdateChecker& c) { c.escapePressed(); },
          CardState::Hidden },
        { "Escape while verifying", CardState::Verifying, [] (UpdateChecker& c) { c.escapePressed(); },
          CardState::Verifying },
        { "primary while verifying", CardState::Verifying, [] (UpdateChecker& c) { c.primaryClicked(); },
          CardState::Hidden },
        { "Escape when up to date", CardState::UpToDate, [] (UpdateChecker& c) { c.escapePressed(); }, CardState::Hidden },
        { "OK when up to date", CardState::UpToDate, [] (UpdateChecker& c) { c.primaryClicked(); }, CardState::Hidden },
        { "Later on an offer", CardState::Available, [] (UpdateChecker& c) { c.secondaryClicked(); }, CardState::Hidden },
        { "Escape on an offer", CardState::Available, [] (UpdateChecker& c) { c.escapePressed(); }, CardState::Hidden },
        { "Later when ready", CardState::Ready, [] (UpdateChecker& c) { c.secondaryClicked(); }, CardState::Hidden },
        { "OK when the installer is open", CardState::InstallerOpen, [] (UpdateChecker& c) { c.primaryClicked(); },
          CardState::Hidden },
        { "Close on a message", CardState::Message, [] (UpdateChecker& c) { c.secondaryClicked(); }, CardState::Hidden },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // show resets the state for each row, so the rows do not depend on each other.
        show (c.state);
        c.act (*checker);
        EXPECT_EQ (checker->getCardState(), c.after);
        EXPECT_EQ (checker->getOverlay()->isVisible(), c.after != CardState::Hidden);
    }

    // None of these actions opens a page, not even Close on a message; only the primary button on
    // a message does, as the next test shows.
    EXPECT_TRUE (pagesOpened.empty());

    // The card's own key handling: Escape goes to the checker, every other key is swallowed.
    show (CardState::UpToDate);
    // keyPressed returns true for any key, so keys never reach the host, and only Escape changes
    // the state.
    EXPECT_TRUE (checker->getOverlay()->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (checker->getCardState(), CardState::UpToDate);
    EXPECT_TRUE (checker->getOverlay()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (checker->getCardState(), CardState::Hidden);

    // The buttons call the checker.
    show (CardState::Message);
    // Calling onClick directly checks that the overlay wired its secondary button to the checker.
    dynamic_cast<juce::Button*> (child ("secondary"))->onClick();
    EXPECT_EQ (checker->getCardState(), CardState::Hidden);
}

// The primary button on a message opens the release's page when it has one, otherwise
// makerHomePage(), then hides the card.
TEST_F (UpdateCard, OpenDownloadPageUsesTheReleasePageOrTheMakersHome)
{
    show (CardState::Message, release ("x", {}, "https://downloads.orvane.example/nimbus"));
    checker->primaryClicked();
    show (CardState::Message, release ("x"));
    checker->primaryClicked();

    // Exactly two pages, in the order the clicks happened.
    ASSERT_EQ (pagesOpened.size(), 2u);
    EXPECT_EQ (pagesOpened[0], "https://downloads.orvane.example/nimbus");
    EXPECT_EQ (pagesOpened[1], makerHomePage());
    EXPECT_TRUE (makerHomePage().startsWith ("https://"));
    EXPECT_EQ (checker->getCardState(), CardState::Hidden);
}

// Renders the host with the overlay into an image and samples pixels in each state; the images can
// also be saved.
TEST_F (UpdateCard, PaintsTheDarkenedHostAndTheCardInTheHostsLookAndFeel)
{
    const auto outDir = juce::SystemStats::getEnvironmentVariable ("NIMBUS_CARD_PNG_DIR", {});
    const std::pair<CardState, const char*> states[] = {
        { CardState::Checking, "1-checking" },   { CardState::UpToDate, "2-up-to-date" },
        { CardState::Available, "3-available" }, { CardState::Downloading, "4-downloading" },
        { CardState::Verifying, "5-verifying" }, { CardState::Ready, "6-ready" },
        { CardState::InstallerOpen, "7-installer-open" }, { CardState::Message, "8-message" },
    };

    const auto ground = juce::Colour (0xff5a7fb0);
    // The overlay is expected to blend the host colour 55% toward black; red and blue are each
    // allowed 2 levels for rounding.
    const auto darkened = ground.interpolatedWith (juce::Colours::black, 0.55f);
    const auto cardColour = juce::Colour (0xff1d2230);

    for (const auto& [state, name] : states)
    {
        SCOPED_TRACE (name);
        show (state);
        // The snapshot includes child components, and scale 1 makes pixel coordinates equal
        // component coordinates.
        const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
        const auto card = checker->getOverlay()->getCardBounds();

        // Outside the card the host shows through darkened; inside, the look-and-feel's window colour.
        const auto corner = image.getPixelAt (3, 3);
        EXPECT_NEAR (corner.getRed(), darkened.getRed(), 2);
        EXPECT_NEAR (corner.getBlue(), darkened.getBlue(), 2);
        // Eight pixels in from the card's bottom-left must be plain background with exactly the
        // look-and-feel's colour, with no blending.
        const auto inside = image.getPixelAt (card.getX() + 8, card.getBottom() - 8);
        EXPECT_EQ (inside.getARGB(), cardColour.getARGB());

        // Something is written on the card: its title row is not all background.
        int inked = 0;

        // Counts pixels that differ from the card colour in the 178 by 18 region where the title
        // starts; more than 20 means text was drawn.
        for (int x = card.getX() + 22; x < card.getX() + 200; ++x)
            for (int y = card.getY() + 22; y < card.getY() + 40; ++y)
                inked += image.getPixelAt (x, y) != cardColour ? 1 : 0;

        EXPECT_GT (inked, 20);

        // Files are written only when the variable names a folder; the folder is created if
        // missing, and the old file is deleted so FileOutputStream, which appends to an existing
        // file, writes a fresh PNG.
        if (outDir.isNotEmpty())
        {
            const auto file = juce::File (outDir).getChildFile (juce::String ("update-card-") + name + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
}

} // namespace
