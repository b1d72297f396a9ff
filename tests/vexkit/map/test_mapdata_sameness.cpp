// The fast image path against the per-pixel reference path, on a grid whose
// colours name their cells and on the bundled world image: every projection,
// edp about the poles, on the date line and elsewhere, zoomed out and in. The
// images must agree pixel for pixel inside the globe, or nearly so (at most
// 0.1 % of the pixels, each showing a neighbour of the reference's cell).
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../gxmap/gxmap_fixtures.h"
#include "VexMapData.h"
#include "gx_reference_p.h"
#include "vexkit_fixture.h"

namespace {

// A world grid of 0.25-degree cells, colour = cell: red = column & 0xff,
// green = row & 0xff, blue = column >> 8 | (row >> 8) << 4.
constexpr long kNlon = 1440, kNlat = 720;

// Writes the grid to a file in dir and returns its path. The cells cover 1440 * 0.25 = 360 by 720
// * 0.25 = 180 degrees.
std::string codedCellFile(TempDir& dir)
{
    std::vector<unsigned char> rgb(size_t(kNlon * kNlat * 3));
    for (long r = 0; r < kNlat; ++r)
        for (long c = 0; c < kNlon; ++c) {
            unsigned char* p = &rgb[size_t(r * kNlon + c) * 3];
            p[0] = static_cast<unsigned char>(c & 0xff);
            p[1] = static_cast<unsigned char>(r & 0xff);
            // Blue holds the high bits of both indexes, column in the low four and row in the high
            // four. The last cell, row 719 (0x2cf) and column 1439 (0x59f), gets red 0x9f, green
            // 0xcf and blue 0x25.
            p[2] = static_cast<unsigned char>((c >> 8) | (r >> 8) << 4);
        }
    GxMapGridInput g;
    g.name = "cells";
    g.resolution = "1440x720";
    g.dlon = g.dlat = 0.25;
    g.nlon = kNlon;
    g.nlat = kNlat;
    // The grid input only points at the colours, so rgb has to live until the file is written.
    g.rgb = rgb.data();
    GxMapDataWriter w;
    EXPECT_EQ(w.addGrid(g), 0) << gx_error_text();
    const std::string path = dir.file("cells.gxm");
    EXPECT_EQ(w.write(path.c_str()), 0) << gx_error_text();
    return path;
}

struct Cell {
    long row, col;
};

// Undoes the packing of codedCellFile: red 0x9f, green 0xcf, blue 0x25 gives row 0xcf + 0x200 =
// 719 and column 0x9f + 0x500 = 1439. It means nothing for colours of another image.
Cell cellOf(uint32_t argb)
{
    const long red = argb >> 16 & 0xff, green = argb >> 8 & 0xff, blue = argb & 0xff;
    return {green | (blue >> 4) << 8, red | (blue & 0xf) << 8};
}

// An empty or translucent pixel is never a neighbour, so a hole in one image counts as far.
// Columns wrap round the globe, so 0 and 1439 are adjacent; rows end at the poles and do not wrap.
bool neighbours(uint32_t a, uint32_t b)
{
    if ((a >> 24) != 0xff || (b >> 24) != 0xff)
        return false;
    const Cell p = cellOf(a), q = cellOf(b);
    const long dcol = std::labs(p.col - q.col);
    return std::labs(p.row - q.row) <= 1 && (dcol <= 1 || dcol == kNlon - 1);
}

struct View {
    const char* label;
    int tran;
    double xleft, xright, ybottom, ytop, lonr, latr;
};

// For edp the bounds are degrees of arc from the centre (lonr, latr), so the corners of a
// whole-globe view lie outside the disc. The Mercator y bounds are ordinates, which is why the
// world view can reach 101.25.
const View kViews[] = {
    {"geog world", VEX_WTRAN_GEOG, -180, 180, -90, 90, 0, 0},
    {"geog over the date line", VEX_WTRAN_GEOG, 150, 215, -20, 20, 0, 0},
    {"geog zoomed in", VEX_WTRAN_GEOG, 11.3, 12.1, 47.2, 47.65, 0, 0},
    {"merc world", VEX_WTRAN_MERC, -180, 180, -101.25, 101.25, 0, 0},
    {"merc over the date line", VEX_WTRAN_MERC, 160, 200, 30, 55, 0, 0},
    {"merc zoomed in", VEX_WTRAN_MERC, -70.9, -70.1, -33.9, -33.45, 0, 0},
    {"edp whole globe", VEX_WTRAN_EDP, -320, 320, -180, 180, 10, 20},
    {"edp about the north pole", VEX_WTRAN_EDP, -320, 320, -180, 180, 30, 90},
    {"edp about the south pole", VEX_WTRAN_EDP, -320, 320, -180, 180, -60, -90},
    {"edp on the date line", VEX_WTRAN_EDP, -320, 320, -180, 180, 180, -15},
    {"edp regional", VEX_WTRAN_EDP, -40, 40, -22.5, 22.5, 140, 36},
    {"edp regional over the date line", VEX_WTRAN_EDP, -30, 30, -17, 17, -178, 52},
    {"edp zoomed in near the pole", VEX_WTRAN_EDP, -3, 3, -1.7, 1.7, 0, 88},
    {"edp zoomed in at the edge", VEX_WTRAN_EDP, 170, 190, -6, 6, 0, 0},
    {"edp zoomed in", VEX_WTRAN_EDP, -0.8, 0.8, -0.45, 0.45, 13.4, 52.5},
};

// An edp pixel centre more than two pixels beyond 180 degrees of arc.
bool beyondGlobe(const View& v, int w, int h, int c, int r)
{
    // The outermost pixel centres lie on the bounds, so w pixels span w - 1 steps. At 640 x 360
    // the whole-globe view steps by about 1.003 degrees at most, which puts the limit near 182;
    // pixels between 180 and that limit are compared like the rest.
    const double dx = (v.xright - v.xleft) / (w - 1), dy = (v.ytop - v.ybottom) / (h - 1);
    const double x = v.xleft + c * dx, y = v.ytop - r * dy;
    return std::hypot(x, y) > 180.0 + 2.0 * std::max(std::fabs(dx), std::fabs(dy));
}

// Reads the pixel as one 32-bit ARGB word, so the image must have a 32-bit format; alpha takes
// part in the comparison.
uint32_t pixel(const QImage& image, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
}

struct Comparison {
    long compared = 0, differing = 0, far = 0, beyond_not_empty = 0, opaque = 0;
    // Pixels beyond the edp globe, and those the reference drew there (the
    // fast path never does): none drawn means the reference did not run.
    long beyond = 0, beyond_in_reference = 0;
};

// Draws one view by both paths and counts where they part. If either drawing fails the counts stay
// zero, which the caller catches by requiring compared to be above zero.
Comparison compare(const char* file, const View& v, int nthreads, bool coded)
{
    const int w = 640, h = 360;
    // Two objects, because the first image is still read after the second is drawn. Both get the
    // same resolution below, so that they sample the same grid.
    VexMapData fast(file, nthreads), reference(file, 1);
    const double degrees_per_pixel = (v.xright - v.xleft) / w;
    fast.setResolution(degrees_per_pixel);
    reference.setResolution(degrees_per_pixel);
    const QImage* a = fast.drawImage(w, h, v.tran, v.xleft, v.xright, v.ybottom, v.ytop, v.lonr,
                                     v.latr, 1.0, 0.0);
    // The reference path is chosen for the lifetime of this object, so it must come after the fast
    // drawing; opened earlier, it would have the reference compared with itself.
    const GxReferenceScope exact(GxReference::MapImage);
    const QImage* b = reference.drawImage(w, h, v.tran, v.xleft, v.xright, v.ybottom, v.ytop,
                                          v.lonr, v.latr, 1.0, 0.0);
    Comparison out;
    if (!a || !b)
        return out;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint32_t p = pixel(*a, c, r), q = pixel(*b, c, r);
            if (v.tran == VEX_WTRAN_EDP && beyondGlobe(v, w, h, c, r)) {
                out.beyond_not_empty += p != 0;
                ++out.beyond;
                out.beyond_in_reference += q != 0;
                continue;
            }
            ++out.compared;
            out.opaque += (q >> 24) == 0xff;
            if (p == q)
                continue;
            ++out.differing;
            // Only the coded grid can tell which cell a pixel shows; for the world image just the
            // number of differing pixels is limited.
            if (coded && !neighbours(p, q))
                ++out.far;
        }
    return out;
}

TEST(MapDataSameness, FastImagesMatchTheReferenceInEveryProjection)
{
    TempDir dir;
    const std::string cells = codedCellFile(dir);
    const std::string world = GxMapData::resolvePath("bluemarble.grid.gxm");
    struct Source {
        std::string path;
        bool coded;
    };
    std::vector<Source> sources{{cells, true}};
    // The world image is optional: without it the coded grid alone is tested.
    if (!world.empty())
        sources.push_back({world, false});
    for (const Source& source : sources)
        for (const View& v : kViews)
            for (int nthreads : {1, 4}) {
                SCOPED_TRACE(source.path + " " + v.label + " threads " + std::to_string(nthreads));
                const Comparison c = compare(source.path.c_str(), v, nthreads, source.coded);
                ASSERT_GT(c.compared, 0);
                // More than a quarter of the compared pixels must be opaque in the reference, or
                // two empty images would pass as equal.
                EXPECT_GT(c.opaque, c.compared / 4);
                // Whole-number form of the 0.1 % limit: of 640 * 360 = 230400 compared pixels, 230
                // may differ and 231 may not.
                EXPECT_LE(c.differing * 1000, c.compared) << c.differing << " pixels differ";
                EXPECT_EQ(c.far, 0) << "pixels showing a cell that is no neighbour";
                EXPECT_EQ(c.beyond_not_empty, 0) << "pixels drawn beyond the globe";
                if (c.beyond > 0) {
                    EXPECT_GT(c.beyond_in_reference, 0) << "the reference path did not run";
                }
            }
}

}  // namespace
