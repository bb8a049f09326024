#pragma once

#include "dsp/hall/AtRate.h"
#include "dsp/hall/ConcertHall.h"

#include <array>
#include <memory>

namespace orvdsp
{
/** The hall reverb behind SPACE: a ConcertHall tank run at 48 kHz whatever the host rate (through AtRate)
    and fed whole sample pairs whatever block lengths the caller uses. Its output is the tank's wet signal
    delayed by exactly one 48 kHz sample, independent of how blocks are split.

    Turns the normalised shape, decay and diffusion controls into the tank's physical settings, recomputing
    only values that changed. prepare() allocates; reset() and process() never do. */
class HallReverb
{
public:
    HallReverb();

    /** (Re)starts the module at a host rate: clears the tank and forgets the cached controls, so the next
        setShape / setDecay / setDiffusion calls apply every value again. */
    void prepare (double hostSampleRate);

    /** The same clean start without designing or sizing anything: never allocates. */
    void reset() noexcept;

    /** Size, shelf, damping and low cut, each 0..1 (clamped). */
    void setShape (float size, float shelf, float damping, float lowCut) noexcept;

    /** Decay amount 0..1 (clamped). */
    void setDecay (float amount) noexcept;

    /** Diffusion scale of the tank's early and late allpasses. */
    void setDiffusion (float scale) noexcept;

    /** Any number of samples at the host rate; outputs may be the input buffers. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    /** The same at 48 kHz, bypassing the rate conversion. */
    void processAt48k (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    /** Delay added by the rate conversion, in host samples (1 at 48 kHz: the inner pair delay). */
    int getLatency() const noexcept { return atRate.getLatency(); }

    bool isResampling() const noexcept { return atRate.isActive(); }

    const orvhalla::ConcertHall& getTank() const noexcept { return *tank; }

    static constexpr double tankRate = 48000.0;

    /** Mapping of the normalised controls to tank units. */
    static float shelfGainFor (float v) noexcept;
    static float dampingHzFor (float v) noexcept;
    static float lowCutHzFor (float v) noexcept;

private:
    static constexpr int maxChunk = 63;

    void forgetControls() noexcept;

    std::unique_ptr<orvhalla::ConcertHall> tank;

    std::array<float, 64> stagingInL {}, stagingInR {};
    std::array<float, 65> stagingOutL {}, stagingOutR {};
    float pendingInL = 0.0f, pendingInR = 0.0f;
    bool inputPending = false;
    float pendingOutL = 0.0f, pendingOutR = 0.0f;
    bool outputPending = true;

    float cachedDecay = -1.0f, cachedDiffusion = -1.0f, cachedSize = -1.0f, cachedShelf = -1.0f,
          cachedDamping = -1.0f, cachedLowCut = -1.0f;

    AtRate atRate;
};
} // namespace orvdsp
