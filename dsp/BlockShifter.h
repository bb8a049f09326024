#pragma once

#include "dsp/HalfBandLadder.h"
#include "dsp/PitchFeed.h"

#include <juce_dsp/juce_dsp.h>
#include <rubberband/RubberBandStretcher.h>

#include <array>
#include <memory>
#include <vector>

namespace nimb
{
// A fixed-block, real-time pitch shifter on Rubber Band's R3 stretcher.
//
// Exactly getBlockSize() samples per channel go in and come out of every
// shift(). The stretcher itself delivers output in bursts of its own hop size,
// so the shifter keeps a small output queue: reset() runs the stretcher over
// silence until it streams steadily and then queues a cushion of silence, which
// fixes the latency until the next reset. When the queue still cannot fill a
// block, shift() zeroes the missing tail and returns how much it did fill.
//
// The stretcher only ever stretches time: its pitch stays at 1.0 and a
// PitchFeed hands it the input sped up by the pitch scale, with the time ratio
// set to that scale, so the two cancel in length and leave the pitch moved.
// That is what the stretcher's own pitch path does, with the shifter's filters
// in place of its general resampler, which cost a third of its time.
//
// The stretcher cannot shift what lies in its lowest analysis bins: it
// stretches that band like tape, so a few hertz come out at the pitch they went
// in with. In a feedback loop that unshifted band closes on itself, so the fed
// stream is high-passed at lowCutHz first. At a scale s that is what lies
// below lowCutHz / s of input: 15 Hz an octave up, far under any voice (but
// 120 Hz two octaves down).
//
// From 44.1 kHz up the stretcher runs at an inner rate of 22.05 or 24 kHz: the
// blocks go down by 2, 4 or 8 through half-band filters and come back up the
// same way. With the feed's own half-band stage the shifted signal is
// band-limited to about a quarter of the inner rate times the scale (about
// 11 kHz an octave up), which is all the shimmer keeps (it low-passes the voice
// at 7 kHz); at 48 kHz the shifter costs about a fifth of the plain stretcher.
//
// Real-time: nothing allocates after construction, at any scale in range (see
// setPitchScale).
class BlockShifter
{
public:
    using Logger = RubberBand::RubberBandStretcher::Logger;

    // Option bits of the shifter (not the stretcher's): channel coupling and
    // the longer analysis window with its read-ahead.
    enum Option
    {
        OptionWindowShort = 0x00000000,
        OptionWindowMedium = 0x00100000,
        OptionChannelsApart = 0x00000000,
        OptionChannelsTogether = 0x10000000
    };

    static constexpr int blockSize = 512;

    // Lowest inner rate the stretcher is run at.
    static constexpr double minimumInnerRate = 22050.0;

    // Corner of the high-pass on the fed stream (Linkwitz-Riley, 24 dB/octave).
    static constexpr float lowCutHz = 30.0f;

    // Factor between the outer and the inner rate: the largest of 1, 2, 4 and
    // 8 that keeps the inner rate at or above minimumInnerRate.
    static int rateFactorFor (double sampleRate) noexcept;

    // The stretcher's messages go to logger; without one they are dropped, never
    // written to standard error.
    BlockShifter (unsigned int sampleRate, int channels, std::shared_ptr<Logger> logger, int options);
    ~BlockShifter();

    int getBlockSize() const noexcept { return blockSize; }
    int getChannelCount() const noexcept { return channels; }

    // Clamped to PitchFeed::lowestScale .. PitchFeed::highestScale.
    void setPitchScale (double scale);
    void setFormantScale (double scale);

    // One block per channel in, one block per channel out. Real-time safe.
    // Returns how many samples of the block the stretcher delivered: the block
    // size, or fewer when it fell behind (the rest of the block is then zero).
    int shift (const float* const* input, float* const* output);

    // Clears all audio state, keeps the pitch and formant scales and re-primes
    // the stretcher at them; costs about 10 blocks of processing.
    void reset();

    // The stretcher options a set of shifter options maps to.
    static int stretcherOptionsFor (int options) noexcept;

private:
    void prime();
    void pullAvailable (bool keep);
    void enqueue (int numSamples);

    int channels;
    int innerBlock = blockSize;
    // Inner samples of silence queued ahead of the stretcher's output at reset:
    // about 21 ms, which absorbs the burstiness of its output, including the
    // drift while the pitch moves by an octave.
    int cushion = 2 * blockSize;
    std::shared_ptr<Logger> logger;
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;

    // Per-channel output queue (power-of-two rings, read position and fill) and
    // the stretcher's retrieve scratch; all sized in the constructor.
    std::vector<std::vector<float>> queue, scratch, innerIn, innerOut, fed;
    std::vector<const float*> innerInPointers;
    std::vector<float*> fedPointers;
    PitchFeed feed;
    juce::dsp::LinkwitzRileyFilter<float> lowCut;
    std::array<HalfBandLadder, 2> ladders;
    std::vector<float*> scratchPointers;
    std::vector<const float*> silencePointers;
    std::vector<float> silence;
    double pitchScale = 1.0;
    int queueMask = 0;
    int queueRead = 0, queueCount = 0;
};
} // namespace nimb
