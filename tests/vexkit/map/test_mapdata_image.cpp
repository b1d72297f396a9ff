// Grid images of map-data files: pixel placement in every projection, the
// elevation colours, lightness remapping, the row slices of the worker
// threads (the image must not depend on the thread count) and the image's
// life cycle and failures.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../gxmap/gxmap_fixtures.h"
#include "VexMapData.h"
#include "vexkit_fixture.h"
#include "vexkit_projection.h"

namespace {

using vexkit_test::ErrorCapture;

constexpr double kPi = 3.14159265358979323846;

// A world grid of 1-degree cells whose colour names the cell:
// red = column & 0xff, green = row, blue = column >> 8.
GxMapGridInput cellGrid(std::vector<unsigned char>& rgb, long tile = 64)
{
    // The longitude and latitude of the first cell are left at the struct's defaults, which the
    // tests here take to be the north-west corner of the world: column 0 starts at 180 W and row 0
    // at 90 N.
    GxMapGridInput g;
    g.name = "cells";
    g.resolution = "360x180";
    g.content = GXMAP_CONTENT_RGB;
    g.dlon = g.dlat = 1.0;
    g.nlon = 360;
    g.nlat = 180;
    g.nlon_per_tile = g.nlat_per_tile = tile;
    rgb.assign(360 * 180 * 3, 0);
    for (long r = 0; r < 180; ++r)
        for (long c = 0; c < 360; ++c) {
            // 360 columns do not fit in one byte, so blue carries the ninth bit. The cell in row
            // 89, column 300 starts at byte (89 * 360 + 300) * 3 = 97020 and holds (300 & 0xff,
            // 89, 300 >> 8) = (44, 89, 1).
            unsigned char* p = &rgb[size_t(r * 360 + c) * 3];
            p[0] = static_cast<unsigned char>(c & 0xff);
            p[1] = static_cast<unsigned char>(r);
            p[2] = static_cast<unsigned char>(c >> 8);
        }
    // The struct only points at the caller's buffer. rgb must stay alive and keep its size until
    // the grid has been handed to a writer, which is why it is a parameter and not a local.
    g.rgb = rgb.data();
    return g;
}

// A map-data file in a temporary directory, removed with the object.
class MapFile {
public:
    explicit MapFile(const std::vector<unsigned char>& bytes) : path(dir.file("map.gxm"))
    {
        writeBytes(path, bytes);
    }
    // dir has to stand before path: members are initialised in declaration order, and the
    // constructor asks dir for the file name that goes into path.
    TempDir dir;
    std::string path;
};

// Packs the grids into one file image, in the given order, which is also the order of the
// resolution indices. A refused grid is recorded with EXPECT, since ASSERT cannot be used in a
// function that returns a value; the remaining grids are still added.
std::vector<unsigned char> fileOf(const std::vector<GxMapGridInput>& grids)
{
    GxMapDataWriter w;
    for (const GxMapGridInput& g : grids)
        EXPECT_EQ(w.addGrid(g), 0) << gx_error_text();
    return w.bytes();
}

std::vector<unsigned char> cellFile(long tile = 64)
{
    std::vector<unsigned char> rgb;
    return fileOf({cellGrid(rgb, tile)});
}

// Reads one 32-bit pixel as 0xAARRGGBB. Going through constScanLine keeps this right whatever the
// row stride is. The image must have a 32-bit format, and x and y must lie inside it, as neither
// is checked.
uint32_t pixel(const QImage& image, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
}

// Builds the value pixel() returns for a fully opaque colour: opaque(200, 100, 50) is 0xffc86432.
// Each component must be in 0..255, because a larger or negative one would spill into the
// neighbouring channels.
uint32_t opaque(int red, int green, int blue)
{
    return 0xff000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

// Copies the pixels out row by row. Tests that compare two drawings of one VexMapData need such a
// copy, since the next drawImage call may paint over the same QImage.
std::vector<uint32_t> pixels(const QImage& image)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.push_back(pixel(image, x, y));
    return out;
}

int opaqueCount(const QImage& image)
{
    int n = 0;
    for (uint32_t p : pixels(image))
        n += (p >> 24) == 0xff;
    return n;
}

// Where a pixel centre lands, worked out independently of the renderer.
struct View {
    const char* label;
    int tran;
    // Bounds are in units of the map plane: degrees for geog, scaled ordinates for merc, degrees
    // of arc from the centre for edp. The longitude of the centre comes before its latitude, as in
    // the arguments of drawImage.
    double xleft, xright, ybottom, ytop, lonr, latr;
};

bool pixelLatLon(const View& v, int w, int h, int c, int r, double* lat, double* lon)
{
    // The outermost pixel centres lie on the bounds themselves, hence the division by w - 1, which
    // needs w and h of at least 2. With -180..180 on 173 pixels a step is 360 / 172 degrees and
    // column 86 lies exactly at 0.
    const double x = v.xleft + c * (v.xright - v.xleft) / (w - 1);
    double y = v.ytop - r * (v.ytop - v.ybottom) / (h - 1);
    switch (v.tran) {
    case VEX_WTRAN_EDP:
        // At the centre of the equidistant map the direction is undefined, so the caller has to
        // skip the pixel. On the 173 x 119 image of a symmetric view this happens at pixel (86,
        // 59).
        if (x == 0.0 && y == 0.0)
            return false;
        vexkit_edp2latlon(v.latr, v.lonr, x, y, lat, lon);
        return true;
    // Inverse Mercator with the ordinate scaled to degrees, so that it runs at the scale of the
    // longitudes near the equator. An ordinate of 120 gives a latitude of about 75.96 degrees.
    case VEX_WTRAN_MERC:
        *lat = (2.0 * std::atan(std::exp(y * kPi / 180.0)) - kPi / 2.0) * 180.0 / kPi;
        *lon = x;
        return true;
    default:
        *lat = y;
        *lon = x;
        return true;
    }
}

// An edp pixel centre more than two pixels beyond 180 degrees of arc.
bool beyondGlobe(const View& v, int w, int h, int c, int r)
{
    // The margin is two steps of the coarser axis, so pixels that straddle the rim are not
    // demanded to be empty. For -180..180 on 173 x 119 pixels the steps are 2.09 and 3.05 degrees,
    // which puts the limit at about 186.1; a corner of that view lies at 254.6.
    const double dx = (v.xright - v.xleft) / (w - 1), dy = (v.ytop - v.ybottom) / (h - 1);
    const double x = v.xleft + c * dx, y = v.ytop - r * dy;
    return std::hypot(x, y) > 180.0 + 2.0 * std::max(std::fabs(dx), std::fabs(dy));
}

TEST(MapDataImage, PixelsShowTheCellUnderTheirCentreInEveryProjection)
{
    MapFile file(cellFile());
    VexMapData data(file.path.c_str(), 1);
    // The literal is an int and therefore picks the overload that takes a resolution index. 0.0
    // would pick the overload that chooses by degrees per pixel.
    ASSERT_EQ(data.setResolution(0), 0);

    const View views[] = {
        {"geog world", VEX_WTRAN_GEOG, -180, 180, -90, 90, 0, 0},
        {"geog beyond the date line", VEX_WTRAN_GEOG, 100, 300, -60, 75, 0, 0},
        {"none as plain lon/lat", VEX_WTRAN_NONE, -20, 40, 10, 50, 0, 0},
        {"merc", VEX_WTRAN_MERC, -180, 180, -120, 120, 0, 0},
        {"edp about the origin", VEX_WTRAN_EDP, -180, 180, -180, 180, 0, 0},
        {"edp about a far point", VEX_WTRAN_EDP, -60, 90, -40, 70, 160, -35},
        {"edp about the pole", VEX_WTRAN_EDP, -100, 100, -100, 100, 30, 90},
    };
    // Steps that put few centres on cell borders.
    const int w = 173, h = 119;
    // The fixed seed makes a failing pixel turn up again on the next run. The generator is shared
    // by the views, so adding or reordering a view changes the pixels tested in those after it.
    std::mt19937 random(7);
    for (const View& v : views) {
        SCOPED_TRACE(v.label);
        // The image belongs to data and may be overwritten or replaced by the next call, so it is
        // neither deleted nor kept beyond this pass. Gamma 1 and lightness minimum 0 leave the
        // colours as stored, which the exact comparison below depends on.
        QImage* image = data.drawImage(w, h, v.tran, v.xleft, v.xright, v.ybottom, v.ytop, v.lonr,
                                       v.latr, 1.0, 0.0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->size(), QSize(w, h));
        ASSERT_EQ(image->format(), QImage::Format_ARGB32);
        int checked = 0;
        for (int i = 0; i < 400; ++i) {
            const int c = int(random() % w), r = int(random() % h);
            double lat, lon;
            if (!pixelLatLon(v, w, h, c, r, &lat, &lon))
                continue;
            if (v.tran == VEX_WTRAN_EDP && beyondGlobe(v, w, h, c, r)) {
                // Beyond the globe's edge, which the map paints over.
                ASSERT_EQ(pixel(*image, c, r), 0u) << "pixel " << c << "," << r;
                continue;
            }
            const double row = 90.0 - lat;
            // fmod keeps the sign of its argument, so one call is not enough: longitude -200 gives
            // -20, and adding 360 before the second fmod makes it column 340. Longitude 300 gives
            // 480 and ends at 120.
            const double col = std::fmod(std::fmod(lon + 180.0, 360.0) + 360.0, 360.0);
            // Skip centres too close to a cell border to tell the side.
            if (std::fabs(row - std::round(row)) < 1e-6 || std::fabs(col - std::round(col)) < 1e-6)
                continue;
            const int ir = int(std::floor(row)), ic = int(std::floor(col));
            ASSERT_EQ(pixel(*image, c, r), opaque(ic & 0xff, ir, ic >> 8))
                << "pixel " << c << "," << r << " lat " << lat << " lon " << lon;
            ++checked;
        }
        // Keeps the test from passing on skipped pixels alone. In the edp view about the origin
        // the globe covers about pi / 4 of the image, some 314 of 400 samples plus the rim, so
        // there is little room above this bound.
        EXPECT_GT(checked, 300);
    }
}

TEST(MapDataImage, ElevationsAreColouredThroughTheTable)
{
    const VexMapDataColorTable& table = vexmapdata_make_cpt();
    // One row per unit of elevation, starting at ecpt: elevation e is in row e + 3125, and the
    // last row, 7812, stands for 4687. Elevations outside -3125..4687 take the colour of the
    // nearer end.
    EXPECT_EQ(table.ecpt, -3125);
    EXPECT_EQ(table.ncpt, 7813);

    struct Case {
        int16_t elevation;
        int red, green, blue;
    };
    // The case of 260 fixes the rounding as well: halfway between the two land rows the components
    // are 25.5, 168 and 26.5, and the expected 26, 168 and 27 have the halves rounded up.
    const Case cases[] = {
        {0, 197, 197, 206},       // the sea-level row, not the first land row
        {1, 0, 132, 53},          // land starts at the row after it
        {260, 26, 168, 27},       // between (0, 132, 53) at 0 and (51, 204, 0) at 520
        {520, 51, 204, 0},        // a row elevation after scaling (833 * 0.625)
        {-3062, 46, 54, 100},     // -4900 * 0.625 truncated toward zero
        {-3125, 44, 53, 99},      // the first row
        {-30000, 44, 53, 99},     // clamped below
        {4687, 255, 255, 255},    // the last row
        {30000, 255, 255, 255},   // clamped above
    };
    const long n = long(sizeof cases / sizeof cases[0]);

    // One column of 1-degree cells per case; pixel centres on cell centres.
    std::vector<int16_t> elevation(size_t(n * 2));
    // The array holds two rows of n columns. Both rows get the same elevations, so each case is
    // checked in two pixels.
    for (long i = 0; i < n; ++i)
        elevation[size_t(i)] = elevation[size_t(n + i)] = cases[i].elevation;
    GxMapGridInput g;
    g.content = GXMAP_CONTENT_ELEVATION;
    g.lon_start = 0.0;
    g.lat_start = 2.0;
    g.dlon = g.dlat = 1.0;
    g.nlon = n;
    g.nlat = 2;
    // Nine columns in tiles of four make three tiles, the last with a single column of data, so a
    // partly filled tile is covered too.
    g.nlon_per_tile = 4;
    g.nlat_per_tile = 2;
    g.elevation = elevation.data();
    MapFile file(fileOf({g}));
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.setResolution(0), 0);
    // With bounds 0.5..n - 0.5 on n pixels the step is exactly one degree, which puts pixel i on
    // the centre of column i, away from the cell borders.
    QImage* image =
        data.drawImage(int(n), 2, VEX_WTRAN_GEOG, 0.5, n - 0.5, 0.5, 1.5, 0, 0, 1.0, 0.0);
    ASSERT_NE(image, nullptr);
    for (long i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].elevation);
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(pixel(*image, int(i), r), opaque(cases[i].red, cases[i].green, cases[i].blue));
    }
}

TEST(MapDataImage, LightnessIsRemappedOnlyWhenAsked)
{
    std::vector<unsigned char> rgb(4 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    GxMapGridInput g;
    g.lon_start = 0.0;
    g.lat_start = 4.0;
    g.dlon = g.dlat = 1.0;
    g.nlon = g.nlat = 4;
    g.nlon_per_tile = g.nlat_per_tile = 4;
    g.rgb = rgb.data();
    MapFile file(fileOf({g}));
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.setResolution(0), 0);

    // (200, 100, 50): middle 125, lightness 125/255; each component keeps
    // its distance from the middle.
    struct Case {
        double gamma, lightmin;
        int red, green, blue;
    };
    // The expected middles follow lightmin + (1 - lightmin) * (125 / 255) ^ gamma, times 255 and
    // truncated. For gamma 2 and minimum 0.2 that is 0.2 + 0.8 * 0.2403 = 0.392, middle 100, so
    // each component drops by 25. In the last case the minimum of 1 leaves gamma without effect.
    const Case cases[] = {
        {1.0, 0.0, 200, 100, 50},   // as stored
        {2.0, 0.0, 136, 36, 0},     // middle 61: blue clamped at 0
        {2.0, 0.2, 175, 75, 25},    // middle 100
        {0.5, 0.0, 253, 153, 103},  // middle 178
        {0.0, 0.25, 232, 132, 82},  // gamma 0 counts as 1: middle 157
        {-1.0, 4.0, 255, 230, 180}, // lightmin clamped to 1: middle 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " lightmin " << c.lightmin);
        // Pixel (1, 1) lies at (2, 2), a corner shared by four cells. That does not matter here
        // because the whole grid has one colour.
        QImage* image =
            data.drawImage(3, 3, VEX_WTRAN_GEOG, 1, 3, 1, 3, 0, 0, c.gamma, c.lightmin);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(pixel(*image, 1, 1), opaque(c.red, c.green, c.blue));
    }
}

TEST(MapDataImage, SlicesSplitRowsEvenlyWithTheRemainderLast)
{
    struct Case {
        int slice, nslices, height, first, end;
    };
    // A slice has max(1, height / nslices) rows and the last one runs to the end. 1080 / 16 is 67,
    // so slice 15 starts at 15 * 67 = 1005 and takes 75 rows. With 10 rows for 16 slices, those
    // from 10 on begin and end at row 10.
    const Case cases[] = {
        {0, 3, 100, 0, 33},  {1, 3, 100, 33, 66}, {2, 3, 100, 66, 100},
        {0, 1, 7, 0, 7},     {15, 16, 1080, 1005, 1080},
        // More slices than rows: one row each, the rest empty.
        {0, 16, 10, 0, 1},   {9, 16, 10, 9, 10},  {10, 16, 10, 10, 10},
        {15, 16, 10, 10, 10},
    };
    for (const Case& c : cases) {
        // Starting from -1, which is never expected, shows up a slice for which sliceRows leaves a
        // result unset.
        int first = -1, end = -1;
        VexMapData::sliceRows(c.slice, c.nslices, c.height, &first, &end);
        EXPECT_EQ(first, c.first) << c.slice << "/" << c.nslices << " of " << c.height;
        EXPECT_EQ(end, c.end) << c.slice << "/" << c.nslices << " of " << c.height;
    }
}

// The same image, byte for byte, whatever the number of worker threads.
TEST(MapDataImage, ImageDoesNotDependOnTheThreadCount)
{
    std::vector<unsigned char> rgb;
    std::vector<int16_t> elevation(720 * 360);
    // The values run from -4000 to 4999 and so pass both ends of the colour table. Neighbouring
    // cells differ, by 11 along a row and 37 down a column, so that a row computed for the wrong
    // place is likely to show.
    for (long r = 0; r < 360; ++r)
        for (long c = 0; c < 720; ++c)
            elevation[size_t(r * 720 + c)] = int16_t((r * 37 + c * 11) % 9000 - 4000);
    GxMapGridInput relief;
    relief.content = GXMAP_CONTENT_ELEVATION;
    relief.dlon = relief.dlat = 0.5;
    relief.nlon = 720;
    relief.nlat = 360;
    relief.nlon_per_tile = relief.nlat_per_tile = 32;
    relief.elevation = elevation.data();
    MapFile images(cellFile(16));
    MapFile reliefs(fileOf({relief}));

    struct Case {
        const char* label;
        // Only a reference: the MapFile objects own the temporary directories and must outlive the
        // cases.
        const MapFile& file;
        View view;
        double gamma, lightmin;
    };
    const Case cases[] = {
        {"rgb edp", images, {"", VEX_WTRAN_EDP, -200, 200, -150, 150, 20, 40}, 1.0, 0.0},
        {"relief merc remapped", reliefs, {"", VEX_WTRAN_MERC, -180, 180, -150, 150, 0, 0}, 1.7, 0.1},
    };
    // Row counts that do not divide evenly among the threads.
    const int w = 97, h = 83;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint32_t> reference;
        for (int nthreads : {1, 2, 3, 16}) {
            SCOPED_TRACE(nthreads);
            VexMapData data(c.file.path.c_str(), nthreads);
            ASSERT_EQ(data.setResolution(0), 0);
            const View& v = c.view;
            QImage* image = data.drawImage(w, h, v.tran, v.xleft, v.xright, v.ybottom, v.ytop,
                                           v.lonr, v.latr, c.gamma, c.lightmin);
            ASSERT_NE(image, nullptr);
            // The first pass, with one thread, supplies the reference. It must be more than half
            // opaque, since otherwise images left blank at every thread count would agree as well.
            if (reference.empty()) {
                reference = pixels(*image);
                EXPECT_GT(opaqueCount(*image), w * h / 2);
            } else {
                // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print vectors of 8051
                // pixels on a mismatch.
                EXPECT_TRUE(pixels(*image) == reference);
            }
        }
    }
}

TEST(MapDataImage, ThreadCountLimits)
{
    MapFile file(cellFile());
    VexMapData none(file.path.c_str(), 0);
    VexMapData one(file.path.c_str(), 1);
    VexMapData many(file.path.c_str(), 40);
    EXPECT_EQ(many.nthreads, 16);
    for (VexMapData* d : {&none, &one, &many})
        ASSERT_EQ(d->setResolution(0), 0);

    // Without workers nothing is computed: the image stays transparent.
    QImage* empty = none.drawImage(50, 40, VEX_WTRAN_GEOG, -180, 180, -90, 90, 0, 0, 1.0, 0.0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(opaqueCount(*empty), 0);

    // Two renderers are needed here: a second drawing of the same size on one renderer would
    // return the same QImage, and the image would be compared with itself.
    QImage* a = one.drawImage(50, 40, VEX_WTRAN_GEOG, -180, 180, -90, 90, 0, 0, 1.0, 0.0);
    QImage* b = many.drawImage(50, 40, VEX_WTRAN_GEOG, -180, 180, -90, 90, 0, 0, 1.0, 0.0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(opaqueCount(*a), 50 * 40);
    EXPECT_TRUE(pixels(*a) == pixels(*b));
}

TEST(MapDataImage, ImageIsReusedAndKeptOnBadSizes)
{
    MapFile file(cellFile());
    VexMapData data(file.path.c_str(), 4);
    ASSERT_EQ(data.setResolution(0), 0);
    QImage* first = data.drawImage(60, 30, VEX_WTRAN_GEOG, -180, 180, -90, 90, 0, 0, 1.0, 0.0);
    ASSERT_NE(first, nullptr);
    // Taken as a copy, since first points to the image that the later calls draw into.
    const std::vector<uint32_t> world = pixels(*first);

    EXPECT_EQ(data.drawImage(0, 30, VEX_WTRAN_GEOG, 0, 10, 0, 10, 0, 0, 1.0, 0.0), nullptr);
    EXPECT_EQ(data.drawImage(60, -1, VEX_WTRAN_GEOG, 0, 10, 0, 10, 0, 0, 1.0, 0.0), nullptr);
    // More than a QImage can address.
    EXPECT_EQ(data.drawImage(100000, 100000, VEX_WTRAN_GEOG, 0, 10, 0, 10, 0, 0, 1.0, 0.0),
              nullptr);
    // A refused size must leave the previous image in place, with the same address and the same
    // pixels, so a caller can go on showing it.
    EXPECT_EQ(data.image, first);
    EXPECT_TRUE(pixels(*first) == world);

    // Same size: same image object, new content.
    QImage* again = data.drawImage(60, 30, VEX_WTRAN_GEOG, 0, 10, 0, 10, 0, 0, 1.0, 0.0);
    EXPECT_EQ(again, first);
    EXPECT_FALSE(pixels(*again) == world);

    // Other sizes, larger and smaller, get an image of that size.
    for (QSize size : {QSize(200, 150), QSize(7, 5), QSize(1, 1)}) {
        // A different size may replace the image object, so first must not be used from here on.
        QImage* image = data.drawImage(size.width(), size.height(), VEX_WTRAN_GEOG, -180, 180,
                                       -90, 90, 0, 0, 1.0, 0.0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), size);
        EXPECT_EQ(opaqueCount(*image), size.width() * size.height());
    }
    // A single pixel shows the middle of the box: the cell at (0.5, 0.5).
    QImage* dot = data.drawImage(1, 1, VEX_WTRAN_GEOG, 0, 1, 0, 1, 0, 0, 1.0, 0.0);
    ASSERT_NE(dot, nullptr);
    // Longitude 0.5 is column floor(0.5 + 180) = 180 and latitude 0.5 is row floor(90 - 0.5) = 89.
    // Column 180 is below 256, which leaves blue at 0.
    EXPECT_EQ(pixel(*dot, 0, 0), opaque(180, 89, 0));
}

TEST(MapDataImage, PointsWithoutDataStayTransparent)
{
    // A regional grid: 10 x 10 degrees north-east of (0, 0).
    std::vector<unsigned char> rgb(10 * 10 * 3, 255);
    GxMapGridInput g;
    g.lon_start = 0.0;
    // lat_start is the northern edge; the rows run south from it to latitude 0. The tiles of 5 x 5
    // cells make four tiles.
    g.lat_start = 10.0;
    g.dlon = g.dlat = 1.0;
    g.nlon = g.nlat = 10;
    g.nlon_per_tile = g.nlat_per_tile = 5;
    g.rgb = rgb.data();
    MapFile file(fileOf({g}));
    VexMapData data(file.path.c_str(), 3);
    ASSERT_EQ(data.setResolution(0), 0);
    // First an image wholly inside the data, so that every pixel was set.
    QImage* inside = data.drawImage(31, 31, VEX_WTRAN_GEOG, 1, 9, 1, 9, 0, 0, 1.0, 0.0);
    ASSERT_NE(inside, nullptr);
    ASSERT_EQ(opaqueCount(*inside), 31 * 31);
    // 1 pixel per degree from -10 to 21 (centres on half degrees).
    QImage* image = data.drawImage(31, 31, VEX_WTRAN_GEOG, -9.5, 20.5, -9.5, 20.5, 0, 0, 1.0, 0.0);
    // This drawing has the size of the first and therefore reuses its image, which was white
    // throughout. White pixels left outside the data would mean that the image was not cleared.
    ASSERT_NE(image, nullptr);
    for (int r = 0; r < 31; ++r)
        for (int c = 0; c < 31; ++c) {
            const double lon = -9.5 + c, lat = 20.5 - r;
            const bool inside = lon > 0 && lon < 10 && lat > 0 && lat < 10;
            ASSERT_EQ(pixel(*image, c, r), inside ? opaque(255, 255, 255) : 0u) << c << "," << r;
        }
}

TEST(MapDataImage, ChoosingAResolution)
{
    // Three small grids labelled with the scales of a real pyramid.
    std::vector<unsigned char> rgb(8 * 4 * 3, 100);
    std::vector<GxMapGridInput> grids;
    for (double dpp : {1.0, 0.25, 0.01}) {
        GxMapGridInput g;
        g.dlon = 45.0;
        g.dlat = 45.0;
        g.nlon = 8;
        g.nlat = 4;
        g.nlon_per_tile = g.nlat_per_tile = 4;
        // The stated scale is what the choice goes by, not the cell size, which is 45 degrees in
        // each of the grids. The scales are added from coarse to fine, giving them the indices 0,
        // 1 and 2.
        g.degrees_per_pixel = dpp;
        g.rgb = rgb.data();
        grids.push_back(g);
    }
    MapFile file(fileOf(grids));
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.frame.nresolutions, 3);

    struct Case {
        double degrees_per_pixel;
        int index;
    };
    // The rule behind the indices: take the first resolution whose scale is strictly finer than
    // the one asked for, or the last if there is none. Asking for exactly 1.0 thus skips the grid
    // at 1.0 and gives index 1, while 0.001 and 0.0 fall back to index 2.
    const Case cases[] = {{0.5, 1}, {0.001, 2}, {5.0, 0}, {1.0, 1}, {0.25, 2}, {0.0, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(data.setResolution(c.degrees_per_pixel), 0);
        EXPECT_EQ(data.resolution, c.index) << c.degrees_per_pixel;
    }

    ErrorCapture errors;
    ASSERT_EQ(data.setResolution(1), 0);
    // An index out of range must leave the earlier choice standing. take() is called in each pass
    // so that each message is compared by itself.
    for (int bad : {-1, 3}) {
        EXPECT_EQ(data.setResolution(bad), -1);
        EXPECT_EQ(errors.take(), "VexMapData::setResolution: resolution " + std::to_string(bad) +
                                     " outside of range.\n");
        EXPECT_EQ(data.resolution, 1);
    }
}

TEST(MapDataImage, FilesThatCannotBeUsed)
{
    ErrorCapture errors;
    TempDir dir;
    const std::string missing = dir.path() + "/no-such-file.gxm";
    const std::string garbage = dir.file("garbage.gxm");
    writeBytes(garbage, std::vector<unsigned char>(100, 'x'));
    for (const std::string& path : {missing, garbage}) {
        SCOPED_TRACE(path);
        // The constructor reports failure by throwing a plain C string, so a handler for
        // std::exception would not catch it.
        try {
            VexMapData data(path.c_str(), 2);
            ADD_FAILURE() << "no exception";
        } catch (const char* message) {
            EXPECT_STREQ(message, "VexMapData::VexMapData: error.");
        }
        const std::vector<GxErrorMessage>& pending = gx_pending_errors();
        ASSERT_FALSE(pending.empty());
        // The constructor's own message is checked as the last one pending, because deeper layers
        // may have added theirs before it.
        EXPECT_EQ(pending.back().text, "VexMapData::VexMapData: setInput() error.\n");
        EXPECT_EQ(pending.back().flag, 0);
        errors.take();
    }

    // A renderer without a file has nothing to choose or draw.
    VexMapData empty(2);
    EXPECT_EQ(empty.setResolution(0.5), -1);
    EXPECT_EQ(empty.resolution, -1);
    QImage* image = empty.drawImage(20, 10, VEX_WTRAN_GEOG, -180, 180, -90, 90, 0, 0, 1.0, 0.0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(opaqueCount(*image), 0);
}

TEST(MapDataImage, UnreadableTileIsReportedAndLeftTransparent)
{
    // Two tiles side by side; the eastern one's compressed bytes are damaged.
    std::vector<unsigned char> rgb(8 * 4 * 3, 90);
    GxMapGridInput g;
    g.lon_start = 0.0;
    g.lat_start = 4.0;
    g.dlon = g.dlat = 1.0;
    g.nlon = 8;
    g.nlat = 4;
    g.nlon_per_tile = g.nlat_per_tile = 4;
    g.rgb = rgb.data();
    for (size_t i = 0; i < rgb.size(); ++i)  // tiles must differ to be told apart
        rgb[i] = static_cast<unsigned char>(i * 7);
    std::vector<unsigned char> bytes = fileOf({g});
    {
        MapFile probe(bytes);
        GxMapData reader;
        ASSERT_EQ(reader.setInput(probe.path.c_str(), 0), 0);
        const GxMapDataGridTile& east = gxmap_grid(&reader.frame.resolutions[0])->tiles[1];
        ASSERT_GT(east.nbuf, 8);
        // The reader supplies the compressed bytes of the eastern tile, and the search finds where
        // they lie in the file. east.buf belongs to reader, so the damage has to be done inside
        // this block.
        auto at = std::search(bytes.begin(), bytes.end(), east.buf, east.buf + east.nbuf);
        ASSERT_NE(at, bytes.end());
        // Inverting a byte is certain to change it, whereas a fixed value could equal what is
        // already there. The first two bytes and the length stay as they were.
        for (long i = 2; i < east.nbuf; ++i)
            at[i] = static_cast<unsigned char>(~at[i]);
    }
    MapFile file(bytes);

    ErrorCapture errors;
    VexMapData data(file.path.c_str(), 1);
    ASSERT_EQ(data.setResolution(0), 0);
    QImage* image = data.drawImage(8, 4, VEX_WTRAN_GEOG, 0.5, 7.5, 0.5, 3.5, 0, 0, 1.0, 0.0);
    ASSERT_NE(image, nullptr);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) {
            const unsigned char* p = &rgb[size_t(r * 8 + c) * 3];
            EXPECT_EQ(pixel(*image, c, r), c < 4 ? opaque(p[0], p[1], p[2]) : 0u) << c << "," << r;
        }
    const std::vector<std::string> complaints = errors.complaints();
    // Sixteen pixels need the damaged tile, yet one complaint is expected: the failure is reported
    // once and not for each pixel.
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_EQ(complaints[0], "fill_image: getTileGrid() error.\n");

    // On worker threads the same pixels are left out (their reports go to
    // standard error, from threads the test cannot read).
    const std::vector<uint32_t> single = pixels(*image);
    VexMapData pooled(file.path.c_str(), 4);
    ASSERT_EQ(pooled.setResolution(0), 0);
    QImage* again = pooled.drawImage(8, 4, VEX_WTRAN_GEOG, 0.5, 7.5, 0.5, 3.5, 0, 0, 1.0, 0.0);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(pixels(*again) == single);
}

}  // namespace
