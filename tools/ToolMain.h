#pragma once

// The shared shape of the command-line tools' main(): usage on no arguments or
// --help, one sentence and a non-zero exit on any error, one line on success.

#include <juce_events/juce_events.h>

#include <iostream>

// parse (args, error) returns an optional job; run (job) returns an error
// sentence, empty on success. `done` opens the success line ("Wrote", ...).
template <typename Parse, typename Run>
int runTool (int argc, char* argv[], const char* name, const char* usage, const char* done, Parse&& parse, Run&& run)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage << std::endl;
        return args.isEmpty() ? 2 : 0;
    }

    juce::String error;
    const auto job = parse (args, error);
    if (! job.has_value())
    {
        std::cerr << name << ": " << error << std::endl;
        return 2;
    }
    error = run (*job);
    if (error.isNotEmpty())
    {
        std::cerr << name << ": " << error << std::endl;
        return 1;
    }
    std::cout << done << " " << job->output.getFullPathName() << std::endl;
    return 0;
}
