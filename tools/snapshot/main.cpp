// nimbus-snapshot: paints the plug-in window to a PNG file, for looking at the
// window without a DAW. Needs a display (a virtual one will do: xvfb-run).
#include "Snapshot.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << snapshotUsage << std::endl;
        return args.isEmpty() ? 2 : 0;
    }

    juce::String error;
    const auto job = parseSnapshotJob (args, error);
    if (! job.has_value())
    {
        std::cerr << "nimbus-snapshot: " << error << std::endl;
        return 2;
    }
    error = runSnapshotJob (*job);
    if (error.isNotEmpty())
    {
        std::cerr << "nimbus-snapshot: " << error << std::endl;
        return 1;
    }
    std::cout << "Wrote " << job->output.getFullPathName() << std::endl;
    return 0;
}
