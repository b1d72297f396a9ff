/*
 * Checks how VexPolyDraw turns world points into a QPainterPath while leaving out points that
 * cannot affect the visible plot area. Most element checks pass their points through build and
 * compare the resulting path with a list in normalised units. Other tests call addPoints
 * themselves, to vary its last two arguments or to extend one path over several calls. The final
 * test compares rendered pixels, so it judges the outcome of the reduction and not its exact
 * elements.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <random>
#include <vector>

#include "VexPolyDraw.h"
#include "engine_test_support.h"

using engine_test::Element;
using engine_test::elements;
using engine_test::makeViewport;

namespace {

constexpr int M = QPainterPath::MoveToElement;
constexpr int L = QPainterPath::LineToElement;
// The sides differ so that mixed-up x and y scales show: (0.5, 0.5) has to come out as (50, 25).
constexpr int W = 100, H = 50;

// World coordinates equal normalised plot coordinates (y downwards).
VexviewportItem unitViewport()
{
    return makeViewport(W, H, 0, 1, 1, 0);
}

struct Pt {
    double x, y;
};

// Makes a single addPoints call on an empty path. With start left at 0, the leading moveTo in the
// expected lists comes from the path being empty, not from the flag.
QPainterPath build(const std::vector<Pt>& pts, int start = 0)
{
    VexviewportItem vp = unitViewport();
    VexPolyDraw draw(&vp, 0);
    std::vector<double> xs, ys;
    for (const Pt& p : pts) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    QPainterPath path;
    draw.addPoints(&path, static_cast<int>(pts.size()), xs.data(), ys.data(), start, 0);
    return path;
}

void expectElements(const QPainterPath& path, const std::vector<Element>& want)
{
    const std::vector<Element> got = elements(path);
    // A length mismatch returns from this helper here, so the loop cannot index past the end of
    // got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_NEAR(got[i].x, want[i].x * W, 1e-9);
        EXPECT_NEAR(got[i].y, want[i].y * H, 1e-9);
    }
}

// Zones number a 3 by 3 grid row by row from the top left, as 3 * row + column, with the plot area
// as 4. For example, (1.1, 0.5) lies in column 2 of row 1, which gives 5.
TEST(PolyDraw, Zones)
{
    struct Case {
        double x, y;
        int zone;
    };
    const Case cases[] = {
        {-0.1, -0.1, 0}, {0.5, -0.1, 1}, {1.1, -0.1, 2}, {-0.1, 0.5, 3}, {0.5, 0.5, 4},
        {1.1, 0.5, 5},   {-0.1, 1.1, 6}, {0.5, 1.1, 7},  {1.1, 1.1, 8},
        // Edges belong to the inside band.
        {1.0, 0.0, 4},   {0.0, 1.0, 4},  {0.0, 0.0, 4},  {1.0, 1.0, 4}, {1.0000001, 0.0, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VexPolyDraw::zone(c.x, c.y), c.zone) << c.x << "," << c.y;
}

// A segment between two points of the same outside cell cannot touch the plot area, so a run there
// needs only its ends. In the second case (-1, -1), (-2, -1) and (-3, -1) all lie in zone 0 and
// the middle one goes. The last one must stay exact, because the segment from it to (0.5, 0.5) is
// visible.
TEST(PolyDraw, ReducesRunsOutsideThePlotArea)
{
    struct Case {
        const char* name;
        std::vector<Pt> in;
        std::vector<Element> out;  // in normalised units
    };
    const Case cases[] = {
        {"first point is kept far outside", {{-5, -5}}, {{M, -5, -5}}},
        {"run in one cell collapses to its ends",
         {{0.5, 0.5}, {-1, -1}, {-2, -1}, {-3, -1}, {0.5, 0.5}},
         {{M, 0.5, 0.5}, {L, -1, -1}, {L, -3, -1}, {L, 0.5, 0.5}}},
        {"cells beyond the right edge keep only the current point",
         {{0.5, 0.5}, {2, -1}, {2, 2}},
         {{M, 0.5, 0.5}, {L, 2, -1}, {L, 2, 2}}},
        {"crossing vertically keeps both ends",
         {{0.5, -1}, {0.6, -2}, {0.5, 2}},
         {{M, 0.5, -1}, {L, 0.6, -2}, {L, 0.5, 2}}},
        {"beyond the top edge every cell change is kept",
         {{0.5, 0.5}, {-1, -1}, {0.5, -1}, {2, -1}, {2, -2}, {0.5, 0.5}},
         {{M, 0.5, 0.5}, {L, -1, -1}, {L, 0.5, -1}, {L, 2, -1}, {L, 2, -2}, {L, 0.5, 0.5}}},
        {"diagonal cell change may cross the plot",
         {{-1, -1}, {-1, -2}, {2, 0.5}},
         {{M, -1, -1}, {L, -1, -2}, {L, 2, 0.5}}},
        {"points on the edge are inside", {{1, 0}, {0, 1}}, {{M, 1, 0}, {L, 0, 1}}},
        {"an unusable point breaks the line",
         {{0.1, 0.1}, {0.2, 0.2}, {std::nan(""), 0.5}, {0.8, 0.8}, {0.9, 0.9}},
         {{M, 0.1, 0.1}, {L, 0.2, 0.2}, {M, 0.8, 0.8}, {L, 0.9, 0.9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectElements(build(c.in), c.out);
    }
}

TEST(PolyDraw, GapInOneOutsideCellJoinsTheSubpaths)
{
    // The moveTo after the gap lies in the cell of the point before it and is
    // dropped with it; the crossing segment re-emits it with its moveTo.
    const double gap = 2e30;
    // Here (-3, -1) replaces (-2, -1), which carried the moveTo, and arrives as a lineTo. The
    // extra join from (-1, -1) stays inside zone 0, so it is never seen.
    expectElements(build({{0.5, 0.5}, {-1, -1}, {gap, 0}, {-2, -1}, {-3, -1}, {0.5, 0.5}}),
                   {{M, 0.5, 0.5}, {L, -1, -1}, {L, -3, -1}, {L, 0.5, 0.5}});
    // With a single point after the gap, that point is itself the start of the crossing segment,
    // so its moveTo survives.
    expectElements(build({{0.5, 0.5}, {-1, -1}, {gap, 0}, {-2, -1}, {0.5, 0.5}}),
                   {{M, 0.5, 0.5}, {L, -1, -1}, {M, -2, -1}, {L, 0.5, 0.5}});
}

TEST(PolyDraw, StartForcesMoveToAcrossCalls)
{
    VexviewportItem vp = unitViewport();
    VexPolyDraw draw(&vp, 0);
    QPainterPath path;
    double x1[] = {0.5, -1, -2}, y1[] = {0.5, -1, -1};
    draw.addPoints(&path, 3, x1, y1, 0, 0);
    // Same outside cell as the last point of the previous call.
    double x2[] = {-3, 0.5}, y2[] = {-1, 0.5};
    draw.addPoints(&path, 2, x2, y2, 1, 0);
    // The first call's last point, (-2, -1), is absent although a new sub-path follows it: nothing
    // visible leads away from it. The start flag turns (-3, -1) into a moveTo even though its cell
    // has not changed.
    expectElements(path, {{M, 0.5, 0.5}, {L, -1, -1}, {M, -3, -1}, {L, 0.5, 0.5}});

    // Without start the call continues the earlier sub-path.
    double x3[] = {0.2}, y3[] = {0.2};
    draw.addPoints(&path, 1, x3, y3, 0, 0);
    EXPECT_EQ(path.elementAt(path.elementCount() - 1).type, QPainterPath::LineToElement);
}

// A count of zero must not read the null arrays, and the start flag must not add a moveTo of its
// own.
TEST(PolyDraw, NoPointsLeavesPathUnchanged)
{
    VexviewportItem vp = unitViewport();
    VexPolyDraw draw(&vp, 0);
    QPainterPath path;
    path.addRect(0, 0, W, H);
    const int before = path.elementCount();
    EXPECT_EQ(draw.addPoints(&path, 0, nullptr, nullptr, 1, 0), &path);
    EXPECT_EQ(path.elementCount(), before);
}

// The last argument asks for the outline to be cut out of the path, which is changed in place. The
// square covers x 40 to 60 and y 20 to 30, so (50, 25) falls in the hole while (10, 5) and (90,
// 45) stay filled.
TEST(PolyDraw, SubtractCutsAHole)
{
    VexviewportItem vp = unitViewport();
    VexPolyDraw draw(&vp, 0);
    QPainterPath path;
    path.addRect(0, 0, W, H);
    double xs[] = {0.4, 0.6, 0.6, 0.4, 0.4}, ys[] = {0.4, 0.4, 0.6, 0.6, 0.4};
    EXPECT_EQ(draw.addPoints(&path, 5, xs, ys, 1, 1), &path);
    EXPECT_FALSE(path.contains(QPointF(0.5 * W, 0.5 * H)));
    EXPECT_TRUE(path.contains(QPointF(0.1 * W, 0.1 * H)));
    EXPECT_TRUE(path.contains(QPointF(0.9 * W, 0.9 * H)));
}

// Rasterises a path into the plot area, as a widget would.
QImage render(const QPainterPath& path, bool fill)
{
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Width 0 gives a cosmetic pen one pixel wide, and antialiasing is off by default, so images
    // can be compared exactly.
    painter.setPen(fill ? QPen(Qt::NoPen) : QPen(Qt::black, 0));
    painter.setBrush(fill ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    painter.drawPath(path);
    return image;
}

// Loops over the size of a, so b must be at least as large.
int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST(PolyDraw, ReductionKeepsWhatIsVisible)
{
    // A closed random walk that wanders far around the plot area: the reduced
    // path draws the same pixels as the full one, stroked and filled.
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0.0, 0.4);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<Pt> pts;
        Pt p{0.5, 0.5};
        for (int i = 0; i < 400; ++i) {
            p.x += step(rng);
            p.y += step(rng);
            pts.push_back(p);
        }
        pts.push_back(pts.front());  // a closed outline, so both fill alike
        QPainterPath full;
        full.moveTo(pts[0].x * W, pts[0].y * H);
        for (const Pt& q : pts)
            full.lineTo(q.x * W, q.y * H);
        const QPainterPath reduced = build(pts);
        // Without this check the pixel comparisons would also pass if no point were ever dropped.
        EXPECT_LT(reduced.elementCount(), full.elementCount());
        EXPECT_EQ(differingPixels(render(full, false), render(reduced, false)), 0);
        EXPECT_EQ(differingPixels(render(full, true), render(reduced, true)), 0);
    }
}

}  // namespace
