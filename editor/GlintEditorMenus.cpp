/*
 * Builds the editor's two popup menus, shows them asynchronously beside an anchor component, and
 * routes the chosen item ID back to the editor. The main menu has three parts: factory presets
 * grouped into category submenus, user preset files scanned from the default folder, and optional
 * commands. The settings menu holds window sizes, MIDI mapping and about items. Result callbacks
 * hold a SafePointer, so a choice that arrives after the editor is gone does nothing.
 * buildMainMenu must run before chooseMainItem, because it refills the userPresetFiles list that
 * user-preset IDs index into.
 */
#include "editor/GlintEditor.h"

#include "editor/WindowSize.h"

#include "state/PresetFile.h"
#include "state/Presets.h"

#include "BuildInfo.h"

namespace
{
// Factory presets take IDs from 1 up to userPresetBase - 1, and user files take userPresetBase up
// to 20000. The command IDs sit above both ranges, so chooseMainItem can tell all three apart by
// range alone.
enum MainMenuId
{
    userPresetBase = 10000,
    resetItem = 20001,
    saveItem = 20002,
    loadItem = 20003,
    openFolderItem = 20004,
    checkUpdatesItem = 20005
};

// A window-size item's ID is windowSizeBase plus its scale in percent. For example, a scale of
// 1.25 gives 225, so any ID above windowSizeBase decodes back to a scale.
enum SettingsMenuId
{
    aboutItem = 1,
    clearMappingsItem = 2,
    windowSizeBase = 100
};

// Scales offered in the Window size submenu; each becomes an item ID through its rounded percent.
constexpr float windowScales[] = { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };

// Suffix appended to items that open a dialog.
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
} // namespace

// Places the menu relative to where the anchor sits on screen by passing its screen bounds to the
// rectangle overload.
juce::PopupMenu::Options GlintEditor::menuOptions (juce::Component& anchor)
{
    return menuOptions (anchor.getScreenBounds());
}

//==============================================================================
juce::PopupMenu GlintEditor::buildMainMenu (bool withCommands)
{
    auto& session = processor.getSession();
    // A factory item is ticked only when no user preset is active and its index equals the
    // processor's current program.
    const bool user = session.isUserPreset();
    const int current = processor.getCurrentProgram();

    juce::PopupMenu menu;
    juce::StringArray categories;
    std::vector<juce::PopupMenu> submenus;
    const auto& presets = NIMBPresets::all();
    for (size_t j = 0; j < presets.size(); ++j)
    {
        const juce::String name (presets[j].name);
        const auto category = NIMBPresets::categoryOf (presets[j]);
        // Menu IDs must be nonzero, so preset index j becomes ID j + 1, and chooseMainItem
        // subtracts the 1 again.
        const int id = (int) j + 1;
        const bool ticked = ! user && (int) j == current;
        // Uncategorised presets go straight into the top level, above the separator and the
        // category submenus added after the loop.
        if (category.isEmpty())
        {
            menu.addItem (id, name, true, ticked);
            continue;
        }
        // categories and submenus grow together, so a category's index in one list is its
        // submenu's index in the other.
        if (! categories.contains (category))
        {
            categories.add (category);
            submenus.emplace_back();
        }
        // Inside a submenu, only the text after the first " / " is shown; for example, "Pads /
        // Soft" appears as "Soft".
        submenus[(size_t) categories.indexOf (category)].addItem (
            id, name.fromFirstOccurrenceOf (" / ", false, false), true, ticked);
    }
    menu.addSeparator();
    for (int i = 0; i < categories.size(); ++i)
        menu.addSubMenu (categories[i], submenus[(size_t) i]);

    // Rescanned on every build and kept as a member, so chooseMainItem can map a user ID back to
    // the exact file that was shown.
    userPresetFiles = NIMBPresetFile::defaultFolder().findChildFiles (juce::File::findFiles, false,
                                                                     NIMBPresetFile::wildcard);
    // Natural, case-insensitive order, so "Preset 2" sorts before "Preset 10"; the user IDs follow
    // this sorted order.
    std::sort (userPresetFiles.begin(), userPresetFiles.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
    juce::PopupMenu userMenu;
    const auto userName = session.getUserPresetName();
    for (int k = 0; k < userPresetFiles.size(); ++k)
    {
        const auto name = userPresetFiles[k].getFileNameWithoutExtension();
        // The ID is userPresetBase plus the sorted index, and the file whose name equals the
        // session's user preset name is ticked.
        userMenu.addItem (userPresetBase + k, name, true, name == userName);
    }
    if (userPresetFiles.isEmpty())
        userMenu.addItem (-1, "No saved presets yet", false);
    menu.addSeparator();
    menu.addSubMenu ("User", userMenu);

    // With withCommands false, the menu is the preset list alone.
    if (withCommands)
    {
        menu.addSeparator();
        menu.addItem (resetItem, "Reset to default");
        menu.addItem (saveItem, "Save preset" + ellipsis);
        menu.addItem (loadItem, "Load preset" + ellipsis);
        menu.addItem (openFolderItem, "Open presets folder");
        menu.addSeparator();
        menu.addItem (checkUpdatesItem, "Check for updates" + ellipsis);
    }
    return menu;
}

void GlintEditor::showPresetMenu (bool withCommands, juce::Component& anchor)
{
    auto menu = buildMainMenu (withCommands);
    menu.setLookAndFeel (lookAndFeel.get());
    // Returns at once; the chosen ID arrives later through mainMenuResult, or 0 if the menu is
    // dismissed.
    menu.showMenuAsync (menuOptions (anchor), mainMenuResult());
}

std::function<void (int)> GlintEditor::mainMenuResult()
{
    // The editor can be deleted while the menu is open; the SafePointer is then null and the
    // choice is dropped.
    return [safe = juce::Component::SafePointer<GlintEditor> (this)] (int id)
    {
        if (safe != nullptr)
            safe->chooseMainItem (id);
    };
}

void GlintEditor::chooseMainItem (int id)
{
    // 0 means the menu was dismissed, and negative IDs belong only to disabled placeholders.
    if (id < 1)
        return;
    if (id < userPresetBase)
        processor.setCurrentProgram (id - 1);
    else if (id <= 20000)
    {
        // Loads only an index inside the list built with the menu; for example, ID 10002 loads the
        // third sorted file.
        if (juce::isPositiveAndBelow (id - userPresetBase, userPresetFiles.size()))
            loadPresetFile (userPresetFiles[id - userPresetBase]);
    }
    else if (id == resetItem)
        processor.getSession().resetToDefaults();
    else if (id == saveItem)
        launchSaveChooser();
    else if (id == loadItem)
        launchLoadChooser();
    else if (id == openFolderItem)
        openPresetsFolder();
    else if (id == checkUpdatesItem)
        updateChecker.checkNow();
    // Every accepted choice ends here, so the header keys and preset field show the resulting
    // session state.
    refreshKeys();
}

//==============================================================================
juce::PopupMenu GlintEditor::windowSizeMenu (float currentScale, const std::function<bool (float)>& fits)
{
    // An item is enabled when fits accepts its scale; the current scale stays enabled and ticked
    // even if it no longer fits.
    juce::PopupMenu sizes;
    for (const float scale : windowScales)
    {
        const int percent = juce::roundToInt (scale * 100.0f);
        // Compared with a tolerance because the current scale comes from arithmetic such as 75 /
        // 100.0f.
        const bool isCurrent = std::abs (scale - currentScale) < 0.01f;
        sizes.addItem (windowSizeBase + percent, juce::String (percent) + " %", isCurrent || fits (scale), isCurrent);
    }
    return sizes;
}

juce::PopupMenu GlintEditor::buildSettingsMenu()
{
    const auto sizes = windowSizeMenu (getScale(), [this] (float scale) { return sizeFits (scale); });

    juce::PopupMenu menu;
    menu.addSubMenu ("Window size", sizes);
    menu.addSeparator();
    menu.addSectionHeader ("MIDI");
    menu.addItem (-1, "Right-click a control to learn it", false);

    // The clear item is enabled once any parameter with an ID has a mapping; the || stops querying
    // after the first hit, and the cc and channel outputs are unused.
    bool anyMapping = false;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            int cc = -1, channel = -1;
            anyMapping = anyMapping || processor.getMidiLearn().getMappingFor (withId->getParameterID(), cc, channel);
        }
    menu.addItem (clearMappingsItem, "Clear all MIDI mappings", anyMapping);

    menu.addSeparator();
    orvnotices::addMenuItem (menu, noticesOverlay);
    menu.addSeparator();
    menu.addItem (aboutItem, juce::String ("About ") + nimb::build::productName + ellipsis);
    // A disabled line that only displays the build version.
    menu.addItem (-1, juce::String ("Version ") + nimb::build::version, false);
    return menu;
}

void GlintEditor::showSettingsMenu()
{
    auto menu = buildSettingsMenu();
    menu.setLookAndFeel (lookAndFeel.get());
    // Anchored to the Settings header key.
    menu.showMenuAsync (menuOptions (*getHeaderKey ("Settings")), settingsMenuResult());
}

std::function<void (int)> GlintEditor::settingsMenuResult()
{
    return [safe = juce::Component::SafePointer<GlintEditor> (this)] (int id)
    {
        if (safe != nullptr)
            safe->chooseSettingsItem (id);
    };
}

void GlintEditor::chooseSettingsItem (int id)
{
    // 0 is a dismissed menu, and -1 marks the disabled hint and version lines.
    if (id < 1)
        return;
    if (id == clearMappingsItem)
        processor.getMidiLearn().clearAllMappings();
    else if (id == aboutItem)
        showAbout();
    else if (id > windowSizeBase)
        setScale ((float) (id - windowSizeBase) / 100.0f);
}

//==============================================================================
void GlintEditor::showAlert (std::unique_ptr<juce::AlertWindow> alert)
{
    // One box at a time; the editor deletes a box still open when it closes.
    delete openAlert.getComponent();
    alert->setLookAndFeel (lookAndFeel.get());
    // Return and Escape both trigger the single OK button, result 1.
    alert->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    // Recorded so the next call can delete this box first.
    openAlert = alert.get();
    // The final true makes the modal window delete itself when dismissed, so release hands
    // ownership over instead of destroying the box here.
    alert.release()->enterModalState (true, nullptr, true);
}

void GlintEditor::showAbout()
{
    // Version, company name and web host, one per line.
    const auto message = juce::String ("Version ") + nimb::build::version + "\n" + nimb::build::companyName + "\n"
                         + "https://" + nimb::build::webHost;
    showAlert (std::make_unique<juce::AlertWindow> (nimb::build::productName, message,
                                                    juce::MessageBoxIconType::NoIcon, this));
}

void GlintEditor::showMessage (const juce::String& title, const juce::String& message)
{
    showAlert (std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon, this));
}

//==============================================================================
void GlintEditor::launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> chosen)
{
    // Held in a member because the chooser must outlive the asynchronous launch; a new request
    // replaces any earlier chooser.
    chooser = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.patterns, true);
    juce::Component::SafePointer<GlintEditor> safe (this);
    // A cancelled dialog yields a default File, which is filtered out, and nothing runs once the
    // editor is gone.
    chooser->launchAsync (request.flags, [safe, chosen = std::move (chosen)] (const juce::FileChooser& c)
                          {
                              if (safe != nullptr && c.getResult() != juce::File())
                                  chosen (c.getResult());
                          });
}

GlintEditor::ChooserRequest GlintEditor::saveChooserRequest() const
{
    // Creates the folder if needed, so the dialog opens there with the suggested name and
    // extension filled in.
    const auto folder = NIMBPresetFile::ensureDefaultFolder();
    return { "Save preset",
             juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                 | juce::FileBrowserComponent::warnAboutOverwriting,
             NIMBPresetFile::wildcard,
             folder.getChildFile (NIMBPresetFile::suggestedFileName (presetName()) + NIMBPresetFile::extension) };
}

GlintEditor::ChooserRequest GlintEditor::loadChooserRequest() const
{
    // Opens in the presets folder, creating it first if needed.
    return { "Load preset", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
             NIMBPresetFile::wildcard, NIMBPresetFile::ensureDefaultFolder() };
}

// The continuations run only while the window exists (launchChooser checks).
void GlintEditor::launchSaveChooser()
{
    launchChooser (saveChooserRequest(), [this] (const juce::File& file) { savePresetFile (file); });
}

void GlintEditor::launchLoadChooser()
{
    launchChooser (loadChooserRequest(), [this] (const juce::File& file) { loadPresetFile (file); });
}

bool GlintEditor::savePresetFile (const juce::File& file)
{
    // On failure, the outcome's message is shown in an alert; the keys refresh either way, and the
    // result tells callers whether the save succeeded.
    const auto outcome = NIMBPresetFile::save (processor.getSession(), file);
    if (! outcome.ok)
        showMessage ("The preset was not saved", outcome.message);
    refreshKeys();
    return outcome.ok;
}

bool GlintEditor::loadPresetFile (const juce::File& file)
{
    // Mirrors savePresetFile: an alert on failure, a key refresh in every case.
    const auto outcome = NIMBPresetFile::load (processor.getSession(), file);
    if (! outcome.ok)
        showMessage ("The preset was not loaded", outcome.message);
    refreshKeys();
    return outcome.ok;
}
