/*
 * Halves each input block into pending, then reads it back at scale/2 speed, one output sample per
 * interpolator call. It stops when too few halved samples remain for one read or when the output
 * capacity is reached. Unread samples move to the front of pending for the next call.
 */
#include "dsp/PitchFeed.h"

#include <algorithm>
#include <cmath>

namespace nimb
{
void PitchFeed::prepare (int numChannels, int maxBlock)
{
    channels = std::clamp (numChannels, 1, 2);
    for (auto& h : halvers)
        h.setStages (1);

    // Halved input plus what a read may leave over (up to 4 samples at the
    // highest scale); at the lowest scale every halved sample becomes 8.
    const int pendingSize = maxBlock / 2 + 8;
    for (auto& p : pending)
        p.assign ((size_t) pendingSize, 0.0f);
    // For example, a max block of 512 gives 264 pending samples, so ceil(264 · 2 / 0.25) + 2 =
    // 2114 outputs.
    outputCapacity = (int) std::ceil (pendingSize * 2.0 / lowestScale) + 2;
    reader.prepare (1.0, 0.0);
    reset();
}

void PitchFeed::reset() noexcept
{
    for (auto& h : halvers)
        h.reset();
    for (auto& p : pending)
        std::fill (p.begin(), p.end(), 0.0f);
    reader.reset();
    fill = 0;
}

int PitchFeed::process (const float* const* in, int n, double scale, float* const* out) noexcept
{
    for (int c = 0; c < channels; ++c)
        halvers[(size_t) c].down (in[c], pending[(size_t) c].data() + fill, n);
    // n is expected to be even, so n / 2 counts the halved samples exactly.
    fill += n / 2;

    // Scale 2 reads at speed 1.0 (step 1); scale 8 reads at speed 4.0 (step 4).
    const double speed = std::clamp (scale, lowestScale, highestScale) / 2.0;
    const int step = (int) std::ceil (speed); // the most one read can consume
    const float* left = pending[0].data();
    const float* right = channels > 1 ? pending[1].data() : nullptr;
    int used = 0, written = 0;
    while (fill - used >= step && written < outputCapacity)
    {
        used += reader.process (speed, left + used, right != nullptr ? right + used : nullptr, out[0] + written,
                                right != nullptr ? out[1] + written : nullptr, 1);
        ++written;
    }

    for (int c = 0; c < channels; ++c)
    {
        auto& p = pending[(size_t) c];
        // Keeps leftovers in place, so fill never exceeds pendingSize under the maxBlock limit.
        std::copy (p.begin() + used, p.begin() + fill, p.begin());
    }
    fill -= used;
    return written;
}
} // namespace nimb
