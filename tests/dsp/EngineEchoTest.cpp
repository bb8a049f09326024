#include "dsp/NimbusEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

namespace
{
using nimbtest::energy;
using nimbtest::peak;
using nimb::NimbusEngine;
using nimb::NimbusSettings;

constexpr double rate = 48000.0;
constexpr float ceiling = 0.8912509f;

// The wet alone with the echo up: no voices, no shimmer, MIX 1.
NimbusSettings echoSettings (float echo, int sync, double bpm, float timeMs = 500.0f)
{
    NimbusSettings s;
    s.space = 0.0f;
    s.halo = 0.0f;
    s.shimmer = 0.0f;
    s.mix = 1.0f;
    s.echo = echo;
    s.sync = sync;
    s.bpm = bpm;
    s.timeMs = timeMs;
    return s;
}

// Renders a click at sample 0 through a fresh stereo engine; `block` samples per host block.
std::vector<float> clickResponse (const NimbusSettings& s, int total, int block,
                                  std::vector<float>* echoMeter = nullptr)
{
    NimbusEngine engine;
    engine.prepare (rate, block, 2, s);
    std::vector<float> out ((size_t) total);
    juce::AudioBuffer<float> buffer (2, block);
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        if (pos == 0)
            buffer.setSample (0, 0, 0.5f), buffer.setSample (1, 0, 0.5f);
        engine.process (buffer, s);
        std::copy_n (buffer.getReadPointer (0), n, out.begin() + pos);
        if (echoMeter != nullptr)
            echoMeter->push_back (engine.takeMeters().echo);
    }
    return out;
}


TEST (EngineEcho, FirstRepeatArrivesAtTheEchoTime)
{
    // Rendered one sample per host block, the echo meter shows the sample at
    // which the echo first sounds: SYNC and tempo, or TIME when FREE, clamped.
    struct Row { int sync; double bpm; float timeMs; double expectedMs; };
    for (const auto [sync, bpm, timeMs, expectedMs] :
         { Row { 2, 120.0, 500.0f, 500.0 },    // "1/4" at 120 bpm
           Row { 0, 200.0, 500.0f, 150.0 },    // "1/8" at 200 bpm
           Row { 1, 90.0, 500.0f, 500.0 },     // "1/8D" at 90 bpm
           Row { 5, 120.0, 650.0f, 650.0 },    // FREE: TIME
           Row { 5, 120.0, 250.0f, 300.0 },    // FREE: TIME at least 300 ms
           Row { 5, 120.0, 950.0f, 800.0 },    // FREE: TIME at most 800 ms
           Row { 4, 30.0, 500.0f, 2950.0 },    // "1/2" at 30 bpm: 4 s, cut to 2950 ms
           Row { 0, 2000.0, 500.0f, 20.0 },    // "1/8" at 2000 bpm: 15 ms, raised to 20 ms
           Row { 2, 0.5, 500.0f, 500.0 } })    // no usable tempo: 500 ms per beat
    {
        const int expected = (int) std::lround (expectedMs * rate / 1000.0);
        std::vector<float> meter;
        clickResponse (echoSettings (0.7f, sync, bpm, timeMs), expected + 960, 1, &meter);
        const auto arrival = std::max_element (meter.begin(), meter.end()) - meter.begin();
        const float loudest = meter[(size_t) arrival];
        std::printf ("sync %d, %.1f bpm, TIME %.0f: loudest echo sample %d, expected %d\n", sync, bpm, timeMs,
                     (int) arrival, expected);
        EXPECT_GE (arrival, expected) << "sync " << sync << ", bpm " << bpm;
        EXPECT_LE (arrival, expected + 6) << "sync " << sync << ", bpm " << bpm;
        EXPECT_LT (peak (meter, 0, expected - 1), loudest * 1e-3f) << "nothing before the echo time";
    }
}

TEST (EngineEcho, EchoJoinsTheWetAndFeedsTheHall)
{
    // "1/4" at 120 bpm: 500 ms. At ECHO 100 % the hall hears only the echo, so
    // nothing sounds between the click and its echo; at ECHO 0 the hall hears
    // the send at once and no repeat stands out at 500 ms.
    const int echoAt = 24000, total = 36000;
    const auto full = clickResponse (echoSettings (1.0f, 2, 120.0), total, 256);
    const auto none = clickResponse (echoSettings (0.0f, 2, 120.0), total, 256);

    EXPECT_LT (peak (full, 2400, echoAt - 10), 1e-4f) << "the hall is fed from the echo only";
    EXPECT_GT (peak (full, echoAt, echoAt + 48), 0.05f) << "the repeat joins the wet";
    EXPECT_GT (energy (full, echoAt + 4800, total), 1000.0 * energy (full, 2400, echoAt - 10))
        << "the hall rings on after the repeat reaches it";

    EXPECT_GT (peak (none, 2400, echoAt - 10), 1e-3f) << "the hall hears the send directly";
    EXPECT_LT (peak (none, echoAt, echoAt + 48), 2.0f * peak (none, echoAt - 1440, echoAt - 240))
        << "no repeat at ECHO 0";
}

TEST (EngineEcho, HighestEchoStaysBoundedAndDecays)
{
    // ECHO 100 % (feedback 0.7) with a full-scale burst: every sample within
    // the ceiling, and the repeats die away.
    NimbusSettings s = echoSettings (1.0f, 0, 120.0); // "1/8": 250 ms
    s.space = 1.0f;
    s.inputDb = 24.0f;
    NimbusEngine engine;
    engine.prepare (rate, 512, 2, s);
    const int seconds = 8, total = seconds * (int) rate;
    const auto noise = nimbtest::noise ((int) rate, 1.0f, 4242u);
    std::vector<double> perSecond ((size_t) seconds, 0.0);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int pos = 0; pos < total; pos += 512)
    {
        buffer.clear();
        for (int i = 0; i < 512 && pos + i < (int) rate; ++i)
            buffer.setSample (0, i, noise[(size_t) (pos + i)]), buffer.setSample (1, i, -noise[(size_t) (pos + i)]);
        engine.process (buffer, s);
        ASSERT_TRUE (nimbtest::allWithin (buffer, ceiling)) << "block at " << pos;
        perSecond[(size_t) (pos / (int) rate)] += buffer.getRMSLevel (0, 0, 512);
    }
    for (int k = 2; k < seconds; ++k)
        EXPECT_LT (perSecond[(size_t) k], perSecond[(size_t) k - 1]) << "second " << k;
    EXPECT_LT (perSecond.back(), 0.05 * perSecond[1]);
}

TEST (EngineEcho, TempoChangesGlideWithoutAllocating)
{
    // Host tempo and SYNC moving every block: the loop glides, never allocates,
    // and nothing leaves the ceiling.
    NimbusEngine engine;
    NimbusSettings s = echoSettings (0.9f, 2, 120.0);
    engine.prepare (rate, 512, 2, s);
    const auto noise = nimbtest::noise (512, 0.5f, 77u);
    juce::Random random (78);
    for (int b = 0; b < 400; ++b)
    {
        s.bpm = 40.0 + random.nextDouble() * 200.0;
        s.sync = random.nextInt (6);
        s.timeMs = 300.0f + random.nextFloat() * 500.0f;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.copyFrom (0, 0, noise.data(), 512);
        buffer.copyFrom (1, 0, noise.data(), 512);
        {
            nimbtest::AllocationScope scope;
            engine.process (buffer, s);
            ASSERT_EQ (scope.allocations(), 0u) << "block " << b;
        }
        ASSERT_TRUE (nimbtest::allWithin (buffer, ceiling)) << "block " << b;
    }
    EXPECT_GT (engine.takeMeters().echo, 0.0f);
}
} // namespace
