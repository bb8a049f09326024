#pragma once

#include <array>
#include <cstddef>

namespace photocell
{
/** A biquad in transposed direct form II, double coefficients and state:
    y = b0 x + s1; s1 = b1 x + s2 - a1 y; s2 = b2 x - a2 y. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x + s2 - a1 * y;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void makePassThrough() noexcept;
    void clearState() noexcept { s1 = s2 = 0.0; }

    /** States of 1e-8 or less (or not finite) become 0. */
    void flushState() noexcept;
};

/** A stereo optical-style compressor: a peak detector with a fast attack and
    a blended fast/slow release, and a ratio that grows with the overshoot
    (2.5:1 at the threshold, 3.5:1 at 10 dB over). The detector can listen to
    separate key inputs, high-passed at 80 Hz. The compressed signal passes a
    very wide 710 Hz band-pass (unity across the audio band) for its tone.

    The settings are plain members, read at the start of every process call;
    nothing here allocates. */
class PhotocellEngine
{
public:
    double outputGain = 1.0;
    double drive = 24.0;      // threshold = 10^((30 - drive) / 20)
    double mix = 1.0;         // share of the compressed signal in the output
    bool mixEnabled = true;   // false: the output is the input unchanged
    bool useKey = false;      // detect on the key inputs instead of the audio
    bool keyFilter = false;   // high-pass the detector input at 80 Hz
    bool steepCurve = false;  // the steeper of the two ratio curves
    bool flushEachCall = true; // false: the owner calls flushStates() at points of its own
    double sampleRate = 44100.0;

    /** Filter states, envelopes and gains to 0; filter coefficients to pass-through. */
    void clearState() noexcept;

    /** Only the filters' memory of past samples to 0: envelopes, gains and coefficients stay. */
    void clearFilterStates() noexcept;

    /** Attack (1.5 ms) and the two release coefficients (60 ms, 1.2 s) for the current rate. */
    void computeTimeCoefficients() noexcept;

    /** Keys may be null, in which case the detector listens to the audio. Outputs may alias inputs. */
    void process (const float* inL, const float* inR, const float* keyL, const float* keyR, float* outL,
                  float* outR, int n) noexcept;

    /** Filter states and envelopes of 1e-8 or less (or not finite) to 0, as each process call does by default. */
    void flushStates() noexcept;

    /** One sample of both channels; the detector inputs are the (unfiltered) key samples. */
    void tick (double inL, double inR, double detectorL, double detectorR, double& outL, double& outR) noexcept;

    float getThreshold (int channel) const noexcept { return channels[(std::size_t) channel].threshold; }
    float getEnvelope (int channel) const noexcept { return channels[(std::size_t) channel].envelope; }
    double getGain (int channel) const noexcept { return channels[(std::size_t) channel].gain; }

private:
    struct Channel
    {
        Biquad keyHighPass, toneBandPass;
        float detectorGain = 1.0f;
        float threshold = 1.0f;
        float envelope = 0.0f;
        float attackCoef = 0.0f, releaseFastCoef = 0.0f, releaseSlowCoef = 0.0f;
        double gain = 1.0;
    };

    void updateFilters() noexcept;
    double tickChannel (Channel& c, double audio, double detector) noexcept;
    double detect (Channel& c, double detector) noexcept;
    double shape (Channel& c, double audio, double gain) noexcept;
    bool detectorsAgree() const noexcept;
    bool atRest() const noexcept;
    double detectShared (double detector) noexcept;

    std::array<Channel, 2> channels;
    // Rate and drive the filter coefficients and threshold were last worked out for.
    double cachedRate = -1.0, cachedDrive = -1.0;
};
} // namespace photocell
