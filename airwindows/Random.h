#pragma once

#include <array>
#include <cstdint>

// Per-instance random numbers for the hosted effects: where their original code
// called the C library's rand() (only to seed the dither), each adapter hands
// its own generator to its effect, so an instance's stream depends only on its
// seed, never on other instances or on the thread. Plain members only: nothing
// here touches thread-local storage, which a plug-in loaded at run time may
// have to allocate on a host thread's first access.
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

} // namespace orvane::airwindows::detail
