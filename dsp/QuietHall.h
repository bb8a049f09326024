#pragma once

#include "dsp/hall/HallReverb.h"

#include <array>

namespace nimb
{
// The hall reverb as a block that can go quiet (see Scheduler): quiet once its
// input has been silent and its tail under -150 dBFS for a second and a half.
// It then keeps its tail as it is (clear() drops nothing: all it holds is
// below the silence level) and rest() only counts the samples, so that waking
// it first runs through as much silence as brings its rate conversion and
// pairing to where they would stand. Never quiet at a rate whose conversion
// does not repeat within maxCatchUp host samples.
// prepare() allocates; the rest is real-time safe.
class QuietHall
{
public:
    static constexpr int maxCatchUp = 256;

    void prepare (double hostSampleRate);
    void reset() noexcept;

    orvdsp::HallReverb& getReverb() noexcept { return reverb; }

    void process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;
    void rest (int n) noexcept;
    bool quietFor() const noexcept { return period > 0 && quietRun >= quietLength; }
    void clear() noexcept {}

private:
    orvdsp::HallReverb reverb;
    // Samples the input has been silent and the tail under -150 dBFS, and how long makes the hall quiet.
    int quietRun = 0, quietLength = 1;
    // Host samples after which rate conversion and pairing stand where they stood (0: none short enough);
    // samples rested modulo that, and whether the hall rested since it last processed.
    int period = 0, rested = 0;
    bool resting = false;
    std::array<float, maxCatchUp> catchUpL {}, catchUpR {};
};
} // namespace nimb
