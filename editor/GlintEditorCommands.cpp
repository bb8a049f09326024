/*
 * Carries out the window's commands: engage and sync changes, preset stepping, header key
 * dispatch, opening the manual and presets folder, and the MIDI learn menu. Parameter writes are
 * wrapped in change gestures so the host sees one edit each. Menus are built by separate
 * functions, shown asynchronously, and their result goes through a handler that checks the window
 * still exists. Each command ends by refreshing the keys so they match the processor.
 */
#include "editor/GlintEditor.h"

#include "processor/Parameters.h"
#include "state/PresetFile.h"
#include "state/Presets.h"
#include "update/UpdatePlatform.h"

#include "BuildInfo.h"

juce::String GlintEditor::presetName() const { return processor.getSession().presetName(); }

void GlintEditor::toggleEngage()
{
    if (bypass != nullptr)
    {
        bypass->beginChangeGesture();
        // Any value below one half counts as off, so the toggle sets full on; otherwise it sets
        // full off.
        bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);
        bypass->endChangeGesture();
    }
    refreshKeys();
}

void GlintEditor::syncChosen (int index)
{
    if (auto* sync = processor.getValueTree().getParameter (NIMBParams::sync))
    {
        sync->beginChangeGesture();
        // The segment index is a plain choice number and must be mapped into the parameter's
        // normalised range first.
        sync->setValueNotifyingHost (sync->convertTo0to1 ((float) index));
        sync->endChangeGesture();
    }
    refreshKeys();
}

void GlintEditor::stepPreset (int step)
{
    const auto& order = NIMBPresets::menuOrder();
    const int n = (int) order.size();
    if (n == 0)
        return;

    int target = 0;
    if (processor.getSession().isUserPreset())
    {
        // From a user preset there is no place in the list, so Previous goes to the last factory
        // entry and Next to the first.
        target = order[step < 1 ? (size_t) (n - 1) : 0];
    }
    else
    {
        const auto current = std::find (order.begin(), order.end(), processor.getCurrentProgram());
        const int position = current == order.end() ? 0 : (int) std::distance (order.begin(), current);
        // Wraps both ways, e.g. with 5 presets at position 0 and step -1: (-1 % 5 + 5) % 5 = 4,
        // the last one; a program not in the list counts as position 0.
        target = order[(size_t) (((position + step) % n + n) % n)];
    }
    processor.setCurrentProgram (target);
    refreshKeys();
}

void GlintEditor::headerKeyClicked (const juce::String& name)
{
    auto& session = processor.getSession();
    // These strings must match the table's names exactly; an unmatched name does nothing but the
    // refresh.
    if (name == "Menu")
        showPresetMenu (true, *getHeaderKey ("Menu"));
    else if (name == "Save")
        launchSaveChooser();
    else if (name == "Previous preset")
        stepPreset (-1);
    else if (name == "Next preset")
        stepPreset (1);
    else if (name == "A")
        session.selectCompareSlot (nimb::SessionState::Slot::A);
    else if (name == "B")
        session.selectCompareSlot (nimb::SessionState::Slot::B);
    else if (name == "A>B")
        session.copyAToB();
    else if (name == "Undo")
        session.undo();
    else if (name == "Redo")
        session.redo();
    else if (name == "Settings")
        showSettingsMenu();
    else if (name == "Help")
        openManual();
    refreshKeys();
}

juce::String GlintEditor::manualAddress()
{
    return juce::String ("https://") + nimb::build::webHost + "/aerolume-nimbus-vocal-effect-manual";
}

// The framework's own launchers go through a shell on Linux; these hand the
// address or folder to xdg-open as its one argument. A desktop without
// xdg-open, or one that cannot open the address, leaves nothing behind.
void GlintEditor::openManual() { orvane::update::openInBrowser (manualAddress()); }

void GlintEditor::openPresetsFolder()
{
    const auto folder = NIMBPresetFile::ensureDefaultFolder();
    if (! folder.isDirectory())
        return;
#if JUCE_LINUX || JUCE_BSD
    // The folder path is handed over as a single argument instead of through the framework's
    // launcher.
    orvane::update::core_detail::startDetached ("xdg-open", folder.getFullPathName());
#else
    folder.startAsProcess();
#endif
}

//==============================================================================
juce::PopupMenu::Options GlintEditor::menuOptions (juce::Rectangle<int> screenArea)
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withTargetScreenArea (screenArea)
        .withStandardItemHeight (juce::roundToInt (28.0f * lookAndFeel->menuScale));
}

juce::PopupMenu GlintEditor::learnMenuFor (const juce::String& parameterId) const
{
    juce::PopupMenu menu;
    auto* parameter = processor.getValueTree().getParameter (parameterId);
    if (parameter == nullptr)
        return menu;

    // Item ids 1 learn, 2 forget, 3 clear all and 4 cancel are the cases learnChosen switches on.
    menu.addSectionHeader (parameter->getName (32));
    if (pendingLearnId == parameterId)
        menu.addItem (4, "Cancel MIDI Learn");
    else
        menu.addItem (1, "MIDI Learn");

    // The forget item is always present, shown disabled when no controller is mapped, so the menu
    // keeps the same shape.
    int cc = -1, channel = -1;
    if (processor.getMidiLearn().getMappingFor (parameterId, cc, channel))
        menu.addItem (2, "Forget CC " + juce::String (cc) + " (channel " + juce::String (channel) + ")");
    else
        menu.addItem (2, "No MIDI controller mapped", false);
    menu.addSeparator();
    menu.addItem (3, "Clear all MIDI mappings");
    return menu;
}

void GlintEditor::showLearnMenu (const juce::String& parameterId)
{
    auto menu = learnMenuFor (parameterId);
    // An empty menu means the id names no parameter, so nothing is shown.
    if (menu.getNumItems() == 0)
        return;
    menu.setLookAndFeel (lookAndFeel.get());
    const auto mouse = juce::Desktop::getMousePosition();
    menu.showMenuAsync (menuOptions ({ mouse.x, mouse.y, 1, 1 }), learnMenuResult (parameterId));
}

std::function<void (int)> GlintEditor::learnMenuResult (const juce::String& parameterId)
{
    return [safe = juce::Component::SafePointer<GlintEditor> (this), parameterId] (int item)
    {
        // Item 0 means the menu was dismissed; a closed window drops the result entirely.
        if (safe != nullptr && item >= 1)
            safe->learnChosen (parameterId, item);
    };
}

void GlintEditor::learnChosen (const juce::String& parameterId, int item)
{
    auto& learn = processor.getMidiLearn();
    switch (item)
    {
        case 1:
            // An empty id is ignored so learning is never started or forgotten without a target
            // parameter.
            if (parameterId.isNotEmpty())
            {
                pendingLearnId = parameterId;
                learn.startLearn();
            }
            break;
        case 2:
            if (parameterId.isNotEmpty())
                learn.removeMapping (parameterId);
            break;
        case 3:
            learn.clearAllMappings();
            break;
        case 4:
            cancelLearn();
            break;
        default:
            break;
    }
    // Learn state and mappings may have changed, so everything that shows them is refreshed, not
    // only the keys.
    refreshAll();
}
