/*
 * Runs a fixed-block pitch shifter on calls of any size. Input is staged in a power-of-two ring,
 * and a whole block is shifted whenever one is full. Results are read from an output ring that
 * starts blockSize + 8 samples ahead of its read index. prepare() builds the shifter and buffers,
 * takes the end-to-end delay from a process-wide cache (measuring it on first use), then reset()
 * primes the shifter with one silent block. Each block may move pitch by one bounded glide step,
 * and a block returned a few samples short has its tail interpolated once the next block is in the
 * ring.
 */
#include "dsp/RbVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace nimb
{
namespace
{
constexpr int scratchLength = 512;
// Largest pitch change, in semitones, that one shifted block may take toward the target.
constexpr double maxStepSemitones = 1.5;

// Incremented by every call to measureDelay, whichever voice makes it.
std::atomic<int> measurementsMade { 0 };

// Smallest power of two strictly above x: the shifts copy the top set bit into every lower bit,
// and adding one carries past it, so 12287 gives 16384 and an exact 8192 also gives 16384.
int nextPowerOfTwoAbove (int x) noexcept
{
    auto v = (unsigned int) x;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return (int) (v + 1);
}
} // namespace

//==============================================================================
void RbVoice::QuietLogger::log (const char* message)
{
    // Only messages containing ERROR are counted; every message is otherwise dropped.
    if (std::strstr (message, "ERROR") != nullptr)
        ++errors;
}

void RbVoice::QuietLogger::log (const char* message, double) { log (message); }

void RbVoice::QuietLogger::log (const char* message, double, double) { log (message); }

//==============================================================================
RbVoice::RbVoice() = default;
RbVoice::~RbVoice() = default;

double RbVoice::quantisePitch (double value) noexcept
{
    // The negated comparison also catches NaN, which maps to the lowest scale like any smaller
    // value.
    if (! (value >= PitchFeed::lowestScale))
        return PitchFeed::lowestScale;
    // For example 1.00006 times 8192 is 8192.49, which rounds to 8192, giving 1.0.
    return std::round (std::min (value, PitchFeed::highestScale) * 8192.0) / 8192.0;
}

int RbVoice::optionsFor (bool shortWindow) noexcept
{
    // Channels are always shifted together (one phase decision for both, so
    // the stereo image holds); the longer window and its read-ahead unless the
    // owner asked for the short one. The tank's mono voice: 0x10100000.
    return BlockShifter::OptionChannelsTogether
           | (shortWindow ? BlockShifter::OptionWindowShort : BlockShifter::OptionWindowMedium);
}

int RbVoice::delayMeasurementCount() noexcept { return measurementsMade.load(); }

void RbVoice::prepare (double newSampleRate, int numChannels, bool useShortWindow)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    shortWindow = useShortWindow;

    const auto rate = (unsigned int) std::lround (sampleRate);
    logger = std::make_shared<QuietLogger>();
    // The old shifter is destroyed before the new one is built.
    shifter.reset();
    shifter = std::make_unique<BlockShifter> (rate, channels, logger, optionsFor (shortWindow));
    blockSize = shifter->getBlockSize();

    blockIn.assign ((size_t) channels, std::vector<float> ((size_t) blockSize, 0.0f));
    blockOut.assign ((size_t) channels, std::vector<float> ((size_t) blockSize, 0.0f));
    blockInPointers.clear();
    blockOutPointers.clear();
    for (int c = 0; c < channels; ++c)
    {
        blockInPointers.push_back (blockIn[(size_t) c].data());
        blockOutPointers.push_back (blockOut[(size_t) c].data());
    }
    flushInput.assign (scratchLength, 0.0f);
    flushOutputL.assign (scratchLength, 0.0f);
    flushOutputR.assign (scratchLength, 0.0f);

    // Positions wrap by mask; with 512-sample blocks, 12287 gives a ring of 16384 and a mask of
    // 16383.
    const int ringSize = nextPowerOfTwoAbove (4 * blockSize + 10239);
    ringMask = ringSize - 1;
    inputRing.assign ((size_t) channels, std::vector<float> ((size_t) ringSize, 0.0f));
    outputRing.assign ((size_t) channels, std::vector<float> ((size_t) ringSize, 0.0f));

    // A freshly prepared voice starts at its own pitch; the owner sets the
    // pitch it wants after prepare.
    pitchSetting = formantSetting = 1.0;

    {
        // Shared by every voice in the process and keyed by rounded rate, channel count and
        // window; under the lock, only the first prepare for a key measures.
        static std::map<std::tuple<int, int, bool>, int> cache;
        static std::mutex cacheLock;
        const std::lock_guard<std::mutex> lock (cacheLock);
        const auto key = std::make_tuple ((int) std::lround (sampleRate), channels, shortWindow);
        auto found = cache.find (key);
        if (found == cache.end())
            found = cache.emplace (key, measureDelay()).first;
        // The two delays are equal here, so reset's output lead comes to blockSize + 8.
        measuredDelay = reportedDelay = found->second;
    }

    reset();
}

int RbVoice::measureDelay()
{
    ++measurementsMade;
    pitchSetting = formantSetting = 1.0;
    reset();

    // At least eight blocks or 0.6 seconds: 28800 samples at 48 kHz with 512-sample blocks.
    const int n = std::max (8 * blockSize, (int) (0.6 * sampleRate));
    std::vector<float> noise ((size_t) n), left ((size_t) n), right ((size_t) n);
    // A fixed linear congruential sequence, so every measurement feeds the same noise; each value
    // centres and halves the top 24 bits, giving [-0.25, 0.25).
    std::uint32_t state = 625341585u;
    for (auto& x : noise)
    {
        state = state * 1664525u + 1013904223u;
        x = (float) (((double) (state >> 8) * (1.0 / 16777216.0) - 0.5) * 0.5);
    }

    for (int pos = 0; pos < n; pos += 128)
    {
        const int count = std::min (128, n - pos);
        const float* in[2] = { noise.data() + pos, noise.data() + pos };
        float* out[2] = { left.data() + pos, right.data() + pos };
        process (in, out, count, true);
    }

    // Lags 0..e-1 are tried; for 28800 samples e is 14400, and k - j never falls below 1.
    const int e = n < 32768 ? n / 2 : 16384;
    int best = 0;
    double bestSum = -1.0e300;
    for (int j = 0; j < e; ++j)
    {
        double sum = 0.0;
        // Every third sample is summed to cut cost; the lag with the largest input/output
        // correlation is the delay.
        for (int k = e; k < n; k += 3)
            sum += (double) noise[(size_t) (k - j)] * left[(size_t) k];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = j;
        }
    }
    return best;
}

void RbVoice::reset()
{
    if (shifter == nullptr)
        return;

    // The shifter is reset at unit scales, then given the owner's settings, so the glide starts at
    // pitchSetting with no step pending.
    shifter->setPitchScale (1.0);
    shifter->setFormantScale (1.0);
    shifter->reset();
    currentPitch = targetPitch = pitchSetting;
    shifter->setPitchScale (quantisePitch (currentPitch));
    shifter->setFormantScale (formantSetting);

    for (auto& block : blockIn)
        std::fill (block.begin(), block.end(), 0.0f);
    // One silent block is shifted and discarded to prime the shifter.
    shifter->shift (blockInPointers.data(), blockOutPointers.data());

    flushCountdown = 0;
    logger->errors = 0;
    for (auto* rings : { &inputRing, &outputRing })
        for (auto& ring : *rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
    inputRead = inputWrite = outputRead = 0;
    // The rings are zero, so the first reads are silence. With equal delays the two ring fills sum
    // to blockSize + 8; after shifting, fewer than blockSize input samples wait, so more than
    // count + 8 output samples are ready and copied equals count.
    outputWrite = blockSize + reportedDelay - measuredDelay + 8;
    patchPosition = patchLength = 0;
}

void RbVoice::process (const float* const* input, float* const* output, int numSamples, bool live)
{
    if (shifter == nullptr || numSamples <= 0)
    {
        for (int c = 0; c < channels && numSamples > 0; ++c)
            std::fill (output[c], output[c] + numSamples, 0.0f);
        return;
    }

    // Live input rearms the silence the owner must still feed once live input stops.
    if (live)
        flushCountdown = 2 * blockSize + reportedDelay;

    // Pieces of at most one block keep the input ring from overrunning for any
    // call size; the stream does not depend on how it is cut.
    for (int offset = 0; offset < numSamples; offset += blockSize)
        processPiece (input, output, offset, std::min (blockSize, numSamples - offset));
}

void RbVoice::processPiece (const float* const* input, float* const* output, int offset, int count)
{
    for (int c = 0; c < channels; ++c)
    {
        auto& ring = inputRing[(size_t) c];
        for (int i = 0; i < count; ++i)
            ring[(size_t) ((inputWrite + i) & ringMask)] = input[c][offset + i];
    }
    inputWrite += count;

    // Every full block is shifted now, leaving fewer than blockSize samples pending.
    while (inputWrite - inputRead >= blockSize)
        shiftOneBlock();

    const int copied = std::clamp (outputWrite - outputRead, 0, count);
    for (int c = 0; c < channels; ++c)
    {
        const auto& ring = outputRing[(size_t) c];
        float* out = output[c] + offset;
        for (int i = 0; i < copied; ++i)
            out[i] = ring[(size_t) ((outputRead + i) & ringMask)];
        std::fill (out + copied, out + count, 0.0f);
    }
    outputRead += copied;

    // Rebased before the int indices can overflow.
    if (inputRead > (1 << 30))
        rebaseIndices();
}

void RbVoice::shiftOneBlock()
{
    for (int c = 0; c < channels; ++c)
    {
        const auto& ring = inputRing[(size_t) c];
        auto& block = blockIn[(size_t) c];
        for (int i = 0; i < blockSize; ++i)
            block[(size_t) i] = ring[(size_t) ((inputRead + i) & ringMask)];
    }
    inputRead += blockSize;

    // Glide: at most 1.5 semitones per block, landing exactly on the target.
    if (targetPitch != currentPitch)
    {
        // From 1.0 to 2.0 the gap is 12 semitones: each block rises by 2^(1.5/12) until the rest
        // fits in one step, which lands exactly on the target.
        const double wanted = 12.0 * std::log2 (targetPitch / currentPitch);
        const double step = std::clamp (wanted, -maxStepSemitones, maxStepSemitones);
        currentPitch = std::abs (step - wanted) < 1.0e-9 ? targetPitch
                                                          : quantisePitch (currentPitch * std::exp2 (step / 12.0));
        shifter->setPitchScale (currentPitch);
    }

    // The whole block goes to the ring whatever was produced; a short tail is patched later.
    const int produced = shifter->shift (blockInPointers.data(), blockOutPointers.data());

    for (int c = 0; c < channels; ++c)
    {
        auto& ring = outputRing[(size_t) c];
        const auto& block = blockOut[(size_t) c];
        for (int i = 0; i < blockSize; ++i)
            ring[(size_t) ((outputWrite + i) & ringMask)] = block[(size_t) i];
    }

    // The previous block's patch needs this block's first sample, now in the ring.
    applyPendingPatch();
    schedulePatch (produced);
    outputWrite += blockSize;
}

// A block a few samples short: bridge the gap once the next block exists.
void RbVoice::schedulePatch (int produced)
{
    const int missing = blockSize - produced;
    // Only shortfalls of 1 to 8 samples, in a block that produced something, are bridged.
    if (missing > 0 && missing < 9 && produced != 0)
    {
        // With 512-sample blocks and 509 produced, positions outputWrite + 509..511 are bridged.
        patchPosition = produced + outputWrite;
        patchLength = missing;
    }
}

void RbVoice::applyPendingPatch()
{
    if (patchLength <= 0)
        return;

    // Skipped if reading already passed the patch start; the pending patch is dropped either way.
    if (patchPosition >= outputRead)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& ring = outputRing[(size_t) c];
            // A straight line from the last good sample w to the next block's first sample v; a
            // 3-sample gap gets weights 1/4, 2/4 and 3/4.
            const float w = ring[(size_t) ((patchPosition - 1) & ringMask)];
            const float v = ring[(size_t) ((patchPosition + patchLength) & ringMask)];
            for (int i = 0; i < patchLength; ++i)
                ring[(size_t) ((patchPosition + i) & ringMask)]
                    = w + (float) (i + 1) * (v - w) / (float) (patchLength + 1);
        }
    }
    patchLength = 0;
}

void RbVoice::skipSilence (int numSamples) noexcept
{
    // Steps the indices exactly as processPiece would, writing zeros in place of input and output
    // without calling the shifter, so block boundaries fall where processing silence would put
    // them.
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (blockSize, numSamples - done);
        for (auto& ring : inputRing)
            for (int i = 0; i < count; ++i)
                ring[(size_t) ((inputWrite + i) & ringMask)] = 0.0f;
        inputWrite += count;
        while (inputWrite - inputRead >= blockSize)
        {
            inputRead += blockSize;
            for (auto& ring : outputRing)
                for (int i = 0; i < blockSize; ++i)
                    ring[(size_t) ((outputWrite + i) & ringMask)] = 0.0f;
            outputWrite += blockSize;
        }
        outputRead += std::clamp (outputWrite - outputRead, 0, count);
        if (inputRead > (1 << 30))
            rebaseIndices();
        done += count;
    }
}

void RbVoice::rebaseIndices()
{
    const int ringSize = ringMask + 1;
    // A whole multiple of the ring length, so every masked position and every difference between
    // indices stays the same.
    const int shift = (inputRead / ringSize) * ringSize;
    inputRead -= shift;
    inputWrite -= shift;
    outputRead -= shift;
    outputWrite -= shift;
    patchPosition -= shift;
}
} // namespace nimb
