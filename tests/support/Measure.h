#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Level measurements over a span [from, to) of samples; the span is clipped to
// the signal, so a measurement past the end covers what is there.
namespace nimbtest
{
inline double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = std::max (0, from); i < to && i < (int) x.size(); ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}

inline double rms (const std::vector<float>& x, int from, int to)
{
    const int n = std::min (to, (int) x.size()) - std::max (0, from);
    return std::sqrt (energy (x, from, to) / std::max (1, n));
}

inline float peak (const std::vector<float>& x, int from, int to)
{
    float p = 0.0f;
    for (int i = std::max (0, from); i < to && i < (int) x.size(); ++i)
        p = std::max (p, std::abs (x[(size_t) i]));
    return p;
}

// A level ratio in decibels; -240 dB for silence.
inline double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-12)); }
} // namespace nimbtest
