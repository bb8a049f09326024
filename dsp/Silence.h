#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// Block levels for deciding what may sleep. The loops work on the bits of the
// samples (magnitudes compare as integers), so the compiler runs them on
// vectors: checking a silent block costs far less than processing it.
namespace nimb::silence
{
// Magnitudes at or below -150 dBFS are silence.
inline constexpr float level = 3.1622776e-8f;

namespace detail
{
inline std::uint32_t magnitudeBits (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits & 0x7fffffffu;
}
} // namespace detail

// The largest finite magnitude in the block (infinities and NaN are skipped).
inline float peakOf (const float* x, int n) noexcept
{
    constexpr std::uint32_t infinity = 0x7f800000u;
    std::uint32_t largest = 0;
    for (int i = 0; i < n; ++i)
    {
        const std::uint32_t m = detail::magnitudeBits (x[i]);
        const std::uint32_t finite = m < infinity ? m : 0u;
        largest = finite > largest ? finite : largest;
    }
    float peak;
    std::memcpy (&peak, &largest, sizeof peak);
    return peak;
}

// Every sample is +0 or -0.
inline bool isZero (const float* x, int n) noexcept
{
    std::uint32_t any = 0;
    for (int i = 0; i < n; ++i)
        any |= detail::magnitudeBits (x[i]);
    return any == 0;
}

// Every sample is at or below the silence level (not a number counts as loud).
inline bool isSilent (const float* x, int n) noexcept
{
    std::uint32_t threshold;
    std::memcpy (&threshold, &level, sizeof threshold);
    std::uint32_t loud = 0;
    for (int i = 0; i < n; ++i)
        loud |= detail::magnitudeBits (x[i]) > threshold ? 1u : 0u;
    return loud == 0;
}

// Samples at the end of the block at or below `quietLevel` (n when all of it is).
inline int trailingSilence (const float* x, int n, float quietLevel = level) noexcept
{
    int i = n;
    while (i > 0 && ! (x[i - 1] > quietLevel || x[i - 1] < -quietLevel || x[i - 1] != x[i - 1]))
        --i;
    return n - i;
}

// A run of samples at or below `quietLevel` continued by a block (at most 2^30).
inline int extendRun (int run, const float* x, int n, float quietLevel = level) noexcept
{
    const int tail = quietLevel == level && isSilent (x, n) ? n : trailingSilence (x, n, quietLevel);
    return tail == n ? (run > (1 << 30) - n ? 1 << 30 : run + n) : tail;
}

// Where the block first rises above the silence level (n when it never does).
inline int firstLoud (const float* x, int n) noexcept
{
    if (isSilent (x, n))
        return n;
    int i = 0;
    while (i < n && ! (x[i] > level || x[i] < -level || x[i] != x[i]))
        ++i;
    return i;
}

// Where either channel first rises above the silence level (n when neither does).
inline int firstLoud (const float* left, const float* right, int n) noexcept
{
    const int l = firstLoud (left, n);
    return l == 0 ? 0 : std::min (l, firstLoud (right, l));
}
} // namespace nimb::silence
