// nimbus-render: renders an audio file through the plug-in exactly as a host
// would, for listening and for checks without a DAW.
#include "RenderJob.h"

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
        std::cout << renderUsage << std::endl;
        return args.isEmpty() ? 2 : 0;
    }

    juce::String error;
    const auto job = parseRenderJob (args, error);
    if (! job.has_value())
    {
        std::cerr << "nimbus-render: " << error << std::endl;
        return 2;
    }
    error = runRenderJob (*job, true);
    if (error.isNotEmpty())
    {
        std::cerr << "nimbus-render: " << error << std::endl;
        return 1;
    }
    std::cout << "Rendered " << job->output.getFullPathName() << std::endl;
    return 0;
}
