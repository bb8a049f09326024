#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// One picture of the plug-in window: the real editor on the real processor,
// optionally after a preset and some audio, painted at a window scale.
struct SnapshotJob
{
    juce::File output;
    float scale = 1.0f;
    int preset = -1;                                 // factory preset, -1 for the defaults
    std::vector<std::pair<juce::String, float>> set; // parameter id, value in its own units
    juce::File input;                                // audio to play; a sung test tone when unset
    bool silent = false;
    double seconds = 1.5;
    int level = -1;           // sky sprites and logo at this step of 16 in the picture; -1: as the sound left them
    double liveSeconds = 0.0; // > 0: first show the window this long, with the audio in real time
    juce::String menu;        // a menu open over the window: preset, field, settings or learn
    bool notices = false;     // the third-party notices over the window
    juce::String update;      // the update card in a state: checking, up-to-date, available, ...
};

inline constexpr const char* snapshotUsage =
    "usage: nimbus-snapshot OUT.png [--scale S] [--preset N] [--set id=value ...]\n"
    "                       [--input IN.wav | --silent] [--seconds T] [--level L] [--live T]\n"
    "                       [--menu preset|field|settings|learn] [--notices] [--update STATE]\n"
    "Paints the plug-in window at window scale S (0.75 to 2, default 1) after playing T seconds\n"
    "(default 1.5) of audio through it (a sung test tone unless --input or --silent), and writes it as PNG.\n"
    "--level L shows the sky's cut-outs and the logo's glow at step L of 16 (0 to 16) in the picture.\n"
    "--live T first shows the window on the desktop for 2 + T seconds while the audio, looped, plays in\n"
    "real time, as in a host, and reports the CPU time its threads used over the last T seconds.\n"
    "--menu opens a menu over it (the Menu key's, the preset field's, the Settings key's, or the SPACE\n"
    "knob's MIDI learn menu), --notices the third-party notices, --update the update card in STATE:\n"
    "checking, up-to-date, available, downloading, verifying, ready, installer-open or message.";

std::optional<SnapshotJob> parseSnapshotJob (const juce::StringArray& args, juce::String& error);
// Empty on success, else one sentence.
juce::String runSnapshotJob (const SnapshotJob& job);

class GlintEditor;
// --menu, --notices and --update (Overlays.cpp): parseOverlayOption reads the
// option at args[i] and its value, and returns an error sentence or empty.
bool isOverlayOption (const juce::String& arg);
juce::String parseOverlayOption (const juce::StringArray& args, int& i, SnapshotJob& job);
// Opens what the job asks for over the window.
void showOverlays (const SnapshotJob& job, GlintEditor& editor);
