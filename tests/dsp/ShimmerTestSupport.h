#pragma once

#include "support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Spectral probes for the pitch voice, shimmer tank and engine shimmer tests.
namespace shimmertest
{
// Magnitude spectrum (Hann window) of 2^order samples of `signal` from `start`.
inline std::vector<float> spectrum (const std::vector<float>& signal, size_t start, int order)
{
    const size_t size = (size_t) 1 << order;
    std::vector<float> data (2 * size, 0.0f);
    std::copy_n (signal.begin() + (std::ptrdiff_t) start, size, data.begin());
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
    window.multiplyWithWindowingTable (data.data(), size);
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    data.resize (size / 2);
    return data;
}

inline double binHz (int order, double rate) { return rate / (double) (1 << order); }

// The frequency of the largest bin above `fromHz`.
inline double peakHz (const std::vector<float>& magnitudes, int order, double rate, double fromHz = 20.0)
{
    const auto first = (size_t) std::ceil (fromHz / binHz (order, rate));
    const auto peak = std::max_element (magnitudes.begin() + (std::ptrdiff_t) first, magnitudes.end());
    return (double) (peak - magnitudes.begin()) * binHz (order, rate);
}

// The largest magnitude within hz +- widthHz.
inline float bandPeak (const std::vector<float>& magnitudes, int order, double rate, double hz, double widthHz)
{
    const double bin = binHz (order, rate);
    const auto lo = (size_t) std::max (0.0, std::floor ((hz - widthHz) / bin));
    const auto hi = std::min (magnitudes.size() - 1, (size_t) std::ceil ((hz + widthHz) / bin));
    return *std::max_element (magnitudes.begin() + (std::ptrdiff_t) lo, magnitudes.begin() + (std::ptrdiff_t) hi + 1);
}

// Rubber Band takes its buffers from posix_memalign: the shared counter sees
// those too (outside sanitizer builds).
using AnyAllocationScope = nimbtest::AllocationScope;

inline double toDb (double magnitude) { return 20.0 * std::log10 (std::max (magnitude, 1.0e-12)); }
} // namespace shimmertest
