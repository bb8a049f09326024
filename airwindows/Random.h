#pragma once

#include <array>
#include <cstdint>

// Per-instance random numbers for the hosted effects. The effects call
// detail::rand() where their original code called the C library's rand();
// each adapter installs its own generator around every call into its effect,
// so an instance's stream depends only on its seed, never on other instances
// or on what else ran on the thread.
namespace orvane::airwindows::detail
{
// The 32-bit Mersenne Twister MT19937. Draws keep the low 15 bits of the
// tempered word, matching a C library rand() with RAND_MAX 32767.
class Random
{
public:
    explicit Random (std::uint64_t seed = 0) noexcept { reseed (seed); }

    // Standard MT19937 initialisation with the 64-bit seed folded to 32 bits
    // (seed XOR seed >> 32).
    void reseed (std::uint64_t seed) noexcept;

    // One full tempered 32-bit output of the generator.
    std::uint32_t nextWord() noexcept;

    // One draw in 0..32767.
    int next() noexcept { return static_cast<int> (nextWord() & 0x7fffu); }

private:
    void twist() noexcept;

    static constexpr int stateSize = 624;
    std::array<std::uint32_t, stateSize> state {};
    int index = 0;
};

// Installs a generator for the current thread for the scope's lifetime.
// Scopes nest; the previous generator comes back when the scope ends.
class RandomScope
{
public:
    explicit RandomScope (Random& generator) noexcept;
    ~RandomScope();
    RandomScope (const RandomScope&) = delete;
    RandomScope& operator= (const RandomScope&) = delete;

private:
    Random* previous;
};

// Draw in 0..32767 from the generator installed on this thread, or from the
// thread's own fallback generator (seeded with 0) when none is installed.
int rand() noexcept;
} // namespace orvane::airwindows::detail
