// Synthetic catalogues for the analysis tests: Gutenberg-Richter magnitudes of
// a known b, complete from a known Mc, thinned below it by a detection taper,
// and binned to 0.1.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "VexSeismicityStats.h"

namespace analysis_test {

struct Synthetic {
    double b = 1.0;
    double mc = 2.0;         // completeness: every event from the lower edge of this bin
    long complete = 1000;    // events at or above mc
    double taper = 0.25;     // width (magnitude units) of the detection roll-off below mc
    unsigned long seed = 1;
};

inline std::vector<double> gr_magnitudes(const Synthetic& s)
{
    std::mt19937_64 rng(s.seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double edge = s.mc - 0.05;
    const double start = edge - 1.0;
    const double beta = s.b * std::log(10.0);
    std::vector<double> out;
    long above = 0;
    while (above < s.complete) {
        const double m = start - std::log(1.0 - uniform(rng)) / beta;
        if (m < edge) {
            const double gap = (edge - m) / s.taper;
            if (uniform(rng) > std::exp(-gap * gap))
                continue;
        } else {
            ++above;
        }
        out.push_back(std::round(m * 10.0) / 10.0);
    }
    return out;
}

inline std::vector<VexSeismicEvent> events_of(const std::vector<double>& mags,
                                              const char* magtype = "ML")
{
    std::vector<VexSeismicEvent> out;
    out.reserve(mags.size());
    for (size_t i = 0; i < mags.size(); ++i) {
        VexSeismicEvent e;
        e.magnitude = mags[i];
        e.magtype = magtype;
        e.evid = static_cast<long>(i) + 1;
        e.time = 1.7e9 + 60.0 * i;
        out.push_back(e);
    }
    return out;
}

}  // namespace analysis_test
