// Tick and grid lines of constant x and constant y, as segments reaching Qt.
// The viewport record has a 500 x 400 plot area and no margins, so plot
// fraction (fx, fy) is device pixel (500 fx, 400 - 400 fy).
#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "text_test_support.h"
#include "vexkit_axis.h"
#include "vexkit_transform.h"

using text_test::Segment;
using text_test::TextRecordingDevice;

namespace {

const QColor kBlack(Qt::black);

// Segments of the small (extent 0..small) and big (extent 0..big) sets.
struct Drawn {
    std::vector<double> small, big;  // positions along the axis, in drawing order
    std::vector<Segment> all;
};

// Vertical segments are sorted into sets by their length, horizontal ones
// likewise.
Drawn sortBySet(const std::vector<Segment>& segs, double smallLength, double bigLength, bool vertical)
{
    Drawn d;
    d.all = segs;
    for (const Segment& s : segs) {
        const bool isVertical = s.a.x() == s.b.x();
        if (isVertical != vertical)
            continue;
        const double len = vertical ? std::fabs(s.a.y() - s.b.y()) : std::fabs(s.a.x() - s.b.x());
        const double at = vertical ? s.a.x() : s.a.y();
        if (std::fabs(len - smallLength) < 1e-6)
            d.small.push_back(at);
        else if (std::fabs(len - bigLength) < 1e-6)
            d.big.push_back(at);
    }
    return d;
}

struct XCall {
    double incr = 0, incr_small = 0;
    int width = 1, width_small = 1;
    double mindx = 200;
    const QColor* color = &kBlack;
    const QColor* color_small = &kBlack;
};

// Small lines 0..0.05 of the height (20 px), big lines 0..0.1 (40 px).
Drawn drawX(VexviewportItem& vp, const XCall& c = {})
{
    TextRecordingDevice device;
    QPainter painter(&device);
    vexkit_draw_xaxis_stuff(painter, &vp, c.color, c.width, 1, c.incr, 0, 0.1, c.color_small,
                            c.width_small, 1, c.incr_small, 0, 0.05, c.mindx);
    painter.end();
    return sortBySet(text_test::segments(device.calls()), 20, 40, true);
}

// Small lines 0..0.02 of the width (10 px), big lines 0..0.04 (20 px).
Drawn drawY(VexviewportItem& vp, double incr = 0, double mindy = 100, int width_small = 1)
{
    TextRecordingDevice device;
    QPainter painter(&device);
    vexkit_draw_yaxis_stuff(painter, &vp, &kBlack, 1, 1, incr, 0, 0.04, &kBlack, width_small, 1, 0,
                            0, 0.02, mindy);
    painter.end();
    return sortBySet(text_test::segments(device.calls()), 10, 20, false);
}

std::vector<double> pixelsOf(const std::vector<double>& values, double start, double end,
                             double length, bool log = false)
{
    std::vector<double> out;
    for (double v : values) {
        const double f = log ? (std::log10(v) - std::log10(start)) / (std::log10(end) - std::log10(start))
                             : (v - start) / (end - start);
        out.push_back(length * f);
    }
    return out;
}

void expectPositions(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6) << "line " << i;
}

TEST(AxisLines, LinearAxisHasNiceBigAndSmallLines)
{
    VexviewportItem vp = engine_test::makeViewport(500, 400, 0, 10, 0, 100);
    const Drawn d = drawX(vp);
    expectPositions(d.big, {0, 125, 250, 375, 500});
    ASSERT_EQ(d.small.size(), 21u);
    for (size_t i = 0; i < d.small.size(); ++i)
        EXPECT_NEAR(d.small[i], 25.0 * i, 1e-6);
    // The lines stand on the bottom edge and rise by their extent.
    for (const Segment& s : d.all) {
        EXPECT_DOUBLE_EQ(std::max(s.a.y(), s.b.y()), 400.0);
    }
}

TEST(AxisLines, CallersIncrementAndDecreasingAxes)
{
    VexviewportItem vp = engine_test::makeViewport(500, 400, 0, 10, 0, 100);
    XCall c;
    c.incr = 4;
    Drawn d = drawX(vp, c);
    expectPositions(d.big, {0, 200, 400});
    EXPECT_EQ(d.small.size(), 26u);

    VexviewportItem reversed = engine_test::makeViewport(500, 400, 10, 0, 0, 100);
    d = drawX(reversed);
    expectPositions(d.big, {0, 125, 250, 375, 500});
    EXPECT_EQ(d.small.size(), 21u);
}

TEST(AxisLines, EndValueReachedThroughRoundingIsDrawn)
{
    // 0.1 * 3 lands a hair above 0.3; the line on the right edge stays.
    VexviewportItem vp = engine_test::makeViewport(500, 400, 0, 0.3, 0, 100);
    const Drawn d = drawX(vp);
    expectPositions(d.big, pixelsOf({0, 0.1, 0.2, 0.3}, 0, 0.3, 500));
}

TEST(AxisLines, LinearYLinesAndMercatorParallels)
{
    VexviewportItem vp = engine_test::makeViewport(500, 400, 0, 10, 0, 100);
    Drawn d = drawY(vp);
    // 100 over 400 px with 100 px spacing: the raw step 25 is not below
    // 0.25 * 100, so big lines fall every 10.
    ASSERT_EQ(d.big.size(), 11u);
    for (size_t i = 0; i < d.big.size(); ++i)
        EXPECT_NEAR(d.big[i], 400 - 40.0 * i, 1e-6);
    EXPECT_EQ(d.small.size(), 101u);

    VexviewportItem merc = engine_test::makeViewport(500, 400, 0, 10, vexkit_merc_lat2y(-80),
                                                     vexkit_merc_lat2y(80), VEX_WTRAN_MERC);
    d = drawY(merc, 30, 10, -1);
    std::vector<double> want;
    for (double lat : {-60.0, -30.0, 0.0, 30.0, 60.0})
        want.push_back(400 - 400 * (vexkit_merc_lat2y(lat) - merc.ybottom) /
                                 (merc.ytop - merc.ybottom));
    expectPositions(d.big, want);
    EXPECT_TRUE(d.small.empty());
}

TEST(AxisLines, LogarithmicAxisDrawsDecadesAndMultiples)
{
    VexviewportItem vp = engine_test::makeViewport(500, 400, 1, 1000, 0, 100);
    vp.xmode = VEX_MODE_LOG;
    const Drawn d = drawX(vp);
    expectPositions(d.big, pixelsOf({1, 10, 100, 1000}, 1, 1000, 500, true));
    std::vector<double> multiples;
    for (double decade : {1.0, 10.0, 100.0})
        for (int i = 1; i <= 9; ++i)
            multiples.push_back(i * decade);
    multiples.push_back(1000);
    expectPositions(d.small, pixelsOf(multiples, 1, 1000, 500, true));
}

// Walking down the decades lists 1.0, 0.9, ..., 0.2 of each: the same
// values, from the left edge (1000) rightwards.
TEST(AxisLines, DecreasingLogarithmicAxisWalksDownwards)
{
    VexviewportItem vp = engine_test::makeViewport(500, 400, 1000, 1, 0, 100);
    vp.xmode = VEX_MODE_LOG;
    const Drawn d = drawX(vp);
    expectPositions(d.big, pixelsOf({1000, 100, 10, 1}, 1000, 1, 500, true));
    std::vector<double> multiples;
    for (double decade : {1000.0, 100.0, 10.0})
        for (int i = 1; i <= 9; ++i)
            multiples.push_back((11 - i) * decade * 0.1);
    multiples.push_back(1);
    expectPositions(d.small, pixelsOf(multiples, 1000, 1, 500, true));
}

TEST(AxisLines, ValuesJustOutsideThePlotAreKeptWithinASlack)
{
    // The lines at 1 lie `outside` of the plot beyond its left edge: kept at
    // 0.000005, dropped at 0.00002.
    const struct {
        double outside;
        size_t big;
    } cases[] = {{0.000005, 4}, {0.00002, 3}};
    for (const auto& c : cases) {
        // log10 of the left bound s puts 1 at f = -s / (3 - s).
        const double start = 3 * c.outside / (1 + c.outside);
        VexviewportItem vp =
            engine_test::makeViewport(500, 400, std::pow(10.0, start), 1000, 0, 100);
        vp.xmode = VEX_MODE_LOG;
        const Drawn d = drawX(vp);
        EXPECT_EQ(d.big.size(), c.big) << c.outside;
        EXPECT_EQ(d.small.size(), c.big == 4 ? 28u : 27u) << c.outside;
    }
}

TEST(AxisLines, SetsSwitchOff)
{
    VexviewportItem vp = engine_test::makeViewport(500, 400, 0, 10, 0, 100);
    const struct {
        const char* what;
        int width, width_small;
        bool nullColor, nullSmallColor;
        size_t big, small;
    } cases[] = {
        {"big width -1", -1, 1, false, false, 0, 21},
        {"small width -1", 1, -1, false, false, 5, 0},
        {"width 0 is a thin line", 0, 0, false, false, 5, 21},
        {"no big colour", 1, 1, true, false, 0, 21},
        {"no small colour", 1, 1, false, true, 5, 0},
    };
    for (const auto& c : cases) {
        XCall call;
        call.width = c.width;
        call.width_small = c.width_small;
        call.color = c.nullColor ? nullptr : &kBlack;
        call.color_small = c.nullSmallColor ? nullptr : &kBlack;
        const Drawn d = drawX(vp, call);
        EXPECT_EQ(d.big.size(), c.big) << c.what;
        EXPECT_EQ(d.small.size(), c.small) << c.what;
    }
}

TEST(AxisLines, NothingWithoutScales)
{
    const struct {
        const char* what;
        VexviewportItem vp;
        int xmode;
    } cases[] = {
        {"plot 2 pixels wide", engine_test::makeViewport(2, 400, 0, 10, 0, 100), VEX_MODE_LIN},
        {"empty range", engine_test::makeViewport(500, 400, 5, 5, 0, 100), VEX_MODE_LIN},
        {"empty log range", engine_test::makeViewport(500, 400, 10, 10, 0, 100), VEX_MODE_LOG},
        {"log of a negative bound", engine_test::makeViewport(500, 400, -10, 10, 0, 100),
         VEX_MODE_LOG},
    };
    for (const auto& c : cases) {
        VexviewportItem vp = c.vp;
        vp.xmode = c.xmode;
        EXPECT_TRUE(drawX(vp).all.empty()) << c.what;
    }
}

// On an equidistant map whole meridians and parallels are drawn, whatever
// extent is asked for.
TEST(AxisLines, EquidistantMapsGetMeridiansAndParallels)
{
    VexviewportItem vp = engine_test::makeViewport(500, 400, -90, 90, -90, 90, VEX_WTRAN_EDP);
    vp.bblonmin = -90;
    vp.bblonmax = 90;
    vp.bblatmin = -90;
    vp.bblatmax = 90;

    TextRecordingDevice device;
    QPainter painter(&device);
    vexkit_draw_xaxis_stuff(painter, &vp, &kBlack, 1, 1, 0, 0, 0.02, &kBlack, -1, 1, 0, 0, 0.01,
                            200);
    painter.end();
    // Meridians at -50, 0 and 50; the central one runs straight from pole
    // to pole through the middle.
    bool central = false;
    int longLines = 0;
    for (const auto& call : device.calls()) {
        double ymin = 1e9, ymax = -1e9, xmin = 1e9, xmax = -1e9;
        for (const QPointF& p : call.points) {
            ymin = std::min(ymin, p.y());
            ymax = std::max(ymax, p.y());
            xmin = std::min(xmin, p.x());
            xmax = std::max(xmax, p.x());
        }
        if (ymax - ymin > 300)
            ++longLines;
        if (std::fabs(xmin - 250) < 1e-6 && std::fabs(xmax - 250) < 1e-6 && ymax - ymin > 399)
            central = true;
    }
    EXPECT_EQ(longLines, 3);
    EXPECT_TRUE(central);

    TextRecordingDevice device2;
    QPainter painter2(&device2);
    vexkit_draw_yaxis_stuff(painter2, &vp, &kBlack, 1, 1, 0, 0, 0.02, &kBlack, -1, 1, 0, 0, 0.01,
                            100);
    painter2.end();
    // The equator crosses the whole plot at mid height (in two pieces: the
    // far side of the globe is clipped away between them).
    double xmin = 1e9, xmax = -1e9;
    for (const auto& call : device2.calls()) {
        bool flat = true;
        for (const QPointF& p : call.points)
            flat = flat && std::fabs(p.y() - 200) < 1e-6;
        if (!flat)
            continue;
        for (const QPointF& p : call.points) {
            xmin = std::min(xmin, p.x());
            xmax = std::max(xmax, p.x());
        }
    }
    EXPECT_LT(xmin, 1);
    EXPECT_GT(xmax, 499);
}

}  // namespace
