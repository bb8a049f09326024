/*
 * Tests PitchFeed, which resamples its input by a scale and, per call, writes a varying number of
 * samples, up to capacity(), returning how many. feedAll collects the output of 256-sample calls.
 * The tests check that length and pitch both scale as expected. They also check that channels do
 * not influence each other and that processing after prepare allocates nothing.
 */
#include "dsp/PitchFeed.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using nimb::PitchFeed;

// Feeds `input` in blocks of 256; returns the whole fed stream.
std::vector<float> feedAll (PitchFeed& feed, const std::vector<float>& input, double scale)
{
    // The output buffer must hold capacity() samples, the most one call may write. Only the first
    // n returned samples are kept.
    std::vector<float> result, out ((size_t) feed.capacity());
    float* outPtr[1] = { out.data() };
    for (size_t pos = 0; pos + 256 <= input.size(); pos += 256)
    {
        const float* in[1] = { input.data() + pos };
        const int n = feed.process (in, 256, scale, outPtr);
        result.insert (result.end(), out.begin(), out.begin() + n);
    }
    return result;
}

// A sine crosses zero twice per cycle, so frequency is crossings per sample × rate / 2. At 1000 Hz
// and 24 kHz, that is 1/12 crossings per sample.
double zeroCrossingsPerSample (const std::vector<float>& x, size_t from)
{
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    return crossings / (double) (x.size() - from);
}

TEST (PitchFeed, WritesTheInputSpedUpByTheScale)
{
    // 500 Hz at 24 kHz: the fed stream, read at the same rate, carries the
    // tone at 500 Hz times the scale and is shorter by the scale.
    const auto tone = nimbtest::sine (256 * 400, 500.0, 24000.0, 0.5f);
    for (const double scale : { 0.5, 1.0, 1.5, 2.0 })
    {
        PitchFeed feed;
        feed.prepare (1, 256);
        const auto fed = feedAll (feed, tone, scale);
        // 102400 input samples at scale 2 should give about 51200 fed samples, within 4.
        EXPECT_NEAR ((double) fed.size(), tone.size() / scale, 4.0) << scale;
        EXPECT_NEAR (zeroCrossingsPerSample (fed, 2000) * 24000.0 / 2.0, 500.0 * scale, 2.0) << scale;
    }
}

TEST (PitchFeed, ChannelsAreIndependentAndNothingAllocates)
{
    const auto left = nimbtest::noise (256 * 40, 0.5f, 1u);
    const auto right = nimbtest::noise (256 * 40, 0.5f, 2u);
    PitchFeed mono, stereo;
    mono.prepare (1, 256);
    stereo.prepare (2, 256);
    std::vector<float> outM ((size_t) mono.capacity()), outL ((size_t) stereo.capacity()), outR = outL;
    float* m[1] = { outM.data() };
    float* s[2] = { outL.data(), outR.data() };

    nimbtest::AllocationScope scope;
    for (size_t pos = 0; pos < left.size(); pos += 256)
    {
        // The block index modulo 10 steps the scale from 0.75 up to 2.1 in 0.15 steps, then drops
        // back to 0.75.
        const double scale = 0.75 + (double) (pos / 256 % 10) * 0.15; // a glide back and forth
        const float* inM[1] = { left.data() + pos };
        const float* inS[2] = { left.data() + pos, right.data() + pos };
        const int a = mono.process (inM, 256, scale, m);
        const int b = stereo.process (inS, 256, scale, s);
        // The mono feed and the stereo feed's left channel get identical input. Equal counts and
        // samples mean the right channel has no effect on the left.
        ASSERT_EQ (a, b);
        for (int i = 0; i < a; ++i)
            ASSERT_EQ (outM[(size_t) i], outL[(size_t) i]) << "block at " << pos << ", sample " << i;
    }
    EXPECT_EQ (scope.allocations(), 0u);
}
} // namespace
