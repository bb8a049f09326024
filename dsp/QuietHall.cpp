#include "dsp/QuietHall.h"

#include "dsp/Silence.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace nimb
{
namespace
{
// The tank runs on pairs of 48 kHz samples: resting a whole number of this
// many host samples leaves its conversions and pairing where running would
// have left them (0: no such number up to `longest`).
int periodFor (double rate, int longest) noexcept
{
    const auto outer = (long long) std::llround (rate);
    if ((double) outer != rate || outer <= 0)
        return 0;
    const long long period = 2 * outer / std::gcd (2 * outer, 48000LL);
    return period <= longest ? (int) period : 0;
}
} // namespace

void QuietHall::prepare (double hostSampleRate)
{
    reverb.prepare (hostSampleRate);
    period = periodFor (hostSampleRate, maxCatchUp);
    quietLength = (int) (1.5 * hostSampleRate);
    reset();
}

void QuietHall::reset() noexcept
{
    reverb.reset(); // clears the tank and forgets its controls
    quietRun = quietLength; // nothing heard since: quiet at once
    rested = 0;
    resting = false;
}

void QuietHall::process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    if (resting)
    {
        if (rested > 0)
        {
            std::fill_n (catchUpL.begin(), rested, 0.0f);
            std::fill_n (catchUpR.begin(), rested, 0.0f);
            reverb.process (catchUpL.data(), catchUpR.data(), catchUpL.data(), catchUpR.data(), rested);
        }
        resting = false;
        rested = quietRun = 0;
    }
    // Counted sample by sample (outputs may be the inputs).
    const int inputRun = std::min (silence::extendRun (quietRun, inL, n), silence::extendRun (quietRun, inR, n));
    reverb.process (inL, inR, outL, outR, n);
    quietRun = std::min ({ inputRun, silence::extendRun (quietRun, outL, n), silence::extendRun (quietRun, outR, n) });
}

void QuietHall::rest (int n) noexcept
{
    rested = period > 0 ? (rested + n) % period : 0;
    resting = true;
}
} // namespace nimb
