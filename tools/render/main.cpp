// nimbus-render: renders an audio file through the plug-in exactly as a host
// would, for listening and for checks without a DAW.
#include "../ToolMain.h"
#include "RenderJob.h"

int main (int argc, char* argv[])
{
    return runTool (argc, argv, "nimbus-render", renderUsage, "Rendered", parseRenderJob,
                    [] (const RenderJob& job) { return runRenderJob (job, true); });
}
