#pragma once

#include "airwindows/Registry.h"

#include <vector>

namespace nimb
{
// Lets a hosted effect sit out while nothing it makes is heard, and come back
// in step with time.
//
// While asleep the effect is not run. Its output can only depend on the last
// `memory` samples of its input (to within its noise floor), so those stay
// owed and everything older is skipped over (its clocks move on, Effect::skip).
// Waking pays what is owed: the owed input replays through the effect, output
// discarded, so it then holds what it would hold had it run all along. When
// its memory was silent at the sleep and all that is owed is silent too, the
// memory is already right and waking is a skip.
//
// The owed input is kept here (keepInput) or rebuilt by the owner, who then
// replays it itself (see replayed()). prepare() allocates; the rest is
// real-time safe.
class EffectSleep
{
public:
    using Effect = orvane::airwindows::Effect;

    // Magnitudes at or below this are silence (-150 dBFS).
    static constexpr float silence = 3.1622776e-8f;

    void prepare (int memorySamples, bool keepInput, int maxBlock);
    void reset() noexcept;

    bool isAsleep() const noexcept { return asleep; }
    int getMemory() const noexcept { return memory; }

    // Samples the effect has not yet been given that waking must replay (at most the memory).
    int owed() const noexcept { return owedSamples; }

    // Consecutive silent input samples up to now, processed or passed while asleep.
    int silentRun() const noexcept { return silentSamples; }

    // Awake: the effect runs in place on left/right.
    void process (Effect& effect, float* left, float* right, int n) noexcept;

    // Asleep: n samples of input go by (kept when keeping input; an owner
    // rebuilding it passes null and says whether they were silent).
    void pass (Effect& effect, const float* left, const float* right, int n, bool silent = false) noexcept;

    void sleep() noexcept;

    // Awake again, in step: the kept input replays through the effect, or a skip
    // when memory and owed input are silent. Without kept input, only a skip.
    void wake (Effect& effect) noexcept;

    // For an owner that rebuilds the owed input: whether it must replay it
    // (false: waking is a skip, already done by this call).
    bool needsReplay (Effect& effect) noexcept;

    // The owner has replayed what was owed.
    void replayed() noexcept;

    // Whether a block of input is silent and the effect would then have seen
    // nothing but silence for its whole memory.
    bool wouldBeQuiet (const float* left, const float* right, int n) const noexcept;

    static bool isSilent (const float* x, int n) noexcept;

private:
    void noteInput (const float* left, const float* right, int n, bool silent) noexcept;

    int memory = 0;
    bool keeping = false;
    std::vector<float> keptL, keptR, scratchL, scratchR;
    int keptWrite = 0;
    int owedSamples = 0;
    int silentSamples = 0;
    bool asleep = false;
    bool memoryQuiet = false;
};
} // namespace nimb
