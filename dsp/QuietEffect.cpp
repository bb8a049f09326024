/*
 * Wraps a hosted effect and tracks how long its input has been silent, so quietFor() can report
 * when it holds only its own noise floor. rest() advances both that count and the effect's clocks
 * without processing.
 */
#include "dsp/QuietEffect.h"

#include "dsp/Silence.h"

#include <algorithm>

namespace nimb
{
void QuietEffect::prepare (Effect* effectToUse, int memorySamples) noexcept
{
    effect = effectToUse;
    memory = std::max (1, memorySamples);
    reset();
}

// Nothing heard since: quiet at once.
void QuietEffect::reset() noexcept { silentRun = 1 << 30; }

void QuietEffect::process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    // The shorter of the two runs counts, so both sides must stay silent.
    silentRun = std::min (silence::extendRun (silentRun, inL, n), silence::extendRun (silentRun, inR, n));
    if (effect == nullptr)
        return;
    float* in[2] = { const_cast<float*> (inL), const_cast<float*> (inR) };
    float* out[2] = { outL, outR };
    effect->process (in, out, n);
}

void QuietEffect::rest (int n) noexcept
{
    // Saturates at 1 << 30 instead of overflowing int.
    silentRun = silentRun > (1 << 30) - n ? 1 << 30 : silentRun + n;
    if (effect != nullptr)
        effect->skip (n);
}

void QuietEffect::clear() noexcept
{
    if (effect != nullptr)
        effect->clearMemory();
}
} // namespace nimb
