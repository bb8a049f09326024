#pragma once

#include "airwindows/Registry.h"

#include <vector>

namespace nimb
{
// Lets a hosted effect sit out while its input is silent, and come back in
// step with time.
//
// While asleep the effect is not run. Its output can only depend on the last
// `memory` samples of its input (to within its noise floor), so those are
// kept and stay owed; everything older is skipped over (its clocks move on,
// Effect::skip). Waking replays the owed input through the effect, output
// discarded, so that it then holds what it would hold had it run all along;
// when it had heard only silence for its whole memory before sleeping and
// all that is owed is silence too, its memory is already right and waking is
// a skip. prepare() allocates; the rest is real-time safe.
class EffectSleep
{
public:
    using Effect = orvane::airwindows::Effect;

    void prepare (int memorySamples, int maxBlock);
    void reset() noexcept;

    bool isAsleep() const noexcept { return asleep; }

    // Whether a block of input is silent and the effect would then have heard
    // nothing but silence for its whole memory.
    bool wouldBeQuiet (const float* left, const float* right, int n) const noexcept;

    // Awake: the effect runs in place on left/right.
    void process (Effect& effect, float* left, float* right, int n) noexcept;

    void sleep() noexcept;

    // Asleep: n samples of input go by.
    void pass (Effect& effect, const float* left, const float* right, int n) noexcept;

    // Awake again, in step.
    void wake (Effect& effect) noexcept;

private:
    void noteInput (const float* left, const float* right, int n) noexcept;

    int memory = 1;
    std::vector<float> keptL, keptR, scratchL, scratchR;
    int keptWrite = 0;
    int owed = 0;
    int silentRun = 0;
    bool asleep = false;
    bool memoryQuiet = false;
};
} // namespace nimb
