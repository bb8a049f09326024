/*
 * Checks the dither helpers against plain versions built on the standard library. powerOfTwo is
 * compared with ldexp for every exponent the float dither can reach. toFloat is compared with
 * referenceToFloat, which advances its own copy of the state in the same order, so both streams
 * stay in step.
 */
#include "airwindows/Dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace dither = orvane::airwindows::dither;

// The straightforward form of the dither, with the library's ldexp.
float referenceToFloat (double out, std::uint32_t& fpd)
{
    int exponent = 0;
    std::frexp (static_cast<float> (out), &exponent);
    dither::advance (fpd);
    const long double noise =
        (static_cast<long double> (fpd) - 2147483647.0L) * 5.5e-36L * std::ldexp (1.0L, exponent + 62);
    return static_cast<float> (static_cast<long double> (out) + noise);
}

TEST (Dither, PowerOfTwoMatchesLdexpOverEveryFloatExponent)
{
    // The range covers the frexp exponents of finite floats, from -148 for the smallest subnormal,
    // each shifted by the 62 that the noise scale adds.
    for (int k = -148 + 62; k <= 129 + 62; ++k)
        ASSERT_EQ (dither::powerOfTwo (k), std::ldexp (1.0, k)) << k;
}

TEST (Dither, ToFloatIsBitExactWithTheLdexpForm)
{
    const double denormal = (double) std::numeric_limits<float>::denorm_min();
    std::uint32_t a = 2463534242u, b = a;
    for (const double x : { 0.0, -0.0, 1.0, -0.37, 1e-3, 3.0e-39, denormal, 1e30, 65504.25, -1.0e-20 })
        for (int i = 0; i < 100; ++i)
        {
            const double value = x * (1.0 + i * 1e-3);
            ASSERT_EQ (dither::toFloat (value, a), referenceToFloat (value, b)) << value;
        }
}
} // namespace
