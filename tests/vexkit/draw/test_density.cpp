// Counting points per screen cell: the counts match placing every point
// (and every copy of it across the seam) through the viewport's own
// transform, on each projection, across the date line and on a world shown
// twice; the first points in view keep the points' order; the ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "VexViewport.h"
#include "vexkit_density.h"
#include "vexkit_fixture.h"
#include "vexkit_transform.h"

namespace {

struct Case {
    const char* name;
    const char* wtran;
    double xleft, xright, ybottom, ytop;
    double latr, lonr;
};

// Cell counts from the transforms, one point (and copy) at a time.
std::vector<uint32_t> referenceCounts(VexviewportItem* vp, const std::vector<float>& x,
                                      const std::vector<float>& y, int cell, int cols, int rows,
                                      std::vector<int>* inView)
{
    std::vector<uint32_t> counts(static_cast<size_t>(cols) * rows, 0);
    const bool cylindrical = vp->wtran == VEX_WTRAN_MERC || vp->wtran == VEX_WTRAN_GEOG;
    const int w = vp->w - vp->mleft - vp->mright, h = vp->h - vp->mtop - vp->mbottom;
    for (size_t i = 0; i < x.size(); ++i) {
        double lon = x[i];
        if (cylindrical) {
            lon = vp->xleft + std::fmod(std::fmod(lon - vp->xleft, 360.0) + 360.0, 360.0);
            // A copy just left of the edge may still fall in its first cell.
            if (lon - 360.0 >= vp->xleft - 1e-9)
                lon -= 360.0;
        }
        bool seen = false;
        for (;; lon += 360.0) {
            double px, py;
            vexkit_get_pcoords(vp, lon, y[i], &px, &py, 0, 0);
            const double cx = (px - vp->x - vp->mleft) / cell, cy = (py - vp->y - vp->mtop) / cell;
            if (cx >= 0 && cx < double(w) / cell && cy >= 0 && cy < double(h) / cell) {
                ++counts[static_cast<size_t>(cy) * cols + static_cast<size_t>(cx)];
                seen = true;
            }
            if (!cylindrical || !(px <= vp->x + vp->mleft + w))
                break;
        }
        if (seen)
            inView->push_back(static_cast<int>(i));
    }
    return counts;
}

TEST(DensityCounter, CountsMatchTheTransformsOnEveryProjection)
{
    const Case cases[] = {
        {"mercator world", "merc", -180, 180, -80, 80, 0, 0},
        {"mercator zoomed", "merc", 10, 40, -5, 25, 0, 0},
        {"geographic across the date line", "geog", 100, 300, -60, 60, 0, 0},
        {"geographic world twice", "geog", -360, 360, -90, 90, 0, 0},
        {"equidistant whole globe", "edp", -180, 180, -180, 180, 30, 140},
        {"equidistant zoomed", "edp", -20, 30, -10, 25, -40, -70},
        {"plain plane", "none", -180, 180, -90, 90, 0, 0},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> lon(-180.f, 180.f), lat(-89.f, 89.f);
    // Many points, so that the count runs on the pool, and a few exactly on
    // the seam and the poles' neighbourhood.
    std::vector<float> x(300000), y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = lon(rng);
        y[i] = lat(rng);
    }
    x[0] = 180.f, y[0] = 0.f;
    x[1] = -180.f, y[1] = 10.f;
    x[2] = NAN, y[2] = 0.f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vexkit_test::TestViewport t(600, 400, c.xleft, c.xright, c.ybottom, c.ytop);
        ASSERT_EQ(0, t.set("wtran", c.wtran));
        ASSERT_EQ(0, t.set("latr", t.num(c.latr)));
        ASSERT_EQ(0, t.set("lonr", t.num(c.lonr)));
        ASSERT_EQ(0, t.set("margin", "20 10 30 15"));
        t.paint();
        VexDensityCounter counter;
        counter.setPoints(x, y);
        VexDensityGrid grid;
        const int cell = 5;
        ASSERT_TRUE(counter.count(&t.record(), cell, 1000, &grid));
        std::vector<int> inView;
        const std::vector<uint32_t> want =
            referenceCounts(&t.record(), x, y, cell, grid.cols, grid.rows, &inView);
        ASSERT_EQ(grid.counts.size(), want.size());
        // Points within rounding of a cell edge may land on either side.
        long long differ = 0, total = 0;
        for (size_t k = 0; k < want.size(); ++k) {
            differ += std::llabs(static_cast<long long>(grid.counts[k]) - want[k]);
            total += want[k];
        }
        EXPECT_GT(total, 1000);
        EXPECT_LE(std::llabs(grid.total - total), 2);
        EXPECT_LE(differ, total / 2000 + 4) << "of " << total;
        EXPECT_EQ(grid.max, *std::max_element(grid.counts.begin(), grid.counts.end()));
        // The first in view, in the points' order (up to points on the
        // edges, which may go either way).
        ASSERT_EQ(grid.first.size(), 1000u);
        EXPECT_TRUE(std::is_sorted(grid.first.begin(), grid.first.end()));
        std::vector<int> common;
        std::set_intersection(grid.first.begin(), grid.first.end(), inView.begin(),
                              inView.begin() + 1000, std::back_inserter(common));
        EXPECT_GE(common.size(), 990u);
        // The point without a longitude is nowhere.
        EXPECT_FALSE(std::binary_search(grid.first.begin(), grid.first.end(), 2));
    }
}

// The points marked for a view with a margin: those with a copy whose pixel
// lies within the margin of the plot area, by the caller's ids.
TEST(DensityCounter, MarksThePointsNearTheViewByTheirIds)
{
    const Case cases[] = {
        {"mercator across the date line", "merc", 150, 230, -30, 30, 0, 0},
        {"geographic world twice", "geog", -360, 360, -90, 90, 0, 0},
        {"equidistant zoomed", "edp", -20, 30, -10, 25, -40, -70},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> lon(-180.f, 180.f), lat(-85.f, 85.f);
    std::vector<float> x(200000), y(x.size());
    std::vector<int> ids(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = lon(rng);
        y[i] = lat(rng);
        ids[i] = static_cast<int>(x.size() - 1 - i);
    }
    const double margin = 12.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vexkit_test::TestViewport t(500, 300, c.xleft, c.xright, c.ybottom, c.ytop);
        ASSERT_EQ(0, t.set("wtran", c.wtran));
        ASSERT_EQ(0, t.set("latr", t.num(c.latr)));
        ASSERT_EQ(0, t.set("lonr", t.num(c.lonr)));
        t.paint();
        VexviewportItem* vp = &t.record();
        VexDensityCounter counter;
        counter.setPoints(x, y);
        std::vector<uint64_t> marks((x.size() + 63) / 64, 0);
        const long long marked = counter.mark(vp, margin, ids.data(), marks.data());
        const double left = vp->x + vp->mleft - margin, right = vp->x + vp->w - vp->mright + margin;
        const double top = vp->y + vp->mtop - margin, bottom = vp->y + vp->h - vp->mbottom + margin;
        const bool cylindrical = std::string(c.wtran) != "edp";
        long long want = 0, differ = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            bool near = false;
            for (int k = -3; k <= 3 && !near; ++k) {
                if (!cylindrical && k != 0)
                    continue;
                double px, py;
                vexkit_get_pcoords(vp, x[i] + 360.0 * k, y[i], &px, &py, 0, 0);
                near = px >= left && px < right && py >= top && py < bottom;
            }
            want += near;
            const size_t id = static_cast<size_t>(ids[i]);
            differ += near != (((marks[id / 64] >> (id % 64)) & 1u) != 0);
        }
        EXPECT_GT(want, 500);
        // Points within rounding of the margin's edge may go either way.
        EXPECT_LE(std::llabs(marked - want), differ);
        EXPECT_LE(differ, want / 2000 + 2);
    }
}

TEST(DensityCounter, FewPointsAndViewportsItCannotCount)
{
    vexkit_test::TestViewport t(200, 100, 0, 10, 0, 10);
    t.paint();
    VexDensityCounter counter;
    counter.setPoints({1.1f, 1.2f, 9.f, 20.f}, {1.5f, 1.6f, 9.f, 5.f});
    VexDensityGrid grid;
    ASSERT_TRUE(counter.count(&t.record(), 10, 2, &grid));
    EXPECT_EQ(grid.total, 3);
    EXPECT_EQ(grid.max, 2u);
    EXPECT_EQ(grid.first, (std::vector<int>{0, 1}));
    // A log axis is not counted; the grid stays as it was.
    ASSERT_EQ(0, t.set("xmode", "log"));
    t.set("xleft", "1");
    t.paint();
    EXPECT_FALSE(counter.count(&t.record(), 10, 2, &grid));
    EXPECT_EQ(grid.total, 3);
}

TEST(DensityRamp, FractionsAndColours)
{
    EXPECT_EQ(vexkit_density_fraction(0, 100), 0.0);
    EXPECT_EQ(vexkit_density_fraction(1, 100), 0.0);
    EXPECT_NEAR(vexkit_density_fraction(10, 100), 0.5, 1e-12);
    EXPECT_EQ(vexkit_density_fraction(100, 100), 1.0);
    EXPECT_EQ(vexkit_density_fraction(1, 1), 1.0);
    // Darker and fainter for few, brighter and more opaque for many.
    const QColor few = vexkit_density_color(0.0), many = vexkit_density_color(1.0);
    EXPECT_LT(few.lightness(), many.lightness());
    EXPECT_LT(few.alpha(), many.alpha());
    EXPECT_EQ(vexkit_density_color(-1.0), few);
    EXPECT_EQ(vexkit_density_color(NAN), few);
    // One pixel per cell, empty cells clear.
    VexDensityGrid grid;
    grid.cols = 3;
    grid.rows = 1;
    grid.counts = {0, 1, 100};
    grid.max = 100;
    const QImage image = vexkit_density_image(grid, 1.0);
    ASSERT_EQ(image.size(), QSize(3, 1));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    const QColor one = image.pixelColor(1, 0);
    EXPECT_NEAR(one.red(), few.red(), 2);
    EXPECT_NEAR(one.blue(), few.blue(), 2);
    EXPECT_NEAR(one.alpha(), few.alpha(), 1);
    EXPECT_NEAR(image.pixelColor(2, 0).alpha(), many.alpha(), 1);
}

}  // namespace
