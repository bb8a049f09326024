/*
 * Tests ConcertHall, the tank, through its setters, getters and its render and processFull paths.
 * It covers defaults, how a decay amount becomes per-band loop gains, exact silence, input timing,
 * block-size invariance without allocation, predelay ring length and tap arrivals. Most tests
 * start from preparedHall, so the order setSize, prepare, setPredelay recurs. secondsToMinus60
 * turns a band gain and loop length back into a 60 dB time at 24000 steps per second, which is two
 * output samples per step at 48 kHz.
 */
#include "dsp/hall/ConcertHall.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using orvhalla::ConcertHall;

namespace
{
// Size goes before prepare and predelay after it. PredelayRingLength shows that a freshly prepared
// hall holds a 960-sample predelay ring, and setPredelay(0) brings it down to one sample.
std::unique_ptr<ConcertHall> preparedHall (float size = 0.85f)
{
    auto hall = std::make_unique<ConcertHall>();
    hall->setSize (size);
    hall->prepare (48000.0);
    hall->setPredelay (0.0f);
    return hall;
}

// Returns -1 when x is empty or all zero; only an exact 0.0f counts as silent, so any tiny residue
// moves the result.
int firstNonZero (const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return static_cast<int> (i);

    return -1;
}

// Loop gains g over one half mean g^2 per full loop of L steps; a full 60 dB decay takes T seconds.
double secondsToMinus60 (float gain, float loopLength)
{
    const double loopsPerSecond = 24000.0 / loopLength;
    // Worked example: gain 0.5 with 2 loops per second gives log10 0.5 ≈ -0.301, so T = 3 / (2 ×
    // 0.301 × 2) ≈ 2.49 s.
    return -3.0 / (2.0 * std::log10 (static_cast<double> (gain)) * loopsPerSecond);
}
} // namespace

// Pins a fresh hall before any setter or prepare: mode 0's loop, full diffusion, and the default
// amount 0.4204803, which the next test maps to 4 seconds, along with the loop length and band
// gains that amount gives.
TEST (ConcertHall, ConstructionDefaults)
{
    auto hall = std::make_unique<ConcertHall>();
    EXPECT_FLOAT_EQ (hall->getDecayAmount(), 0.4204803f);
    EXPECT_NEAR (hall->getLoopLength(), 13452.001f, 1.0e-3f);
    EXPECT_NEAR (hall->getHighGain(), 0.6163288f, 2.0e-6f);
    EXPECT_NEAR (hall->getLowGain(), 0.7242275f, 2.0e-6f);
    EXPECT_EQ (hall->getMode().loop, orvhalla::kMode0.loop);
    EXPECT_FLOAT_EQ (hall->getEarlyDiffusion(), 1.0f);
    EXPECT_FLOAT_EQ (hall->getLateDiffusion(), 1.0f);
    EXPECT_FLOAT_EQ (hall->getShelfGain(), 0.06309574f);
}

struct DecayCase
{
    float amount;
    double seconds;
};

TEST (ConcertHall, DecayAmountsGiveTheirDecayTimes)
{
    // Amount 0 gives 0.2 s, 1 gives 70 s and the default 0.4204803 gives 4 s; each tolerance
    // scales with its expected time.
    const DecayCase cases[] = { { 0.0f, 0.2 }, { 1.0f, 70.0 }, { 0.4204803f, 4.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        EXPECT_NEAR (ConcertHall::decaySeconds (c.amount), c.seconds, 1.0e-4 * c.seconds);

        // Each size gives a different loop length, so the band gains must track it for one amount
        // to keep one decay time at every size.
        for (float size : { 1.0f, 0.85f, 0.0f })
        {
            auto hall = std::make_unique<ConcertHall>();
            hall->setSize (size);
            hall->setDecay (c.amount);
            // The high band falls 60 dB in T, the low band in 1.5 T.
            EXPECT_NEAR (secondsToMinus60 (hall->getHighGain(), hall->getLoopLength()), c.seconds,
                         1.0e-3 * c.seconds);
            EXPECT_NEAR (secondsToMinus60 (hall->getLowGain(), hall->getLoopLength()), 1.5 * c.seconds,
                         1.5e-3 * c.seconds);
        }
    }

    auto hall = std::make_unique<ConcertHall>();
    hall->setSize (1.0f);
    hall->setDecay (0.4204803f);
    EXPECT_NEAR (hall->getHighGain(), 0.6163288f, 2.0e-6f);
    EXPECT_NEAR (hall->getLowGain(), 0.7242275f, 2.0e-6f);
}

// Negative and NaN amounts must still leave the gains below 1, so the feedback loop cannot grow.
TEST (ConcertHall, OutOfRangeDecayKeepsTheLoopStable)
{
    auto hall = std::make_unique<ConcertHall>();
    hall->setDecay (-5.0f);
    EXPECT_LT (hall->getHighGain(), 1.0f);
    EXPECT_LT (hall->getLowGain(), 1.0f);
    hall->setDecay (std::nanf (""));
    EXPECT_LT (hall->getHighGain(), 1.0f);
    EXPECT_TRUE (std::isfinite (hall->getHighGain()));
}

TEST (ConcertHall, SilenceInGivesExactSilenceOut)
{
    auto hall = preparedHall();
    std::vector<float> l (4096, 0.0f), r (4096, 0.0f);

    for (int block = 0; block < 8; ++block)
    {
        hall->render (l.data(), r.data(), l.data(), r.data(), 4096);

        for (std::size_t i = 0; i < l.size(); ++i)
            ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f) << "block " << block << " sample " << i;
    }
}

// Each input joins the figure-of-eight only at the start of its own half, 480 steps (20 ms) after it was
// decimated: nothing can come out before 960 samples, and it reaches its own side's taps first.
TEST (ConcertHall, InputsEnterTheirOwnHalfAfterTwentyMilliseconds)
{
    for (int side = 0; side < 2; ++side)
    {
        SCOPED_TRACE (side == 0 ? "left in" : "right in");
        auto hall = preparedHall();
        std::vector<float> inL (8192, 0.0f), inR (8192, 0.0f), outL (8192), outR (8192);
        (side == 0 ? inL : inR)[0] = 1.0f;
        hall->processFull (inL.data(), inR.data(), outL.data(), outR.data(), 8192);

        const int same = firstNonZero (side == 0 ? outL : outR);
        const int other = firstNonZero (side == 0 ? outR : outL);
        EXPECT_GE (same, 960);
        EXPECT_LT (same, 1400);
        EXPECT_GT (other, same);
    }
}

// A one-sample call must leave the output untouched and leave no trace: afterwards both halls must
// give the same 2048 samples, bit for bit.
TEST (ConcertHall, FewerThanTwoSamplesTouchNothing)
{
    auto reference = preparedHall();
    auto touched = preparedHall();

    const float one = 1.0f;
    float out = 123.0f, outR = 456.0f;
    touched->processFull (&one, &one, &out, &outR, 1);
    EXPECT_EQ (out, 123.0f);

    std::mt19937 rng (1234u);
    std::printf ("seed 1234\n");
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> l (2048), r (2048);

    for (std::size_t i = 0; i < l.size(); ++i)
    {
        l[i] = dist (rng);
        r[i] = dist (rng);
    }

    std::vector<float> aL (2048), aR (2048), bL (2048), bR (2048);
    reference->processFull (l.data(), r.data(), aL.data(), aR.data(), 2048);
    touched->processFull (l.data(), r.data(), bL.data(), bR.data(), 2048);
    EXPECT_EQ (aL, bL);
    EXPECT_EQ (aR, bR);
}

TEST (ConcertHall, RenderIsBlockSizeInvariantAndAllocationFreeOnceSized)
{
    std::mt19937 rng (99u);
    std::printf ("seed 99\n");
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> l (6000), r (6000);

    for (std::size_t i = 0; i < l.size(); ++i)
    {
        l[i] = dist (rng);
        r[i] = dist (rng);
    }

    auto whole = preparedHall();
    std::vector<float> refL (l.size()), refR (l.size());
    whole->render (l.data(), r.data(), refL.data(), refR.data(), static_cast<int> (l.size()));

    // Rendering once and then preparing again puts anything done on a first render before the
    // allocation scope opens. The second prepare must clear the sound, or the outputs would not
    // match the fresh hall.
    auto chunked = preparedHall();
    std::vector<float> scratch (64, 0.0f);
    chunked->render (scratch.data(), scratch.data(), scratch.data(), scratch.data(), 64);
    chunked->prepare (48000.0);
    chunked->setPredelay (0.0f);

    std::vector<float> outL (l), outR (r); // in place
    {
        nimbtest::AllocationScope scope;
        const int sizes[] = { 2, 64, 30, 6, 64 };

        for (std::size_t done = 0, k = 0; done < l.size(); ++k)
        {
            // The sizes sum to 166 per cycle: 36 cycles cover 5976 samples, the next chunk of 2
            // reaches 5978, and the following 64 is clipped to the 22 that are left.
            const auto n = std::min<std::size_t> (static_cast<std::size_t> (sizes[k % 5]), l.size() - done);
            chunked->render (outL.data() + done, outR.data() + done, outL.data() + done, outR.data() + done,
                             static_cast<int> (n));
            done += n;
        }

        EXPECT_EQ (scope.allocations(), 0u);
    }

    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_FLOAT_EQ (outL[i], refL[i]) << i;
        ASSERT_FLOAT_EQ (outR[i], refR[i]) << i;
    }
}

// Settings of 0 and 0.01 both give the one-sample floor, and a setting of 10 is held at 480.
TEST (ConcertHall, PredelayRingLength)
{
    auto hall = std::make_unique<ConcertHall>();
    hall->prepare (48000.0);
    EXPECT_EQ (hall->getPredelayLength(), 960);
    hall->setPredelay (0.0f);
    EXPECT_EQ (hall->getPredelayLength(), 1);
    hall->setPredelay (0.01f);
    EXPECT_EQ (hall->getPredelayLength(), 1);
    hall->setPredelay (10.0f);
    EXPECT_EQ (hall->getPredelayLength(), 480);
}

namespace
{
// Keeps the earliest index on ties and returns from for an empty range; the caller must keep both
// bounds inside x.
int peakIndex (const std::vector<float>& x, int from, int to)
{
    int best = from;

    for (int i = from; i < to; ++i)
        if (std::abs (x[static_cast<std::size_t> (i)]) > std::abs (x[static_cast<std::size_t> (best)]))
            best = i;

    return best;
}
} // namespace

// With diffusion 0 every allpass is a plain stretch of delay line, so a left impulse reaches the left taps
// of half A exactly (offset + 480) steps after it arrived; the tap beyond late allpass #5 is one step later
// still, because of that allpass's side splice. Two samples per step at 48 kHz.
TEST (ConcertHall, TapArrivalsFollowTheOffsetsAndTheSplice)
{
    auto hall = std::make_unique<ConcertHall>();
    hall->setSize (0.85f);
    hall->setDiffusion (0.0f);
    hall->prepare (48000.0);

    const auto& mode = hall->getMode();
    // These orderings put tap 3 past late allpass #5's output but still inside half A, and tap 1
    // before that output, so only tap 3 carries the splice's extra step.
    ASSERT_LT (mode.lateOutput[4], mode.leftTaps[3]);
    ASSERT_LT (mode.leftTaps[3], mode.loop[orvhalla::returnToB]);
    ASSERT_LT (mode.leftTaps[1], mode.lateOutput[4]);

    const int n = 2 * (480 + mode.leftTaps[3]) + 2000;
    std::vector<float> inL (static_cast<std::size_t> (n), 0.0f), inR (inL), outL (inL), outR (inL);
    inL[0] = 1.0f;
    hall->processFull (inL.data(), inR.data(), outL.data(), outR.data(), n);

    const auto arrival = [&] (int tapOffset) { return 2 * (480 + tapOffset); };
    const int first = peakIndex (outL, arrival (mode.leftTaps[0]) - 200, arrival (mode.leftTaps[0]) + 200);
    const int second = peakIndex (outL, arrival (mode.leftTaps[1]) - 200, arrival (mode.leftTaps[1]) + 200);
    const int fourth = peakIndex (outL, arrival (mode.leftTaps[3]) - 200, arrival (mode.leftTaps[3]) + 200);

    // Differences between peaks cancel the shared entry delay, leaving only the tap spacing plus
    // tap 3's one extra step.
    EXPECT_EQ (second - first, 2 * (mode.leftTaps[1] - mode.leftTaps[0]));
    EXPECT_EQ (fourth - first, 2 * (mode.leftTaps[3] + 1 - mode.leftTaps[0]));
}
