// Vector map data painted through the path builder: level settings and
// fills, the resolution and latitude filters, whole-turn copies on the
// cylindrical maps, big-endian points across the date line, polygons around
// the antipode on the equidistant map, and the point-in-polygon test.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../../gxmap/gxmap_fixtures.h"
#include "VexMapData.h"
#include "gx_reference_p.h"
#include "vexkit_fixture.h"
#include "vexkit_transform.h"

namespace {

using vexkit_test::TestViewport;

// The colours a test expects in a pixel: the transparent background that Map::draw starts from,
// then those that Style sets for land, water and lines. They are compared exactly, so they must be
// changed together with the strings in Style.
const QRgb kNone = 0x00000000;
const QRgb kLand = 0xffff0000;
const QRgb kWater = 0xff0000ff;
const QRgb kLine = 0xff000000;

// Stores degrees as millionths, rounded to nearest: 179.9 becomes 179900000. Longitudes beyond 180
// are kept as they are, and 32 bits hold values up to about 2147 degrees.
GxMapDataXY pt(double lon, double lat)
{
    return {int32_t(std::lround(lon * 1e6)), int32_t(std::lround(lat * 1e6))};
}

// A closed box of longitudes lon0..lon1 and latitudes lat0..lat1.
std::vector<GxMapDataXY> box(double lon0, double lon1, double lat0, double lat1)
{
    // The first corner is repeated at the end, since the ring has to be closed by its points. lon1
    // may exceed 180 or be smaller than lon0, as in boxes across the date line.
    return {pt(lon0, lat0), pt(lon1, lat0), pt(lon1, lat1), pt(lon0, lat1), pt(lon0, lat0)};
}

GxMapSegmentInput segment(int level, int fill, std::vector<GxMapDataXY> pts)
{
    GxMapSegmentInput s;
    s.level = level;
    s.fill = fill;
    s.pts = std::move(pts);
    return s;
}

// A vector file with `nres` resolutions holding the same segments.
class VectorFile {
public:
    VectorFile(const std::vector<GxMapSegmentInput>& segments, bool big_endian, int nres = 1)
        : path(dir.file("vector.gxm"))
    {
        GxMapDataWriter w;
        for (int i = 0; i < nres; ++i) {
            GxMapVectorInput v;
            v.name = "test";
            // The scales are 1, 1/2, 1/3 and so on, finer with each index. As the segments are the
            // same in each resolution, a difference between two drawings comes from the chosen
            // index and not from the data.
            v.degrees_per_pixel = 1.0 / (i + 1);
            v.big_endian = big_endian;
            v.segments = segments;
            EXPECT_EQ(w.addVector(v), 0) << gx_error_text();
        }
        EXPECT_EQ(w.write(path.c_str()), 0) << gx_error_text();
    }
    // Declared before path, which the constructor initialises from it.
    TempDir dir;
    std::string path;
};

// Per-level settings as a map layer holds them, with land and water colours.
struct Style {
    // The arrays are indexed by level - 1. The colours start zeroed because the destructor clears
    // each of them, whether or not it was ever parsed.
    Vex_Color outline[VEXMAPDATA_MAX_LEVELS] = {};
    int linewidth[VEXMAPDATA_MAX_LEVELS];
    int resolution[VEXMAPDATA_MAX_LEVELS];
    Vex_Color water = {};
    Vex_Color land = {};
    unsigned int mask = 0;

    // -1 is the value for an unset level: no line in linewidth, no minimum in resolution. A plain
    // zero would not do, as 0 is both a line width and a resolution index.
    Style()
    {
        for (int i = 0; i < VEXMAPDATA_MAX_LEVELS; ++i)
            linewidth[i] = resolution[i] = -1;
    }
    ~Style()
    {
        for (Vex_Color& c : outline)
            Vex_ClearColor(&c);
        Vex_ClearColor(&water);
        Vex_ClearColor(&land);
    }
    // Copying is barred because both copies would clear the same colours in their destructors.
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    // A stroked level: black, `width` pixels, in the mask.
    Style& line(int level, int width = 3, const char* color = "#000000")
    {
        // level must be in 1..VEXMAPDATA_MAX_LEVELS; nothing here checks it, and 0 would write
        // before the arrays. The mask has bit level - 1, so level 3 sets the value 4.
        Vex_ParseColor(color, &outline[level - 1]);
        linewidth[level - 1] = width;
        mask |= 1u << (level - 1);
        return *this;
    }
    Style& fills(bool with_land, bool with_water)
    {
        // A colour that is not asked for stays zeroed, which drawVector takes as no fill at all
        // and not as black.
        if (with_land)
            Vex_ParseColor("#ff0000", &land);
        if (with_water)
            Vex_ParseColor("#0000ff", &water);
        return *this;
    }
};

// A named map view: projection, bounds and centre.
struct View {
    const char* label;
    const char* wtran;
    // Here the latitude of the centre comes before the longitude, the other way round than in
    // drawImage.
    double xleft, xright, ybottom, ytop, latr, lonr;
};

// A viewport settled by one paint, with its map box computed.
struct Map {
    Map(int w, int h, const View& v)
        : Map(w, h, v.wtran, v.xleft, v.xright, v.ybottom, v.ytop, v.latr, v.lonr)
    {
    }
    Map(int w, int h, const char* wtran, double xleft, double xright, double ybottom, double ytop,
        double latr = 0.0, double lonr = 0.0)
        : t(w, h)
    {
        // The order matters: projection, centre and bounds are set first, the paint then settles
        // the transform from them, and computeMapBB works on the settled viewport. A test that
        // changes an option later has to repeat the last two steps.
        t.set("wtran", wtran);
        t.set("latr", TestViewport::num(latr));
        t.set("lonr", TestViewport::num(lonr));
        t.setBounds(xleft, xright, ybottom, ytop);
        t.paint();
        t.vp->computeMapBB();
    }
    // Gives out the viewport's own record, so a test can alter it after the layout is settled, as
    // the latitude filter test does.
    VexviewportItem& vp() { return t.record(); }

    // Widget pixel of a world point, through the library's transform.
    QPoint at(double lon, double lat)
    {
        double x, y;
        // The last but one argument tells world coordinates (0) from plane coordinates (1).
        // floor() gives the pixel that contains the point. With one pixel per degree the tests
        // probe at half degrees, which are pixel centres, to stay off the edges.
        vexkit_get_pcoords(&vp(), lon, lat, &x, &y, 0, 0);
        return QPoint(int(std::floor(x)), int(std::floor(y)));
    }
    // Widget pixel of an equidistant plane point.
    QPoint plane(double px, double py)
    {
        // Takes the point as it is in the plane, so places beyond the globe's rim can be probed
        // although they have no longitude and latitude.
        double x, y;
        vexkit_get_pcoords(&vp(), px, py, &x, &y, 1, 0);
        return QPoint(int(std::floor(x)), int(std::floor(y)));
    }

    QImage draw(VexMapData& data, Style& s, bool per_level_resolution = false,
                bool antialias = false)
    {
        QImage image(vp().w, vp().h, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, antialias);
        data.drawVector(painter, &vp(), s.mask, s.outline, s.linewidth,
                        per_level_resolution ? s.resolution : nullptr, s.water, s.land);
        return image;
    }
    // The same through the kept reference path.
    QImage drawReference(VexMapData& data, Style& s, bool antialias)
    {
        const GxReferenceScope reference(GxReference::MapVector);
        return draw(data, s, false, antialias);
    }

    TestViewport t;
};

QRgb rgb(const QImage& image, QPoint p) { return image.pixel(p); }

TEST(MapDataVector, LevelsDecideLinesAndFills)
{
    struct Case {
        const char* label;
        int level, fill;
        bool land, water;
        int line_level, line_width;  // 0: no line set
        QRgb inside, edge;
    };
    // Odd levels are filled with the land colour and even ones with the water colour, and only if
    // the segment's fill flag is set. Levels 0 and 11 lie outside the setting arrays and must be
    // passed over, not used as an index.
    const Case cases[] = {
        {"land polygon, outlined", 1, 1, true, true, 1, 3, kLand, kLine},
        {"lake", 2, 1, true, true, 2, 3, kWater, kLine},
        {"island in a lake", 3, 1, true, true, 3, 3, kLand, kLine},
        {"open line is never filled", 1, 0, true, true, 1, 3, kNone, kLine},
        {"no land colour: outline only", 1, 1, false, true, 1, 3, kNone, kLine},
        {"no water colour: outline only", 2, 1, true, false, 2, 3, kNone, kLine},
        {"fill without a line", 1, 1, true, true, 0, 0, kLand, kLand},
        {"width -1 and no fill: not drawn", 1, 1, false, false, 1, -1, kNone, kNone},
        {"line of another level only", 1, 1, false, false, 2, 3, kNone, kNone},
        {"level outside the arrays", 11, 1, true, true, 1, 3, kNone, kNone},
        {"level 0", 0, 1, true, true, 1, 3, kNone, kNone},
    };
    for (bool big_endian : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.label << (big_endian ? " (big-endian)" : ""));
            VectorFile file({segment(c.level, c.fill, box(-20, 20, -20, 20))}, big_endian);
            VexMapData data(file.path.c_str(), 1);
            ASSERT_EQ(data.setResolution(0), 0);
            Style s;
            s.fills(c.land, c.water);
            // Level 0 stands for no line here and must not reach Style::line, which would index
            // with -1.
            if (c.line_level)
                s.line(c.line_level, c.line_width);
            Map map(360, 180, "geog", -180, 180, -90, 90);
            const QImage image = map.draw(data, s);
            EXPECT_EQ(rgb(image, map.at(0.5, 0.5)), c.inside);
            EXPECT_EQ(rgb(image, map.at(-20, 0.5)), c.edge);
            EXPECT_EQ(rgb(image, map.at(-40.5, 0.5)), kNone);
        }
    }
}

TEST(MapDataVector, LevelsAreDrawnFromTheirMinimumResolution)
{
    // Land (level 1) west, a lake (level 2) east, in four resolutions.
    VectorFile file({segment(1, 1, box(-60, -40, -10, 10)), segment(2, 1, box(40, 60, -10, 10))},
                    true, 4);
    VexMapData data(file.path.c_str(), 1);
    Style s;
    s.fills(true, true);
    s.resolution[0] = -1;
    // Level 2 may be drawn from resolution index 3 on, while level 1 with -1 has no minimum. The
    // cases then test the index just below the limit and the limit itself.
    s.resolution[1] = 3;
    Map map(360, 180, "geog", -180, 180, -90, 90);

    // Nothing is drawn before a resolution is chosen.
    QImage image = map.draw(data, s, true);
    EXPECT_EQ(rgb(image, map.at(-50.5, 0.5)), kNone);

    struct Case {
        int index;
        bool per_level;
        QRgb west, east;
    };
    // The last case uses index 0, far below the lake's minimum of 3, and still expects the lake:
    // with a null array the minimum is not consulted.
    const Case cases[] = {
        {2, true, kLand, kNone},
        {3, true, kLand, kWater},
        {0, false, kLand, kWater},  // no per-level restriction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_EQ(data.setResolution(c.index), 0);
        image = map.draw(data, s, c.per_level);
        EXPECT_EQ(rgb(image, map.at(-50.5, 0.5)), c.west);
        EXPECT_EQ(rgb(image, map.at(50.5, 0.5)), c.east);
    }
}

TEST(MapDataVector, SegmentsOutsideTheMapsLatitudesAreSkipped)
{
    // Two land boxes, at 50..52 and 60..62 degrees north; the map's box is
    // narrowed by hand below what the view shows.
    VectorFile file({segment(1, 1, box(-10, 10, 50, 52)), segment(1, 1, box(20, 40, 60, 62))},
                    true);
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.setResolution(0), 0);
    struct Case {
        const char* label;
        const char* wtran;
        double bblatmin, bblatmax;
        bool south_drawn, north_drawn;
    };
    // The merc limits are chosen where ordinates and degrees disagree. Read as a latitude, 70
    // would let the box at 60..62 through, but its lower edge has ordinate 75.5 and must be
    // dropped. 61.5 lies just above the southern box, whose top at 52 N has ordinate 60.9.
    const Case cases[] = {
        {"geog, box up to 55", "geog", -90, 55, true, false},
        {"geog, box from 55", "geog", 55, 90, false, true},
        {"geog, box holds both", "geog", -90, 90, true, true},
        // Under merc the box is in ordinates: 60 N is 75.5, 52 N is 60.9.
        {"merc, box up to ordinate 70", "merc", -100, 70, true, false},
        {"merc, box from ordinate 61.5", "merc", 61.5, 100, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool merc = std::string(c.wtran) == "merc";
        Map map(360, 360, c.wtran, -180, 180, merc ? -85 : -90, merc ? 85 : 90);
        // Set after the Map is built, since computeMapBB in its constructor would overwrite it.
        // The transform is untouched, so both boxes are still within the view and a missing one
        // can only have been skipped by the filter.
        map.vp().bblatmin = c.bblatmin;
        map.vp().bblatmax = c.bblatmax;
        Style s;
        s.fills(true, true);
        const QImage image = map.draw(data, s);
        EXPECT_EQ(rgb(image, map.at(0.5, 51)), c.south_drawn ? kLand : kNone);
        EXPECT_EQ(rgb(image, map.at(30.5, 61)), c.north_drawn ? kLand : kNone);
    }
}

TEST(MapDataVector, CylindricalMapsDrawEveryVisibleTurn)
{
    struct Case {
        const char* label;
        const char* wtran;
        double xleft, xright;
        std::vector<double> drawn, empty;  // longitudes at latitude 0.5
    };
    // The box at 10..20 recurs at multiples of 360: -345.5 is 14.5 - 360 and 375.5 is 15.5 + 360,
    // both inside a copy. The view of 180..540 holds no part of the stored box, just the copy at
    // 370..380.
    const Case cases[] = {
        {"three turns", "geog", -540, 540, {-345.5, 15.5, 375.5}, {-165.5, 195.5, 100}},
        {"one turn shifted east", "geog", 180, 540, {375.5}, {195.5, 500}},
        {"merc", "merc", -540, 540, {-345.5, 15.5, 375.5}, {-165.5, 195.5}},
    };
    VectorFile file({segment(1, 1, box(10, 20, -5, 5))}, true);
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.setResolution(0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The width equals the range in degrees, so a degree is one pixel in each case and the
        // probes at half degrees hit pixel centres.
        Map map(int(c.xright - c.xleft), 180, c.wtran, c.xleft, c.xright, -60, 60);
        Style s;
        s.fills(true, false);
        const QImage image = map.draw(data, s);
        for (double lon : c.drawn)
            EXPECT_EQ(rgb(image, map.at(lon, 0.5)), kLand) << lon;
        for (double lon : c.empty)
            EXPECT_EQ(rgb(image, map.at(lon, 0.5)), kNone) << lon;
    }

    // A range of millions of turns draws no more copies than there are
    // pixels, and returns.
    Map wide(200, 100, "geog", -1e7, 1e7, -90, 90);
    Style s;
    s.fills(true, false);
    // No pixel is checked; returning is the test. The range of 20 million degrees is about 55,556
    // turns on 200 pixels, so one copy per turn would be far more work than the picture can show.
    wide.draw(data, s);
}

TEST(MapDataVector, BigEndianPointsAreUnwrappedAcrossTheDateLine)
{
    struct Case {
        const char* label;
        bool big_endian;
        std::vector<GxMapDataXY> pts;
        double xleft, xright;
        std::vector<double> drawn, empty;  // longitudes on the line, latitude 0
    };
    // A step of more than half a turn is taken the short way in big-endian files: from 179.9 to
    // -179.9 is -359.8 degrees, so the second point becomes 180.1. In host order the same two
    // points make a line across the whole map, which the second case expects.
    const Case cases[] = {
        {"179.9 to -179.9 stays at the date line", true, {pt(179.9, 0), pt(-179.9, 0)},
         -180, 180, {179.95, -179.95}, {0.5, 90.5, -90.5}},
        {"host order is drawn as stored", false, {pt(179.9, 0), pt(-179.9, 0)},
         -180, 180, {0.5, 90.5, -90.5}, {}},
        {"line over the date line on a map across it", true,
         {pt(170, 0), pt(175, 0), pt(-175, 0), pt(-170, 0)}, 150, 200, {172.5, 180.5, 187.5},
         {160.5, 195.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VectorFile file({segment(1, 0, c.pts)}, c.big_endian);
        VexMapData data(file.path.c_str(), 1);
        ASSERT_EQ(data.setResolution(0), 0);
        // Four pixels per degree, because the first case has to separate points 0.05 degree from
        // the date line from the rest of the map. 179.95 falls in the last column, 1439, and
        // -179.95 in column 0.
        const int w = int(std::lround((c.xright - c.xleft) * 4));
        Map map(w, 100, "geog", c.xleft, c.xright, -10, 10);
        Style s;
        s.line(1, 3);
        const QImage image = map.draw(data, s);
        for (double lon : c.drawn)
            EXPECT_EQ(rgb(image, map.at(lon, 0)), kLine) << lon;
        for (double lon : c.empty)
            EXPECT_EQ(rgb(image, map.at(lon, 0)), kNone) << lon;
    }
}

TEST(MapDataVector, EquidistantMapTurnsPolygonsAroundTheAntipodeInsideOut)
{
    // Plane points (degrees of arc from the centre) and what they show.
    struct Probe {
        double x, y;
        QRgb color;
    };
    struct Case {
        const char* label;
        std::vector<GxMapDataXY> pts;
        bool fill, line;
        std::vector<Probe> probes;
    };
    // A ring around the antipode is projected near the rim, where its inside appears as the
    // outside of the curve, so the fill has to cover everything out to the plot's edge. The
    // outline case checks that whatever bounds this fill is not stroked. Probe (0, 177) runs north
    // over the pole and comes down at 3 N on the meridian 180, inside the box.
    const Case cases[] = {
        {"filled box around the antipode (0, 180)", box(170, 190, -10, 10), true, false,
         {{0, 0, kNone}, {100, 0, kNone}, {0, -120, kNone},
          {176, 0, kLand}, {-176, 0, kLand}, {0, 177, kLand},
          {-178, 178, kLand}}},  // beyond the globe: part of the outside
        {"same box given across the date line", box(170, -170, -10, 10), true, false,
         {{0, 0, kNone}, {100, 0, kNone}, {176, 0, kLand}, {0, -177, kLand}}},
        {"outlined only: no frame around the plot", box(170, 190, -10, 10), false, true,
         {{0, 0, kNone}, {176, 0, kNone}, {-179.5, 0, kNone}, {0, 179.5, kNone},
          {-179.5, 179.5, kNone}, {170, 0, kLine}}},
        {"ordinary box about the centre", box(-20, 20, -20, 20), true, false,
         {{0, 0, kLand}, {10, 10, kLand}, {100, 0, kNone}, {176, 0, kNone},
          {-178, 178, kNone}}},
    };
    for (bool big_endian : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.label << (big_endian ? " (big-endian)" : ""));
            VectorFile file({segment(1, c.fill ? 1 : 0, c.pts)}, big_endian);
            VexMapData data(file.path.c_str(), 1);
            ASSERT_EQ(data.setResolution(0), 0);
            // The plane is -180..180 both ways on 360 pixels, so a degree of arc is one pixel. The
            // corners lie beyond the globe, which is where the probes at (-178, 178) look.
            Map map(360, 360, "edp", -180, 180, -180, 180, 0, 0);
            Style s;
            if (c.fill)
                s.fills(true, false);
            if (c.line)
                s.line(1, 3);
            const QImage image = map.draw(data, s);
            for (const Probe& p : c.probes)
                EXPECT_EQ(rgb(image, map.plane(p.x, p.y)), p.color) << p.x << "," << p.y;
        }
    }
}

TEST(MapDataVector, EquidistantAntipodeFollowsTheCentre)
{
    // Centred on (40 N, 30 E): the antipode is (40 S, 150 W).
    VectorFile file({segment(1, 1, box(-160, -140, -50, -30)), segment(1, 1, box(20, 40, 30, 50))},
                    true);
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.setResolution(0), 0);
    // The latitude comes first: 40 N, 30 E. The first box surrounds the antipode of this centre
    // and the second the centre itself, so one is filled inside out and the other normally in the
    // same drawing.
    Map map(360, 360, "edp", -180, 180, -180, 180, 40, 30);
    Style s;
    s.fills(true, false);
    const QImage image = map.draw(data, s);
    EXPECT_EQ(rgb(image, map.plane(0, 0)), kLand);     // inside the box about the centre
    EXPECT_EQ(rgb(image, map.plane(90, 0)), kNone);
    // 178 degrees of arc in a direction ends 2 degrees from the antipode, well inside the box of
    // 20 by 20 degrees. The next probe, 177 degrees to the west, ends 3 degrees from it.
    EXPECT_EQ(rgb(image, map.plane(0, 178)), kLand);   // near the antipode
    EXPECT_EQ(rgb(image, map.plane(-177, 0)), kLand);
}

TEST(MapDataVector, RingsClosedOverAPoleAreNotOutlinedAlongTheClosure)
{
    // A coast around the South Pole at 70 S, closed over the pole the way
    // the converter closes Antarctica.
    std::vector<GxMapDataXY> ring;
    // Thirteen points along 70 S, then five along the pole from 180 back to -180, then the first
    // point again. No step is longer than 90 degrees, so the unwrapping of big-endian points
    // leaves the ring as it is.
    for (int lon = -180; lon <= 180; lon += 30)
        ring.push_back(pt(lon, -70));
    for (int lon = 180; lon >= -180; lon -= 90)
        ring.push_back(pt(lon, -90));
    ring.push_back(pt(-180, -70));
    VectorFile file({segment(1, 1, ring)}, true);
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.setResolution(0), 0);

    struct Probe {
        double lon, lat;
        QRgb color;
    };
    struct Case {
        const char* label;
        const char* wtran;
        double xleft, xright, ybottom, ytop;
        std::vector<Probe> probes;
    };
    // The probes at -179.9 and 179.9 lie on the closing meridians and the one at -89.9 in the
    // lowest row, where the closure along the pole runs. They must show land and not the line,
    // while the coast at 70 S keeps its outline.
    const Case cases[] = {
        {"geog", "geog", -180, 180, -90, 90,
         {{0.5, -70, kLine}, {0.5, -80, kLand}, {-179.9, -80, kLand}, {179.9, -80, kLand},
          {0.5, -89.9, kLand}, {0.5, -60, kNone}}},
        // The closing meridian (180) runs straight down the middle here.
        {"edp", "edp", -180, 180, -180, 180,
         {{0, -70, kLine}, {0.5, -80, kLand}, {180, -80, kLand}, {180, -75, kLand},
          {0, -60, kNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Map map(360, 360, c.wtran, c.xleft, c.xright, c.ybottom, c.ytop);
        Style s;
        s.fills(true, false);
        s.line(1, 3);
        const QImage image = map.draw(data, s);
        for (const Probe& p : c.probes) {
            const QPoint at = map.at(p.lon, p.lat);
            // A point on the right or lower bound maps to pixel 360, one past the image. Clamping
            // brings it back to the last row or column.
            EXPECT_EQ(rgb(image, QPoint(std::clamp(at.x(), 0, 359), std::clamp(at.y(), 0, 359))),
                      p.color)
                << p.lon << "," << p.lat;
        }
    }
}

TEST(MapDataVector, DrawingStaysInThePlotArea)
{
    // Land wider than the world (points every 50 degrees, so that no step
    // is unwrapped) and a river across it, both reaching into the margins.
    std::vector<GxMapDataXY> land;
    // Nine points from -200 to 200 on each side, at latitudes beyond the poles, so the fill
    // reaches past all four edges of the plot area and unclipped painting would show in the
    // margins.
    for (double lon = -200; lon <= 200; lon += 50)
        land.push_back(pt(lon, -100));
    for (double lon = 200; lon >= -200; lon -= 50)
        land.push_back(pt(lon, 100));
    land.push_back(pt(-200, -100));
    VectorFile file({segment(1, 1, land), segment(2, 0, {pt(-200, 0), pt(-100, 0), pt(0, 0), pt(100, 0), pt(200, 0)})},
                    true);
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.setResolution(0), 0);
    Map map(400, 220, "geog", -180, 180, -90, 90);
    // The margins are given as left, right, bottom, top: on 400 x 220 pixels they leave the
    // rectangle at (20, 30) of 360 x 180, one pixel per degree. Paint and computeMapBB follow
    // again because the Map was settled without margins.
    map.t.set("margin", "20 20 10 30");
    map.t.paint();
    map.t.vp->computeMapBB();
    Style s;
    s.fills(true, false);
    s.line(2, 5);

    QImage image(400, 220, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Painted here and not through Map::draw, because the state drawVector leaves in the painter
    // is part of the test: the clip stays set to the plot area and the transform is back to
    // identity.
    QPainter painter(&image);
    data.drawVector(painter, &map.vp(), s.mask, s.outline, s.linewidth, nullptr, s.water, s.land);
    const QRect plot(20, 30, 360, 180);
    EXPECT_TRUE(painter.hasClipping());
    EXPECT_EQ(painter.clipBoundingRect().toAlignedRect(), plot);
    EXPECT_TRUE(painter.transform().isIdentity());
    painter.end();

    // The river, 5 pixels wide, is centred on the row edge at latitude 0;
    // rows at the rim of its width are left out.
    double rx, ry;
    vexkit_get_pcoords(&map.vp(), 0, 0, &rx, &ry, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        // Distance of the row's centre from the river's middle. With latitude 0 at y = 120, row
        // 118 is 1.5 away and must show the line, row 117 is 2.5 away, right at half the width,
        // and is skipped, and row 116 at 3.5 must show land.
        const double off = std::fabs(y + 0.5 - ry);
        if (off > 2.0 && off < 3.0)
            continue;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = !plot.contains(x, y) ? kNone : off < 2.0 ? kLine : kLand;
            ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
        }
    }
}

// The vertices are passed without repeating the first, so the ring is closed by isInside itself.
// Latitudes come before longitudes in the arguments and in the arrays.
TEST(MapDataVector, PointInPolygonCountsCrossingsNorthward)
{
    // Square with corners (0, -5), (0, 5), (20, 5), (20, -5), as (lat, lon).
    const std::vector<double> square_lat = {0, 0, 20, 20};
    const std::vector<double> square_lon = {-5, 5, 5, -5};
    // Diamond whose top vertex lies on the meridian 0.
    const std::vector<double> diamond_lat = {0, 10, 20, 10};
    const std::vector<double> diamond_lon = {0, 10, 0, -10};
    // Box across the date line, longitudes as stored in -180..180.
    const std::vector<double> dateline_lat = {-10, -10, 10, 10};
    const std::vector<double> dateline_lon = {170, -170, -170, 170};
    struct Case {
        const char* label;
        const std::vector<double>& lats;
        const std::vector<double>& lons;
        double lat, lon;
        int inside;
    };
    // A vertex on the ray has to count for one of its two edges only. From (5, 0) the ray meets
    // the diamond's top vertex alone and the count must be odd; from (-5, 0) it meets the bottom
    // and top vertices and must be even. Longitudes 358 and -362 both reduce to -2, inside the
    // square.
    const Case cases[] = {
        {"square, inside", square_lat, square_lon, 10, 0, 1},
        {"square, north of it", square_lat, square_lon, 30, 0, 0},
        {"square, south of it", square_lat, square_lon, -10, 0, 0},
        {"square, beside it", square_lat, square_lon, 10, 6, 0},
        {"square, longitude modulo 360", square_lat, square_lon, 10, 358, 1},
        {"square, longitude -362", square_lat, square_lon, 10, -362, 1},
        {"diamond, ray through the top vertex", diamond_lat, diamond_lon, 5, 0, 1},
        {"diamond, ray through a vertex outside", diamond_lat, diamond_lon, -5, 0, 0},
        {"diamond, level with side vertices", diamond_lat, diamond_lon, 10, 9.5, 1},
        {"date line box, antipode of the origin", dateline_lat, dateline_lon, 0, 180, 1},
        {"date line box, -180", dateline_lat, dateline_lon, 0, -180, 1},
        {"date line box, 175 W", dateline_lat, dateline_lon, 5, -175, 1},
        {"date line box, 160 E", dateline_lat, dateline_lon, 0, 160, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VexMapData::isInside(c.lat, c.lon, int(c.lats.size()), c.lats.data(),
                                       c.lons.data()),
                  c.inside)
            << c.label;
    // A latitude that is not a number, and a polygon without points, both count as outside.
    EXPECT_EQ(VexMapData::isInside(NAN, 0, 4, square_lat.data(), square_lon.data()), 0);
    EXPECT_EQ(VexMapData::isInside(10, 0, 0, square_lat.data(), square_lon.data()), 0);
}

// The bundled coastlines lie where the bundled Blue Marble image shows the
// coasts, in every projection. Land and water are compared at random pixels:
// the image's by colour (water is dark and blue-dominant; ice, which cannot
// tell sea from land, is left out), the coastlines' by filling the land
// (odd levels) into a mask. Pixels within 3 pixels (0.75 degree) of a
// coastline, and beyond the globe's edge on the equidistant map, are left
// out.
TEST(MapDataVector, BundledCoastlinesMatchTheBundledImage)
{
    if (GxMapData::resolvePath("coasts.vector.gxm").empty() ||
        GxMapData::resolvePath("bluemarble.grid.gxm").empty())
        GTEST_SKIP() << "bundled map data not found";
    VexMapData image_data("bluemarble.grid.gxm", 16);
    VexMapData coasts("coasts.vector.gxm", 1);

    const View cases[] = {
        {"geog", "geog", -180, 180, -90, 90, 0, 0},
        {"merc", "merc", -180, 180, -80, 80, 0, 0},
        {"edp about (30 N, 10 E)", "edp", -360, 360, -180, 180, 30, 10},
        // Antipode (25 N, 45 E) in Arabia: Eurasia is drawn inside out.
        {"edp about (25 S, 135 W)", "edp", -360, 360, -180, 180, -25, -135},
    };
    const int w = 1440, h = 720;
    for (const View& c : cases) {
        SCOPED_TRACE(c.label);
        Map map(w, h, c);
        VexviewportItem& vp = map.vp();
        // Image and coastlines choose their resolution by the same scale, a quarter of a degree
        // for the geog and merc views and half a degree for the edp ones.
        const double degrees_per_pixel = (vp.xright - vp.xleft) / w;
        image_data.setResolution(degrees_per_pixel);
        coasts.setResolution(degrees_per_pixel);
        // drawImage puts the outermost pixel centres on the bounds, while the mask's lie half a
        // pixel inside them. The shift is at most half a pixel, which the strip left out along the
        // coasts absorbs.
        const QImage* photo = image_data.drawImage(w, h, vp.wtran, vp.xleft, vp.xright, vp.ybottom,
                                                   vp.ytop, vp.lonr, vp.latr, 1.0, 0.0);
        ASSERT_NE(photo, nullptr);

        // Fills alone, without lines, so that a pixel of the mask is exactly land, water or empty.
        Style fill;
        fill.fills(true, true);
        const QImage land = map.draw(coasts, fill);
        Style lines;
        for (int level = 1; level <= VEXMAPDATA_MAX_LEVELS; ++level)
            lines.line(level, 7);
        const QImage near_coast = map.draw(coasts, lines);

        std::mt19937 random(11);
        int compared = 0, agreed = 0;
        for (int i = 0; i < 10000; ++i) {
            const int x = int(random() % w), y = int(random() % h);
            if (qAlpha(near_coast.pixel(x, y)))
                continue;
            double px, py;
            // Asks for plane coordinates at the pixel's centre, so that on the equidistant map
            // hypot() is the arc from the centre. The limit of 179 keeps a degree away from the
            // rim.
            vexkit_get_wcoords(&vp, x + 0.5, y + 0.5, &px, &py, 1, 0);
            if (vp.wtran == VEX_WTRAN_EDP && std::hypot(px, py) > 179.0)
                continue;
            const QRgb p = photo->pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (r > 170 && g > 170 && b > 170)
                continue;
            const bool photo_water = b > r && b > g && r + g + b < 300;
            const bool mask_land = land.pixel(x, y) == kLand;
            ++compared;
            // The two agree when exactly one holds: water in the image and no land in the mask, or
            // land in the mask and no water in the image. Open sea is empty in the mask and lakes
            // have the water colour, so both count as not land.
            agreed += photo_water != mask_land;
        }
        // Makes sure that the exclusions above leave enough of the 10000 samples for the 97 %
        // below to mean something.
        EXPECT_GT(compared, 2000);
        EXPECT_GE(double(agreed), 0.97 * compared) << agreed << " of " << compared;
    }
}

// The fast vector path (sub-paths built on the workers as plain points,
// painted without paths where that is the same picture) paints what the
// reference path paints, on the bundled data in every projection, zoomed out
// and in, aliased and antialiased, with thin and wide lines, and again on a
// second frame.
TEST(MapDataVector, FastPathPaintsTheReferencePicture)
{
    const char* files[] = {"coasts.vector.gxm", "political.vector.gxm", "rivers.vector.gxm"};
    for (const char* f : files)
        if (GxMapData::resolvePath(f).empty())
            GTEST_SKIP() << "bundled map data not found";
    const View cases[] = {
        {"geog world", "geog", -180, 180, -90, 90, 0, 0},
        {"geog over the date line", "geog", 150, 240, -30, 30, 0, 0},
        {"merc world", "merc", -180, 180, -80, 80, 0, 0},
        {"merc zoomed in", "merc", 5, 15, 40, 47, 0, 0},
        {"edp whole globe", "edp", -360, 360, -180, 180, 30, 10},
        {"edp antipode inside a continent", "edp", -360, 360, -180, 180, -25, -135},
        {"edp about the north pole", "edp", -200, 200, -100, 100, 90, 0},
        {"edp about the south pole", "edp", -200, 200, -100, 100, -90, 0},
        {"edp on the date line", "edp", -60, 60, -30, 30, 10, 180},
        {"edp zoomed in", "edp", -4, 4, -2, 2, 38, 140},
        // The views of the image sameness test.
        {"geog zoomed in (image views)", "geog", 11.3, 12.1, 47.2, 47.65, 0, 0},
        {"merc world (image views)", "merc", -180, 180, -101.25, 101.25, 0, 0},
        {"merc over the date line (image views)", "merc", 160, 200, 30, 55, 0, 0},
        {"merc zoomed in (image views)", "merc", -70.9, -70.1, -33.9, -33.45, 0, 0},
        {"edp whole globe (image views)", "edp", -320, 320, -180, 180, 20, 10},
        {"edp about the north pole (image views)", "edp", -320, 320, -180, 180, 90, 30},
        {"edp about the south pole (image views)", "edp", -320, 320, -180, 180, -90, -60},
        {"edp on the date line (image views)", "edp", -320, 320, -180, 180, -15, 180},
        {"edp regional", "edp", -40, 40, -22.5, 22.5, 36, 140},
        {"edp regional over the date line", "edp", -30, 30, -17, 17, 52, -178},
        {"edp zoomed in near the pole", "edp", -3, 3, -1.7, 1.7, 88, 0},
        {"edp zoomed in at the edge", "edp", 170, 190, -6, 6, 0, 0},
        {"edp zoomed in on a coast", "edp", -0.8, 0.8, -0.45, 0.45, 52.5, 13.4},
    };
    Style style;
    style.fills(true, true);
    for (int level = 1; level <= 4; ++level)
        style.line(level, level % 2 ? 1 : 2, level % 2 ? "#000000" : "#00aa00");
    const int w = 480, h = 240;
    for (const char* file : files) {
        VexMapData fast(file, 1), reference(file, 1);
        for (const View& c : cases) {
            Map map(w, h, c);
            const double degrees_per_pixel = (map.vp().xright - map.vp().xleft) / w;
            fast.setResolution(degrees_per_pixel);
            reference.setResolution(degrees_per_pixel);
            for (bool antialias : {false, true}) {
                SCOPED_TRACE(std::string(file) + " " + c.label +
                             (antialias ? " antialiased" : " aliased"));
                const QImage expected = map.drawReference(reference, style, antialias);
                EXPECT_TRUE(map.draw(fast, style, false, antialias) == expected);
                EXPECT_TRUE(map.draw(fast, style, false, antialias) == expected)
                    << "second frame";
            }
        }
    }
}

// The same at the intermediate resolution over the whole world, where most
// segments are a few pixels across, and with the world map's own level
// settings: thin lines without fills, and fills without lines.
TEST(MapDataVector, FastPathPaintsTheReferenceWorldAtIntermediateResolution)
{
    const char* files[] = {"coasts.vector.gxm", "political.vector.gxm"};
    for (const char* f : files)
        if (GxMapData::resolvePath(f).empty())
            GTEST_SKIP() << "bundled map data not found";
    Style lines, fills;
    for (int level = 1; level <= 4; ++level)
        lines.line(level, level == 1 ? 0 : 1, level % 2 ? "#a00000" : "#4000a000");
    fills.fills(true, true);
    const int w = 960, h = 540;
    for (const char* file : files) {
        VexMapData fast(file, 1), reference(file, 1);
        const int intermediate = std::min(2, int(fast.frame.nresolutions) - 1);
        ASSERT_EQ(fast.setResolution(intermediate), 0);
        ASSERT_EQ(reference.setResolution(intermediate), 0);
        for (const char* wtran : {"edp", "merc"}) {
            const bool edp = std::string(wtran) == "edp";
            Map map(w, h, wtran, edp ? -320 : -180, edp ? 320 : 180, edp ? -180 : -101.25,
                    edp ? 180 : 101.25, 20, 10);
            for (Style* style : {&lines, &fills})
                for (bool antialias : {false, true}) {
                    SCOPED_TRACE(std::string(file) + " " + wtran +
                                 (style == &lines ? " lines" : " fills") +
                                 (antialias ? " antialiased" : " aliased"));
                    const QImage expected = map.drawReference(reference, *style, antialias);
                    EXPECT_TRUE(map.draw(fast, *style, false, antialias) == expected);
                }
        }
    }
}

}  // namespace

namespace {

// Painted in bands on the workers (thin lines on a raster image), the fast
// path paints the reference picture too: on the image formats bands take,
// on an image reused from frame to frame and on one drawn anew, with the
// painter moved by whole pixels, at band edges across every view, and on
// images of device pixel ratio 2 moved by whole and half logical pixels.
TEST(MapDataVector, BandsPaintTheReferencePicture)
{
    const char* files[] = {"coasts.vector.gxm", "political.vector.gxm"};
    for (const char* f : files)
        if (GxMapData::resolvePath(f).empty())
            GTEST_SKIP() << "bundled map data not found";
    const View cases[] = {
        {"geog world", "geog", -180, 180, -90, 90, 0, 0},
        {"merc world", "merc", -180, 180, -101.25, 101.25, 0, 0},
        {"merc zoomed in", "merc", 5, 15, 40, 47, 0, 0},
        {"edp whole globe", "edp", -320, 320, -180, 180, 20, 10},
        {"edp antipode inside a continent", "edp", -360, 360, -180, 180, -25, -135},
        {"edp about the south pole", "edp", -200, 200, -100, 100, -90, 0},
        {"edp on the date line", "edp", -60, 60, -30, 30, 10, 180},
        {"edp zoomed in on a coast", "edp", -0.8, 0.8, -0.45, 0.45, 52.5, 13.4},
    };
    struct Target {
        const char* label;
        QImage::Format format;
        QPointF offset;  // where the painter puts the map on a larger image
        int ratio;       // device pixels per logical pixel
    };
    const Target targets[] = {
        {"premultiplied", QImage::Format_ARGB32_Premultiplied, {0, 0}, 1},
        {"rgb32 moved", QImage::Format_RGB32, {7, 13}, 1},
        {"argb32 moved", QImage::Format_ARGB32, {-5, 3}, 1},
        {"premultiplied at ratio 2", QImage::Format_ARGB32_Premultiplied, {0, 0}, 2},
        {"rgb32 at ratio 2 moved by halves", QImage::Format_RGB32, {3.5, -2.5}, 2},
    };
    Style style;
    style.fills(true, true);
    for (int level = 1; level <= 4; ++level)
        style.line(level, level % 2, level % 2 ? "#000000" : "#8000aa00");
    const int w = 720, h = 400;
    for (const char* file : files) {
        VexMapData fast(file, 1), reference(file, 1);
        ASSERT_EQ(fast.setResolution(std::min(2, int(fast.frame.nresolutions) - 1)), 0);
        ASSERT_EQ(reference.setResolution(std::min(2, int(fast.frame.nresolutions) - 1)), 0);
        for (const Target& t : targets) {
            auto image = [&t]() {
                QImage made((w + 20) * t.ratio, (h + 20) * t.ratio, t.format);
                made.setDevicePixelRatio(t.ratio);
                return made;
            };
            QImage kept = image();
            for (const View& c : cases) {
                Map map(w, h, c);
                for (bool antialias : {false, true}) {
                    SCOPED_TRACE(std::string(file) + " " + c.label + " " + t.label +
                                 (antialias ? " antialiased" : " aliased"));
                    auto draw = [&](VexMapData& data, QImage& image) {
                        image.fill(0xff808080u);
                        QPainter painter(&image);
                        painter.setRenderHint(QPainter::Antialiasing, antialias);
                        painter.translate(t.offset);
                        data.drawVector(painter, &map.vp(), style.mask, style.outline,
                                        style.linewidth, nullptr, style.water, style.land);
                        // Left as the reference leaves it.
                        EXPECT_EQ(painter.clipBoundingRect(), QRectF(0, 0, w, h));
                        painter.drawLine(0, 0, w, h);
                    };
                    QImage expected = image(), fresh = image();
                    {
                        const GxReferenceScope plain(GxReference::MapVector);
                        draw(reference, expected);
                    }
                    draw(fast, fresh);
                    EXPECT_TRUE(fresh == expected);
                    {
                        const GxReferenceScope one(GxReference::MapVectorOnePainter);
                        QImage alone = image();
                        draw(fast, alone);
                        EXPECT_TRUE(alone == expected) << "on the calling thread, no bands";
                    }
                    for (int frame = 0; frame < 2; ++frame) {
                        draw(fast, kept);
                        EXPECT_TRUE(kept == expected) << "frame " << frame << " on one image";
                    }
                }
            }
        }
    }
}

}  // namespace
