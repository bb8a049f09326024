#include "dsp/hall/HallReverb.h"
#include "support/DecayMeasure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using nimbtest::schroederRt60;
using orvdsp::HallReverb;

namespace
{
// The hall's RT60 in seconds at decay settings 0, 0.025, ... 0.55: what the engine inverts to pick the
// decay amount for a nominal SPACE time.
constexpr std::array<double, 23> kRt60 { 1.191, 1.192, 1.193, 1.194, 1.195, 1.196, 1.197, 1.198,
                                         1.208, 1.255, 1.370, 1.561, 1.822, 2.168, 2.613, 3.210,
                                         3.901, 4.716, 5.651, 6.713, 7.912, 9.261, 10.756 };

double tableSeconds (double amount)
{
    const double x = std::clamp (amount / 0.025, 0.0, 22.0);
    const auto k = std::min<std::size_t> (static_cast<std::size_t> (x), 21);
    return kRt60[k] + (kRt60[k + 1] - kRt60[k]) * (x - static_cast<double> (k));
}

struct DecayCase
{
    float space;
    float amount; // what the engine sets for that SPACE
    double hostRate;
};
} // namespace

// The decay amounts the engine uses at SPACE 0.28, 0.7 and 1.0 must give the decay times its table
// promises (3, 6 and 8 seconds), whatever the host rate.
//
// The tank's decay is not a single exponential: the allpass network's group delay varies with frequency
// and the low band decays 1.5 times slower, so the late part of the curve is flatter than the early part.
// The table follows the -5..-25 dB slope (T20), which is held to 2 %. The -5..-35 dB slope (T30) comes out
// 12-14 % longer at these amounts; it is held to 0..+18 % so that a change of the late decay shows up.
TEST (HallDecay, MeasuredRt60MatchesTheDecayTable)
{
    const DecayCase cases[] = {
        { 0.28f, 0.3662f, 48000.0 },
        { 0.7f, 0.4582f, 48000.0 },
        { 1.0f, 0.5016f, 48000.0 },
        { 0.7f, 0.4582f, 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "SPACE " << c.space << " at " << c.hostRate << " Hz");
        const double fs = c.hostRate;
        const double expected = tableSeconds (c.amount);
        const auto n = static_cast<std::size_t> ((1.6 * expected + 1.0) * fs);

        auto hall = std::make_unique<HallReverb>();
        hall->prepare (fs);
        hall->setShape (0.85f, 0.5f, 0.5905303359031677f, 0.19463087618350983f);
        hall->setDecay (c.amount);
        hall->setDiffusion (1.0f);

        std::vector<float> l (n, 0.0f), r (n, 0.0f);
        l[0] = r[0] = 1.0f;

        for (std::size_t done = 0; done < n; done += 256)
        {
            const auto block = static_cast<int> (std::min<std::size_t> (256, n - done));
            hall->process (l.data() + done, r.data() + done, l.data() + done, r.data() + done, block);
        }

        const double t30 = schroederRt60 (l, r, fs, -5.0, -35.0);
        const double t20 = schroederRt60 (l, r, fs, -5.0, -25.0);
        std::printf ("SPACE %.2f amount %.4f at %.0f Hz: table %.3f s, "
                     "T30 %.3f s (%+.1f %%), T20 %.3f s (%+.1f %%)\n",
                     c.space, c.amount, fs, expected, t30, 100.0 * (t30 / expected - 1.0), t20,
                     100.0 * (t20 / expected - 1.0));
        EXPECT_NEAR (t20 / expected, 1.0, 0.02);
        EXPECT_GE (t30 / expected, 1.0);
        EXPECT_LE (t30 / expected, 1.18);
    }
}
