#pragma once

#include "dsp/hall/HalfBand.h"
#include "dsp/hall/HallMode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvhalla
{
/** Stereo figure-of-eight reverberation tank of nested allpass diffusers. Runs at 48 kHz only, on blocks
    of an even length: each pair of samples is decimated to one tank step at 24 kHz and each step
    interpolated back to two samples. All delays share one 2^18-float memory addressed by masked offsets
    from a write position that moves down one per step, so a value written at offset o is found at o + k
    k steps later.

    prepare() allocates (about 2 MiB): keep the object on the heap. render() resizes its scratch vectors to
    the block length, so render the largest block once after prepare() to keep later calls allocation-free.
    processFull() never allocates. */
class ConcertHall
{
public:
    ConcertHall();

    /** Allocates and clears all memory and state; geometry, decay, diffusion and shelf survive. */
    void prepare (double sampleRate);

    /** Clears all memory and state as prepare() does, keeping every size: never allocates. */
    void reset() noexcept;

    /** Size 0..1: recomputes the geometry and the loop gains; does not clear memory. */
    void setSize (float size) noexcept;

    /** Decay amount 0..1 (0.2 s to 70 s); recomputes both loop gains. */
    void setDecay (float amount) noexcept;

    /** Sets both the early and the late diffusion scale (multipliers of the base allpass gains). */
    void setDiffusion (float scale) noexcept;

    /** Linear gain above the loop shelf's fixed 6 kHz corner. */
    void setHighShelf (float gain) noexcept;

    /** Corner of the output high-cut shelf (floor -40 dB), in Hz. */
    void setDamping (float hz) noexcept;

    /** Corner of the output low cut, in Hz. */
    void setLowCut (float hz) noexcept;

    /** Input pre-delay in milliseconds; resizes the rings (allocates): not for the audio thread. */
    void setPredelay (float ms);

    /** Processes n samples (n even) at 48 kHz; outputs may alias inputs. Resizes scratch to n. */
    void render (const float* inL, const float* inR, float* outL, float* outR, int n);

    /** The tank proper on already pre-delayed input; writes the wet signal. Does nothing when n < 2. */
    void processFull (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    const HallMode& getMode() const noexcept { return mode; }
    float getLoopLength() const noexcept { return loopLength; }
    float getHighGain() const noexcept { return highGain; }
    float getLowGain() const noexcept { return lowGain; }
    float getDecayAmount() const noexcept { return decayAmount; }
    float getShelfGain() const noexcept { return shelfGain; }
    float getDampingHz() const noexcept { return dampingHz; }
    float getLowCutHz() const noexcept { return lowCutHz; }
    float getEarlyDiffusion() const noexcept { return earlyDiffusion; }
    float getLateDiffusion() const noexcept { return lateDiffusion; }
    int getPredelayLength() const noexcept { return static_cast<int> (predelayL.size()); }

    /** Decay time in seconds of the high band for a decay amount. */
    static double decaySeconds (float amount) noexcept;

    static constexpr uint32_t memorySize = 1u << 18;
    static constexpr uint32_t historySize = 1u << 17;
    static constexpr uint32_t sideSize = 1024;

    /** Fixed read-back of the decimated input, in steps: a 20 ms pre-delay inside the tank. */
    static constexpr uint32_t inputReadBack = 480;

private:
    /** First-order section y = b0 x + s; s = b1 x - a1 y. */
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f, s = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s;
            s = b1 * x - a1 * y;
            return y;
        }
    };

    struct LoopHalf
    {
        float crossover = 0.0f;
        float shelf = 0.0f;
    };

    struct Channel
    {
        HalfBandDecimator decimator;
        HalfBandInterpolator interpolator;
        std::array<Section, 3> sections; // damping, low cut, de-emphasis
    };

    void updateLoopGains() noexcept;
    float runLoopHalf (LoopHalf& half, float x, float input) noexcept;
    void spliceSide (std::vector<float>& store, uint32_t& index, int32_t outputOffset) noexcept;
    float tapSum (const std::array<int32_t, 4>& taps) const noexcept;
    float& at (int32_t offset) noexcept
    {
        return memory[(writePos + static_cast<uint32_t> (offset)) & (memorySize - 1)];
    }
    float at (int32_t offset) const noexcept
    {
        return memory[(writePos + static_cast<uint32_t> (offset)) & (memorySize - 1)];
    }

    double sampleRate = 48000.0;
    HallMode mode = kMode0;

    std::vector<float> memory;
    uint32_t writePos = 0;
    std::vector<float> historyL, historyR;
    uint32_t historyPos = 0;

    float decayAmount = 0.4204803f;
    float loopLength = 11210.0f * 1.2f;
    float earlyDiffusion = 1.0f;
    float lateDiffusion = 1.0f;

    static constexpr std::array<float, 4> tapGains { 0.734375f, 0.546875f, -0.34375f, 0.3125f };
    static constexpr float bassMultiplier = 1.5f;
    static constexpr float shelfCornerHz = 6000.0f;
    static constexpr float crossoverIn = 0.07557207f;
    static constexpr float crossoverPole = 0.92442793f;
    static constexpr float outputTrim = 0.9999285f;

    float shelfGain = 0.06309574f;
    float shelfB0 = 0.0f, shelfB1 = 0.0f, shelfA1 = 0.0f;
    float dampingHz = 8000.0f;
    Section dampingMaster;
    float lowCutHz = 10.0f;
    float lowCutA1 = 0.0f;

    float highGain = 0.0f, lowGain = 0.0f;
    std::array<LoopHalf, 2> halves;
    std::array<Channel, 2> channels;

    std::vector<float> side1, side2;
    uint32_t side1Index = 0, side2Index = 0;

    std::vector<float> predelayL, predelayR;
    std::size_t predelayIndex = 0;

    float dryGain = 0.0f;
    float wetGain = 1.0f;

    std::vector<float> delayedL, delayedR, wetL, wetR;
};
} // namespace orvhalla
