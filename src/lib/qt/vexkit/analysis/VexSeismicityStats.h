// Catalogue statistics for the analysis views, free of Qt: completeness
// magnitude, Gutenberg-Richter b- and a-values with a bootstrap interval, and
// the positions of events along and across a great-circle profile.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One event as the views and the statistics take it: its preferred origin and
// its preferred magnitude (NaN when it has none).
// Values no catalogue holds (magnitudes beyond +-20, depths beyond -20 to
// 7000 km, times beyond +-1e11 s) are read by the views as missing.
bool vex_usable_magnitude(double magnitude);
bool vex_usable_depth(double depth);
bool vex_usable_time(double time);

struct VexSeismicEvent {
    double time = 0.0;  // epoch seconds
    double lat = 0.0, lon = 0.0;  // degrees
    double depth = 0.0;  // km
    double magnitude = 0.0;
    std::string magtype;
    long evid = -1;
};

// Incremental counts of binned magnitudes: bin i holds the magnitudes that
// round to first + i * width.
struct VexMagnitudeBins {
    double width = 0.1;
    long first = 0;  // index of the first bin in units of `width`
    std::vector<long> counts;

    double centre(size_t i) const { return (first + static_cast<long>(i)) * width; }
    // Events in bins at or above bin i.
    long cumulative(size_t i) const;
};

// Magnitudes rounded to bins of `width`; NaN, infinite and values beyond
// +-20 are left out (here and in every figure below).
VexMagnitudeBins vex_magnitude_bins(const std::vector<double>& magnitudes, double width = 0.1);

// Completeness by maximum curvature: the centre of the fullest bin (the lower
// one on a tie) plus `correction`. NaN without magnitudes.
double vex_mc_max_curvature(const VexMagnitudeBins& bins, double correction = 0.2);

// Completeness by goodness of fit: the lowest bin centre above which a
// Gutenberg-Richter law explains the incremental counts to 95 %, else to
// 90 %; *level gets 95 or 90. NaN (level 0) when no trial reaches 90 %.
double vex_mc_goodness_of_fit(const VexMagnitudeBins& bins, int* level, long min_events = 25);

// Aki-Utsu maximum-likelihood b for binned magnitudes at or above `mc`:
// log10(e) / (mean(M) - (mc - width / 2)). *used gets the number of
// magnitudes used. NaN with fewer than two, or all in one bin.
double vex_b_value(const std::vector<double>& magnitudes, double mc, double width,
                   long* used = nullptr);

struct VexGrOptions {
    double bin_width = 0.1;  // 0.001 to 1; another value counts as 0.1
    std::string mc_method = "maxc";  // "maxc" (maximum curvature + 0.2) or "gof"
    double maxc_correction = 0.2;
    int bootstrap = 1000;  // resamples for the interval
    uint64_t seed = 1;
    long min_events = 50;  // fewer above Mc: "too few events above Mc"
    // Only preferred magnitudes of this type (compared without case); empty: all.
    std::string magtype;
};

struct VexGrResult {
    long count = 0;  // events with a magnitude (of the type asked for)
    long above = 0;  // of those, at or above Mc
    double mc = 0.0;
    std::string mc_method;  // "maxc+0.2", "gof95", "gof90"; gof falls back to maxc
    double b = 0.0, b_lo = 0.0, b_hi = 0.0;  // b and its 95 % bootstrap interval
    double a = 0.0;  // log10 of the events at or above magnitude 0, extrapolated
    std::map<std::string, long> magtypes;  // preferred magnitude types that went in
    std::string magtype;  // those types, comma-separated ("ML" or "mb,ML")
    std::string note;     // "too few events above Mc", or empty
    VexMagnitudeBins bins;  // of the magnitudes that went in
    bool valid() const { return note.empty(); }
};

// Mc, b, its interval and a from the events' preferred magnitudes. With too
// few events the figures are NaN and `note` says why. The same for a seed
// (with one standard library: the resampling draws binomials).
VexGrResult vex_gutenberg_richter(const std::vector<VexSeismicEvent>& events,
                                  const VexGrOptions& options = VexGrOptions());

// The result as one JSON object {"count", "mc", "mc_method", "b", "b_lo",
// "b_hi", "a", "magtype"} (NaN figures as null), and "note" when there is one.
std::string vex_gr_json(const VexGrResult& result);

// A great-circle profile from (lat1, lon1) to (lat2, lon2), degrees, with a
// half-width in km on either side.
struct VexProfile {
    double lat1 = 0.0, lon1 = 0.0, lat2 = 0.0, lon2 = 0.0;
    double half_width_km = 50.0;
};

constexpr double VEX_EARTH_RADIUS_KM = 6371.0;  // 111.195 km a degree

struct VexProfilePosition {
    double along_km = 0.0;   // from the start along the great circle
    double across_km = 0.0;  // from the great circle, positive to the right
};

double vex_profile_length_km(const VexProfile& profile);
VexProfilePosition vex_profile_position(const VexProfile& profile, double lat, double lon);
// In the swath: 0 <= along <= length and |across| <= half-width, the edges
// included (to a millimetre, so that points put on an edge count).
bool vex_profile_contains(const VexProfile& profile, const VexProfilePosition& position);
// Reads "LAT1,LON1,LAT2,LON2[,WIDTH_KM]" (WIDTH_KM the half-width). Returns
// true, or false with the reason in *why and the profile unchanged.
bool vex_parse_profile(const std::string& text, VexProfile* profile, std::string* why);
