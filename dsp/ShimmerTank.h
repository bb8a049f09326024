#pragma once

#include "airwindows/Registry.h"
#include "dsp/HalfBandLadder.h"
#include "dsp/InlineFilters.h"
#include "dsp/RbVoice.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace nimb
{
// The SHIMMER glow: a feedback loop that shifts its signal an octave up,
// darkens it, spreads it through Galactic3 and feeds the reverb's mono sum back
// through a 512-sample delay, so every pass climbs another octave. Adds its
// stereo contribution into the caller's buffers.
//
// prepare() allocates (and may measure the voice's delay); reset() allocates
// nothing but runs the voice through a second of silence; set(), process()
// and the rest are real-time safe. Longer calls are worked in blocks of 512.
class ShimmerTank
{
public:
    static constexpr int maxBlock = 512;

    ShimmerTank();

    void prepare (double sampleRate);
    void reset();

    // amount and space in 0..1; snap jumps straight to the new level and feedback.
    void set (float amount, float space, bool snap);

    // Adds the tank's output into outL / outR.
    void process (const float* input, float* outL, float* outR, int numSamples);

    // A block that can go quiet (see Scheduler): quiet once, active, its input
    // has been silent, the voice has heard only silence long enough to stand
    // where silence always leaves it, and its output has stayed under
    // -140 dBFS long enough that the reverb holds only its own noise floor. A
    // quiet tank adds nothing. Resting, time moves on (the ramps, the reverb's
    // clocks, the gate); waking, the voice catches up on the part of a block
    // it missed, so its blocks fall where they would have fallen.
    void rest (int numSamples) noexcept;
    bool quietFor() const noexcept;
    void clear() noexcept;

    // At the engine's fixed points: the low-pass' tiny states to zero.
    void settle() noexcept;

    bool isActive() const noexcept { return active; }
    orvane::airwindows::Effect* getReverb() const noexcept { return reverb.get(); }
    const RbVoice& getVoice() const noexcept { return voice; }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void processBlock (const float* input, float* outL, float* outR, int numSamples);
    void render (const float* input, float* outL, float* outR, int numSamples);
    void flushVoice (int numSamples);
    void updateActivity (int numSamples) noexcept;
    bool activeAfter (int numSamples) const noexcept;
    void wake() noexcept;
    void finishClearing() noexcept;

    double sampleRate = 48000.0;
    RbVoice voice;
    std::unique_ptr<orvane::airwindows::Effect> reverb;
    StateVariableFilter lowPass;
    // Galactic3 steps its core on every second sample (every third from
    // 88.2 kHz, every fifth from 176.4 kHz) and draws its output between the
    // steps, which mirrors all it holds around the core's rate: at 48 kHz an
    // octave at 6 kHz comes back at 18 kHz only 14 dB down. From 44.1 kHz up
    // its output is band-limited to the voice's own band (about 11 kHz), below
    // the mirror; below 44.1 kHz the mirror falls inside that band.
    std::array<HalfBandLowPass, 2> reverbBand;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> feedbackDelay { 1032 };
    std::vector<float> loopInput, shifted, wetL, wetR;
    Smoother level, feedback;
    float cachedSpace = -1.0f;
    bool active = false;
    int holdCounter = 0;

    // The octave voice hears exact silence once its input has stayed under
    // -140 dBFS for a second: the faint floor of the loop (the reverb's own
    // noise) would otherwise keep stirring its phases, and a voice that has
    // heard a second of silence always stands in the same state.
    int gateRun = 0;
    // Samples the voice has been fed silence, samples the whole tank has been
    // quiet, and while resting the samples rested modulo the samples that
    // leave a silent voice as it was.
    int voiceSilentRun = 0, quietRun = 0, slept = 0, restPeriod = 512;
    bool quiet = false, rested = false;
    // Whether the reverb's memory is still being cleared (a part in each
    // rest, the rest before it next works).
    bool clearing = false;
};
} // namespace nimb
