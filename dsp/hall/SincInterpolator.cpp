#include "dsp/hall/SincInterpolator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace orvdsp
{
namespace
{
constexpr int taps = SincInterpolator::taps;
constexpr int phases = 1024;
constexpr double crossings = 100.0;
constexpr int largestGrid = 1024; // 1025 rows of 200 floats: 800 KB at most
constexpr double onGrid = 1.0e-6; // in rows: far below any audible timing difference

double windowedSinc (double x)
{
    if (std::abs (x) >= crossings)
        return 0.0;
    const double window = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * x / crossings));
    if (x == 0.0)
        return window;
    const double px = juce::MathConstants<double>::pi * x;
    return std::sin (px) / px * window;
}

// The weights for a fractional offset. Tap j (oldest sample first) sits at x = 1 - offset + j - 100.
void fillRow (float* row, double offset)
{
    for (int j = 0; j < taps; ++j)
        row[j] = (float) windowedSinc (1.0 - offset + (double) (j - taps / 2));
}

// phases + 1 rows; row p holds the weights for the fractional offset p / phases.
const std::vector<float>& table()
{
    static const std::vector<float> rows = []
    {
        std::vector<float> t ((size_t) (phases + 1) * taps);
        for (int p = 0; p <= phases; ++p)
            fillRow (t.data() + (size_t) p * taps, (double) p / phases);
        return t;
    }();
    return rows;
}

// Eight independent partial sums: vectorisable without reordering any sum.
inline float dot (const float* x, const float* w) noexcept
{
    float acc[8] = {};
    for (int j = 0; j < taps; j += 8)
        for (int k = 0; k < 8; ++k)
            acc[k] += x[j + k] * w[j + k];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}
static_assert (taps % 8 == 0);

// The smallest q for which ratio * q is a whole number, or 0 when there is none up to largestGrid.
int denominatorOf (double ratio)
{
    for (int q = 1; q <= largestGrid; ++q)
        if (std::abs (ratio * q - std::round (ratio * q)) < 1.0e-9)
            return q;
    return 0;
}
} // namespace

void SincInterpolator::prepare (double speedRatio, double startPhase)
{
    table();
    gridSize = speedRatio > 0.0 && std::isfinite (speedRatio) ? denominatorOf (speedRatio) : 0;
    if (gridSize == 0)
    {
        grid.clear();
        return;
    }

    // Positions visited are startPhase + k * ratio (mod 1): the grid gridBase + r / gridSize.
    const double start = startPhase - std::floor (startPhase);
    gridBase = start - std::floor (start * gridSize) / gridSize;
    grid.assign ((size_t) (gridSize + 1) * taps, 0.0f);
    for (int r = 0; r <= gridSize; ++r)
        fillRow (grid.data() + (size_t) r * taps, gridBase + (double) r / gridSize);
    reset();
}

void SincInterpolator::reset() noexcept
{
    std::fill (std::begin (historyL), std::end (historyL), 0.0f);
    std::fill (std::begin (historyR), std::end (historyR), 0.0f);
    write = 0;
    position = 1.0;
}

void SincInterpolator::push (float l, float r) noexcept
{
    historyL[write] = historyL[write + taps] = l;
    historyR[write] = historyR[write + taps] = r;
    if (++write == taps)
        write = 0;
}

const float* SincInterpolator::exactRow (double at) const noexcept
{
    if (gridSize == 0)
        return nullptr;
    const double r = (at - gridBase) * gridSize; // within (-1, gridSize]
    const int row = (int) (r + 1.5) - 1;
    if (row < 0 || row > gridSize || std::abs (r - row) > onGrid)
        return nullptr;
    return grid.data() + (size_t) row * taps;
}

int SincInterpolator::process (double speedRatio, const float* inL, const float* inR, float* outL, float* outR,
                               int n) noexcept
{
    int used = 0;
    for (int i = 0; i < n; ++i)
    {
        for (; position >= 1.0; position -= 1.0, ++used)
            push (inL[used], inR != nullptr ? inR[used] : 0.0f);

        const float* weights = exactRow (position);
        std::array<float, taps> interpolated;
        if (weights == nullptr)
        {
            // Between two rows of the shared table, at the position rounded to float as JUCE does.
            const float at = juce::jlimit (0.0f, 1.0f, (float) position) * (float) phases;
            const int p = std::min ((int) at, phases - 1);
            const float frac = at - (float) p;
            const float* a = table().data() + (size_t) p * taps;
            const float* b = a + taps;
            for (int j = 0; j < taps; ++j)
                interpolated[(size_t) j] = a[j] + frac * (b[j] - a[j]);
            weights = interpolated.data();
        }

        outL[i] = dot (historyL + write, weights);
        if (inR != nullptr)
            outR[i] = dot (historyR + write, weights);
        position += speedRatio;
    }
    return used;
}
} // namespace orvdsp
