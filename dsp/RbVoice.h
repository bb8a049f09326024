#pragma once

#include "dsp/BlockShifter.h"

#include <atomic>
#include <memory>
#include <vector>

namespace nimb
{
// A real-time pitch voice over the fixed-block shifter: accepts any number of
// samples per call, glides pitch changes by at most 1.5 semitones per block,
// bridges the rare short block, and knows its own end-to-end delay (measured
// once per rate / channel count / window and cached for the whole process).
//
// prepare() allocates and measures; process() and reset() never allocate, lock
// or log, at any pitch the glide can reach.
class RbVoice
{
public:
    // Keeps the stretcher's messages off standard error; counts the errors
    // among them.
    class QuietLogger : public BlockShifter::Logger
    {
    public:
        void log (const char* message) override;
        void log (const char* message, double value) override;
        void log (const char* message, double first, double second) override;

        std::atomic<int> errors { 0 };
    };

    RbVoice();
    ~RbVoice();

    void prepare (double sampleRate, int channels, bool shortWindow);
    void process (const float* const* input, float* const* output, int numSamples, bool live);
    void reset();

    // numSamples of silence into a voice that has heard nothing but silence
    // for longer than it remembers, its output dropped. A block of silence
    // then leaves the shifter as it was and comes out as silence, so a block
    // this completes is only counted, never shifted: the voice's blocks fall
    // where they would have fallen, at the cost of a copy.
    void skipSilence (int numSamples) noexcept;

    int measureDelay();

    // Multiple of 1/8192 within the shifter's range (0.25..8): the set of
    // scales the shifter ever sees.
    static double quantisePitch (double value) noexcept;

    // The shifter options for a window choice.
    static int optionsFor (bool shortWindow) noexcept;

    // How many delay measurements this process has made (one per configuration).
    static int delayMeasurementCount() noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    int getChannelCount() const noexcept { return channels; }
    int getMeasuredDelay() const noexcept { return measuredDelay; }
    int getReportedDelay() const noexcept { return reportedDelay; }
    int getErrorCount() const noexcept { return logger != nullptr ? logger->errors.load() : 0; }

    // Set by the owner: the pitch and formant reset() applies and the pitch the
    // glide heads for (both 2.0 for an octave up).
    double pitchSetting = 1.0, formantSetting = 1.0;
    double targetPitch = 1.0, currentPitch = 1.0;

    // Samples of silence still needed to clear the voice after live input
    // stopped; the owner reads and decreases it.
    int flushCountdown = 0;

    // Scratch for the owner's silent flushes: a silent input and two outputs.
    std::vector<float> flushInput, flushOutputL, flushOutputR;

private:
    void processPiece (const float* const* input, float* const* output, int offset, int numSamples);
    void shiftOneBlock();
    void schedulePatch (int produced);
    void applyPendingPatch();
    void rebaseIndices();

    std::shared_ptr<QuietLogger> logger;
    std::unique_ptr<BlockShifter> shifter;

    std::vector<std::vector<float>> inputRing, outputRing;
    std::vector<std::vector<float>> blockIn, blockOut;
    std::vector<const float*> blockInPointers;
    std::vector<float*> blockOutPointers;
    int ringMask = 0;

    double sampleRate = 48000.0;
    int channels = 1;
    int blockSize = 512;
    int reportedDelay = 0, measuredDelay = 0;
    int inputRead = 0, inputWrite = 0, outputRead = 0, outputWrite = 0;
    int patchPosition = 0, patchLength = 0;
    bool shortWindow = false;
};
} // namespace nimb
