/*
 * Sends line segments to the buffered drawing functions and checks the calls that reach a
 * recording paint device. Segments are added with the third argument 0 and the buffer is flushed
 * with 1; the second argument picks stroke (0) or fill (1), which are buffered apart from each
 * other. Connected segments are joined: a stroke with a break is drawn in pieces, whereas a fill
 * stays one polygon and bridges the break, along the frame when both ends lie on it. The remaining
 * tests cover the mapping of plot fractions to pixels, the growth of the fill buffer and the pen
 * and brush set-up.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QPointF>

#include <cstdlib>
#include <vector>

#include "engine_test_support.h"
#include "vexkit_draw.h"

using engine_test::DrawCall;
using engine_test::makeViewport;
using engine_test::RecordingDevice;
using engine_test::setMargins;

namespace {

// A 100 x 50 plot area with margins 10, 20, 5, 15: the frame runs from x 10
// to 110 and from y 15 to 65.
VexviewportItem framedViewport()
{
    VexviewportItem vp = makeViewport(100, 50, 0, 1, 0, 1);
    setMargins(vp, 10, 20, 5, 15);
    return vp;
}

// Pixel positions of the frame edges; y grows downwards, so the top is the smaller value.
constexpr double XL = 10, XR = 110, YT = 15, YB = 65;

struct Seg {
    double x1, y1, x2, y2;
};

// Sends pixel segments to the worker in one mode and flushes.
std::vector<DrawCall> draw(const std::vector<Seg>& segs, int fill)
{
    VexviewportItem vp = framedViewport();
    RecordingDevice device;
    {
        // The inner scope ends the painter before the recorded calls are read.
        QPainter painter(&device);
        for (const Seg& s : segs)
            vexkit_buffer_qtdraws(painter, fill, 0, &vp, s.x1, s.y1, s.x2, s.y2, 0);
        // Draws what is still buffered. The zero coordinates add no segment to the result.
        vexkit_buffer_qtdraws(painter, fill, 1, &vp, 0, 0, 0, 0, 0);
    }
    return device.calls();
}

void expectPoints(const std::vector<QPointF>& got, const std::vector<QPointF>& want)
{
    // A fatal failure leaves just this helper, which protects the indexing below; the calling test
    // carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "point " << i;
}

TEST(SegmentBuffer, StrokeJoinsConnectedSegments)
{
    struct Case {
        const char* name;
        std::vector<Seg> segs;
        std::vector<DrawCall> calls;
    };
    // The kind of call depends on what triggers it: a lone segment pushed out by a break arrives
    // as a two-point polyline, but one left over at the flush arrives as a line. A zero-length
    // segment is dropped before the connection test, so 2,2 still joins 2,2 across the one at 5,5.
    const Case cases[] = {
        {"connected segments make one polyline",
         {{1, 1, 2, 2}, {2, 2, 3, 1}, {3, 1, 4, 4}},
         {{DrawCall::Polyline, {{1, 1}, {2, 2}, {3, 1}, {4, 4}}}}},
        {"a break draws two lines",
         {{1, 1, 2, 2}, {3, 3, 4, 4}},
         {{DrawCall::Polyline, {{1, 1}, {2, 2}}}, {DrawCall::Line, {{3, 3}, {4, 4}}}}},
        {"a single segment is a line", {{1, 1, 2, 2}}, {{DrawCall::Line, {{1, 1}, {2, 2}}}}},
        {"zero-length segments are ignored",
         {{1, 1, 2, 2}, {5, 5, 5, 5}, {2, 2, 3, 3}},
         {{DrawCall::Polyline, {{1, 1}, {2, 2}, {3, 3}}}}},
        {"nothing buffered draws nothing", {}, {}},
        {"only a zero-length segment draws nothing", {{5, 5, 5, 5}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DrawCall> calls = draw(c.segs, 0);
        ASSERT_EQ(calls.size(), c.calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].kind, c.calls[i].kind);
            expectPoints(calls[i].points, c.calls[i].points);
        }
    }
}

TEST(SegmentBuffer, LongStrokeContinuesWithoutASeam)
{
    // 1500 connected segments have 1501 points. The first call takes 1000 of them; the second
    // repeats the last of these and adds the other 501, which makes 502.
    std::vector<Seg> segs;
    for (int i = 0; i < 1500; ++i)
        segs.push_back({double(i), double(i % 7), double(i + 1), double((i + 1) % 7)});
    const std::vector<DrawCall> calls = draw(segs, 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, DrawCall::Polyline);
    EXPECT_EQ(calls[1].kind, DrawCall::Polyline);
    ASSERT_EQ(calls[0].points.size(), 1000u);
    ASSERT_EQ(calls[1].points.size(), 502u);
    // Without the repeated point the segment between the two calls would be missing.
    EXPECT_EQ(calls[1].points.front(), calls[0].points.back());
    EXPECT_EQ(calls[1].points.back(), QPointF(1500, 1500 % 7));
}

TEST(SegmentBuffer, FillBridgesClockwiseAlongTheFrame)
{
    // Previous piece ends at a point of edge `from`, the next starts on edge
    // `to`; the walk appends the corners met clockwise, then the start point.
    const QPointF TL(XL, YT), TR(XR, YT), BR(XR, YB), BL(XL, YB);
    // There are two points on each edge, so that a walk staying on one edge still has distinct
    // ends.
    const QPointF onL(XL, 40), onR(XR, 30), onT(60, YT), onB(50, YB);
    const QPointF onL2(XL, 20), onR2(XR, 50), onT2(30, YT), onB2(80, YB);
    struct Case {
        const char* name;
        QPointF end, start;
        std::vector<QPointF> walk;
    };
    // Clockwise on screen means up the left edge and right along the top, so "L to R" passes TL
    // and TR. Two points on the same edge are joined directly even when the start lies behind the
    // end, as in "T to T" from x 60 to 30. In "to corner BL counts as L" the corner appears twice,
    // once from the walk and once as the start point.
    const Case cases[] = {
        {"L to L", onL, onL2, {onL2}},
        {"L to R", onL, onR, {TL, TR, onR}},
        {"L to T", onL, onT, {TL, onT}},
        {"L to B", onL, onB, {TL, TR, BR, onB}},
        {"R to L", onR, onL, {BR, BL, onL}},
        {"R to R", onR, onR2, {onR2}},
        {"R to T", onR, onT, {BR, BL, TL, onT}},
        {"R to B", onR, onB, {BR, onB}},
        {"T to L", onT, onL, {TR, BR, BL, onL}},
        {"T to R", onT, onR, {TR, onR}},
        {"T to T", onT, onT2, {onT2}},
        {"T to B", onT, onB, {TR, BR, onB}},
        {"B to L", onB, onL, {BL, onL}},
        {"B to R", onB, onR, {BL, TL, TR, onR}},
        {"B to T", onB, onT, {BL, TL, onT}},
        {"B to B, no corner", onB, onB2, {onB2}},
        // Corners count as the left or right edge.
        {"from corner TR counts as R", TR, onT, {BR, BL, TL, onT}},
        {"to corner BL counts as L", onT, BL, {TR, BR, BL, BL}},
        // Off the frame: joined straight.
        {"start off the frame", onR, QPointF(50, 40), {QPointF(50, 40)}},
        {"end off the frame", QPointF(50, 40), onT, {onT}},
    };
    // These lie off the frame and serve as the outer ends of the two segments, so the break falls
    // between end and start.
    const QPointF inside(60, 40), inside2(70, 45);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DrawCall> calls =
            draw({{inside.x(), inside.y(), c.end.x(), c.end.y()},
                  {c.start.x(), c.start.y(), inside2.x(), inside2.y()}},
                 1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, DrawCall::Polygon);
        // The polygon is the first segment, the walk, which already ends with the start of the
        // second, and then the final point.
        std::vector<QPointF> want{inside, c.end};
        want.insert(want.end(), c.walk.begin(), c.walk.end());
        want.push_back(inside2);
        expectPoints(calls[0].points, want);
    }
}

TEST(SegmentBuffer, FillContinuesAndFlushes)
{
    // A connected ring is one polygon, drawn odd-even at the flush; the next
    // polygon starts afresh.
    VexviewportItem vp = framedViewport();
    RecordingDevice device;
    QPainter painter(&device);
    // The ring closes on its first point, so the second round connects to the first: 6 segments
    // give 7 points.
    const std::vector<Seg> ring = {{20, 20, 80, 20}, {80, 20, 80, 60}, {80, 60, 20, 20}};
    for (int round = 0; round < 2; ++round)
        for (const Seg& s : ring)
            vexkit_buffer_qtdraws(painter, 1, 0, &vp, s.x1, s.y1, s.x2, s.y2, 0);
    // Flushing the stroke buffer does not touch the polygon.
    vexkit_buffer_qtdraws(painter, 0, 1, &vp, 0, 0, 0, 0, 0);
    // Fill segments stay buffered until their own flush, so nothing may have been drawn yet.
    EXPECT_TRUE(device.calls().empty());
    vexkit_buffer_qtdraws(painter, 1, 1, &vp, 0, 0, 0, 0, 0);
    vexkit_buffer_qtdraws(painter, 1, 0, &vp, 30, 30, 40, 40, 0);
    vexkit_buffer_qtdraws(painter, 1, 1, &vp, 0, 0, 0, 0, 0);
    // A second flush finds the buffer empty and must not add a third call.
    vexkit_buffer_qtdraws(painter, 1, 1, &vp, 0, 0, 0, 0, 0);
    painter.end();
    ASSERT_EQ(device.calls().size(), 2u);
    EXPECT_EQ(device.calls()[0].points.size(), 7u);
    expectPoints(device.calls()[1].points, {{30, 30}, {40, 40}});
}

TEST(SegmentBuffer, FractionsMapToThePlotArea)
{
    struct Case {
        const char* name;
        int w, h;  // passed to vexkit_buffer_draws
        double fx1, fy1, fx2, fy2;
        std::vector<QPointF> want;  // empty: nothing drawn
    };
    // Fractions are measured from the lower left corner, and a size of 0 takes the plot size from
    // the viewport. For "middle", 0.25 and 0.75 give x = 10 + 0.25 * 100 = 35 and y = 65 - 0.75 *
    // 50 = 27.5.
    const Case cases[] = {
        {"corners from the record", 0, 0, 0, 0, 1, 1, {{XL, YB}, {XR, YT}}},
        {"explicit size", 50, 10, 0, 0, 1, 1, {{XL, YB}, {XL + 50, YB - 10}}},
        {"middle", 0, 0, 0.5, 0.5, 0.25, 0.75, {{60, 40}, {35, 27.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VexviewportItem vp = framedViewport();
        RecordingDevice device;
        {
            QPainter painter(&device);
            vexkit_buffer_draws(painter, 0, 0, &vp, c.w, c.h, c.fx1, c.fy1, c.fx2, c.fy2, 0);
            vexkit_buffer_draws(painter, 0, 1, &vp, c.w, c.h, 0, 0, 0, 0, 0);
        }
        ASSERT_EQ(device.calls().size(), 1u);
        expectPoints(device.calls()[0].points, c.want);
    }
}

TEST(SegmentBuffer, TinyPlotAreaDrawsNothing)
{
    // One small dimension is enough: the width is 2 pixels while the height is 100.
    VexviewportItem vp = makeViewport(2, 100, 0, 1, 0, 1);
    RecordingDevice device;
    {
        QPainter painter(&device);
        vexkit_buffer_draws(painter, 0, 0, &vp, 0, 0, 0, 0, 1, 1, 0);
        vexkit_buffer_draws(painter, 0, 1, &vp, 0, 0, 0, 0, 0, 0, 0);
    }
    EXPECT_TRUE(device.calls().empty());
}

TEST(SegmentBuffer, FillBufferGrowsByDoubling)
{
    struct Case {
        int fnpts;
        int size;
    };
    // The rows depend on their order, since size and points carry over. The capacity must exceed
    // fnpts: 999 still fits in 1000, 1000 does not, and 4500 doubles twice in one call, from 2000
    // to 8000.
    const Case cases[] = {{0, 1000}, {999, 1000}, {1000, 2000}, {1999, 2000}, {4500, 8000}};
    int size = 0;
    QPointF* points = nullptr;
    for (const Case& c : cases) {
        ASSERT_EQ(vexkit_set_fpoints(c.fnpts, &size, &points), 0);
        EXPECT_EQ(size, c.size) << c.fnpts;
        ASSERT_NE(points, nullptr);
        points[c.fnpts] = QPointF(c.fnpts, 1);  // the room asked for is there
    }
    // A buffer without a recorded capacity grows from the initial size.
    size = 0;
    // The pointer is still set while the capacity reads 0, so growth counts from 1000 again and
    // stops at 2000, not at the earlier 8000.
    ASSERT_EQ(vexkit_set_fpoints(1500, &size, &points), 0);
    EXPECT_EQ(size, 2000);
    points[1500] = QPointF(1500, 1);
    // The caller owns the buffer and releases it with free, not delete.
    std::free(points);
}

TEST(SegmentBuffer, PenAndBrushSetUp)
{
    RecordingDevice device;
    QPainter painter(&device);
    struct Case {
        int width, style, join;
    };
    // All three values change from case to case, so a setting left from the previous pen would
    // show. The join of -1 is no Qt join style and is expected back unchanged.
    for (const Case& c : {Case{3, Qt::DashLine, Qt::MiterJoin}, Case{1, Qt::SolidLine, Qt::RoundJoin},
                          Case{0, Qt::DotLine, -1}}) {
        EXPECT_EQ(vexkit_setup_line(painter, QColor(255, 0, 0), c.width, c.style, c.join), 0);
        EXPECT_EQ(painter.pen().color(), QColor(255, 0, 0));
        EXPECT_EQ(painter.pen().width(), c.width);
        EXPECT_EQ(painter.pen().style(), c.style);
        EXPECT_EQ(static_cast<int>(painter.pen().joinStyle()), c.join);
    }
    EXPECT_EQ(vexkit_setup_fill(painter, QColor(0, 0, 255)), 0);
    // The line set-up above left a visible pen; filling has to replace it, or polygons would get
    // an outline.
    EXPECT_EQ(painter.pen().style(), Qt::NoPen);
    EXPECT_EQ(painter.brush().style(), Qt::SolidPattern);
    EXPECT_EQ(painter.brush().color(), QColor(0, 0, 255));
}

}  // namespace
