/*
 * Sends polylines and polygons through vexkit_poly_draw and checks what arrives at Qt. Strokes and
 * clipped outlines go to a recording device, whose calls are compared with expected pixel
 * positions, while fills are painted into a white image and sampled at chosen spots. Most inputs
 * are plot fractions, which the unit viewport takes as world coordinates, and one helper turns the
 * same fractions into pixels for the expectations. Inputs and expectations therefore agree only
 * while the plot is W by H pixels with no margins.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <vector>

#include "engine_test_support.h"
#include "vexkit_draw.h"
#include "vexkit_polydraw.h"

using engine_test::DrawCall;
using engine_test::makeViewport;
using engine_test::RecordingDevice;

namespace {

// Width and height differ, so a mix-up of the two axes shows in the expected pixels. A fraction of
// 0.01 is one pixel across but half a pixel up.
constexpr int W = 100, H = 50;
// A point with this value in either coordinate is a gap; the cases below put it in x as well as in
// y.
constexpr double kGap = 2e30;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Pt {
    double x, y;
};

// World coordinates equal plot fractions (y upwards) on this viewport.
VexviewportItem unitViewport(int wtran = VEX_WTRAN_NONE)
{
    return makeViewport(W, H, 0, 1, 0, 1, wtran);
}

// Device y grows downwards, so the fraction is subtracted from the height: (0.2, 0.2) becomes
// pixel (20, 40).
QPointF pixel(Pt p)
{
    return QPointF(p.x * W, H - p.y * H);
}

struct Result {
    int ret;
    std::vector<DrawCall> calls;
};

// The viewport is taken by value because the engine wants a non-const pointer; a caller's record
// stays untouched. The recorded calls are copied into the result, as the device ends with this
// function.
Result polyDraw(VexviewportItem vp, const std::vector<Pt>& pts, int fill, int complete = 0)
{
    std::vector<double> xs, ys;
    for (const Pt& p : pts) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    RecordingDevice device;
    QPainter painter(&device);
    Result r;
    r.ret = vexkit_poly_draw(painter, &vp, static_cast<int>(pts.size()), xs.data(), ys.data(), fill,
                             complete, 0);
    painter.end();
    r.calls = device.calls();
    return r;
}

void expectNear(const QPointF& got, const QPointF& want)
{
    EXPECT_NEAR(got.x(), want.x(), 1e-9);
    EXPECT_NEAR(got.y(), want.y(), 1e-9);
}

TEST(PolyDrawEngine, StrokeClipsAndJoins)
{
    struct Case {
        const char* name;
        std::vector<Pt> in;
        int complete;
        std::vector<std::vector<Pt>> lines;  // each drawn polyline or line
    };
    // The frame itself belongs to the plot, with no slack: x = 1 is drawn, while 1.000001, a
    // ten-thousandth of a pixel further, is not. The line beyond a corner starts left of the plot
    // and ends above it, so no single side rules it out; it passes x = 0 at y = 1.5 and misses. A
    // lone point between gaps draws nothing. With complete set, four open corners become six
    // points: the four, the first again and the second again. A ring that is already closed gets
    // only the second point added.
    const Case cases[] = {
        {"clipped at both sides", {{-0.5, 0.5}, {1.5, 0.5}}, 0, {{{0, 0.5}, {1, 0.5}}}},
        {"through two corners", {{-0.5, -0.5}, {1.5, 1.5}}, 0, {{{0, 0}, {1, 1}}}},
        {"clipped at the top", {{0.5, 0.5}, {0.5, 2}}, 0, {{{0.5, 0.5}, {0.5, 1}}}},
        {"entirely left", {{-1, 0.2}, {-0.5, 0.8}}, 0, {}},
        {"along the right edge: on the frame", {{1, 0.2}, {1, 0.8}}, 0, {{{1, 0.2}, {1, 0.8}}}},
        {"a hair right of the edge: off it", {{1.000001, 0.2}, {1.000001, 0.8}}, 0, {}},
        {"along the bottom edge: on the frame", {{0.2, 0}, {0.8, 0}}, 0, {{{0.2, 0}, {0.8, 0}}}},
        {"a hair below the edge: off it", {{0.2, -0.000001}, {0.8, -0.000001}}, 0, {}},
        {"outside beyond a corner", {{-1, 0.5}, {0.5, 2}}, 0, {}},
        {"a gap leaves no line between", {{0.2, 0.2}, {kGap, 0}, {0.8, 0.8}}, 0, {}},
        {"a gap splits the line",
         {{0.1, 0.1}, {0.2, 0.2}, {0, kGap}, {0.7, 0.7}, {0.8, 0.8}}, 0,
         {{{0.1, 0.1}, {0.2, 0.2}}, {{0.7, 0.7}, {0.8, 0.8}}}},
        {"unusable input acts as a gap", {{0.2, 0.2}, {kNaN, 0.5}, {0.8, 0.8}}, 0, {}},
        {"repeated points are skipped",
         {{0.1, 0.1}, {0.1, 0.1}, {0.5, 0.5}, {0.5, 0.5}, {0.9, 0.1}}, 0,
         {{{0.1, 0.1}, {0.5, 0.5}, {0.9, 0.1}}}},
        {"complete closes an open ring and goes on to the second point",
         {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}, 1,
         {{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}, {0.8, 0.2}}}},
        {"complete continues a closed ring to the second point",
         {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.2}}, 1,
         {{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.2}, {0.8, 0.2}}}},
        {"complete needs more than two points", {{0.2, 0.2}, {0.8, 0.2}}, 1,
         {{{0.2, 0.2}, {0.8, 0.2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = polyDraw(unitViewport(), c.in, 0, c.complete);
        EXPECT_EQ(r.ret, 0);
        // The sizes have to match before the loops index the calls.
        ASSERT_EQ(r.calls.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            // A run of two points is a Line call only when it is the last run. In the split case
            // the first pair, ended by the gap, arrives as a Polyline and the second pair as a
            // Line.
            EXPECT_EQ(r.calls[i].kind,
                      c.lines[i].size() == 2 && i + 1 == c.lines.size() ? DrawCall::Line
                                                                         : DrawCall::Polyline);
            ASSERT_EQ(r.calls[i].points.size(), c.lines[i].size());
            for (size_t j = 0; j < c.lines[i].size(); ++j)
                expectNear(r.calls[i].points[j], pixel(c.lines[i][j]));
        }
    }
}

// No points is a success with nothing to draw; a viewport without usable scales gives -1. Here
// that is a plot 2 pixels wide, and a log axis whose left bound 0 has no logarithm. All three
// calls share one device, so the last check covers them together.
TEST(PolyDrawEngine, ResultCodes)
{
    double x[] = {0.5}, y[] = {0.5};
    RecordingDevice device;
    QPainter painter(&device);
    VexviewportItem ok = unitViewport();
    EXPECT_EQ(vexkit_poly_draw(painter, &ok, 0, x, y, 0, 0, 0), 0);
    VexviewportItem narrow = makeViewport(2, 100, 0, 1, 0, 1);
    EXPECT_EQ(vexkit_poly_draw(painter, &narrow, 1, x, y, 0, 0, 0), -1);
    VexviewportItem badLog = makeViewport(W, H, 0, 10, 0, 1);
    badLog.xmode = VEX_MODE_LOG;
    EXPECT_EQ(vexkit_poly_draw(painter, &badLog, 1, x, y, 1, 0, 0), -1);
    painter.end();
    EXPECT_TRUE(device.calls().empty());
}

// On the axis from 1 to 100 the value 10 lies at fraction 0.5. The values -1 and 0 are not gaps:
// the line stays in one piece and is cut at the left edge. All points share the height 0.5, so the
// cut lands on (0, 0.5) however far left those values are put.
TEST(PolyDrawEngine, LogAxisPutsNonPositiveValuesFarLeft)
{
    VexviewportItem vp = makeViewport(W, H, 1, 100, 0, 1);
    vp.xmode = VEX_MODE_LOG;
    const Result r = polyDraw(vp, {{-1, 0.5}, {10, 0.5}, {0, 0.5}}, 0);
    ASSERT_EQ(r.calls.size(), 1u);
    ASSERT_EQ(r.calls[0].points.size(), 3u);
    expectNear(r.calls[0].points[0], pixel({0, 0.5}));
    expectNear(r.calls[0].points[1], pixel({0.5, 0.5}));
    expectNear(r.calls[0].points[2], pixel({0, 0.5}));
}

TEST(PolyDrawEngine, EquidistantDensifiesInHundredths)
{
    // One degree of arc is 1 % of the plot near the reference point.
    struct Case {
        const char* name;
        std::vector<Pt> in;  // lon, lat
        size_t points;       // drawn points (0: nothing)
    };
    // The counts include both ends: 5 % apart gives 4 points between and 6 in all, and the full
    // width gives 99 between and 101 in all.
    const Case cases[] = {
        {"5 % apart: 4 steps between", {{0, 0}, {5, 0}}, 6},
        {"1.4 % apart: none", {{0, 0}, {1.4, 0}}, 2},
        {"across a gap: nothing", {{0, 0}, {kGap, 0}, {30, 0}}, 0},
        {"a line across the plot: about 100 points", {{-50, 0}, {50, 0}}, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VexviewportItem vp = makeViewport(W, W, -50, 50, -50, 50, VEX_WTRAN_EDP);
        const Result r = polyDraw(vp, c.in, 0);
        if (c.points == 0) {
            EXPECT_TRUE(r.calls.empty());
            continue;
        }
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].points.size(), c.points);
    }
}

// Paints a fill through the engine into an image of the plot area.
QImage fillImage(VexviewportItem vp, const std::vector<Pt>& pts, int fill)
{
    QImage image(vp.w, vp.h, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it needs a background before unpainted pixels can be
    // told from black ones.
    image.fill(Qt::white);
    QPainter painter(&image);
    vexkit_setup_fill(painter, Qt::black);
    std::vector<double> xs, ys;
    for (const Pt& p : pts) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    EXPECT_EQ(vexkit_poly_draw(painter, &vp, static_cast<int>(pts.size()), xs.data(), ys.data(),
                               fill, 0, 0),
              0);
    return image;
}

// Only pure black counts as painted, so a blended edge pixel would read as empty. The image has to
// be W by H, with f below 1 in x and above 0 in y: x = 1 would ask for column 100 and y = 0 for
// row 50, both outside the image.
bool painted(const QImage& image, Pt f)
{
    const QPointF p = pixel(f);
    return image.pixel(static_cast<int>(p.x()), static_cast<int>(p.y())) == qRgb(0, 0, 0);
}

TEST(PolyDrawEngine, FillModes)
{
    const std::vector<Pt> square = {{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}, {0.4, 0.4}};
    struct Case {
        const char* name;
        std::vector<Pt> in;
        int fill;
        std::vector<Pt> filled, empty;
    };
    // Fill 1 paints the inside of the ring and fill 2 the rest of the plot, which is all of it
    // when the ring lies off the plot. Rings may be left open. In the partly outside case the
    // edges meet the frame at (1, 0.5) and (0.5, 1); the sample at (0.99, 0.99) is black only if
    // the clipped polygon also takes in the frame corner (1, 1), which is no input point. The
    // covering ring has no corner in the plot at all.
    const Case cases[] = {
        {"inside of a square", square, 1, {{0.5, 0.5}}, {{0.1, 0.1}, {0.9, 0.9}, {0.3, 0.5}}},
        {"outside of a square", square, 2, {{0.1, 0.1}, {0.9, 0.9}, {0.3, 0.5}, {0.5, 0.95}},
         {{0.5, 0.5}, {0.45, 0.55}}},
        {"partly outside: only the inside part",
         {{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}}, 1,
         {{0.75, 0.75}, {0.99, 0.99}, {0.52, 0.98}}, {{0.25, 0.75}, {0.75, 0.25}}},
        {"covering the whole plot", {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}}, 1,
         {{0.01, 0.01}, {0.5, 0.5}, {0.99, 0.99}}, {}},
        {"entirely outside", {{2, 2}, {3, 2}, {3, 3}}, 1, {}, {{0.5, 0.5}, {0.99, 0.99}}},
        {"outside of a ring off the plot", {{2, 0.2}, {3, 0.2}, {3, 0.8}, {2, 0.8}, {2, 0.2}}, 2,
         {{0.01, 0.01}, {0.5, 0.5}, {0.99, 0.5}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = fillImage(unitViewport(), c.in, c.fill);
        for (const Pt& p : c.filled)
            EXPECT_TRUE(painted(image, p)) << p.x << "," << p.y;
        for (const Pt& p : c.empty)
            EXPECT_FALSE(painted(image, p)) << p.x << "," << p.y;
    }
}

TEST(PolyDrawEngine, ClippedFillStaysOnTheFrame)
{
    const Result r = polyDraw(unitViewport(), {{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}}, 1);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].kind, DrawCall::Polygon);
    // The bounds have no tolerance, so a clipped point must not lie even a rounding error outside
    // the frame.
    for (const QPointF& p : r.calls[0].points) {
        EXPECT_GE(p.x(), 0.0);
        EXPECT_LE(p.x(), W);
        EXPECT_GE(p.y(), 0.0);
        EXPECT_LE(p.y(), H);
    }
}

TEST(PolyDrawEngine, FillRunsAcrossGaps)
{
    // Unlike a stroke, a fill passes over the gap and joins (0.8, 0.2) to (0.8, 0.8). Split at the
    // gap, the two pairs of points would enclose nothing and the centre would stay white.
    const std::vector<Pt> withGap = {{0.2, 0.2}, {0.8, 0.2}, {kGap, 0}, {0.8, 0.8}, {0.2, 0.8}};
    const QImage image = fillImage(unitViewport(), withGap, 1);
    EXPECT_TRUE(painted(image, {0.5, 0.5}));
}

// A diamond whose four slanted edges each cross two sides of the frame is cut
// where the edges cross them: an octagon on the frame, its corners left empty.
TEST(PolyDrawEngine, SlantedEdgesAreCutWhereTheyCrossTheFrame)
{
    const std::vector<Pt> diamond = {{0.5, -0.3}, {1.3, 0.5}, {0.5, 1.3}, {-0.3, 0.5}};
    const Result r = polyDraw(unitViewport(), diamond, 1);
    ASSERT_EQ(r.calls.size(), 1u);
    ASSERT_EQ(r.calls[0].kind, DrawCall::Polygon);
    // The lower right edge follows y = x - 0.8, so it meets the bottom at (0.8, 0) and the right
    // side at (1, 0.2); the other corners mirror these. They are searched for in any order, since
    // the polygon may start anywhere.
    const std::vector<Pt> octagon = {{0.8, 0}, {1, 0.2}, {1, 0.8}, {0.8, 1},
                                     {0.2, 1}, {0, 0.8}, {0, 0.2}, {0.2, 0}};
    for (const Pt& want : octagon) {
        const QPointF w = pixel(want);
        bool found = false;
        for (const QPointF& p : r.calls[0].points)
            found = found || (std::fabs(p.x() - w.x()) < 1e-6 && std::fabs(p.y() - w.y()) < 1e-6);
        EXPECT_TRUE(found) << want.x << "," << want.y;
    }
    for (const QPointF& p : r.calls[0].points) {
        const double x = p.x() / W, y = (H - p.y()) / H;
        // Points on the diamond's outline have a sum of 0.8, as (0.8, 0) with 0.3 + 0.5. A frame
        // corner gives 0.5 + 0.5 = 1, so a polygon that wrongly took in a corner fails here even
        // though it holds the whole octagon.
        EXPECT_NEAR(std::fabs(x - 0.5) + std::fabs(y - 0.5), 0.8, 1e-9) << x << "," << y;
    }
    const QImage image = fillImage(unitViewport(), diamond, 1);
    // The same sum sorts the samples: (0.15, 0.9) gives 0.75 and is just inside the cut, (0.03,
    // 0.03) gives 0.94 and is outside.
    for (const Pt& p : {Pt{0.5, 0.5}, Pt{0.5, 0.02}, Pt{0.98, 0.5}, Pt{0.15, 0.9}})
        EXPECT_TRUE(painted(image, p)) << p.x << "," << p.y;
    for (const Pt& p : {Pt{0.03, 0.03}, Pt{0.97, 0.03}, Pt{0.97, 0.97}, Pt{0.03, 0.97}})
        EXPECT_FALSE(painted(image, p)) << p.x << "," << p.y;
}

}  // namespace
