#include "dsp/hall/SincInterpolator.h"

#include <array>
#include <cmath>
#include <vector>

namespace orvdsp
{
namespace
{
constexpr int taps = FastSincTraits::memorySize;
constexpr int phases = 1024;
constexpr double crossings = 100.0;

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

// phases + 1 rows of taps weights; row p holds the weights for the fractional
// offset p / phases. Tap j (oldest sample first) sits at x = 1 - offset + j - 100.
const std::vector<float>& table()
{
    static const std::vector<float> rows = []
    {
        std::vector<float> t ((size_t) (phases + 1) * taps);
        for (int p = 0; p <= phases; ++p)
        {
            const double offset = (double) p / phases;
            for (int j = 0; j < taps; ++j)
                t[(size_t) (p * taps + j)] = (float) windowedSinc (1.0 - offset + (double) (j - taps / 2));
        }
        return t;
    }();
    return rows;
}

// Eight independent partial sums: vectorisable without reordering any sum.
inline float dot (const float* x, const float* w, int n) noexcept
{
    float acc[8] = {};
    int j = 0;
    for (; j + 8 <= n; j += 8)
        for (int k = 0; k < 8; ++k)
            acc[k] += x[j + k] * w[j + k];
    float tail = 0.0f;
    for (; j < n; ++j)
        tail += x[j] * w[j];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7])) + tail;
}
} // namespace

void FastSincTraits::prepareTable() { table(); }

float FastSincTraits::valueAtOffset (const float* inputs, float offset, int indexBuffer) noexcept
{
    const float position = juce::jlimit (0.0f, 1.0f, offset) * (float) phases;
    const int row = std::min ((int) position, phases - 1);
    const float frac = position - (float) row;
    const float* a = table().data() + (size_t) row * taps;
    const float* b = a + taps;

    std::array<float, taps> w;
    for (int j = 0; j < taps; ++j)
        w[(size_t) j] = a[j] + frac * (b[j] - a[j]);

    // The ring starts at indexBuffer (its oldest sample) and wraps once.
    const int first = taps - indexBuffer;
    return dot (inputs + indexBuffer, w.data(), first) + dot (inputs, w.data() + first, indexBuffer);
}
} // namespace orvdsp
