#include "dsp/HalfBandLadder.h"

#include <algorithm>

namespace nimb
{
void HalfBandLadder::setStages (int count) noexcept
{
    stages = std::clamp (count, 0, maxStages);
    reset();
}

void HalfBandLadder::reset() noexcept
{
    for (auto& d : decimators)
        d = Decimator {};
    for (auto& i : interpolators)
        i.reset();
}

void HalfBandLadder::down (const float* in, float* out, int n) noexcept
{
    if (stages == 0)
    {
        if (in != out)
            std::copy_n (in, n, out);
        return;
    }

    // Each stage halves the run in place; the first reads from the input.
    const float* source = in;
    for (int s = 0; s < stages; ++s, n /= 2)
    {
        auto& d = decimators[(size_t) s];
        for (int i = 0; i < n / 2; ++i)
            out[i] = d.process (source[2 * i], source[2 * i + 1]);
        source = out;
    }
}

void HalfBandLadder::up (const float* in, float* out, int m) noexcept
{
    if (stages == 0)
    {
        std::copy_n (in, m, out);
        return;
    }

    // Work from the back of out so each stage can double its run in place:
    // stage s reads m << s samples and writes m << (s + 1) ending at the same
    // place, never overwriting a sample it has yet to read.
    const int total = m << stages;
    float* run = out + total - m;
    std::copy_n (in, m, run);
    for (int s = 0; s < stages; ++s, m *= 2)
    {
        auto& interpolator = interpolators[(size_t) s];
        float* doubled = run - m;
        for (int i = 0; i < m; ++i)
            interpolator.process (run[i], doubled[2 * i], doubled[2 * i + 1]);
        run = doubled;
    }
}

//==============================================================================
void HalfBandLowPass::setStages (int count) noexcept
{
    stages = std::clamp (count, 0, HalfBandLadder::maxStages);
    for (int s = 0; s < HalfBandLadder::maxStages; ++s)
        bands[(size_t) s].spacing = 1 << s;
    reset();
}

void HalfBandLowPass::reset() noexcept
{
    for (auto& band : bands)
    {
        for (auto& chain : band.even)
            chain.reset();
        for (auto& chain : band.odd)
            chain.reset();
        band.delayed.fill (0.0f);
        band.phase = 0;
    }
}
} // namespace nimb
