/*
 * Builds the settings-file options for a product name, finds where that file lives, and reads or
 * writes the window scale under one key. Each call to load or save opens a fresh PropertiesFile,
 * so a load reads what the last save wrote, and remembering gates both.
 */
#include "editor/WindowSize.h"

#include "state/StoredNumber.h"

namespace windowsize
{
juce::PropertiesFile::Options options (const juce::String& name)
{
    juce::PropertiesFile::Options o;
    o.applicationName = name;
    o.folderName = "Orvane";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    // With 0, every change is written at once instead of after a delay, which suits a file object
    // that lives only for one call.
    o.millisecondsBeforeSaving = 0;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

juce::File settingsFile (const juce::String& name)
{
    const auto o = options (name);
#if JUCE_LINUX || JUCE_BSD
    // Where Linux users keep settings, not a new visible folder in the home folder.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // An empty or relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    const auto root = juce::File::isAbsolutePath (xdg) ? juce::File (xdg) : juce::File ("~/.config");
    return root.getChildFile (o.folderName).getChildFile (o.applicationName + o.filenameSuffix);
#else
    return o.getDefaultFile();
#endif
}

float load (const juce::String& name)
{
    if (! remembering())
        return 1.0f;
    const juce::PropertiesFile file (settingsFile (name), options (name));
    const auto stored = nimb::storedNumber (file.getValue (key));
    if (! stored.has_value() || ! std::isfinite (*stored))
        return 1.0f;
    // A stored 2.5 loads as 2, and a stored 0.5 loads as 0.75.
    return (float) juce::jlimit ((double) minScale, (double) maxScale, *stored);
}

void save (const juce::String& name, float scale)
{
    if (! remembering())
        return;
    juce::PropertiesFile file (settingsFile (name), options (name));
    file.setValue (key, juce::String (juce::jlimit (minScale, maxScale, scale), 4));
    file.saveIfNeeded();
}

bool& remembering()
{
    static bool on = true;
    return on;
}
} // namespace windowsize
