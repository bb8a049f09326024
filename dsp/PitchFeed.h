#pragma once

#include "dsp/HalfBandLadder.h"
#include "dsp/hall/SincInterpolator.h"

#include <array>
#include <vector>

namespace nimb
{
// Feeds a time stretcher so that stretching alone shifts pitch: the input,
// played faster by the pitch scale. A half-band stage first halves the rate, so
// that nothing aliases on the way up to an octave, and a windowed-sinc
// interpolator then reads that at half the scale's speed (at exactly an octave,
// one sample per sample: a plain delay). Above a scale of 2 the read skips
// samples of the halved stream with no further low-pass, so its upper part
// aliases; the shimmer never shifts by more than an octave.
//
// prepare() allocates; reset() and process() never do.
class PitchFeed
{
public:
    // The stretcher behind the feed stretches time by the scale; it handles
    // ratios from about 1/6 up (see BlockShifter::setPitchScale).
    static constexpr double lowestScale = 0.25, highestScale = 8.0;

    // Channels (1 or 2) and the largest input block.
    void prepare (int channels, int maxBlock);
    void reset() noexcept;

    // Most samples one process() call can write per channel.
    int capacity() const noexcept { return outputCapacity; }

    // Reads n samples per channel (n even) and writes the sped-up stream for
    // the given scale (clamped to lowestScale..highestScale); returns how many
    // samples per channel it wrote.
    int process (const float* const* in, int n, double scale, float* const* out) noexcept;

private:
    int channels = 1, fill = 0, outputCapacity = 0;
    std::array<HalfBandLadder, 2> halvers;
    std::array<std::vector<float>, 2> pending; // halved input not yet read
    orvdsp::SincInterpolator reader;
};
} // namespace nimb
