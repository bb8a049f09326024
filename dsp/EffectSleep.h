#pragma once

#include "airwindows/Registry.h"

#include <vector>

namespace nimb
{
// Lets a hosted effect sit out while its input is silent, and come back
// exactly where running all along would have left it.
//
// Once the input has been silent (at or below -150 dBFS) for the effect's
// whole memory, the effect is quiet: its audio memory is dropped to zero
// (it held nothing but its own noise floor), its output is its input passed
// as it is, and its memory stays at zero until the input is no longer silent.
// That is how the effect sounds in both modes. Sleeping, a quiet effect only
// moves its clocks on (Effect::skip); not sleeping, it keeps processing into
// scratch and drops its memory again after each block. Either way the next
// loud block finds the same clocks and an empty memory, so waking is exact.
// prepare() allocates; the rest is real-time safe.
class EffectSleep
{
public:
    using Effect = orvane::airwindows::Effect;

    void prepare (int memorySamples, int maxBlock);
    void reset() noexcept;

    // Sleeping is allowed (the default) or not; quiet is quiet either way.
    void setSleepAllowed (bool allowed) noexcept { sleepAllowed = allowed; }

    bool isAsleep() const noexcept { return quiet && sleepAllowed; }

    // The effect on one block, in place.
    void process (Effect& effect, float* left, float* right, int n) noexcept;

private:
    int memory = 1;
    std::vector<float> scratchL, scratchR;
    int silentRun = 0;
    bool quiet = false;
    bool sleepAllowed = true;
};
} // namespace nimb
