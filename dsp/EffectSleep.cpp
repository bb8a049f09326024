/*
 * Counts silent samples per channel and keeps the shorter run. A block counts as silent only when
 * the run covers the whole block and the effect's memory. Until then the effect processes in
 * place. Once quiet, its memory is cleared once, and it either skips n samples or processes copies
 * whose output and memory are discarded.
 */
#include "dsp/EffectSleep.h"

#include "dsp/Silence.h"

#include <algorithm>

namespace nimb
{
void EffectSleep::prepare (int memorySamples, int maxBlock)
{
    memory = std::max (1, memorySamples);
    scratchL.assign ((size_t) std::max (1, maxBlock), 0.0f);
    scratchR.assign ((size_t) std::max (1, maxBlock), 0.0f);
    reset();
}

void EffectSleep::reset() noexcept
{
    silentRun = 0;
    quiet = false;
}

void EffectSleep::process (Effect& effect, float* left, float* right, int n) noexcept
{
    // The run covers the whole block only if the block itself was silent, for example silentRun 64
    // with n 64.
    silentRun = std::min (silence::extendRun (silentRun, left, n), silence::extendRun (silentRun, right, n));
    const bool silentBlock = silentRun >= n;
    if (! (silentBlock && silentRun >= memory))
    {
        quiet = false;
        float* io[2] = { left, right };
        effect.process (io, io, n);
        return;
    }

    // Memory is cleared only on entering quiet; after that it is already zero.
    if (! quiet)
        effect.clearMemory();
    quiet = true;

    if (sleepAllowed)
    {
        effect.skip (n);
        return;
    }
    // Never sleeping: the work is done and its memory dropped again.
    for (int done = 0; done < n;)
    {
        // Working on scratch copies leaves left and right as the input, passed through unchanged.
        const int m = std::min ((int) scratchL.size(), n - done);
        std::copy_n (left + done, m, scratchL.data());
        std::copy_n (right + done, m, scratchR.data());
        float* io[2] = { scratchL.data(), scratchR.data() };
        effect.process (io, io, m);
        done += m;
    }
    effect.clearMemory();
}
} // namespace nimb
