#pragma once

#include "airwindows/Registry.h"

namespace nimb
{
// A hosted effect as a block that can go quiet (see Scheduler): quiet once its
// input has been silent (at or below -150 dBFS) for the effect's whole memory,
// when it holds nothing but its own noise floor. A quiet effect passes its
// input as it is; resting, it only moves its clocks on (Effect::skip), so the
// next loud block finds the clocks where processing would have left them.
// Real-time safe.
class QuietEffect
{
public:
    using Effect = orvane::airwindows::Effect;

    // The effect (may be null: then nothing is done) and how many samples back its output can depend on its input.
    void prepare (Effect* effectToUse, int memorySamples) noexcept;
    void reset() noexcept;

    // The effect on n samples; the outputs may be the inputs.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;
    void rest (int n) noexcept;
    bool quietFor() const noexcept { return silentRun >= memory; }
    void clear() noexcept;

private:
    Effect* effect = nullptr;
    int memory = 1;
    int silentRun = 0;
};
} // namespace nimb
