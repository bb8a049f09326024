#include "dsp/LagrangeDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <random>

namespace
{
using Reference = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

// Random delays over the whole range, whole numbers and the first sample
// (where the framework's interpolator does not shift its fraction) included.
float randomDelay (std::mt19937& generator, int maximum)
{
    switch (generator() % 4)
    {
        case 0: return (float) (generator() % (unsigned) (maximum - 3));
        case 1: return std::uniform_real_distribution<float> (0.0f, 1.0f) (generator);
        default: return std::uniform_real_distribution<float> (0.0f, (float) (maximum - 3)) (generator);
    }
}

TEST (LagrangeDelay, ReadsEqualTheFrameworksDelayLineBitForBit)
{
    // Two patterns the engine uses: push then read (several taps, the read
    // position moving once per sample), and read then push (a feedback loop).
    // Both lines are emptied twice on the way: reads reaching back past that
    // point must read the zeros of the framework's cleared buffer.
    constexpr unsigned seed = 8086u;
    std::printf ("seed %u\n", seed);
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

    for (const int maximum : { 9, 100, 1928, 144008 })
        for (const bool readFirst : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "maximum " << maximum << (readFirst ? ", read first" : ", push first"));
            Reference reference (maximum);
            reference.prepare ({ 48000.0, 256, 2 });
            nimb::LagrangeDelay line;
            line.prepare (2, maximum);

            for (int i = 0; i < 3 * maximum + 5000; ++i)
            {
                if (i == maximum + 1000 || i == 2 * maximum + 1003)
                {
                    reference.reset();
                    line.reset();
                }
                const float a = sample (generator), b = sample (generator);
                if (! readFirst)
                {
                    reference.pushSample (0, a);
                    reference.pushSample (1, b);
                    line.push (a, b);
                }
                for (int tap = 0; tap < 3; ++tap)
                {
                    // Read before the push, the first two samples of delay
                    // would reach past the newest sample into the framework's
                    // oldest: a loop never reads there.
                    const float delay = readFirst ? 2.0f + randomDelay (generator, maximum - 2)
                                                  : randomDelay (generator, maximum);
                    const int channel = tap % 2;
                    const float expected = reference.popSample (channel, delay, tap == 2);
                    const float got = readFirst ? line.read (channel, line.tapFor (delay), -1) : line.read (channel, delay);
                    ASSERT_EQ (got, expected) << "sample " << i << " delay " << delay;
                }
                reference.popSample (1, 2.0f, true);
                if (readFirst)
                {
                    reference.pushSample (0, a);
                    reference.pushSample (1, b);
                    line.push (a, b);
                }
            }
        }
}

TEST (LagrangeDelay, AReadAtAnAgeIsTheReadMadeThatManyPushesAgo)
{
    constexpr int history = 600;
    nimb::LagrangeDelay line;
    line.prepare (1, 400, history);
    std::mt19937 generator (77u);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::vector<float> delays, reads;

    for (int i = 0; i < 5000; ++i)
    {
        line.push (sample (generator));
        delays.push_back (randomDelay (generator, 400));
        reads.push_back (line.read (0, delays.back()));
        if (i < history)
            continue;
        for (const int age : { 1, 17, history })
            ASSERT_EQ (line.read (0, line.tapFor (delays[(size_t) (i - age)]), age), reads[(size_t) (i - age)])
                << "sample " << i << " age " << age;
    }
}
} // namespace
