// nimbus-snapshot: paints the plug-in window to a PNG file, for looking at the
// window without a DAW. Needs a display (a virtual one will do: xvfb-run).
#include "../ToolMain.h"
#include "Snapshot.h"

int main (int argc, char* argv[])
{
    return runTool (argc, argv, "nimbus-snapshot", snapshotUsage, "Wrote", parseSnapshotJob,
                    [] (const SnapshotJob& job) { return runSnapshotJob (job); });
}
