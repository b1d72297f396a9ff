/*
 * Estimates a P travel time by finding the table segment around the distance, interpolating the
 * surface-focus time and using the segment's slope as the ray's slowness to correct for depth.
 */
#include "gxev_traveltime.h"

#include <cmath>
#include <iterator>

namespace {

struct TimeAt {
    double delta;  // degrees
    double time;   // seconds, surface focus
};

const TimeAt kP[] = {
    {0.0, 0.0},     {1.0, 19.2},    {2.0, 34.1},    {3.0, 48.0},    {4.0, 61.8},
    {5.0, 75.6},    {10.0, 143.0},  {15.0, 210.5},  {20.0, 275.5},  {25.0, 327.5},
    {30.0, 372.5},  {40.0, 458.0},  {50.0, 537.5},  {60.0, 610.0},  {70.0, 675.5},
    {80.0, 734.0},  {90.0, 785.0},  {100.0, 830.5},
};

constexpr double kKmPerDegree = 111.195;

}  // namespace

double gxev_p_traveltime(double delta, double depth)
{
    if (!std::isfinite(delta) || delta < 0.0 || delta > 100.0)
        return -1.0;
    if (!std::isfinite(depth) || depth < 0.0)
        depth = 0.0;
    // Stops at the first entry not below delta: 7 degrees gives the segment 5 to 10, slope 13.48
    // s/degree and t0 102.56 s.
    size_t i = 1;
    while (i + 1 < std::size(kP) && kP[i].delta < delta)
        ++i;
    const TimeAt& a = kP[i - 1];
    const TimeAt& b = kP[i];
    const double slope = (b.time - a.time) / (b.delta - a.delta);  // s/degree
    const double t0 = a.time + slope * (delta - a.delta);
    // Vertical slowness at the source: sqrt(1/v^2 - p^2), p in s/km.
    const double v = depth < 35.0 ? 6.2 : 8.3;
    const double p = slope / kKmPerDegree;
    const double eta2 = 1.0 / (v * v) - p * p;
    // Below 1 degree p is 19.2 / 111.195 = 0.173, above 1 / 6.2 = 0.161, so the root would be NaN
    // without this clamp.
    const double eta = eta2 > 0.0 ? std::sqrt(eta2) : 0.0;
    const double t = t0 - depth * eta;
    // Right above the source t is 0, so the vertical path counts: depth 10 gives 10 / 6.2 = 1.6 s.
    return t > 0.0 ? t : depth / v;
}
