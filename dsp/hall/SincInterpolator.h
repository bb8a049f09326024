#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvdsp
{
/** The windowed-sinc kernel of the fixed-rate host: a Hann-windowed sinc with 100 zero crossings on each
    side and a 100-sample delay allowance, the same shape and timing as JUCE's windowed-sinc interpolator.
    Instead of walking a lookup table tap by tap, it keeps the kernel pre-sampled at 1024 fractional phases
    and forms each output from the two nearest phase rows and two straight dot products, which costs a
    small fraction of the table walk and lets the hall run at host rates other than 48 kHz cheaply. */
struct FastSincTraits
{
    static constexpr float algorithmicLatency = 100.0f;
    static constexpr int memorySize = 200;

    static float valueAtOffset (const float* inputs, float offset, int indexBuffer) noexcept;

    /** Builds the shared phase table; call before the first use on the audio thread. */
    static void prepareTable();
};

using SincInterpolator = juce::GenericInterpolator<FastSincTraits, FastSincTraits::memorySize>;
} // namespace orvdsp
