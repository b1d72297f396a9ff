// Completeness, b-value, a-value and the bootstrap interval on synthetic
// Gutenberg-Richter catalogues of known b and Mc; profile distances against
// great-circle values worked independently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "VexSeismicityStats.h"
#include "analysis_test_support.h"

using analysis_test::Synthetic;
using analysis_test::events_of;
using analysis_test::gr_magnitudes;

namespace {

constexpr double kKmPerDegree = 111.195;  // 6371 km * pi / 180, to the metre

TEST(SeismicityStats, BValueWithinItsIntervalAndNearTheTruth)
{
    for (double b : {0.8, 1.0, 1.3}) {
        SCOPED_TRACE(b);
        Synthetic s;
        s.b = b;
        s.mc = 2.0;
        s.complete = 3000;
        s.seed = 7;
        const VexGrResult r = vex_gutenberg_richter(events_of(gr_magnitudes(s)));
        ASSERT_TRUE(r.valid()) << r.note;
        EXPECT_EQ(r.mc_method, "maxc+0.2");
        EXPECT_LE(r.b_lo, r.b);
        EXPECT_GE(r.b_hi, r.b);
        EXPECT_LT(r.b_lo, r.b_hi);
        // Three standard errors of the estimate (b / sqrt(n)).
        EXPECT_NEAR(r.b, b, 3.0 * b / std::sqrt(3000.0));
        // a: log10 of the events at or above Mc, carried to magnitude 0.
        EXPECT_NEAR(r.a, std::log10(static_cast<double>(r.above)) + r.b * r.mc, 1e-9);
        EXPECT_EQ(r.magtype, "ML");
    }
}

TEST(SeismicityStats, MaximumCurvatureFindsTheKnownCompleteness)
{
    for (double b : {0.8, 1.0, 1.3}) {
        for (double mc : {1.5, 2.0, 3.1}) {
            SCOPED_TRACE(std::to_string(b) + " " + std::to_string(mc));
            Synthetic s;
            s.b = b;
            s.mc = mc;
            s.complete = 2000;
            s.seed = 11;
            const VexMagnitudeBins bins = vex_magnitude_bins(gr_magnitudes(s));
            const double found = vex_mc_max_curvature(bins);
            EXPECT_LE(std::fabs(found - mc), 0.2 + 1e-9) << found;
        }
    }
}

// The 95 % bootstrap interval covers the true b in about 95 % of catalogues.
TEST(SeismicityStats, BootstrapIntervalCoverage)
{
    constexpr int kDraws = 200;
    for (double b : {0.8, 1.0, 1.3}) {
        int covered = 0;
        for (int i = 0; i < kDraws; ++i) {
            Synthetic s;
            s.b = b;
            s.complete = 600;
            s.seed = 1000 + i;
            VexGrOptions options;
            options.seed = 5 + i;
            const VexGrResult r = vex_gutenberg_richter(events_of(gr_magnitudes(s)), options);
            ASSERT_TRUE(r.valid());
            covered += r.b_lo <= b && b <= r.b_hi;
        }
        const double share = 100.0 * covered / kDraws;
        std::printf("bootstrap coverage of b=%.1f: %.1f %% of %d catalogues\n", b, share, kDraws);
        ::testing::Test::RecordProperty("coverage_b" + std::to_string(static_cast<int>(b * 10)),
                                        std::to_string(share));
        EXPECT_GE(share, 88.0);
        EXPECT_LE(share, 99.0);
    }
}

TEST(SeismicityStats, GoodnessOfFitCompleteness)
{
    Synthetic s;
    s.b = 1.0;
    s.mc = 2.5;
    s.complete = 3000;
    s.seed = 3;
    const std::vector<double> mags = gr_magnitudes(s);
    int level = 0;
    const double mc = vex_mc_goodness_of_fit(vex_magnitude_bins(mags), &level);
    EXPECT_TRUE(level == 90 || level == 95);
    EXPECT_LE(std::fabs(mc - 2.5), 0.2 + 1e-9) << mc;

    VexGrOptions options;
    options.mc_method = "gof";
    const VexGrResult r = vex_gutenberg_richter(events_of(mags), options);
    EXPECT_TRUE(r.mc_method == "gof95" || r.mc_method == "gof90") << r.mc_method;
    EXPECT_NEAR(r.b, 1.0, 0.1);

    // Too few events for any trial: the method says so and the result falls
    // back to maximum curvature.
    const std::vector<double> few = {1.0, 1.0, 1.1, 1.2};
    EXPECT_TRUE(std::isnan(vex_mc_goodness_of_fit(vex_magnitude_bins(few), &level)));
    EXPECT_EQ(level, 0);
    EXPECT_EQ(vex_gutenberg_richter(events_of(few), options).mc_method, "maxc+0.2");
}

// Utsu's correction: the mean is taken against the lower edge of the Mc bin.
TEST(SeismicityStats, AkiUtsuWithBinningCorrection)
{
    const double log10e = std::log10(std::exp(1.0));
    struct Case {
        std::vector<double> mags;
        double mc, width, b;
        long used;
    } cases[] = {
        {{1.0, 1.1}, 1.0, 0.1, log10e / (1.05 - 0.95), 2},
        {{0.9, 1.0, 1.0, 1.2, 1.5}, 1.0, 0.1, log10e / (4.7 / 4 - 0.95), 4},
        {{2.0, 2.5, 3.0}, 2.0, 0.5, log10e / (2.5 - 1.75), 3},
        // The binning tolerance: 1.0 stored a hair low still counts.
        {{0.99999999, 1.1}, 1.0, 0.1, log10e / (1.05 - 0.95), 2},
    };
    for (const Case& c : cases) {
        long used = 0;
        EXPECT_NEAR(vex_b_value(c.mags, c.mc, c.width, &used), c.b, 1e-9);
        EXPECT_EQ(used, c.used);
    }
    // One magnitude, or all in one bin: no estimate.
    EXPECT_TRUE(std::isnan(vex_b_value({1.2}, 1.0, 0.1)));
    EXPECT_TRUE(std::isnan(vex_b_value({1.2, 1.2, 1.2}, 1.0, 0.1)));
}

// 49 events above Mc are too few, 50 enough; the figures are NaN, JSON null.
TEST(SeismicityStats, TooFewEventsAboveMc)
{
    std::vector<double> mags;
    const struct {
        double m;
        int n;
    } counts[] = {{1.0, 20}, {1.1, 19}, {1.2, 19}, {1.3, 15}, {1.4, 10}, {1.5, 5}};
    for (const auto& c : counts)
        mags.insert(mags.end(), c.n, c.m);
    VexGrResult r = vex_gutenberg_richter(events_of(mags));
    EXPECT_DOUBLE_EQ(r.mc, 1.2);
    EXPECT_EQ(r.above, 49);
    EXPECT_EQ(r.note, "too few events above Mc");
    EXPECT_TRUE(std::isnan(r.b));
    EXPECT_EQ(vex_gr_json(r),
              "{\"count\": 88, \"mc\": 1.2, \"mc_method\": \"maxc+0.2\", \"b\": null, "
              "\"b_lo\": null, \"b_hi\": null, \"a\": null, \"magtype\": \"ML\", "
              "\"note\": \"too few events above Mc\"}");
    mags.push_back(1.6);
    r = vex_gutenberg_richter(events_of(mags));
    EXPECT_EQ(r.above, 50);
    EXPECT_TRUE(r.valid());

    r = vex_gutenberg_richter({});
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.note, "too few events above Mc");
    EXPECT_EQ(r.magtype, "");
}

// The preferred magnitudes of every type go in, each type named; events
// without a magnitude stay out and name no type.
TEST(SeismicityStats, MagnitudeTypesAreStated)
{
    Synthetic s;
    s.complete = 300;
    std::vector<VexSeismicEvent> events = events_of(gr_magnitudes(s), "ML");
    for (size_t i = 0; i < events.size(); i += 3)
        events[i].magtype = "mb";
    VexSeismicEvent none;
    none.magnitude = std::nan("");
    none.magtype = "Mw";
    events.push_back(none);
    const VexGrResult r = vex_gutenberg_richter(events);
    EXPECT_EQ(r.count, static_cast<long>(events.size()) - 1);
    EXPECT_EQ(r.magtype, "ML,mb");
    EXPECT_EQ(r.magtypes.at("mb") + r.magtypes.at("ML"), r.count);
    EXPECT_EQ(r.magtypes.count("Mw"), 0u);
}

TEST(SeismicityStats, BootstrapIsDeterministicForASeed)
{
    Synthetic s;
    s.complete = 500;
    const std::vector<VexSeismicEvent> events = events_of(gr_magnitudes(s));
    VexGrOptions options;
    const VexGrResult a = vex_gutenberg_richter(events, options);
    const VexGrResult b = vex_gutenberg_richter(events, options);
    EXPECT_EQ(a.b_lo, b.b_lo);
    EXPECT_EQ(a.b_hi, b.b_hi);
    options.seed = 2;
    const VexGrResult c = vex_gutenberg_richter(events, options);
    EXPECT_EQ(a.b, c.b);
    EXPECT_NE(a.b_lo, c.b_lo);
}

// Independent great-circle distance (haversine), degrees.
double haversine_deg(double lat1, double lon1, double lat2, double lon2)
{
    const double r = M_PI / 180.0;
    const double h = std::pow(std::sin((lat2 - lat1) * r / 2), 2) +
                     std::cos(lat1 * r) * std::cos(lat2 * r) * std::pow(std::sin((lon2 - lon1) * r / 2), 2);
    return 2.0 * std::asin(std::sqrt(h)) / r;
}

TEST(SeismicityStats, ProfileDistancesMatchGreatCircleValues)
{
    const VexProfile equator{0, 0, 0, 10, 50};
    const VexProfile meridian{0, 30, 10, 30, 50};
    const VexProfile dateline{0, 175, 0, -175, 50};
    // Across: the cross-track distance to a meridian is asin(cos(lat) sin(dlon)).
    const double across531 = std::asin(std::cos(5 * M_PI / 180) * std::sin(M_PI / 180)) * 180 / M_PI;
    // Along: Napier's rule, cos(hypotenuse) = cos(along) cos(across).
    const double along531 = std::acos(std::cos(haversine_deg(0, 30, 5, 31) * M_PI / 180) /
                                      std::cos(across531 * M_PI / 180)) * 180 / M_PI;
    struct Case {
        const VexProfile* profile;
        double lat, lon;
        double along_deg, across_deg;  // across positive to the right of the direction
    } cases[] = {
        {&equator, 0, 5, 5, 0},
        {&equator, 0, 0, 0, 0},
        {&equator, 0, 10, 10, 0},
        {&equator, 1, 5, 5, -1},   // north of an eastward profile: left
        {&equator, -2, 3, 3, 2},
        {&equator, 0, -4, -4, 0},  // behind the start
        {&meridian, 7.5, 30, 7.5, 0},
        {&meridian, 5, 31, along531, across531},  // east of a northward profile: right
        {&meridian, 5, 29, along531, -across531},
        {&dateline, 0, 180, 5, 0},
        {&dateline, 0, -178, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + "," + std::to_string(c.lon));
        const VexProfilePosition p = vex_profile_position(*c.profile, c.lat, c.lon);
        EXPECT_NEAR(p.along_km, c.along_deg * kKmPerDegree, 0.01);
        EXPECT_NEAR(p.across_km, c.across_deg * kKmPerDegree, 0.01);
    }
    EXPECT_NEAR(vex_profile_length_km(equator), 10 * kKmPerDegree, 0.01);
    EXPECT_NEAR(vex_profile_length_km(dateline), 10 * kKmPerDegree, 0.01);
}

// The swath's edges belong to it: both ends and both sides at the half-width.
TEST(SeismicityStats, SwathEdgesAreIncluded)
{
    const double degree_km = VEX_EARTH_RADIUS_KM * M_PI / 180.0;
    const VexProfile p{0, 0, 0, 10, degree_km};  // half-width one degree
    const struct {
        double lat, lon;
        bool in;
    } cases[] = {
        {0, 0, true},      {0, 10, true},     {1, 5, true},     {-1, 5, true},
        {0.99, 5, true},   {1.001, 5, false}, {-1.001, 5, false},
        {0, -0.001, false}, {0, 10.001, false}, {0, 190, false}, {0.5, 180, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + "," + std::to_string(c.lon));
        EXPECT_EQ(vex_profile_contains(p, vex_profile_position(p, c.lat, c.lon)), c.in);
    }
}

TEST(SeismicityStats, ParseProfile)
{
    VexProfile p;
    std::string why;
    ASSERT_TRUE(vex_parse_profile("23.5,120.8,24.5,122.5,30", &p, &why)) << why;
    EXPECT_DOUBLE_EQ(p.lat1, 23.5);
    EXPECT_DOUBLE_EQ(p.lon2, 122.5);
    EXPECT_DOUBLE_EQ(p.half_width_km, 30);
    ASSERT_TRUE(vex_parse_profile("0,0,0,10", &p, &why));
    EXPECT_DOUBLE_EQ(p.half_width_km, 30);  // kept
    const struct {
        const char* text;
        const char* why;
    } bad[] = {
        {"", "expected LAT1,LON1,LAT2,LON2[,WIDTH_KM]"},
        {"1,2,3", "expected LAT1,LON1,LAT2,LON2[,WIDTH_KM]"},
        {"1,2,3,4,5,6", "expected LAT1,LON1,LAT2,LON2[,WIDTH_KM]"},
        {"1,x,3,4", "not a number: \"x\""},
        {"1,,3,4", "not a number: \"\""},
        {"91,0,3,4", "latitudes lie between -90 and 90"},
        {"1,2,1,2", "the profile's ends are the same point"},
        {"1,2,3,4,0", "the half-width must be above 0 km"},
        {"1,2,3,4,nan", "not a number: \"nan\""},
    };
    for (const auto& c : bad) {
        VexProfile q = p;
        EXPECT_FALSE(vex_parse_profile(c.text, &q, &why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_DOUBLE_EQ(q.lat1, p.lat1);
    }
}

}  // namespace
