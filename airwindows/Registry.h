#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The hosted Airwindows effects behind one neutral interface. Effects are
// created by name; each instance draws its randomness (dither seeds, drift
// draws) from its own generator seeded from the name and a SeedKey, so the
// same name and key always give the same sample-exact output.
namespace orvane::airwindows
{
class Effect
{
public:
    virtual ~Effect() = default;

    // Registered name of the effect (a static string).
    virtual const char* name() const = 0;

    // The 64-bit seed the instance was created with.
    virtual std::uint64_t seed() const = 0;

    virtual void setSampleRate (double sampleRate) = 0;

    virtual int numParameters() const = 0;

    // Normalised values 0..1; index in 0..numParameters() - 1.
    virtual void setParameter (int index, float value) = 0;
    virtual float getParameter (int index) = 0;

    virtual std::string parameterName (int index) = 0;
    virtual std::string parameterDisplay (int index) = 0;

    // Two input and two output channels; may run in place (inputs == outputs).
    // Real-time safe: no allocation, locks or system calls.
    virtual void process (float** inputs, float** outputs, int numSamples) = 0;
    virtual void process (double** inputs, double** outputs, int numSamples) = 0;

    // Back to the state right after creation, keeping parameters and sample rate.
    virtual void reset() = 0;

    // Takes in numSamples samples of input and gives nothing out: memory and
    // clocks move on exactly as process() on the same input moves them, so the
    // next process() sounds the same. Costs less where the effect can leave out
    // what only feeds its output. Real-time safe.
    virtual void absorb (const float* const* inputs, int numSamples) = 0;

    // Moves the effect on by numSamples samples without processing them: its
    // modulation phases, counters and dither states advance exactly as the
    // float path would advance them, while its audio memory (delay lines,
    // filter states) stays as it was. For an owner that stops feeding a silent
    // effect and wants it to resume in step with time. Real-time safe.
    virtual void skip (int numSamples) = 0;

    // Sets the audio memory (delay lines, filter and follower states, previous
    // samples, feedback paths) to what a new instance holds, and leaves
    // everything that keeps time (the dither states, modulation phases and
    // speed draws, write positions and counters, a core's step pattern) and
    // the parameters and sample rate as they are. With skip(), lets an owner
    // silence a quiet effect and bring it back exactly where a fresh one that
    // kept time would be. Real-time safe.
    virtual void clearMemory() = 0;

    // clearMemory() a part at a time, for an owner that may not spend all of
    // it in one audio block: each call clears about `values` more values of
    // the audio memory and returns true once all of it is clear, as
    // clearMemory() would leave it. Between the first call and the one that
    // returns true the effect may skip() but not process or absorb. Effects
    // with a small memory clear it all at once. Real-time safe.
    virtual bool clearMemoryPart (int /*values*/)
    {
        clearMemory();
        return true;
    }
};

// Who uses an effect (owner, the product id) and for what (role, a dotted tag).
struct SeedKey
{
    std::string owner;
    std::string role;
};

// A new instance, or null when no effect has that name. Any thread.
std::unique_ptr<Effect> create (const std::string& name, const SeedKey& key);

// The registered names in lexicographic order. Any thread.
std::vector<std::string> available();

// 64-bit FNV-1a over owner, a zero byte, role, a zero byte and the name.
std::uint64_t seedFor (std::string_view name, const SeedKey& key);

namespace detail
{
using Factory = std::function<std::unique_ptr<Effect> (std::uint64_t seed)>;

// Adds or replaces the factory under the name. Refuses (returns false) a null
// name or an empty factory.
bool registerEffect (const char* name, Factory factory);

// Registers the five built-in effects.
void registerAll();

void register_ChorusEnsemble();
void register_Air3();
void register_Galactic3();
void register_Flutter2();
void register_Density2();
} // namespace detail
} // namespace orvane::airwindows
