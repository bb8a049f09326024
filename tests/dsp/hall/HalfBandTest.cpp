#include "dsp/hall/HalfBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orvhalla;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Amplitude of frequency f (Hz) in x at rate fs, by correlation over whole cycles of the tail.
double amplitudeAt (const std::vector<float>& x, double f, double fs, std::size_t skip)
{
    double re = 0.0, im = 0.0;
    const std::size_t n = x.size() - skip;

    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 2.0 * pi * f * static_cast<double> (i + skip) / fs;
        re += x[i + skip] * std::cos (w);
        im += x[i + skip] * std::sin (w);
    }

    return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (n);
}

// Decimate a 48 kHz sine, interpolate back and de-emphasise, as the tank does around its loop.
std::vector<float> roundTrip (double f, std::size_t n)
{
    HalfBandDecimator decimator;
    HalfBandInterpolator interpolator;
    float deEmphasis = 0.0f;
    std::vector<float> out (n);

    for (std::size_t i = 0; i + 1 < n; i += 2)
    {
        const auto x0 = static_cast<float> (std::sin (2.0 * pi * f * static_cast<double> (i) / 48000.0));
        const auto x1 = static_cast<float> (std::sin (2.0 * pi * f * static_cast<double> (i + 1) / 48000.0));
        float even = 0.0f, odd = 0.0f;
        interpolator.process (decimator.process (x0, x1), even, odd);

        for (float* s : { &even, &odd })
        {
            const float y = *s + deEmphasis;
            deEmphasis = kEmphasis * y;
            *s = y;
        }

        out[i] = even;
        out[i + 1] = odd;
    }

    return out;
}
} // namespace

// Emphasis and de-emphasis together form an allpass, and the half-band pair passes the band below
// about 10 kHz: the round trip must not colour it.
TEST (HalfBand, RoundTripIsFlatBelowTenKilohertz)
{
    for (double f : { 100.0, 1000.0, 5000.0, 9000.0 })
    {
        SCOPED_TRACE (f);
        const auto out = roundTrip (f, 48000);
        EXPECT_NEAR (amplitudeAt (out, f, 48000.0, 4000), 1.0, 0.01);
    }
}

// A tone above the 12 kHz Nyquist of the tank rate must not fold back into the tank.
TEST (HalfBand, DecimatorRejectsWhatWouldAlias)
{
    for (double f : { 15000.0, 18000.0, 22000.0 })
    {
        SCOPED_TRACE (f);
        const auto out = roundTrip (f, 48000);
        const double alias = 24000.0 - f;
        EXPECT_LT (amplitudeAt (out, alias, 48000.0, 4000), 1.0e-3); // better than -60 dB
        EXPECT_LT (amplitudeAt (out, f, 48000.0, 4000), 1.0e-3);
    }
}
