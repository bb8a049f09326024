#include "dsp/EffectSleep.h"

#include <algorithm>
#include <cmath>

namespace nimb
{
namespace
{
constexpr int maxRun = 1 << 30;

// Trailing silent samples of a block (n when all of it is silent).
int trailingSilence (const float* x, int n) noexcept
{
    int i = n;
    while (i > 0 && std::abs (x[i - 1]) <= EffectSleep::silence)
        --i;
    return n - i;
}
} // namespace

bool EffectSleep::isSilent (const float* x, int n) noexcept { return trailingSilence (x, n) == n; }

void EffectSleep::prepare (int memorySamples, bool keepInput, int maxBlock)
{
    memory = std::max (1, memorySamples);
    keeping = keepInput;
    keptL.assign (keeping ? (size_t) memory : 0u, 0.0f);
    keptR.assign (keeping ? (size_t) memory : 0u, 0.0f);
    scratchL.assign (keeping ? (size_t) std::max (1, maxBlock) : 0u, 0.0f);
    scratchR.assign (keeping ? (size_t) std::max (1, maxBlock) : 0u, 0.0f);
    reset();
}

void EffectSleep::reset() noexcept
{
    std::fill (keptL.begin(), keptL.end(), 0.0f);
    std::fill (keptR.begin(), keptR.end(), 0.0f);
    keptWrite = 0;
    owedSamples = 0;
    silentSamples = 0;
    asleep = false;
    memoryQuiet = false;
}

void EffectSleep::noteInput (const float* left, const float* right, int n, bool silent) noexcept
{
    const int run = left == nullptr ? (silent ? n : 0) : std::min (trailingSilence (left, n), trailingSilence (right, n));
    silentSamples = run == n ? std::min (maxRun, silentSamples + n) : run;
}

void EffectSleep::process (Effect& effect, float* left, float* right, int n) noexcept
{
    noteInput (left, right, n, false);
    float* io[2] = { left, right };
    effect.process (io, io, n);
}

void EffectSleep::sleep() noexcept
{
    asleep = true;
    owedSamples = 0;
    // Everything the effect's output can still depend on was silence.
    memoryQuiet = silentSamples >= memory;
}

void EffectSleep::pass (Effect& effect, const float* left, const float* right, int n, bool silent) noexcept
{
    noteInput (left, right, n, silent);

    if (keeping && left != nullptr)
    {
        // Only the last `memory` samples can matter.
        const int first = std::max (0, n - memory);
        for (int i = first; i < n; ++i)
        {
            keptL[(size_t) keptWrite] = left[i];
            keptR[(size_t) keptWrite] = right[i];
            if (++keptWrite == memory)
                keptWrite = 0;
        }
    }

    owedSamples += n;
    if (owedSamples > memory)
    {
        effect.skip (owedSamples - memory);
        owedSamples = memory;
    }
}

bool EffectSleep::needsReplay (Effect& effect) noexcept
{
    if (memoryQuiet && silentSamples >= owedSamples)
    {
        effect.skip (owedSamples);
        replayed();
        return false;
    }
    return true;
}

void EffectSleep::replayed() noexcept
{
    owedSamples = 0;
    asleep = false;
}

bool EffectSleep::wouldBeQuiet (const float* left, const float* right, int n) const noexcept
{
    return isSilent (left, n) && isSilent (right, n) && silentSamples + n >= memory;
}

void EffectSleep::wake (Effect& effect) noexcept
{
    if (! asleep)
        return;
    if (! needsReplay (effect))
        return;
    if (! keeping)
    {
        // Nothing kept to replay: the clocks at least come back in step.
        effect.skip (owedSamples);
        replayed();
        return;
    }

    // The owed samples, oldest first, from the ring of kept input.
    const int block = (int) scratchL.size();
    int read = keptWrite - owedSamples;
    if (read < 0)
        read += memory;

    for (int done = 0; done < owedSamples;)
    {
        const int m = std::min (block, owedSamples - done);
        for (int i = 0; i < m; ++i)
        {
            scratchL[(size_t) i] = keptL[(size_t) read];
            scratchR[(size_t) i] = keptR[(size_t) read];
            if (++read == memory)
                read = 0;
        }
        float* io[2] = { scratchL.data(), scratchR.data() };
        effect.process (io, io, m);
        done += m;
    }
    replayed();
}
} // namespace nimb
