#pragma once

#include "state/SessionState.h"

#include <juce_core/juce_core.h>

#include <memory>

// User preset files: small XML documents with the extension
// ".nimbusvocalspreset". Message thread only. Failures come back as one
// sentence for the user in the outcome; nothing is thrown.
namespace NIMBPresetFile
{
struct Outcome
{
    bool ok = false;
    juce::String message; // one sentence on failure, empty on success
    juce::File file;      // the file worked on
};

inline constexpr const char* extension = ".nimbusvocalspreset";
inline constexpr const char* wildcard = "*.nimbusvocalspreset";
inline constexpr juce::int64 largestFileBytes = 1048576;

// Documents / "Orvane" / "NimbusVocals" / "Presets"; creates nothing.
juce::File defaultFolder();
// The same folder, created with its parents when missing; a failure is ignored.
juce::File ensureDefaultFolder();

bool hasPresetExtension (const juce::File& file);
// The file save really writes: the preset extension replaces a short
// alphanumeric extension, or is appended to the whole name.
juce::File withExtension (const juce::File& file);
// A file name (without extension) to offer in the save chooser.
juce::String suggestedFileName (const juce::String& presetName);

// Writes the session's current settings; on success they carry the file's name.
Outcome save (nimb::SessionState& session, const juce::File& file);
// Runs the checks a file must pass before loading; on success hands the parsed
// document over through parsed when that is not null.
Outcome check (const juce::File& file, std::unique_ptr<juce::XmlElement>* parsed);
// Applies a preset file to the session as one undo step.
Outcome load (nimb::SessionState& session, const juce::File& file);
} // namespace NIMBPresetFile
