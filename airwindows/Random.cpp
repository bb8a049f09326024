/*
 * Generates MT19937 words for the per-instance Random generator. reseed() fills the 624-word state
 * from the folded seed and sets index to 0, so the first nextWord() call twists the whole state
 * before reading from it. Each later call reads one word, tempers it and moves the index on. When
 * the index wraps back to 0, the next call twists the state again.
 */
#include "airwindows/Random.h"

#include <cstddef>

namespace orvane::airwindows::detail
{
void Random::reseed (std::uint64_t seed) noexcept
{
    state[0] = static_cast<std::uint32_t> (seed ^ (seed >> 32));

    for (int i = 1; i < stateSize; ++i)
    {
        const auto previousWord = state[(std::size_t) i - 1];
        // Each word is built from the one before it, so the words must be filled in ascending
        // order.
        state[(std::size_t) i] = 1812433253u * (previousWord ^ (previousWord >> 30)) + static_cast<std::uint32_t> (i);
    }

    index = 0;
}

void Random::twist() noexcept
{
    constexpr int shift = 397;
    constexpr std::uint32_t matrix = 0x9908b0dfu;
    constexpr std::uint32_t upperMask = 0x80000000u;
    constexpr std::uint32_t lowerMask = 0x7fffffffu;

    // The state is rewritten in place. Words past the wrap point, and the last word's (i + 1)
    // neighbour, therefore read values this same pass has already twisted.
    for (int i = 0; i < stateSize; ++i)
    {
        const auto y = (state[(std::size_t) i] & upperMask) | (state[(std::size_t) ((i + 1) % stateSize)] & lowerMask);
        auto value = state[(std::size_t) ((i + shift) % stateSize)] ^ (y >> 1);

        if ((y & 1u) != 0)
            value ^= matrix;

        state[(std::size_t) i] = value;
    }
}

std::uint32_t Random::nextWord() noexcept
{
    // Index 0 means the whole state has been used (or just seeded): regenerate.
    if (index == 0)
        twist();

    auto y = state[(std::size_t) index];
    // The index wraps at 624, so the state is twisted again after every 624 draws.
    index = (index + 1) % stateSize;

    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

} // namespace orvane::airwindows::detail
