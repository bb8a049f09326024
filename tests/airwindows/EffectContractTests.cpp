#include "EffectTestSupport.h"
#include "airwindows/Dither.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define AWTEST_HAS_FP_FLAGS 1
#endif

using namespace orvane::airwindows;
namespace dither = orvane::airwindows::dither;
using awtest::StereoD;
using awtest::StereoF;

namespace
{
struct EffectCase
{
    const char* name;
    std::vector<std::string> parameterNames;
    std::vector<float> defaults;
    // Largest output magnitude accepted for inputs within [-1, 1] at any setting.
    // Two effects boost the very top of the band by design: ChorusEnsemble's air
    // stage resonates at Nyquist (about 50x for a full-scale Nyquist tone at full
    // wet) and Air3's air gain reaches 2^(3 + sqrt(rate / 44100)), about 22 at 96 kHz.
    double bound;
    // Settings with quick modulation and a short memory, for the skip test;
    // whether the effect keeps time in anything but its dither.
    std::vector<float> quickClocks;
    bool modulates;
};

const std::vector<EffectCase>& effectCases()
{
    static const std::vector<EffectCase> cases {
        { "ChorusEnsemble", { "Speed", "Range", "Dry/Wet" }, { 0.5f, 0.5f, 0.8f }, 64.0, { 1.0f, 0.6f, 0.4f }, true },
        { "Air3", { "Air", "Gnd" }, { 0.5f, 0.5f }, 64.0, { 0.8f, 0.3f }, false },
        { "Galactic3",
          { "Replace", "Brightns", "Detune", "Derez", "Bigness", "Dry/Wet" },
          { 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f },
          8.0,
          { 1.0f, 0.6f, 1.0f, 0.5f, 0.0f, 0.9f },
          true },
        { "Flutter2", { "Flutter", "Speed", "Dry/Wet" }, { 0.5f, 0.5f, 1.0f }, 1.01, { 1.0f, 1.0f, 0.8f }, true },
        { "Density2",
          { "Density", "Highpass", "Output", "Dry/Wet" },
          { 0.2f, 0.0f, 1.0f, 1.0f },
          4.0,
          { 0.7f, 0.3f, 0.8f, 0.9f },
          false },
    };
    return cases;
}

std::string caseName (const testing::TestParamInfo<EffectCase>& info) { return info.param.name; }

class EffectContract : public testing::TestWithParam<EffectCase>
{
protected:
    std::unique_ptr<Effect> make (const std::string& role = "contract.role") const
    {
        return awtest::make (GetParam().name, role);
    }

    // Seeded random settings, printed so a failure can be replayed.
    std::vector<float> randomSettings (std::uint32_t seed) const
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::vector<float> values (GetParam().defaults.size());
        for (auto& v : values)
            v = unit (generator);
        return values;
    }
};

void expectIdentical (const StereoF& a, const StereoF& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a.left[(size_t) i], b.left[(size_t) i]) << "left sample " << i;
        ASSERT_EQ (a.right[(size_t) i], b.right[(size_t) i]) << "right sample " << i;
    }
}

bool differs (const StereoF& a, const StereoF& b)
{
    return a.left != b.left || a.right != b.right;
}

// Skips in uneven pieces (1, 4, 13, 40, ...), as a sleeping owner calls it.
void skipInPieces (Effect& effect, int numSamples)
{
    for (int done = 0, piece = 1; done < numSamples; done += piece, piece = piece * 3 + 1)
        effect.skip (std::min (piece, numSamples - done));
}

// Noise, which shows where the clocks stand and what the memory still held,
// and then silence, which carries the tails of both.
StereoF noiseThenSilence (std::uint32_t seed)
{
    auto probe = awtest::noise (4800, seed, 0.5);
    probe.left.resize (9600, 0.0f);
    probe.right.resize (9600, 0.0f);
    return probe;
}

#if AWTEST_HAS_FP_FLAGS
// The x86 sticky flags for "denormal operand" (an instruction read a subnormal)
// and "underflow" (a result came out tiny) in both the SSE and the x87 units.
constexpr unsigned denormalFlag = 0x02;
constexpr unsigned underflowFlag = 0x10;

void clearFpFlags()
{
    _mm_setcsr (_mm_getcsr() & ~0x3fu);
    asm volatile ("fnclex");
}

unsigned readFpFlags()
{
    unsigned short x87Status = 0;
    asm volatile ("fnstsw %0" : "=m"(x87Status));
    return (_mm_getcsr() & 0x3fu) | (x87Status & 0x3fu);
}
#endif
} // namespace

TEST_P (EffectContract, ParameterNamesDefaultsAndTexts)
{
    const auto& c = GetParam();
    auto effect = make();
    ASSERT_NE (effect, nullptr);
    ASSERT_EQ (effect->numParameters(), (int) c.parameterNames.size());

    for (int i = 0; i < effect->numParameters(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (effect->parameterName (i), c.parameterNames[(size_t) i]);
        EXPECT_LE (effect->parameterName (i).size(), 8u);
        EXPECT_EQ (effect->getParameter (i), c.defaults[(size_t) i]);

        // Density2's first parameter shows the signed density 5 A - 1.
        const bool signedDensity = std::string (c.name) == "Density2" && i == 0;
        char expected[32];
        const float v = c.defaults[(size_t) i];
        std::snprintf (expected, sizeof (expected), "%.2f", signedDensity ? 5.0 * v - 1.0 : (double) v);
        EXPECT_EQ (effect->parameterDisplay (i), expected);

        effect->setParameter (i, 0.6f);
        EXPECT_EQ (effect->getParameter (i), 0.6f);
        EXPECT_EQ (effect->parameterDisplay (i), signedDensity ? "2.00" : "0.60");
    }

    // Out-of-range indices read as 0 and name nothing; values are kept in 0..1.
    EXPECT_EQ (effect->getParameter (-1), 0.0f);
    EXPECT_EQ (effect->getParameter (effect->numParameters()), 0.0f);
    EXPECT_EQ (effect->parameterName (effect->numParameters()), "");
    effect->setParameter (0, 1.5f);
    EXPECT_EQ (effect->getParameter (0), 1.0f);
    effect->setParameter (0, -0.5f);
    EXPECT_EQ (effect->getParameter (0), 0.0f);
    effect->setParameter (0, std::nanf (""));
    EXPECT_EQ (effect->getParameter (0), 0.0f);
}

TEST_P (EffectContract, OutputStaysFiniteAndBounded)
{
    const auto& c = GetParam();
    const auto input = awtest::noise (48000, 11u, 1.0);

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (std::uint32_t settingSeed = 0; settingSeed < 6; ++settingSeed)
        {
            // Seed 0 keeps the defaults; the others are random settings.
            const auto values = settingSeed == 0 ? c.defaults : randomSettings (settingSeed);
            SCOPED_TRACE (testing::Message() << "rate " << rate << ", setting seed " << settingSeed);

            auto effect = make();
            awtest::configure (*effect, rate, values);
            auto out = awtest::run (*effect, input);
            // Then silence: tails must decay or hold, never grow.
            auto tail = awtest::run (*effect, StereoF (24000));

            for (const auto* signal : { &out, &tail })
                for (const auto* channel : { &signal->left, &signal->right })
                    for (size_t i = 0; i < channel->size(); ++i)
                    {
                        const float y = (*channel)[i];
                        ASSERT_TRUE (std::isfinite (y)) << i;
                        ASSERT_LE (std::fabs (y), c.bound) << i;
                    }
        }
}

TEST_P (EffectContract, SameNameAndKeyGiveIdenticalOutputAndOtherRolesDiffer)
{
    const auto& c = GetParam();
    const auto input = awtest::noise (4096, 21u, 0.5);
    const auto values = randomSettings (77u);

    auto a = make ("same.role");
    auto b = make ("same.role");
    auto other = make ("other.role");
    for (auto* effect : { a.get(), b.get(), other.get() })
        awtest::configure (*effect, 48000.0, values);

    const auto outA = awtest::run (*a, input);
    const auto outB = awtest::run (*b, input);
    const auto outOther = awtest::run (*other, input);

    expectIdentical (outA, outB);
    EXPECT_NE (a->seed(), other->seed());
    EXPECT_TRUE (differs (outA, outOther)) << c.name << ": another role must give another dither stream";
}

TEST_P (EffectContract, ResetEqualsAFreshInstanceConfiguredTheSameWay)
{
    const auto values = randomSettings (5u);
    const auto warmUp = awtest::noise (10000, 31u, 0.7);
    const auto input = awtest::noise (6000, 32u, 0.7);

    auto used = make();
    awtest::configure (*used, 96000.0, values);
    awtest::run (*used, warmUp);
    used->reset();

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ (used->getParameter ((int) i), values[i]);

    auto fresh = make();
    awtest::configure (*fresh, 96000.0, values);

    expectIdentical (awtest::run (*used, input), awtest::run (*fresh, input));

    // The double path too, after another reset.
    used->reset();
    auto fresh2 = make();
    awtest::configure (*fresh2, 96000.0, values);
    const auto inputD = awtest::noise<double> (3000, 33u, 0.7);
    const auto outUsed = awtest::run (*used, inputD);
    const auto outFresh = awtest::run (*fresh2, inputD);
    EXPECT_EQ (outUsed.left, outFresh.left);
    EXPECT_EQ (outUsed.right, outFresh.right);
}

TEST_P (EffectContract, InPlaceProcessingEqualsSeparateBuffers)
{
    const auto values = randomSettings (9u);
    const auto input = awtest::noise (3000, 41u, 0.8);

    auto inPlace = make();
    auto separate = make();
    awtest::configure (*inPlace, 48000.0, values);
    awtest::configure (*separate, 48000.0, values);

    const auto expected = awtest::run (*inPlace, input, 200);

    StereoF source = input, result (input.size());
    for (int start = 0; start < input.size(); start += 200)
    {
        const int n = std::min (200, input.size() - start);
        float* in[2] = { source.left.data() + start, source.right.data() + start };
        float* out[2] = { result.left.data() + start, result.right.data() + start };
        separate->process (in, out, n);
    }

    expectIdentical (expected, result);
    EXPECT_EQ (source.left, input.left) << "the input must not be written";
}

TEST_P (EffectContract, ProcessingParametersClearingSkippingAndResetNeverAllocate)
{
    auto effect = make();
    awtest::configure (*effect, 48000.0, randomSettings (3u));
    auto block = awtest::noise (256, 51u, 0.5);
    auto blockD = awtest::noise<double> (256, 52u, 0.5);
    float* channels[2] = { block.left.data(), block.right.data() };
    double* channelsD[2] = { blockD.left.data(), blockD.right.data() };

    nimbtest::AllocationScope scope;
    for (int i = 0; i < 20; ++i)
    {
        effect->process (channels, channels, 256);
        effect->process (channelsD, channelsD, 256);
        effect->setParameter (i % effect->numParameters(), 0.05f * (float) i);
        (void) effect->getParameter (i % effect->numParameters());
        effect->clearMemory();
        effect->skip (100 + i);
    }
    effect->reset();
    effect->process (channels, channels, 256);
    EXPECT_EQ (scope.allocations(), 0u);
}

// Skipping n samples is, for everything that keeps time (modulation phases,
// speed draws, write positions, the core's step pattern, the dither), the
// same as processing n samples of silence. Both effects first run a burst and
// long enough silence for its echoes to die, so their audio memory holds only
// the silence guard's tiny values and the probe that follows differs only by
// those. Without the skip the probe comes out at another point of the sweep.
TEST_P (EffectContract, SkipKeepsTheEffectInStepWithTime)
{
    const auto& c = GetParam();
    const auto burst = awtest::noise (4800, 71u, 0.5);
    const auto probe = awtest::noise (9600, 72u, 0.5);
    constexpr int settle = 96000;

    for (const int skipped : { 1, 255, 256, 4097, 150000 })
    {
        SCOPED_TRACE (testing::Message() << c.name << ", " << skipped << " samples skipped");
        std::unique_ptr<Effect> effects[3] = { make(), make(), make() };
        for (auto& e : effects)
        {
            awtest::configure (*e, 48000.0, c.quickClocks);
            awtest::run (*e, burst);
            awtest::run (*e, StereoF (settle));
        }
        auto& processed = *effects[0];
        auto& skipping = *effects[1];
        auto& stopped = *effects[2];

        awtest::run (processed, StereoF (skipped));
        skipInPieces (skipping, skipped);

        const auto expected = awtest::run (processed, probe);
        const auto skippedOut = awtest::run (skipping, probe);
        const auto stoppedOut = awtest::run (stopped, probe);

        double worst = 0.0, worstStopped = 0.0;
        for (int i = 0; i < probe.size(); ++i)
        {
            worst = std::max ({ worst, (double) std::fabs (skippedOut.left[(size_t) i] - expected.left[(size_t) i]),
                                (double) std::fabs (skippedOut.right[(size_t) i] - expected.right[(size_t) i]) });
            worstStopped = std::max (worstStopped,
                                     (double) std::fabs (stoppedOut.left[(size_t) i] - expected.left[(size_t) i]));
        }
        EXPECT_LT (worst, 1.0e-5) << "-100 dB of the probe's full scale";
        if (c.modulates && skipped > 1000)
        {
            EXPECT_GT (worstStopped, 1.0e-2) << "the probe must show where the sweep stands";
        }
    }
}

// An effect that went quiet drops its memory. Whether it then goes on
// processing (noise, or silence with the guard's tiny values) and drops its
// memory again, or only keeps time with skip() and drops it once, it comes
// back bit for bit the same: skip() moves every clock exactly as processing
// does, and clearMemory() leaves nothing of what was processed.
TEST_P (EffectContract, ClearingAfterProcessingOrAfterSkippingSoundsTheSame)
{
    const auto& c = GetParam();
    const auto burst = awtest::noise (4800, 91u, 0.5);
    const auto probe = noiseThenSilence (92u);

    for (const bool noise : { true, false })
        for (const int n : { 0, 1, 255, 4097, 150000 })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << n << " samples of " << (noise ? "noise" : "silence"));
            auto processed = make();
            auto skipping = make();
            auto stopped = make();
            for (auto* e : { processed.get(), skipping.get(), stopped.get() })
            {
                awtest::configure (*e, 48000.0, c.quickClocks);
                awtest::run (*e, burst);
            }
            // Left behind in time, with nothing else of it different.
            stopped->clearMemory();

            awtest::run (*processed, noise ? awtest::noise (n, 93u, 0.5) : StereoF (n));
            processed->clearMemory();
            skipInPieces (*skipping, n);
            skipping->clearMemory();

            const auto expected = awtest::run (*processed, probe);
            expectIdentical (awtest::run (*skipping, probe), expected);

            // The probe shows where the clocks stand: without the skip it differs.
            if (n > 0)
            {
                const auto stoppedOut = awtest::run (*stopped, probe);
                EXPECT_TRUE (differs (stoppedOut, expected)) << "the probe must show the clocks";
            }
        }
}

// An owner that may not clear a whole memory in one audio block clears it a
// part at a time while the effect rests (skip() between the parts): once the
// last part is done it sounds bit for bit as after clearing all at once, and
// the parts end after about memory / part size calls, whatever the effect.
TEST_P (EffectContract, ClearingInPartsWhileSkippingIsClearingAtOnce)
{
    const auto& c = GetParam();
    const auto burst = awtest::noise (4800, 96u, 0.5);
    const auto probe = noiseThenSilence (97u);
    for (const int part : { 1, 777, 4096, 1 << 20 })
    {
        SCOPED_TRACE (testing::Message() << c.name << ", parts of " << part);
        auto atOnce = make();
        auto inParts = make();
        for (auto* e : { atOnce.get(), inParts.get() })
        {
            awtest::configure (*e, 48000.0, c.quickClocks);
            awtest::run (*e, burst);
        }
        atOnce->clearMemory();
        int calls = 0;
        while (! inParts->clearMemoryPart (part))
        {
            inParts->skip (64);
            ++calls;
            ASSERT_LT (calls, 300000) << "the parts never end";
        }
        atOnce->skip (64 * calls);
        expectIdentical (awtest::run (*inParts, probe), awtest::run (*atOnce, probe));
    }
}

// Clearing leaves nothing of what was heard: an effect that heard noise and
// then cleared its memory sounds bit for bit as a new one that only kept time.
// In the second round it hears at the defaults, clears at the quick settings
// and plays the probe at the defaults again: Galactic3's lines are short while
// it clears and long after, so all of the memory must go, not just what the
// current settings use. Three neighbouring lengths leave a core that steps
// every few samples at each point of its pattern, where it reads different
// parts of its memory.
TEST_P (EffectContract, ClearedMemoryHoldsNothingOfWhatWasHeard)
{
    const auto& c = GetParam();
    const auto probe = noiseThenSilence (94u);

    for (const bool settingsChange : { false, true })
        for (const int n : { 0, 1, 255, 4096, 4097, 4098, 150000 })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << n << " samples heard"
                                             << (settingsChange ? ", settings changed around the clear" : ""));
            const auto& heardAt = settingsChange ? c.defaults : c.quickClocks;
            const auto heard = awtest::noise (n, 95u, 0.7);

            auto cleared = make();
            auto kept = make();
            auto fresh = make();
            for (auto* e : { cleared.get(), kept.get(), fresh.get() })
                awtest::configure (*e, 48000.0, heardAt);

            awtest::run (*cleared, heard);
            awtest::run (*kept, heard);
            skipInPieces (*fresh, n);

            for (auto* e : { cleared.get(), kept.get(), fresh.get() })
                awtest::configure (*e, 48000.0, c.quickClocks);
            cleared->clearMemory();
            for (auto* e : { cleared.get(), kept.get(), fresh.get() })
                awtest::configure (*e, 48000.0, heardAt);

            const auto expected = awtest::run (*fresh, probe);
            expectIdentical (awtest::run (*cleared, probe), expected);

            // At the quick settings the probe hears the memory: left uncleared
            // it differs. (At their defaults Air3 and Density2 pass the input
            // through and hear none.)
            if (n > 0 && ! settingsChange)
            {
                EXPECT_TRUE (differs (awtest::run (*kept, probe), expected)) << "the probe must hear the memory";
            }
        }
}

// Taking input in without output leaves the effect exactly where processing
// the same input leaves it: what it then processes comes out bit for bit the
// same, at any setting and whatever the block lengths.
TEST_P (EffectContract, AbsorbingLeavesTheEffectWhereProcessingLeavesIt)
{
    const auto values = randomSettings (13u);
    const auto taken = awtest::noise (5000, 81u, 0.6);
    const auto probe = awtest::noise (6000, 82u, 0.6);
    for (const int block : { 1, 77, 256, 5000 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << block);
        auto processed = make();
        auto absorbed = make();
        awtest::configure (*processed, 48000.0, values);
        awtest::configure (*absorbed, 48000.0, values);

        awtest::run (*processed, taken, block);
        for (int start = 0; start < taken.size(); start += block)
        {
            const int n = std::min (block, taken.size() - start);
            const float* in[2] = { taken.left.data() + start, taken.right.data() + start };
            absorbed->absorb (in, n);
        }
        expectIdentical (awtest::run (*absorbed, probe), awtest::run (*processed, probe));
    }
}

TEST (Dither, ExponentMatchesTheLibrarysFrexp)
{
    const float samples[] = { 0.0f, -0.0f, 1.0f, -0.5f, 3.0e-39f, -1.0e-45f, 1.17549435e-38f, 3.4e38f, INFINITY, -INFINITY, NAN };
    for (const float x : samples)
    {
        int expected = 0;
        std::frexp (x, &expected);
        EXPECT_EQ (dither::exponentOf (x), expected) << x;
    }
    std::mt19937 generator (4711u);
    for (int i = 0; i < 100000; ++i)
    {
        const std::uint32_t bits = generator();
        float x;
        std::memcpy (&x, &bits, sizeof x);
        int expected = 0;
        std::frexp (x, &expected);
        ASSERT_EQ (dither::exponentOf (x), expected) << std::hexfloat << x;
    }
}

TEST (Dither, JumpingAheadEqualsSteppingOneByOne)
{
    std::mt19937 generator (2024u);
    for (const int steps : { 0, 1, 2, 3, 255, 256, 257, 4096, 100000, 1 << 30 })
    {
        std::uint32_t jumped = generator() | 1u, stepped = jumped;
        dither::advance (jumped, steps);
        if (steps > 200000)
        {
            // Twice half the way, each checked against the other half of the table.
            std::uint32_t half = stepped;
            dither::advance (half, steps / 2);
            dither::advance (half, steps / 2);
            EXPECT_EQ (jumped, half);
            continue;
        }
        for (int i = 0; i < steps; ++i)
            dither::advance (stepped);
        EXPECT_EQ (jumped, stepped) << steps << " steps";
    }
}

TEST_P (EffectContract, SilenceNeverMakesSubnormalNumbers)
{
#if AWTEST_HAS_FP_FLAGS
    const auto savedCsr = _mm_getcsr();
    _mm_setcsr (savedCsr & ~0x8040u); // flush-to-zero and denormals-are-zero off: see every subnormal

    for (const bool afterBurst : { false, true })
        for (const bool doublePath : { false, true })
        {
            SCOPED_TRACE (testing::Message() << (afterBurst ? "after a burst" : "from construction")
                                             << (doublePath ? ", double path" : ", float path"));
            auto effect = make();
            awtest::configure (*effect, 48000.0, GetParam().defaults);

            if (afterBurst)
                awtest::run (*effect, awtest::noise (9600, 61u, 0.5));

            clearFpFlags();
            unsigned flags = 0;
            bool subnormalOutput = false;

            if (doublePath)
            {
                const auto out = awtest::run (*effect, StereoD (144000));
                flags = readFpFlags();
                for (const auto* ch : { &out.left, &out.right })
                    for (double y : *ch)
                        subnormalOutput |= std::fpclassify (y) == FP_SUBNORMAL;
            }
            else
            {
                const auto out = awtest::run (*effect, StereoF (144000));
                flags = readFpFlags();
                for (const auto* ch : { &out.left, &out.right })
                    for (float y : *ch)
                        subnormalOutput |= std::fpclassify (y) == FP_SUBNORMAL;
            }

            EXPECT_EQ (flags & denormalFlag, 0u) << "a subnormal number was read inside the effect";
            EXPECT_EQ (flags & underflowFlag, 0u) << "a result underflowed inside the effect";
            EXPECT_FALSE (subnormalOutput);
        }

    _mm_setcsr (savedCsr);
#else
    GTEST_SKIP() << "floating-point status flags are only read on x86";
#endif
}

INSTANTIATE_TEST_SUITE_P (AllEffects, EffectContract, testing::ValuesIn (effectCases()), caseName);
