#pragma once

#include "airwindows/Random.h"
#include "airwindows/Registry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace orvane::airwindows
{
namespace
{
// Whether an effect class takes input without output more cheaply than it processes.
template <typename T, typename = void>
struct hasAbsorb : std::false_type
{
};

template <typename T>
struct hasAbsorb<T, std::void_t<decltype (std::declval<T&>().absorb (nullptr, nullptr, 0))>> : std::true_type
{
};

// Whether an effect class clears its memory a part at a time.
template <typename T, typename = void>
struct hasClearPart : std::false_type
{
};

template <typename T>
struct hasClearPart<T, std::void_t<decltype (std::declval<T&>().clearMemoryPart (0))>> : std::true_type
{
};

// Hosts one effect object inside itself (no separate heap block) and gives it
// its own random stream: the dither is seeded from the instance's generator at
// construction and at every reset, so the noise depends only on the seed. Adapters are large (the effects
// keep their delay lines inline), so they only ever live on the heap.
template <typename EffectType>
class Hosted final : public Effect
{
public:
    explicit Hosted (std::uint64_t seedValue) : seedValue_ (seedValue), random (seedValue) { build(); }

    ~Hosted() override { destroy(); }

    Hosted (const Hosted&) = delete;
    Hosted& operator= (const Hosted&) = delete;

    const char* name() const override { return EffectType::effectName; }
    std::uint64_t seed() const override { return seedValue_; }

    void setSampleRate (double sampleRate) override
    {
        // A rate the effects cannot divide by keeps the previous one.
        if (sampleRate > 0.0 && std::isfinite (sampleRate))
            effect().setSampleRate (static_cast<float> (sampleRate));
    }

    int numParameters() const override { return effect().getNumParams(); }

    void setParameter (int index, float value) override
    {
        if (index < 0 || index >= numParameters())
            return;

        effect().setParameter (index, value);
    }

    float getParameter (int index) override
    {
        if (index < 0 || index >= numParameters())
            return 0.0f;

        return effect().getParameter (index);
    }

    std::string parameterName (int index) override
    {
        char text[64] {};
        effect().getParameterName (index, text);
        return textUpToTerminator (text);
    }

    std::string parameterDisplay (int index) override
    {
        char text[64] {};
        effect().getParameterDisplay (index, text);
        return textUpToTerminator (text);
    }

    void process (float** inputs, float** outputs, int numSamples) override
    {
        effect().processReplacing (inputs, outputs, numSamples);
    }

    void process (double** inputs, double** outputs, int numSamples) override
    {
        effect().processDoubleReplacing (inputs, outputs, numSamples);
    }

    void absorb (const float* const* inputs, int numSamples) override
    {
        if (inputs == nullptr || numSamples <= 0)
            return;

        if constexpr (hasAbsorb<EffectType>::value)
        {
            effect().absorb (inputs[0], inputs[1], numSamples);
        }
        else
        {
            // The whole effect, into scratch that is thrown away.
            for (int start = 0; start < numSamples; start += scratchSize)
            {
                const int n = std::min (scratchSize, numSamples - start);
                std::copy_n (inputs[0] + start, n, scratch[0]);
                std::copy_n (inputs[1] + start, n, scratch[1]);
                float* io[2] = { scratch[0], scratch[1] };
                effect().processReplacing (io, io, n);
            }
        }
    }

    void skip (int numSamples) override
    {
        if (numSamples > 0)
            effect().skip (numSamples);
    }

    void clearMemory() override { effect().clearMemory(); }

    bool clearMemoryPart (int values) override
    {
        if constexpr (hasClearPart<EffectType>::value)
            return effect().clearMemoryPart (values);
        effect().clearMemory();
        return true;
    }

    void reset() override
    {
        const auto sampleRate = effect().getSampleRate();
        float values[maxParameters] {};
        const auto count = numParameters();

        for (int i = 0; i < count; ++i)
            values[i] = effect().getParameter (i);

        destroy();
        random.reseed (seedValue_);
        build();

        effect().setSampleRate (sampleRate);

        for (int i = 0; i < count; ++i)
            effect().setParameter (i, values[i]);
    }

private:
    static constexpr int maxParameters = 16;
    static constexpr int scratchSize = 128;


    template <size_t size>
    static std::string textUpToTerminator (const char (&text)[size])
    {
        return std::string (text, std::find (text, text + size - 1, '\0'));
    }

    void build()
    {
        new (storage) EffectType (nullptr);
        effect().seedDither (random);
        present = true;
        static_assert (EffectType::kNumParameters <= maxParameters);
    }

    void destroy()
    {
        if (present)
            effect().~EffectType();

        present = false;
    }

    EffectType& effect() noexcept { return *std::launder (reinterpret_cast<EffectType*> (storage)); }

    const EffectType& effect() const noexcept
    {
        return *std::launder (reinterpret_cast<const EffectType*> (storage));
    }

    const std::uint64_t seedValue_;
    detail::Random random;
    float scratch[2][scratchSize] {};
    alignas (EffectType) unsigned char storage[sizeof (EffectType)];
    bool present = false;
};

template <typename EffectType>
detail::Factory hostedFactory()
{
    return [] (std::uint64_t seed) -> std::unique_ptr<Effect> { return std::make_unique<Hosted<EffectType>> (seed); };
}
} // namespace
} // namespace orvane::airwindows
