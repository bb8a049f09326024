#pragma once

#include <cmath>
#include <vector>

namespace nimbtest
{
// RT60 from the Schroeder backward integral of the stereo impulse response: a least-squares line through
// the part of the decay curve between fromDb and toDb, extrapolated to -60 dB.
inline double schroederRt60 (const std::vector<float>& l, const std::vector<float>& r, double fs, double fromDb,
                      double toDb)
{
    std::vector<double> curve (l.size());
    double sum = 0.0;

    for (std::size_t i = l.size(); i-- > 0;)
    {
        sum += static_cast<double> (l[i]) * l[i] + static_cast<double> (r[i]) * r[i];
        curve[i] = sum;
    }

    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, count = 0.0;

    for (std::size_t i = 0; i < curve.size(); ++i)
    {
        const double db = 10.0 * std::log10 (curve[i] / curve[0]);

        if (db > fromDb)
            continue;
        if (db < toDb)
            break;

        const double t = static_cast<double> (i) / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        count += 1.0;
    }

    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx); // dB per second
    return -60.0 / slope;
}
} // namespace nimbtest
