#include "dsp/hall/ConcertHall.h"

#include <algorithm>
#include <cmath>

namespace orvhalla
{
namespace
{
constexpr float twoPi = 6.28318f; // the tank's coefficient formulas use this rounding of 2 pi
constexpr double decayPower = 0.2976526618003845;
} // namespace

ConcertHall::ConcertHall()
{
    for (auto& channel : channels)
    {
        channel.sections[1] = { 1.0f, -1.0f, 0.0f, 0.0f };
        channel.sections[2] = { 1.0f, 0.0f, -kEmphasis, 0.0f };
    }

    setDecay (decayAmount);
    setHighShelf (shelfGain);
    setDamping (dampingHz);
    setLowCut (lowCutHz);
}

void ConcertHall::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    memory.assign (memorySize, 0.0f);
    historyL.assign (historySize, 0.0f);
    historyR.assign (historySize, 0.0f);
    side1.assign (sideSize, 0.0f);
    side2.assign (sideSize, 0.0f);
    setPredelay (20.0f);
    reset();

    // Single-precision cosine and sine of a quarter turn: the output is the wet signal.
    const float quarterTurn = 1.5707964f;
    dryGain = std::cos (quarterTurn);
    wetGain = std::sin (quarterTurn);
}

void ConcertHall::reset() noexcept
{
    std::fill (memory.begin(), memory.end(), 0.0f);
    std::fill (historyL.begin(), historyL.end(), 0.0f);
    std::fill (historyR.begin(), historyR.end(), 0.0f);
    writePos = 0;
    historyPos = 0;

    halves = {};

    for (auto& channel : channels)
    {
        channel.decimator.reset();
        channel.interpolator.reset();
        channel.sections[0] = dampingMaster;
        channel.sections[0].s = 0.0f;
        channel.sections[1] = { 1.0f, -1.0f, lowCutA1, 0.0f };
        channel.sections[2] = { 1.0f, 0.0f, -kEmphasis, 0.0f };
    }

    std::fill (side1.begin(), side1.end(), 0.0f);
    std::fill (side2.begin(), side2.end(), 0.0f);
    side1Index = 0;
    side2Index = 0;

    std::fill (predelayL.begin(), predelayL.end(), 0.0f);
    std::fill (predelayR.begin(), predelayR.end(), 0.0f);
    predelayIndex = 0;
}

void ConcertHall::setSize (float size) noexcept
{
    mode = makeHallMode (size);
    loopLength = 11210.0f * hallScaleForSize (size);
    updateLoopGains();
}

double ConcertHall::decaySeconds (float amount) noexcept
{
    const double a = amount;

    if (a <= 0.0)
        return 0.2 + 69.8 * a;

    return 0.2 + 69.8 * std::exp (std::log (a) / decayPower);
}

void ConcertHall::setDecay (float amount) noexcept
{
    // Amounts below 0 would drive the decay time through zero and the loop gains above 1.
    if (! std::isfinite (amount))
        return;

    decayAmount = std::clamp (amount, 0.0f, 1.0f);
    updateLoopGains();
}

void ConcertHall::updateLoopGains() noexcept
{
    // Each half of the figure-of-eight applies one gain, so a full loop falls by 60 dB in T seconds.
    const double seconds = decaySeconds (decayAmount);
    const auto gainFor = [this] (double t)
    { return static_cast<float> (std::abs (std::sqrt (std::exp (-6.907755 * loopLength / (24000.0 * t))))); };

    highGain = gainFor (seconds);
    lowGain = gainFor (seconds * bassMultiplier);
}

void ConcertHall::setDiffusion (float scale) noexcept
{
    earlyDiffusion = scale;
    lateDiffusion = scale;
}

void ConcertHall::setHighShelf (float gain) noexcept
{
    shelfGain = gain;
    const float w = 1.0f / (shelfCornerHz * twoPi);
    const float k = 48000.0f * w;
    const float a = gain * 48000.0f * w;
    shelfB0 = (1.0f + a) / (1.0f + k);
    shelfB1 = (1.0f - a) / (1.0f + k);
    shelfA1 = (1.0f - k) / (1.0f + k);
}

void ConcertHall::setDamping (float hz) noexcept
{
    dampingHz = hz;
    const float k = 96000.0f / (twoPi * hz);
    const float k2 = 0.01f * k;
    dampingMaster.a1 = (1.0f - k) / (1.0f + k);
    dampingMaster.b0 = (1.0f + k2) / (1.0f + k);
    dampingMaster.b1 = (1.0f - k2) / (1.0f + k);

    for (auto& channel : channels)
    {
        channel.sections[0].a1 = dampingMaster.a1;
        channel.sections[0].b0 = dampingMaster.b0;
        channel.sections[0].b1 = dampingMaster.b1;
    }
}

void ConcertHall::setLowCut (float hz) noexcept
{
    lowCutHz = hz;
    const float k = 96000.0f / (twoPi * hz);
    lowCutA1 = (1.0f - k) / (1.0f + k);

    for (auto& channel : channels)
        channel.sections[1].a1 = lowCutA1;
}

void ConcertHall::setPredelay (float ms)
{
    const auto n = std::max (1, static_cast<int> (ms * sampleRate / 1000.0 + 0.5));
    predelayL.assign (static_cast<std::size_t> (n), 0.0f);
    predelayR.assign (static_cast<std::size_t> (n), 0.0f);
    predelayIndex = 0;
}

void ConcertHall::render (const float* inL, const float* inR, float* outL, float* outR, int n)
{
    if (n <= 0)
        return;

    const auto count = static_cast<std::size_t> (n);

    if (memory.empty())
    {
        // Not prepared: there is no tank to run, and the wet signal is silence.
        std::fill (outL, outL + count, 0.0f);
        std::fill (outR, outR + count, 0.0f);
        return;
    }

    delayedL.resize (count);
    delayedR.resize (count);
    wetL.resize (count);
    wetR.resize (count);

    const auto ringLength = predelayL.size();

    for (std::size_t i = 0; i < count; ++i)
    {
        delayedL[i] = predelayL[predelayIndex];
        delayedR[i] = predelayR[predelayIndex];
        predelayL[predelayIndex] = inL[i];
        predelayR[predelayIndex] = inR[i];
        predelayIndex = (predelayIndex + 1) % ringLength;
    }

    wetL[count - 1] = 0.0f; // only written by the tank for even lengths
    wetR[count - 1] = 0.0f;
    processFull (delayedL.data(), delayedR.data(), wetL.data(), wetR.data(), n);

    for (std::size_t i = 0; i < count; ++i)
    {
        outL[i] = dryGain * inL[i] + wetGain * wetL[i];
        outR[i] = dryGain * inR[i] + wetGain * wetR[i];
    }
}

float ConcertHall::runLoopHalf (LoopHalf& half, float x, float input) noexcept
{
    // Crossover into a low band (one-pole, about 300 Hz at the tank rate) and the rest, each with its own
    // loop gain, then the high shelf.
    const float lp = crossoverIn * x + half.crossover;
    half.crossover = crossoverPole * lp;
    const float y = (x - lp) * highGain + lp * lowGain + input;
    const float o = shelfB0 * y + half.shelf;
    half.shelf = shelfB1 * y - shelfA1 * o;
    return o;
}

void ConcertHall::spliceSide (std::vector<float>& store, uint32_t& index, int32_t outputOffset) noexcept
{
    // Lengthens the allpass's internal recursion by one step without moving its output position.
    float& cell = memory[(writePos - 1u + static_cast<uint32_t> (outputOffset)) & (memorySize - 1)];
    store[index] = cell;
    cell = store[(index + 1) & (sideSize - 1)];
    index = (index - 1) & (sideSize - 1);
}

float ConcertHall::tapSum (const std::array<int32_t, 4>& taps) const noexcept
{
    float sum = 0.0f;

    for (std::size_t i = 0; i < 4; ++i)
        sum += tapGains[i] * at (taps[i]);

    return sum;
}

void ConcertHall::processFull (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    if (n < 2 || memory.empty())
        return;

    std::array<float, 4> earlyGains {};
    std::array<float, 10> lateGains {};

    for (std::size_t i = 0; i < earlyGains.size(); ++i)
        earlyGains[i] = mode.earlyGain[i] * earlyDiffusion;

    for (std::size_t i = 0; i < lateGains.size(); ++i)
        lateGains[i] = mode.lateGain[i] * lateDiffusion;

    const auto earlyCount = static_cast<std::size_t> (std::clamp (mode.earlyCount, 0, 4));
    const auto lateCount = static_cast<std::size_t> (std::clamp (mode.lateCount, 0, 10));
    constexpr uint32_t historyMask = historySize - 1;

    for (int j = 0; j + 1 < n; j += 2)
    {
        // 1. Decimate both channels into the input histories.
        historyL[historyPos] = channels[0].decimator.process (inL[j], inL[j + 1]);
        historyR[historyPos] = channels[1].decimator.process (inR[j], inR[j + 1]);

        // 2. The figure-of-eight: left enters at the start of half A, right at the start of half B,
        //    each read back 480 steps (20 ms) after decimation.
        const uint32_t readBack = (historyPos + inputReadBack) & historyMask;
        const float intoA = runLoopHalf (halves[0], at (mode.loop[returnToA]), historyL[readBack]);
        at (mode.loop[startOfA]) = intoA;
        const float intoB = runLoopHalf (halves[1], at (mode.loop[returnToB]), historyR[readBack]);
        at (mode.loop[startOfB]) = intoB;

        // 3. Early allpasses.
        for (std::size_t i = 0; i < earlyCount; ++i)
        {
            const float g = earlyGains[i];
            const float x = at (mode.earlyInput[i]);
            const float v = g * x + at (mode.earlyOutput[i]);
            at (mode.earlyOutput[i]) = v;
            at (mode.earlyInput[i]) = x - g * v;
        }

        // 4. Late allpasses; overlapping pairs nest inside each other through the shared memory.
        for (std::size_t i = 0; i < lateCount; ++i)
        {
            const float g = lateGains[i];
            const float x = at (mode.lateInput[i]);
            const float d = at (mode.lateOutput[i]);
            const float w = x - g * d;
            at (mode.lateInput[i]) = w;
            at (mode.lateOutput[i]) = g * w + d;
        }

        // 5. Output taps.
        const float tL = tapSum (mode.leftTaps);
        const float tR = tapSum (mode.rightTaps);

        // 6. Side splices for late allpasses #5 and #10, effective from the next step.
        spliceSide (side1, side1Index, mode.lateOutput[4]);
        spliceSide (side2, side2Index, mode.lateOutput[9]);

        // 7.-8. Back to 48 kHz, then damping, low cut and de-emphasis.
        const float taps[2] = { tL, tR };
        float* outs[2] = { outL, outR };

        for (std::size_t c = 0; c < 2; ++c)
        {
            auto& channel = channels[c];
            float even = 0.0f, odd = 0.0f;
            channel.interpolator.process (taps[c], even, odd);

            for (auto& section : channel.sections)
                even = section.process (even);

            for (auto& section : channel.sections)
                odd = section.process (odd);

            outs[c][j] = even * outputTrim;
            outs[c][j + 1] = odd * outputTrim;
        }

        // 9. Both positions move down one step.
        writePos = (writePos - 1u) & (memorySize - 1);
        historyPos = (historyPos - 1u) & historyMask;
    }
}
} // namespace orvhalla
