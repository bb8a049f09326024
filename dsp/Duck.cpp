/*
 * Keys an opto compressor on the wet signal with the mono mean of the dry vocal, and cross-fades
 * its output over the untouched wet. process() starts the engine from a clean state the first time
 * depth rises above 0. It then works in sub-blocks no longer than the scratch buffers. When depth
 * returns to 0, the fade runs down to 0 and only then does running clear.
 */
#include "dsp/Duck.h"

#include <algorithm>

namespace nimb
{
void Duck::prepare (double newRate, int maxBlock)
{
    if (! (newRate > 0.0))
        newRate = 48000.0;
    // The engine's rate is patched here only when the engine is already running; otherwise start()
    // hands it the current rate.
    const bool rateChanged = preparedOnce && newRate != sampleRate;
    sampleRate = newRate;

    const auto size = (size_t) std::max (1, maxBlock);
    key.assign (size, 0.0f);
    compressedL.assign (size, 0.0f);
    compressedR.assign (size, 0.0f);

    // At 48 kHz this is 1/960, about 0.00104 per sample; the max keeps the step at most 1 for very
    // low rates.
    rampStep = (float) (1.0 / std::max (1.0, 0.02 * sampleRate)); // a 20 ms fade

    if (running)
    {
        if (rateChanged)
            engine.sampleRate = sampleRate;
        engine.computeTimeCoefficients();
    }
    preparedOnce = true;
}

void Duck::start (float depth)
{
    engine.outputGain = 1.0;
    engine.mix = 1.0;
    engine.mixEnabled = true;
    engine.useKey = true;
    engine.keyFilter = true;
    engine.steepCurve = false;
    engine.drive = driveFor (depth);
    engine.sampleRate = sampleRate;
    engine.clearState();
    engine.computeTimeCoefficients();
    lastAmount = depth;
    mixPos = 0.0f;
    running = true;
}

void Duck::stop()
{
    if (! running)
        return;
    engine.computeTimeCoefficients();
    // The tone filter holds past audio: after a reset it would ring on into
    // silence. The envelopes and gains stay, so ducking is not interrupted.
    engine.clearFilterStates();
}

void Duck::process (float* left, float* right, const float* keyL, const float* keyR, int n, float depth) noexcept
{
    if (key.empty()) // not prepared: nothing to work in, the wet passes
        return;

    const float d = depth > 0.0f ? std::min (depth, 1.0f) : 0.0f;
    const float on = d > 0.0f ? 1.0f : 0.0f;

    if (! running)
    {
        if (on == 0.0f)
            return;
        start (d);
    }

    // Drive follows depth only while it is positive, so a fade-out keeps the last drive.
    if (d > 0.0f && d != lastAmount)
    {
        engine.drive = driveFor (d);
        lastAmount = d;
    }

    // Sub-blocks match the scratch size, so n may exceed the prepared maxBlock.
    const int maxSub = (int) key.size();
    for (int pos = 0; pos < n; pos += maxSub)
    {
        const int b = std::min (maxSub, n - pos);
        float* l = left + pos;
        float* r = right + pos;
        for (int i = 0; i < b; ++i)
            key[(size_t) i] = (keyL[pos + i] + keyR[pos + i]) * 0.5f;

        engine.process (l, r, key.data(), key.data(), compressedL.data(), compressedR.data(), b);

        // At full mix the compressed signal is copied straight over the wet; during a fade it is
        // ramped in per sample instead.
        if (d > 0.0f && mixPos == on)
        {
            std::copy_n (compressedL.data(), b, l);
            std::copy_n (compressedR.data(), b, r);
        }
        else
        {
            fade (l, r, b, on);
        }
    }

    // Stopping waits for the fade to reach 0, so the next nonzero depth restarts through start().
    if (on == 0.0f && mixPos <= 0.0f)
        running = false;
}

void Duck::fade (float* left, float* right, int n, float on) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // mixPos steps by rampStep toward on (0 or 1) and is clamped so it never overshoots.
        mixPos = on > mixPos ? std::min (on, mixPos + rampStep) : std::max (on, mixPos - rampStep);
        const float cl = compressedL[(size_t) i];
        const float cr = compressedR[(size_t) i];
        if (mixPos >= 1.0f)
        {
            left[i] = cl;
            right[i] = cr;
        }
        else
        {
            left[i] = mixPos * cl + (1.0f - mixPos) * left[i];
            right[i] = mixPos * cr + (1.0f - mixPos) * right[i];
        }
    }
}
} // namespace nimb
