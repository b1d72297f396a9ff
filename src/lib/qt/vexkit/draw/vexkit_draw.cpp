#include "vexkit_draw.h"

#include <QBrush>
#include <QColor>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPointF>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "VexViewport.h"
#include "gx_error.h"

int vexkit_setup_line(QPainter& painter, const QColor& color, int linewidth, int linestyle,
                      int joinstyle)
{
    QPen pen(color);
    pen.setWidth(linewidth);
    pen.setStyle(static_cast<Qt::PenStyle>(linestyle));
    pen.setJoinStyle(static_cast<Qt::PenJoinStyle>(joinstyle));
    painter.setPen(pen);
    return 0;
}

double vexkit_device_pixel_ratio(const QPainter& painter)
{
    // The engine's device: painter.device() is the widget in a render.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

void vexkit_device_line_width(QPainter& painter)
{
    const double ratio = vexkit_device_pixel_ratio(painter);
    if (ratio == 1.0 || !(ratio > 0.0))
        return;
    QPen pen = painter.pen();
    if (pen.style() == Qt::NoPen || pen.widthF() <= 0.0)
        return;
    pen.setWidthF(pen.widthF() / ratio);
    painter.setPen(pen);
}

int vexkit_setup_fill(QPainter& painter, const QColor& color)
{
    // Clears the pen too, so stroking afterwards needs vexkit_setup_line again.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(color, Qt::SolidPattern));
    return 0;
}

void vexkit_buffer_draws(QPainter& painter, int fill, int flush, VexviewportItem* vp, int w, int h,
                         double fx1, double fy1, double fx2, double fy2, int debug)
{
    if (!vp)
        return;
    // A flush always goes through so that nothing stays open across paints.
    if (w == 0 && h == 0 && !flush) {
        w = vp->w - vp->mleft - vp->mright;
        h = vp->h - vp->mbottom - vp->mtop;
        if (w < 3 || h < 3)
            return;
    }
    // Fractions count upwards but widget pixels downwards: with header.y2 400, mbottom 40 and h
    // 300, fy 0.5 becomes 360 - 150 = 210.
    const double left = vp->header.x1 + vp->mleft;
    const double bottom = vp->header.y2 - vp->mbottom;
    const double x1 = left + w * fx1;
    const double y1 = bottom - h * fy1;
    const double x2 = left + w * fx2;
    const double y2 = bottom - h * fy2;
    if (debug && !flush)
        printf("vexkit_buffer_draws: %f %f %f %f\n", x1, y1, x2, y2);
    vexkit_buffer_qtdraws(painter, fill, flush, vp, x1, y1, x2, y2, debug);
}

int vexkit_set_fpoints(int fnpts, int* fpoints_size, QPointF** fpoints)
{
    constexpr int initial = 1000;
    if (!*fpoints) {
        void* block = std::malloc(initial * sizeof(QPointF));
        if (!block) {
            gx_complain(1, "vexkit_set_fpoints: malloc() error.\n");
            return -1;
        }
        *fpoints = static_cast<QPointF*>(block);
        *fpoints_size = initial;
    }
    // Index fnpts must be free: 999 points still fit into 1000, while 1000 points double the
    // capacity to 2000.
    if (fnpts < *fpoints_size)
        return 0;
    // A buffer handed in without a usable capacity starts again from the
    // initial one; doubling zero would never make room.
    long long size = *fpoints_size > 0 ? *fpoints_size : initial;
    while (size <= fnpts)
        size *= 2;
    // A failed realloc leaves the old block valid, and *fpoints still points to it, so the
    // collected points are not lost.
    void* block = size <= INT_MAX ? std::realloc(*fpoints, size * sizeof(QPointF)) : nullptr;
    if (!block) {
        gx_complain(1, "vexkit_set_fpoints: realloc() error.\n");
        return -1;
    }
    *fpoints = static_cast<QPointF*>(block);
    *fpoints_size = static_cast<int>(size);
    return 0;
}

namespace {

constexpr int kStrokeCapacity = 1000;

struct SegmentBuffer {
    QPointF points[kStrokeCapacity];
    int npts = 0;
    QPointF* fpoints = nullptr;
    int fnpts = 0;
    int fpoints_size = 0;
    double lastx = 0.0, lasty = 0.0;

    bool append_fill(double x, double y)
    {
        if (vexkit_set_fpoints(fnpts, &fpoints_size, &fpoints) < 0)
            return false;
        // malloc gives raw memory, so the point is constructed in place.
        new (&fpoints[fnpts]) QPointF(x, y);
        ++fnpts;
        return true;
    }
};

// Numbered clockwise on the screen from the top, so that (e + 1) % 4 is the next edge of the walk.
enum Edge { EDGE_NONE = -1, EDGE_T = 0, EDGE_R = 1, EDGE_B = 2, EDGE_L = 3 };

struct Frame {
    double xleft, xright, ytop, ybottom;

    explicit Frame(const VexviewportItem* vp)
        : xleft(vp->header.x1 + vp->mleft), xright(vp->header.x2 - vp->mright),
          ytop(vp->header.y1 + vp->mtop), ybottom(vp->header.y2 - vp->mbottom)
    {
    }

    // The left and right edges decide corners before the top and bottom.
    Edge edge(double x, double y) const
    {
        // The comparisons are exact and look at one coordinate only, so points must already be
        // clipped to the plot; one that misses an edge by rounding counts as off the frame.
        if (x == xleft)
            return EDGE_L;
        if (x == xright)
            return EDGE_R;
        if (y == ytop)
            return EDGE_T;
        if (y == ybottom)
            return EDGE_B;
        return EDGE_NONE;
    }

    // The corner where an edge ends, walking clockwise on the screen.
    QPointF end_corner(Edge e) const
    {
        switch (e) {
        case EDGE_T:
            return QPointF(xright, ytop);
        case EDGE_R:
            return QPointF(xright, ybottom);
        case EDGE_B:
            return QPointF(xleft, ybottom);
        default:
            return QPointF(xleft, ytop);
        }
    }
};

// Joins the open polygon to the start of the next piece. Returns false when
// the buffer could not grow.
bool bridge_fill(SegmentBuffer& b, const VexviewportItem* vp, double x1, double y1)
{
    if (vp) {
        const Frame frame(vp);
        const Edge from = frame.edge(b.lastx, b.lasty);
        const Edge to = frame.edge(x1, y1);
        if (from != EDGE_NONE && to != EDGE_NONE) {
            // From the right edge to the left one this adds the bottom-right and bottom-left
            // corners; on the same edge it adds none.
            for (int e = from; e != to; e = (e + 1) % 4) {
                const QPointF corner = frame.end_corner(static_cast<Edge>(e));
                if (!b.append_fill(corner.x(), corner.y()))
                    return false;
            }
        }
    }
    // Off the frame the pieces are joined straight.
    return b.append_fill(x1, y1);
}

void draw_stroke(QPainter& painter, SegmentBuffer& b)
{
    if (b.npts >= 2)
        painter.drawPolyline(b.points, b.npts);
}

}  // namespace

void vexkit_buffer_qtdraws(QPainter& painter, int fill, int flush, VexviewportItem* vp, double x1,
                           double y1, double x2, double y2, int debug)
{
    static SegmentBuffer b;

    if (!fill) {
        if (flush) {
            if (debug) {
                printf("vexkit_buffer_qtdraws:");
                for (int i = 0; i < b.npts; ++i)
                    printf(" %f,%f", b.points[i].x(), b.points[i].y());
                printf("\n");
            }
            // A single point can remain after a full buffer was drawn; it needs no drawing.
            if (b.npts == 2)
                painter.drawLine(b.points[0], b.points[1]);
            else if (b.npts > 2)
                painter.drawPolyline(b.points, b.npts);
            b.npts = 0;
            return;
        }
        if (x1 == x2 && y1 == y2)
            return;
        if (b.npts > 0 && (x1 != b.lastx || y1 != b.lasty)) {
            draw_stroke(painter, b);
            b.npts = 0;
        }
        // Only a new polyline stores its start; a continuing segment shares the previous end, so a
        // joined run of n segments takes n + 1 points.
        if (b.npts == 0)
            b.points[b.npts++] = QPointF(x1, y1);
        b.points[b.npts++] = QPointF(x2, y2);
        b.lastx = x2;
        b.lasty = y2;
        if (b.npts >= kStrokeCapacity) {
            // Full: draw and carry on from the last point without a seam.
            draw_stroke(painter, b);
            b.points[0] = b.points[b.npts - 1];
            b.npts = 1;
        }
        return;
    }

    if (flush) {
        if (b.fnpts > 0)
            painter.drawPolygon(b.fpoints, b.fnpts, Qt::OddEvenFill);
        // Resetting pointer, count and capacity together makes the next polygon allocate afresh.
        std::free(b.fpoints);
        b.fpoints = nullptr;
        b.fnpts = 0;
        b.fpoints_size = 0;
        return;
    }
    if (x1 == x2 && y1 == y2)
        return;
    if (b.fnpts > 0) {
        // When growth fails the segment is dropped, and the points gathered so far stay for the
        // flush.
        if ((x1 != b.lastx || y1 != b.lasty) && !bridge_fill(b, vp, x1, y1))
            return;
    } else if (!b.append_fill(x1, y1)) {
        return;
    }
    if (!b.append_fill(x2, y2))
        return;
    b.lastx = x2;
    b.lasty = y2;
}
