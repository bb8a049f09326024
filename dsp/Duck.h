#pragma once

#include "dsp/PhotocellEngine.h"

#include <vector>

namespace nimb
{
/** Pushes the wet signal down while the singer sings and lets it bloom back in
    the gaps: an opto compressor on the stereo wet, keyed by the dry vocal,
    faded in and out over 20 ms when ducking is switched on or off.

    Off until the first process() with a depth above 0; with depth 0 it fades
    out and then stops, after which the wet passes untouched. prepare()
    allocates the scratch; process(), start() and stop() never allocate. */
class Duck
{
public:
    void prepare (double sampleRate, int maxBlock);

    /** Starts the compressor from a clean state (process() does this when needed). */
    void start (float depth);

    /** Refreshes the compressor's time constants and clears its filters' memory
        of past audio: envelopes, gains and the fade stay as they are, so an
        engine reset does not interrupt ducking and no old audio rings on. */
    void stop();

    /** Ducks left/right in place, keyed by (keyL + keyR) / 2; depth 0..1 (clamped). */
    void process (float* left, float* right, const float* keyL, const float* keyR, int n, float depth) noexcept;

    /** From now on the compressor's tiny states are flushed only by settle(), at the owner's own points
        (otherwise at the end of every process call). */
    void settleOnlyWhenTold() noexcept { engine.flushEachCall = false; }
    void settle() noexcept { engine.flushStates(); }

    bool isRunning() const noexcept { return running; }
    float getMixPosition() const noexcept { return mixPos; }
    const photocell::PhotocellEngine& getCompressor() const noexcept { return engine; }

    /** The compressor drive for a depth: 30 dB + 50 dB x depth. */
    static double driveFor (float depth) noexcept { return (depth * 62.5 + 37.5) / 1.25; }

private:
    void fade (float* left, float* right, int n, float on) noexcept;

    photocell::PhotocellEngine engine;
    std::vector<float> key, compressedL, compressedR;
    double sampleRate = 48000.0;
    bool running = false;
    bool preparedOnce = false;
    float mixPos = 0.0f;
    float rampStep = 1.0f;
    float lastAmount = -1.0f;
};
} // namespace nimb
