#pragma once

#include "airwindows/Registry.h"
#include "dsp/LagrangeDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace nimb
{
// HALO: two detuned, slowly drifting copies of the mono vocal, chorused
// ("ChorusEnsemble"). The voice line is high-passed at 150 Hz and read at
// about 9 and 19 ms, each read moved by a 0.8 Hz triangle (opposite ways, a
// few cents of detune) and a slow drift of its own.
//
// A block that can go quiet (see Scheduler): quiet once the vocal has been
// silent for as long as line, high-pass and chorus remember. While HALO is at
// 0 nothing of the voices is heard, but the chorus still takes them in, so it
// sounds as it would have when HALO comes up.
//
// prepare() allocates; the rest is real-time safe.
class HaloVoices
{
public:
    HaloVoices();
    ~HaloVoices();

    void prepare (double sampleRate);
    void reset();

    // The voices' level, the triangle's depth in ms and the HALO amount (the
    // chorus' mix); snap jumps to them, otherwise they glide over 50 ms.
    void set (float level, float depthMs, float amount, bool snap) noexcept;

    // The two voices of n samples (at most 256) of the vocal.
    void process (const float* mono, float* voiceA, float* voiceB, int n) noexcept;
    void rest (int n) noexcept;
    bool quietFor() const noexcept;
    void clear() noexcept;

    // At the engine's fixed points: snaps the high-pass' tiny states to zero
    // and renormalises the drifts.
    void settle() noexcept;

    // Whether the last chunk processed was only taken in (nothing of it heard).
    bool wasUnheard() const noexcept { return unheard; }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // The 0.8 Hz triangle and the two slow drifts.
    struct Motion
    {
        double triPhase = 0, triIncrement = 0;
        std::array<double, 2> driftCos {}, driftSin {}, driftRotCos {}, driftRotSin {};

        void start() noexcept;
        // One sample on, as rendering steps it.
        void step() noexcept;
        void renormalise() noexcept;
    };

    void readLines (const float* mono, float* voiceA, float* voiceB, int n) noexcept;
    void setChorusMix (float amount) noexcept;
    void finishClearing() noexcept;

    double sampleRate = 48000.0;
    juce::dsp::LinkwitzRileyFilter<float> highPass;
    LagrangeDelay line;
    Motion motion;
    Smoother level, depthMs, amount;
    std::unique_ptr<orvane::airwindows::Effect> chorus;
    float lastChorusAmount = -1.0f;

    // Consecutive silent samples of the vocal; whether the chorus' memory is
    // still being cleared (a part in each rest, the rest on waking).
    int silentRun = 0;
    bool unheard = false, clearing = false;
};
} // namespace nimb
