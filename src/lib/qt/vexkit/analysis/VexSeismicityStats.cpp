// Completeness, b-value and profile geometry for the analysis views.
#include "VexSeismicityStats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>

#include "gx_sphere.h"

namespace {

// Turns event magnitudes into binned counts, picks a completeness magnitude Mc from them,
// estimates b and a above it and resamples the counts for an interval on b. vex_gutenberg_richter
// drives that chain, and vex_gr_json writes its result as text; a figure that could not be
// computed is NaN on the way and null in the JSON. Magnitudes are compared as whole bin numbers
// from bin_index, so counts, Mc and b must share one width. The profile functions stand apart:
// they parse two end points and turn a place into kilometres along and across the great circle
// through them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegree = M_PI / 180.0;

// Beyond any scale's range: unreadable values, not events to bin (and they
// would ask for absurd numbers of bins).
bool usable(double m) { return vex_usable_magnitude(m); }

// Rounded so that a magnitude written as 2.35 (stored a hair below) still
// joins the bin its text names.
long bin_index(double magnitude, double width)
{
    // The nudge also sends halves upward below zero: -0.25 at width 0.1 gives -2.5 + 0.000001 and
    // so bin -2, where lround alone would go to -3.
    return std::lround(magnitude / width + 1e-6);
}

// Aki-Utsu b of binned counts: counts[i] events in bin (first + i) * width,
// complete from the lower edge of the first bin.
double b_from_counts(const long* counts, size_t n, long first, double width)
{
    long total = 0, filled = 0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        total += counts[i];
        filled += counts[i] > 0;
        // Adds up bin numbers; the width comes in once at the end. Counts 2, 1, 1 from bin 20 give
        // 40 + 21 + 22 = 83.
        sum += static_cast<double>(counts[i]) * static_cast<double>(first + static_cast<long>(i));
    }
    // With a single filled bin the mean says nothing about the slope, so there is no b. An empty
    // range also stops here, before the division by total.
    if (total < 2 || filled < 2)
        return kNaN;
    // For those counts at width 0.1 the mean is 83 / 4 * 0.1 = 2.075 and the lower edge 1.95, so b
    // = 0.4343 / 0.125, about 3.47.
    return std::log10(std::exp(1.0)) / (sum / total * width - (first * width - width / 2));
}

double quantile(std::vector<double>& sorted, double q)
{
    // The list must be ascending and not empty, or size() - 1 would wrap round. With 1000 values
    // and q = 0.025, pos is 24.975: the result lies 0.975 of the way from element 24 to element
    // 25.
    const double pos = q * (sorted.size() - 1);
    const size_t i = static_cast<size_t>(pos);
    if (i + 1 >= sorted.size())
        return sorted.back();
    return sorted[i] + (pos - i) * (sorted[i + 1] - sorted[i]);
}

bool same_type(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string number(double v)
{
    // JSON has no way to write NaN or infinity.
    if (!std::isfinite(v))
        return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        // Control characters are dropped, since JSON does not allow them raw inside a string.
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        out += c;
    }
    return out + "\"";
}

// Share of the events that falls in the bin of centre m, for a
// Gutenberg-Richter law complete from the lower edge of the bin of mc.
double gr_fraction(double b, double mc, double m, double width)
{
    // The half widths cancel, so lo is m - mc. With b = 1 and width 0.1 the bin of mc gets 1 -
    // 10^-0.1, about 0.206 of the events.
    const double lo = m - width / 2 - (mc - width / 2);
    return std::pow(10.0, -b * lo) - std::pow(10.0, -b * (lo + width));
}

}  // namespace

bool vex_usable_magnitude(double m) { return std::isfinite(m) && m > -20.0 && m < 20.0; }
bool vex_usable_depth(double d) { return std::isfinite(d) && d >= -20.0 && d <= 7000.0; }
bool vex_usable_time(double t) { return std::isfinite(t) && std::fabs(t) < 1e11; }

long VexMagnitudeBins::cumulative(size_t i) const
{
    long n = 0;
    for (size_t j = i; j < counts.size(); ++j)
        n += counts[j];
    return n;
}

VexMagnitudeBins vex_magnitude_bins(const std::vector<double>& magnitudes, double width)
{
    VexMagnitudeBins bins;
    bins.width = width;
    // Starting with lo above hi marks the case without usable magnitudes; the first usable one
    // sets both to its bin.
    long lo = std::numeric_limits<long>::max(), hi = std::numeric_limits<long>::min();
    for (double m : magnitudes) {
        if (!usable(m))
            continue;
        const long k = bin_index(m, width);
        lo = std::min(lo, k);
        hi = std::max(hi, k);
    }
    if (lo > hi)
        return bins;
    bins.first = lo;
    // Bins without events inside the range hold 0, so that index i stays bin first + i. Magnitudes
    // 1.0, 1.3, 1.3 at width 0.1 give first = 10 and counts 1, 0, 0, 2.
    bins.counts.assign(static_cast<size_t>(hi - lo + 1), 0);
    for (double m : magnitudes)
        if (usable(m))
            ++bins.counts[static_cast<size_t>(bin_index(m, width) - lo)];
    return bins;
}

double vex_mc_max_curvature(const VexMagnitudeBins& bins, double correction)
{
    if (bins.counts.empty())
        return kNaN;
    const size_t peak = std::max_element(bins.counts.begin(), bins.counts.end()) - bins.counts.begin();
    return bins.centre(peak) + correction;
}

double vex_b_value(const std::vector<double>& magnitudes, double mc, double width, long* used)
{
    // Mc becomes a bin number before the comparison, so with Mc 2.0 and width 0.1 a magnitude of
    // 1.96 falls in bin 20 and is used.
    const long kmc = bin_index(mc, width);
    double sum = 0.0;
    long n = 0;
    long kmin = std::numeric_limits<long>::max(), kmax = std::numeric_limits<long>::min();
    for (double m : magnitudes) {
        if (!usable(m))
            continue;
        const long k = bin_index(m, width);
        if (k < kmc)
            continue;
        // The bin centre is added, not the raw magnitude, to match the half-width term below and
        // the resampled estimates of b_from_counts.
        sum += k * width;
        ++n;
        kmin = std::min(kmin, k);
        kmax = std::max(kmax, k);
    }
    // Set before the checks, so the caller learns the count even when b is NaN.
    if (used)
        *used = n;
    if (n < 2 || kmin == kmax)
        return kNaN;
    return std::log10(std::exp(1.0)) / (sum / n - (kmc * width - width / 2));
}

double vex_mc_goodness_of_fit(const VexMagnitudeBins& bins, int* level, long min_events)
{
    *level = 0;
    double first90 = kNaN;
    long n = bins.cumulative(0);
    // The order in the step matters: n loses the count of bin t before t moves on, which keeps n
    // equal to the events in bins t and up.
    for (size_t t = 0; t < bins.counts.size(); n -= bins.counts[t], ++t) {
        // n never grows from one trial to the next, so later trials would be too small as well.
        if (n < min_events)
            break;
        const double mc = bins.centre(t);
        const double b = b_from_counts(bins.counts.data() + t, bins.counts.size() - t,
                                       bins.first + static_cast<long>(t), bins.width);
        if (!std::isfinite(b))
            break;
        double misfit = 0.0;
        for (size_t i = t; i < bins.counts.size(); ++i) {
            // The last bin takes the rest of the law's tail so that the expected counts add up to
            // n; otherwise the events beyond it would be missing from the comparison.
            const double expected = i + 1 == bins.counts.size()
                ? n * std::pow(10.0, -b * (bins.centre(i) - mc))  // the whole tail
                : n * gr_fraction(b, mc, bins.centre(i), bins.width);
            misfit += std::fabs(bins.counts[i] - expected);
        }
        // With n = 200 and differences adding up to 16, r is 92: remembered as the 90 % answer
        // while higher bins are still tried for 95 %.
        const double r = 100.0 - 100.0 * misfit / n;
        if (r >= 95.0) {
            *level = 95;
            return mc;
        }
        if (r >= 90.0 && !std::isfinite(first90))
            first90 = mc;
    }
    if (std::isfinite(first90))
        *level = 90;
    return first90;
}

VexGrResult vex_gutenberg_richter(const std::vector<VexSeismicEvent>& events,
                                  const VexGrOptions& asked)
{
    VexGrOptions options = asked;
    // Written as a negated range so that a NaN width fails it too.
    if (!(options.bin_width >= 0.001 && options.bin_width <= 1.0))
        options.bin_width = 0.1;
    VexGrResult r;
    r.mc = r.b = r.b_lo = r.b_hi = r.a = kNaN;
    std::vector<double> mags;
    mags.reserve(events.size());
    // Catalogues come in runs of one type: the map is looked up once a run.
    const std::string* runType = nullptr;
    long run = 0;
    // Adds the run just ended to the map, with "-" for events without a type. It is called once
    // more after the loop, or the last run would be lost.
    const auto endRun = [&] {
        if (runType && run > 0)
            r.magtypes[runType->empty() ? std::string("-") : *runType] += run;
        run = 0;
    };
    for (const VexSeismicEvent& e : events) {
        if (!usable(e.magnitude))
            continue;
        if (!options.magtype.empty() && !same_type(e.magtype, options.magtype))
            continue;
        mags.push_back(e.magnitude);
        // Runs are told apart by case, unlike the filter above: "ml" and "ML" can pass the same
        // filter and still be listed separately.
        if (!runType || e.magtype != *runType) {
            endRun();
            runType = &e.magtype;
        }
        ++run;
    }
    endRun();
    r.count = static_cast<long>(mags.size());
    for (const auto& t : r.magtypes)
        r.magtype += (r.magtype.empty() ? "" : ",") + t.first;

    r.bins = vex_magnitude_bins(mags, options.bin_width);
    const VexMagnitudeBins& bins = r.bins;
    char method[32];
    std::snprintf(method, sizeof method, "maxc+%.1f", options.maxc_correction);
    r.mc_method = method;
    r.mc = vex_mc_max_curvature(bins, options.maxc_correction);
    if (options.mc_method == "gof") {
        int level = 0;
        // When no trial fits, the maximum-curvature Mc and its label stay in place.
        const double mc = vex_mc_goodness_of_fit(bins, &level);
        if (std::isfinite(mc)) {
            r.mc = mc;
            r.mc_method = level == 95 ? "gof95" : "gof90";
        }
    }
    if (!std::isfinite(r.mc)) {
        r.note = "too few events above Mc";
        return r;
    }
    // The bin centre, so that Mc reads as the binned magnitudes do.
    r.mc = bin_index(r.mc, options.bin_width) * options.bin_width;
    r.b = vex_b_value(mags, r.mc, options.bin_width, &r.above);
    if (r.above < options.min_events || !std::isfinite(r.b)) {
        // b can be finite with too few events, so it is cleared here; mc and above keep their
        // values for the caller.
        r.b = kNaN;
        r.note = "too few events above Mc";
        return r;
    }
    // The line log10 N = a - b * M passes through the count at Mc: 100 events above Mc 2.0 with b
    // = 1 give a = 2 + 2 = 4.
    r.a = std::log10(static_cast<double>(r.above)) + r.b * r.mc;

    // Resampling the events above Mc with replacement is drawing their bin
    // counts from a multinomial of the observed shares: one binomial a bin.
    const long kmc = bin_index(r.mc, options.bin_width);
    const size_t from = static_cast<size_t>(std::max(0L, kmc - bins.first));
    const std::vector<long> observed(bins.counts.begin() + from, bins.counts.end());
    std::vector<long> sample(observed.size());
    std::mt19937_64 rng(options.seed);
    std::vector<double> bs;
    bs.reserve(options.bootstrap);
    for (int i = 0; i < options.bootstrap; ++i) {
        long left = r.above;
        long share = r.above;
        for (size_t k = 0; k < observed.size(); ++k) {
            // share is what was observed in the bins not yet visited, left what is still to be
            // drawn. Observed counts 50, 30, 20 give p = 0.5, 0.6 and 1, so the last bin takes the
            // remainder and a resample totals r.above.
            const double p = share > 0 ? std::min(1.0, double(observed[k]) / share) : 1.0;
            sample[k] = left > 0 ? std::binomial_distribution<long>(left, p)(rng) : 0;
            left -= sample[k];
            share -= observed[k];
        }
        const double b = b_from_counts(sample.data(), sample.size(), kmc, options.bin_width);
        // A resample that falls into a single bin has no b and is left out of the interval.
        if (std::isfinite(b))
            bs.push_back(b);
    }
    // Without resamples, as with bootstrap = 0, the interval shrinks to b itself.
    if (bs.empty()) {
        r.b_lo = r.b_hi = r.b;
    } else {
        std::sort(bs.begin(), bs.end());
        r.b_lo = quantile(bs, 0.025);
        r.b_hi = quantile(bs, 0.975);
    }
    return r;
}

std::string vex_gr_json(const VexGrResult& r)
{
    std::ostringstream out;
    out << "{\"count\": " << r.count << ", \"mc\": " << number(r.mc)
        << ", \"mc_method\": " << quoted(r.mc_method) << ", \"b\": " << number(r.b)
        << ", \"b_lo\": " << number(r.b_lo) << ", \"b_hi\": " << number(r.b_hi)
        << ", \"a\": " << number(r.a) << ", \"magtype\": " << quoted(r.magtype);
    if (!r.note.empty())
        out << ", \"note\": " << quoted(r.note);
    out << "}";
    return out.str();
}

double vex_profile_length_km(const VexProfile& p)
{
    double delta = 0.0;
    gx_sphere_dist_az(p.lat1 * kDegree, p.lon1 * kDegree, p.lat2 * kDegree, p.lon2 * kDegree,
                      &delta, nullptr);
    return delta * VEX_EARTH_RADIUS_KM;
}

// Along- and cross-track distances of the right spherical triangle formed by
// the start, the point and its foot on the great circle.
VexProfilePosition vex_profile_position(const VexProfile& p, double lat, double lon)
{
    double az12 = 0.0, d13 = 0.0, az13 = 0.0;
    gx_sphere_dist_az(p.lat1 * kDegree, p.lon1 * kDegree, p.lat2 * kDegree, p.lon2 * kDegree,
                      nullptr, &az12);
    gx_sphere_dist_az(p.lat1 * kDegree, p.lon1 * kDegree, lat * kDegree, lon * kDegree, &d13,
                      &az13);
    // No wrapping to half a turn is needed, as just the sine and cosine are used.
    const double turn = az13 - az12;
    VexProfilePosition pos;
    pos.across_km = std::asin(std::sin(d13) * std::sin(turn)) * VEX_EARTH_RADIUS_KM;
    // atan2 keeps the sign, so a point behind the start gets a negative distance. For a profile
    // going north from (0, 0), the point at latitude 0, longitude 1 has a turn of 90 degrees:
    // about 111.2 km across and 0 along.
    pos.along_km = std::atan2(std::sin(d13) * std::cos(turn), std::cos(d13)) * VEX_EARTH_RADIUS_KM;
    return pos;
}

bool vex_profile_contains(const VexProfile& p, const VexProfilePosition& pos)
{
    constexpr double kEdge = 1e-6;  // km
    return pos.along_km >= -kEdge && pos.along_km <= vex_profile_length_km(p) + kEdge &&
           std::fabs(pos.across_km) <= p.half_width_km + kEdge;
}

bool vex_parse_profile(const std::string& text, VexProfile* profile, std::string* why)
{
    std::vector<double> v;
    std::stringstream in(text);
    std::string field;
    while (std::getline(in, field, ',')) {
        char* end = nullptr;
        const double x = std::strtod(field.c_str(), &end);
        // strtod stops at the first character it cannot use, so "12km" leaves end at the k and is
        // refused.
        if (field.empty() || *end != '\0' || !std::isfinite(x)) {
            *why = "not a number: \"" + field + "\"";
            return false;
        }
        v.push_back(x);
    }
    if (v.size() != 4 && v.size() != 5) {
        *why = "expected LAT1,LON1,LAT2,LON2[,WIDTH_KM]";
        return false;
    }
    if (std::fabs(v[0]) > 90.0 || std::fabs(v[2]) > 90.0) {
        *why = "latitudes lie between -90 and 90";
        return false;
    }
    if (v[0] == v[2] && v[1] == v[3]) {
        *why = "the profile's ends are the same point";
        return false;
    }
    if (v.size() == 5 && !(v[4] > 0.0)) {
        *why = "the half-width must be above 0 km";
        return false;
    }
    // Starting from the caller's profile keeps its half-width when the text has four fields.
    VexProfile p = *profile;
    p.lat1 = v[0];
    p.lon1 = v[1];
    p.lat2 = v[2];
    p.lon2 = v[3];
    if (v.size() == 5)
        p.half_width_km = v[4];
    *profile = p;
    return true;
}
