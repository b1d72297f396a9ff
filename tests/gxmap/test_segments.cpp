// Joining of pieces cut at bin borders, and point-in-polygon tests.
#include <cmath>

#include "GxMapSegments.h"
#include "gxmap_fixtures.h"

namespace {

using Pts = std::vector<std::pair<double, double>>;  // lon, lat in degrees

// Builds a piece from degrees, rounding to whole microdegrees so that 1.000002 becomes 1000002
// even when the product falls just below it. The other fields keep their defaults.
GxMapSegmentInput piece(int level, const Pts& pts) {
    GxMapSegmentInput s;
    s.level = level;
    for (auto [lon, lat] : pts) s.pts.push_back({int32_t(std::lround(lon * 1e6)), int32_t(std::lround(lat * 1e6))});
    return s;
}

// Inverse of piece(); the results are floating point, so callers compare them with a margin.
Pts degrees(const GxMapSegmentInput& s) {
    Pts out;
    for (const auto& p : s.pts) out.emplace_back(p.lon_microdegrees * 1e-6, p.lat_microdegrees * 1e-6);
    return out;
}

// True when no step between neighbouring points exceeds 180 degrees. A ring that goes from -180 to
// -181 passes, while one that jumps from -180 to 179 fails with a step of 359. The difference is
// taken in 64 bits so that it cannot overflow, and fewer than two points pass.
bool continuousLongitudes(const GxMapSegmentInput& s) {
    for (size_t i = 1; i < s.pts.size(); ++i)
        if (std::llabs(int64_t(s.pts[i].lon_microdegrees) - s.pts[i - 1].lon_microdegrees) > 180000000) return false;
    return true;
}

struct JoinCase {
    const char* label;
    std::vector<GxMapSegmentInput> pieces;
    bool polygons;
    // In microdegrees: with 2, ends at 1.000002 and 1 meet (2 apart), but 1.00001 and 1 do not (10
    // apart).
    int tolerance;
    std::vector<Pts> want;  // expected outputs in order
    // One per output: 1 for a closed polygon, 0 for anything left open.
    std::vector<int> fills;
    GxMapJoinStats stats;
};

TEST(GxMapJoin, PiecesJoinIntoLinesAndPolygons) {
    const JoinCase cases[] = {
        {"square in two halves",
         {piece(1, {{0, 0}, {1, 0}, {1, 1}}), piece(1, {{1, 1}, {0, 1}, {0, 0}})}, true, 0,
         {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}, {1}, {2, 1, 0, 0}},
        {"across the date line, given out of order",
         {piece(1, {{-180, 0}, {-179, 0}, {-179, 1}, {-180, 1}}), piece(1, {{179, 0}, {180, 0}}),
          piece(1, {{180, 1}, {179, 1}, {179, 0}})}, true, 0,
         {{{-180, 0}, {-179, 0}, {-179, 1}, {-180, 1}, {-181, 1}, {-181, 0}, {-180, 0}}}, {1}, {3, 1, 0, 0}},
        {"levels never mix",
         {piece(1, {{0, 0}, {1, 0}}), piece(2, {{1, 0}, {0, 0}})}, true, 0,
         {{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}}, {0, 0}, {2, 0, 2, 0}},
        {"ends within the tolerance",
         {piece(2, {{0, 0}, {1.000002, 0}}), piece(2, {{1, 0}, {1, 1}, {0, 0}})}, true, 2,
         {{{0, 0}, {1.000002, 0}, {1, 1}, {0, 0}}}, {1}, {2, 1, 0, 0}},
        {"ends beyond the tolerance",
         {piece(2, {{0, 0}, {1.00001, 0}}), piece(2, {{1, 0}, {1, 1}, {0, 0}})}, true, 2,
         {{{1, 0}, {1, 1}, {0, 0}, {1.00001, 0}}}, {0}, {2, 0, 1, 0}},
        {"a line given back to front grows both ways",
         {piece(3, {{2, 0}, {3, 0}}), piece(3, {{1, 0}, {2, 0}}), piece(3, {{0, 0}, {1, 0}})}, false, 0,
         {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}, {0}, {3, 0, 1, 0}},
        {"ring around the south pole closes over the pole",
         {piece(1, {{-180, -70}, {-90, -71}, {0, -70}}), piece(1, {{0, -70}, {90, -71}, {180, -70}})}, true, 0,
         {{{-180, -70}, {-90, -71}, {0, -70}, {90, -71}, {180, -70}, {180, -90}, {90, -90}, {0, -90}, {-90, -90},
           {-180, -90}, {-180, -70}}}, {1}, {2, 1, 0, 1}},
        {"single points and repeats are dropped",
         {piece(1, {{5, 5}}), piece(1, {{0, 0}, {0, 0}, {1, 1}})}, false, 0,
         {{{0, 0}, {1, 1}}}, {0}, {1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        GxMapJoinStats st;
        const auto out = gxmap_join_pieces(c.pieces, c.polygons, c.tolerance, &st);
        // Sizes are asserted before want is indexed, here and for the points of each output.
        ASSERT_EQ(out.size(), c.want.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const Pts got = degrees(out[i]);
            ASSERT_EQ(got.size(), c.want[i].size()) << "output " << i;
            for (size_t k = 0; k < got.size(); ++k) {
                // One microdegree still tells 1.000002 from 1, so the check shows which of two
                // merged ends was kept.
                EXPECT_NEAR(got[k].first, c.want[i][k].first, 1e-6) << "output " << i << " point " << k;
                EXPECT_NEAR(got[k].second, c.want[i][k].second, 1e-6) << "output " << i << " point " << k;
            }
            EXPECT_EQ(out[i].fill, c.fills[i]);
            EXPECT_TRUE(continuousLongitudes(out[i]));
        }
        EXPECT_EQ(st.pieces, c.stats.pieces);
        EXPECT_EQ(st.closed, c.stats.closed);
        EXPECT_EQ(st.open, c.stats.open);
        EXPECT_EQ(st.around_pole, c.stats.around_pole);
    }
}

// The polygons are written and read back first, because the test function works on segments as
// stored in a file's tiles.
TEST(GxMapJoin, PointInPolygonCountsLongitudesModulo360) {
    GxMapVectorInput in;
    in.segments = {
        piece(1, {{-5, 0}, {5, 0}, {5, 20}, {-5, 20}, {-5, 0}}),
        piece(1, {{170, -10}, {190, -10}, {190, 10}, {170, 10}, {170, -10}}),  // across the date line
        piece(1, {{-180, -70}, {0, -70}, {180, -70}, {180, -90}, {0, -90}, {-180, -90}, {-180, -70}}),
    };
    GxMapDataWriter w;
    ASSERT_EQ(w.addVector(in), 0);
    OpenFile f(w.bytes());
    const GxMapDataResolution* res = &f.reader.frame.resolutions[0];
    // Segments by their first longitude.
    const GxMapDataVectorSegment* square = nullptr;
    const GxMapDataVectorSegment* dateline = nullptr;
    const GxMapDataVectorSegment* polar = nullptr;
    // Which tile a segment lands in is left to the writer, so all tiles are walked and each
    // segment is recognised by its first point.
    for (long t = 0; t < res->ntiles; ++t)
        for (long s = 0; s < gxmap_vector(res)->tiles[t].nsegments; ++s) {
            const GxMapDataVectorSegment* seg = &gxmap_vector(res)->tiles[t].segments[s];
            // Stored points are converted to host form before their longitude can be compared.
            const int lon = gxmap_host_point(res->data_type, seg->pts[0]).lon_microdegrees;
            (lon == -5000000 ? square : lon == 170000000 ? dateline : polar) = seg;
        }
    ASSERT_TRUE(square && dateline && polar);
    struct Case {
        const GxMapDataVectorSegment* seg;
        double lat, lon;
        bool inside;
    } cases[] = {
        {square, 10, 0, true},      {square, 30, 0, false},      {square, 10, 358, true},
        {square, 10, 6, false},     {square, -1, 0, false},      {square, 10, -365, true},
        {dateline, 0, 180, true},   {dateline, 0, -175, true},   {dateline, 0, 175, true},
        {dateline, 0, 165, false},  {dateline, 11, 180, false},  {polar, -80, 123, true},
        {polar, -89.99, -45, true}, {polar, -60, 10, false},     {square, std::nan(""), 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gxmap_point_in_segment(res, c.seg, c.lat, c.lon), c.inside) << c.lat << " " << c.lon;
}

TEST(GxMapGmtDump, ReadsPiecesWithTheirLevels) {
    // Mixes what the parser must accept: a comment line, tab and blank as separators, a CRLF line
    // end and an empty line.
    const std::string text =
        "# gmt coast dump\n"
        "> Shore Bin # 0, Level 1\n"
        "20\t79.1593804837\n"
        "18.2830548562\t79.6211184863\n"
        "> River Bin # 10, Level 0\n"
        "-179.5 -16.25\r\n"
        "\n"
        "> Border Bin # 3, Level 3\n";
    std::vector<GxMapSegmentInput> pieces;
    ASSERT_EQ(gxmap_parse_gmt_dump(text, &pieces), 0) << gx_error_text();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].level, 1);
    ASSERT_EQ(pieces[0].pts.size(), 2u);
    EXPECT_EQ(pieces[0].pts[0].lon_microdegrees, 20000000);
    EXPECT_EQ(pieces[0].pts[0].lat_microdegrees, 79159380);
    // Rounded, not cut: 18.2830548562 is 18283054.86 microdegrees and becomes 18283055, while the
    // latitude above, 79159380.48, goes down.
    EXPECT_EQ(pieces[0].pts[1].lon_microdegrees, 18283055);
    EXPECT_EQ(pieces[1].level, 1);  // river lakes join level 1
    EXPECT_EQ(pieces[1].pts[0].lon_microdegrees, -179500000);
    EXPECT_EQ(pieces[1].pts[0].lat_microdegrees, -16250000);
    EXPECT_EQ(pieces[2].level, 3);
    // A header with no points after it still yields a piece.
    EXPECT_TRUE(pieces[2].pts.empty());
}

TEST(GxMapGmtDump, MalformedDumpsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 2\n", "gxmap_parse_gmt_dump: line 1: point before the first segment header\n"},
        {"> Shore Bin # 0\n", "gxmap_parse_gmt_dump: line 1: segment header without a level: > Shore Bin # 0\n"},
        {"> Level x\n", "gxmap_parse_gmt_dump: line 1: bad level in: > Level x\n"},
        {"> Level 1\n1 2\n3 abc\n", "gxmap_parse_gmt_dump: line 3: cannot read a point from: 3 abc\n"},
        {"> Level 1\n10 95\n", "gxmap_parse_gmt_dump: line 2: cannot read a point from: 10 95\n"},
        {"> Level 1\n1e400 5\n", "gxmap_parse_gmt_dump: line 2: cannot read a point from: 1e400 5\n"},
        {"> Level 1\nnan 5\n", "gxmap_parse_gmt_dump: line 2: cannot read a point from: nan 5\n"},
    };
    for (const auto& c : cases) {
        // Emptied for each case so that the text compared holds this case's message alone.
        gx_clear_register(0);
        std::vector<GxMapSegmentInput> pieces;
        EXPECT_EQ(gxmap_parse_gmt_dump(c.text, &pieces), -1);
        EXPECT_EQ(gx_error_text(), c.message);
    }
    gx_clear_register(0);
}

}  // namespace
