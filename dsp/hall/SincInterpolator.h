#pragma once

#include <vector>

namespace orvdsp
{
/** A stereo windowed-sinc resampler with the kernel, timing and stepping of JUCE's windowed-sinc
    interpolator (GenericInterpolator with WindowedSincTraits): a Hann-windowed sinc with 100 zero
    crossings on each side, a 100-sample delay allowance, a 200-sample history per channel and a
    fractional position that starts at 1.0 and advances by the speed ratio per output.

    Both channels share one position, so each output's kernel weights are found once for the pair.
    When the speed ratio is a fraction with a small denominator q (every pair of common sample rates),
    the positions it visits are a grid of q phases; prepare() samples the kernel exactly at those
    phases and each output is then one dot product per channel. Any other position uses a shared table
    of 1024 phases with linear interpolation between neighbouring rows.

    prepare() allocates; reset() and process() never do. */
class SincInterpolator
{
public:
    static constexpr int taps = 200;
    static constexpr double delayAllowance = 100.0;

    /** Samples the kernel on the phase grid a speed ratio visits from a start phase, when it has one.
        Also builds the shared table. Not real-time safe. */
    void prepare (double speedRatio, double startPhase);

    /** Clears both histories and sets the position to 1.0. */
    void reset() noexcept;

    /** Produces n outputs per channel at the given speed ratio, reading input as it needs it; returns
        the number of input samples consumed (per channel). With inR null only the left channel is
        converted and outR is not touched. */
    int process (double speedRatio, const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    /** Number of exact phases prepared (0 when the interpolating table is used). */
    int getGridSize() const noexcept { return gridSize; }

private:
    void push (float l, float r) noexcept;
    const float* exactRow (double position) const noexcept;

    std::vector<float> grid; // gridSize + 1 rows of taps weights at gridBase + row / gridSize
    int gridSize = 0;
    double gridBase = 0.0;

    // Each history holds the last taps inputs twice over so that the window, oldest first, is always
    // contiguous at [write, write + taps).
    float historyL[2 * taps] {}, historyR[2 * taps] {};
    int write = 0;
    double position = 1.0;
};
} // namespace orvdsp
