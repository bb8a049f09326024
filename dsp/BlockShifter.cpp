#include "dsp/BlockShifter.h"

#include <algorithm>
#include <cmath>

namespace nimb
{
namespace
{
using Stretcher = RubberBand::RubberBandStretcher;

constexpr int queueSize = 16384;   // power of two, far above cushion + the largest burst
constexpr int scratchSize = 4096;  // retrieve granularity
constexpr int maxPrimeBlocks = 64; // safety bound on priming (the standard window needs ~10)

// Without a logger of its own the stretcher writes its messages to standard
// error, which is the host's; this one drops them.
struct SilentLogger : RubberBand::RubberBandStretcher::Logger
{
    void log (const char*) override {}
    void log (const char*, double) override {}
    void log (const char*, double, double) override {}
};

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
} // namespace

int BlockShifter::stretcherOptionsFor (int options) noexcept
{
    // Real-time R3 engine, single-threaded. Its pitch stays at 1.0 (the feed
    // speeds the input up and the stretcher stretches time back), so its own
    // resampler never runs; the pitch options only state that.
    int result = Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner | Stretcher::OptionThreadingNever
                 | Stretcher::OptionFormantShifted | Stretcher::OptionPitchHighSpeed;

    // Channel coupling carries over unchanged (the same bit in both libraries).
    if ((options & OptionChannelsTogether) != 0)
        result |= Stretcher::OptionChannelsTogether;

    // The low-latency short window is the stretcher's short window; the longer
    // window with read-ahead is the stretcher's standard window. Note that the
    // stretcher's own bit 20 means "short", the opposite of ours.
    result |= (options & OptionWindowMedium) != 0 ? Stretcher::OptionWindowStandard : Stretcher::OptionWindowShort;
    return result;
}

int BlockShifter::rateFactorFor (double sampleRate) noexcept
{
    int factor = 1;
    while (factor < (1 << HalfBandLadder::maxStages) && sampleRate / (2 * factor) >= minimumInnerRate)
        factor *= 2;
    return factor;
}

BlockShifter::BlockShifter (unsigned int sampleRate, int numChannels, std::shared_ptr<Logger> log, int options)
    : channels (std::clamp (numChannels, 1, 2)),
      logger (log != nullptr ? std::move (log) : std::make_shared<SilentLogger>())
{
    const int factor = rateFactorFor ((double) sampleRate);
    innerBlock = blockSize / factor;
    cushion = factor == 1 ? 2 * blockSize : blockSize; // both about 21 ms at the inner rate
    int stages = 0;
    while ((1 << stages) < factor)
        ++stages;
    for (auto& ladder : ladders)
        ladder.setStages (stages);

    const auto innerRate = (size_t) std::lround ((double) sampleRate / factor);
    const auto rbOptions = stretcherOptionsFor (options);
    stretcher = std::make_unique<Stretcher> (innerRate, (size_t) channels, logger, rbOptions);
    feed.prepare (channels, innerBlock);
    // Every process() call gets at most this many samples (what the feed can
    // write for one block at the lowest scale), so the stretcher never has to
    // grow its input buffer.
    stretcher->setMaxProcessSize ((size_t) feed.capacity());

    lowCut.prepare ({ (double) innerRate, (juce::uint32) feed.capacity(), (juce::uint32) channels });
    lowCut.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    lowCut.setCutoffFrequency (lowCutHz);

    queue.assign ((size_t) channels, std::vector<float> ((size_t) queueSize, 0.0f));
    scratch.assign ((size_t) channels, std::vector<float> ((size_t) scratchSize, 0.0f));
    innerIn.assign ((size_t) channels, std::vector<float> ((size_t) blockSize, 0.0f)); // the ladder works in it
    innerOut.assign ((size_t) channels, std::vector<float> ((size_t) innerBlock, 0.0f));
    for (auto& s : scratch)
        scratchPointers.push_back (s.data());
    for (auto& s : innerIn)
        innerInPointers.push_back (s.data());
    fed.assign ((size_t) channels, std::vector<float> ((size_t) feed.capacity(), 0.0f));
    for (auto& s : fed)
        fedPointers.push_back (s.data());
    silence.assign ((size_t) feed.capacity(), 0.0f);
    silencePointers.assign ((size_t) channels, silence.data());
    queueMask = queueSize - 1;

    prime();
}

BlockShifter::~BlockShifter() = default;

// No scale needs visiting beforehand: the stretcher's pitch scale is 1.0 from
// construction and never changes, so its resampler (whose tables are built per
// pitch scale) never exists, and a new time ratio only moves its hop sizes
// inside buffers it sized at construction and in setMaxProcessSize. (Below a
// ratio of about 1/6 it reads past its analysis buffer, hence the feed's
// lowest scale of 1/4.)
void BlockShifter::setPitchScale (double scale)
{
    pitchScale = std::clamp (scale, PitchFeed::lowestScale, PitchFeed::highestScale);
    stretcher->setTimeRatio (pitchScale);
}

// Passed on for completeness: with the stretcher's pitch at 1.0 and formants
// shifted along with the pitch, a scale of 1.0 (all the voice sets) changes nothing.
void BlockShifter::setFormantScale (double scale) { stretcher->setFormantScale (scale); }

void BlockShifter::reset() { prime(); }

void BlockShifter::prime()
{
    stretcher->reset();
    stretcher->setTimeRatio (pitchScale);
    feed.reset();
    lowCut.reset();

    // Run silence through until the stretcher streams, dropping what it makes:
    // from here on each block in yields about a block out.
    const int perBlock = std::min (feed.capacity(), (int) std::ceil (innerBlock / pitchScale));
    int delivered = 0;
    for (int b = 0; b < maxPrimeBlocks && delivered < 2 * innerBlock; ++b)
    {
        stretcher->process (silencePointers.data(), (size_t) perBlock, false);
        delivered += stretcher->available();
        pullAvailable (false);
    }

    for (auto& q : queue)
        std::fill (q.begin(), q.end(), 0.0f);
    queueRead = 0;
    queueCount = cushion;
    for (auto& ladder : ladders)
        ladder.reset();
}

void BlockShifter::pullAvailable (bool keep)
{
    for (int available = stretcher->available(); available > 0; available = stretcher->available())
    {
        const int n = std::min (available, scratchSize);
        const auto got = (int) stretcher->retrieve (scratchPointers.data(), (size_t) n);
        if (got <= 0)
            break;
        if (keep)
            enqueue (got);
    }
}

void BlockShifter::enqueue (int n)
{
    // Never expected: the queue holds a cushion plus one burst. Should it fill,
    // the oldest samples go so the newest are never lost.
    const int overflow = queueCount + n - queueSize;
    if (overflow > 0)
    {
        queueRead = (queueRead + overflow) & queueMask;
        queueCount -= overflow;
    }

    int write = (queueRead + queueCount) & queueMask;
    for (int c = 0; c < channels; ++c)
    {
        const int first = std::min (n, queueSize - write);
        std::copy_n (scratch[(size_t) c].data(), first, queue[(size_t) c].data() + write);
        std::copy_n (scratch[(size_t) c].data() + first, n - first, queue[(size_t) c].data());
    }
    queueCount += n;
}

int BlockShifter::shift (const float* const* input, float* const* output)
{
    // A non-finite sample would stay in the filters' state and the stretcher's
    // spectra for good (the library warns about it on standard error).
    for (int c = 0; c < channels; ++c)
    {
        auto* inner = innerIn[(size_t) c].data();
        for (int i = 0; i < blockSize; ++i)
            inner[i] = finiteOrZero (input[c][i]);
        ladders[(size_t) c].down (inner, inner, blockSize);
    }
    const int count = feed.process (innerInPointers.data(), innerBlock, pitchScale, fedPointers.data());
    for (int c = 0; c < channels; ++c)
    {
        auto* fedChannel = fedPointers[(size_t) c];
        for (int i = 0; i < count; ++i)
            fedChannel[i] = lowCut.processSample (c, fedChannel[i]);
    }
    lowCut.snapToZero();
    if (count > 0)
        stretcher->process (fedPointers.data(), (size_t) count, false);
    pullAvailable (true);

    const int n = std::min (innerBlock, queueCount);
    for (int c = 0; c < channels; ++c)
    {
        auto* inner = innerOut[(size_t) c].data();
        const int first = std::min (n, queueSize - queueRead);
        std::copy_n (queue[(size_t) c].data() + queueRead, first, inner);
        std::copy_n (queue[(size_t) c].data(), n - first, inner + first);
        std::fill (inner + n, inner + innerBlock, 0.0f);
        ladders[(size_t) c].up (inner, output[c], innerBlock);
    }
    queueRead = (queueRead + n) & queueMask;
    queueCount -= n;

    // What the stretcher did not deliver is silence, not the filters' ring.
    const int produced = n * (blockSize / innerBlock);
    for (int c = 0; c < channels; ++c)
        std::fill (output[c] + produced, output[c] + blockSize, 0.0f);
    return produced;
}
} // namespace nimb
