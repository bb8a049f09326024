// What the snapshot tool can open over the window before its picture: a menu,
// the third-party notices or the update card in one of its states.
#include "Snapshot.h"

#include "editor/GlintEditor.h"
#include "update/UpdateCardText.h"
#include "update/UpdateChecker.h"

#include "BuildInfo.h"

namespace
{
using orvane::update::CardState;

// Pairs a command-line name with the update card state it stands for. The same table checks
// --update values and later picks the state to preview, so adding a state takes only a new row.
struct NamedState
{
    const char* name;
    CardState state;
};

const NamedState updateStates[] = {
    { "checking", CardState::Checking },
    { "up-to-date", CardState::UpToDate },
    { "available", CardState::Available },
    { "downloading", CardState::Downloading },
    { "verifying", CardState::Verifying },
    { "ready", CardState::Ready },
    { "installer-open", CardState::InstallerOpen },
    { "message", CardState::Message },
};

// Each name here needs its own branch in showOverlays. A name that parses but has no branch opens
// nothing.
juce::StringArray menuNames() { return { "preset", "field", "settings", "learn" }; }

juce::StringArray updateStateNames()
{
    juce::StringArray names;
    for (const auto& row : updateStates)
        names.add (row.name);
    return names;
}

// A release as an update list would offer it: 1.1.0, a 48 MB archive, a quarter downloaded.
orvane::update::UpdateChecker::Preview previewFor (CardState state)
{
    // The preview is filled the same way whatever the state, so one function serves all eight rows
    // of updateStates.
    orvane::update::UpdateChecker::Preview preview;
    preview.state = state;
    preview.release.key = nimb::build::productId;
    preview.release.name = nimb::build::productName;
    preview.release.version = *orvane::update::Version::parse ("1.1.0");
    preview.release.notes = "- SPACE reaches a longer, darker hall at the top of its range.\n"
                            "- MIDI learn remembers the channel of every controller.\n"
                            "- The window opens faster on large displays.";
    preview.installer.size = 48000000;
    preview.installer.minOs = "2.31";
    preview.downloaded = 12300000;
    // 12,300,000 of 48,000,000 bytes gives a progress of 0.25625.
    preview.progress = (double) preview.downloaded / (double) preview.installer.size;
    preview.messageTitle = "Couldn't check for updates";
    // The body for the message state is the text listFailureBody makes for an offline connection
    // failure under the list deadline.
    preview.messageBody = orvane::update::listFailureBody ({ 0, {}, {}, orvane::update::Connection::Failure::offline },
                                                           orvane::update::kListDeadlineMs);
    return preview;
}

void showMenu (GlintEditor& editor, juce::PopupMenu menu, juce::PopupMenu::Options options)
{
    // As a child of the window, so that the window's picture holds it.
    menu.setLookAndFeel (&editor.getGlintLookAndFeel());
    menu.showMenuAsync (options.withParentComponent (&editor));
}
} // namespace

bool isOverlayOption (const juce::String& arg) { return arg == "--menu" || arg == "--notices" || arg == "--update"; }

// Reads args[i] and, except for --notices, the value after it. It advances i past that value so
// the caller's loop resumes after it, and a repeated option keeps its last value. For example,
// "--menu foo" returns: --menu takes one of preset, field, settings, learn, not "foo".
juce::String parseOverlayOption (const juce::StringArray& args, int& i, SnapshotJob& job)
{
    const auto arg = args[i];
    if (arg == "--notices")
    {
        job.notices = true;
        return {};
    }
    if (i + 1 >= args.size())
        return arg + " needs a value.";

    const auto value = args[++i];
    const auto names = arg == "--menu" ? menuNames() : updateStateNames();
    if (! names.contains (value))
        return arg + " takes one of " + names.joinIntoString (", ") + ", not \"" + value + "\".";
    (arg == "--menu" ? job.menu : job.update) = value;
    return {};
}

void showOverlays (const SnapshotJob& job, GlintEditor& editor)
{
    // The notices, the update card and a menu can all be asked for at once. They open in this
    // order, so the menu comes last.
    if (job.notices)
        editor.getNoticesOverlay().open();

    for (const auto& row : updateStates)
        if (job.update == row.name)
            editor.getUpdateChecker().showPreview (previewFor (row.state));

    if (job.menu == "preset")
        showMenu (editor, editor.buildMainMenu (true), editor.menuOptions (*editor.getHeaderKey ("Menu")));
    else if (job.menu == "field")
        showMenu (editor, editor.buildMainMenu (false), editor.menuOptions (editor.getPresetField()));
    else if (job.menu == "settings")
        showMenu (editor, editor.buildSettingsMenu(), editor.menuOptions (*editor.getHeaderKey ("Settings")));
    else if (job.menu == "learn")
    {
        // Where a right-click on the SPACE knob's centre would open it.
        auto& knob = *editor.getKnob (GlintEditor::spaceKnob);
        const auto at = knob.getScreenBounds().getCentre();
        // A 1-by-1 target area at the knob's screen centre places the menu where a click at that
        // point would.
        showMenu (editor, editor.learnMenuFor ("space"),
                  editor.menuOptions (knob).withTargetScreenArea ({ at.x, at.y, 1, 1 }));
    }
}
