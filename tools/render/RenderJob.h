#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What one command-line render does, parsed from the arguments.
struct RenderJob
{
    juce::File input, output;
    std::optional<int> preset;
    std::vector<std::pair<juce::String, juce::String>> settings; // parameter id, text value
    double bpm = 120.0;
    int blockSize = 512;
    double tailSeconds = 12.0;
};

// Parses the arguments (without the program name). On failure returns an
// error sentence in `error`.
std::optional<RenderJob> parseRenderJob (const juce::StringArray& args, juce::String& error);

// Runs the job; returns an empty string on success, else one sentence saying
// what went wrong. Never leaves a partial output file behind.
juce::String runRenderJob (const RenderJob& job, bool showProgress);

extern const char* const renderUsage;
