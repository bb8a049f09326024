#include "dsp/EffectSleep.h"

#include "dsp/Silence.h"

#include <algorithm>

namespace nimb
{
void EffectSleep::prepare (int memorySamples, int maxBlock)
{
    memory = std::max (1, memorySamples);
    keptL.assign ((size_t) memory, 0.0f);
    keptR.assign ((size_t) memory, 0.0f);
    scratchL.assign ((size_t) std::max (1, maxBlock), 0.0f);
    scratchR.assign ((size_t) std::max (1, maxBlock), 0.0f);
    reset();
}

void EffectSleep::reset() noexcept
{
    std::fill (keptL.begin(), keptL.end(), 0.0f);
    std::fill (keptR.begin(), keptR.end(), 0.0f);
    keptWrite = owed = silentRun = 0;
    asleep = memoryQuiet = false;
}

bool EffectSleep::wouldBeQuiet (const float* left, const float* right, int n) const noexcept
{
    return silence::isSilent (left, n) && silence::isSilent (right, n) && silentRun + n >= memory;
}

void EffectSleep::noteInput (const float* left, const float* right, int n) noexcept
{
    silentRun = std::min (silence::extendRun (silentRun, left, n), silence::extendRun (silentRun, right, n));
}

void EffectSleep::process (Effect& effect, float* left, float* right, int n) noexcept
{
    noteInput (left, right, n);
    float* io[2] = { left, right };
    effect.process (io, io, n);
}

void EffectSleep::sleep() noexcept
{
    asleep = true;
    owed = 0;
    // Everything the effect's output can still depend on was silence.
    memoryQuiet = silentRun >= memory;
}

void EffectSleep::pass (Effect& effect, const float* left, const float* right, int n) noexcept
{
    noteInput (left, right, n);

    // Only the last `memory` samples can matter.
    for (int i = std::max (0, n - memory); i < n; ++i)
    {
        keptL[(size_t) keptWrite] = left[i];
        keptR[(size_t) keptWrite] = right[i];
        if (++keptWrite == memory)
            keptWrite = 0;
    }

    owed += n;
    if (owed > memory)
    {
        effect.skip (owed - memory);
        owed = memory;
    }
}

void EffectSleep::wake (Effect& effect) noexcept
{
    if (! asleep)
        return;
    asleep = false;

    if (memoryQuiet && silentRun >= owed)
    {
        effect.skip (owed);
        owed = 0;
        return;
    }

    // The owed samples, oldest first, from the ring of kept input.
    const int block = (int) scratchL.size();
    int read = keptWrite - owed;
    if (read < 0)
        read += memory;

    for (int done = 0; done < owed;)
    {
        const int m = std::min (block, owed - done);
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
    owed = 0;
}
} // namespace nimb
