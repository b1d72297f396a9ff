// The kept reference of VexMapData's vector path: each segment painted as it
// is read, with a new path builder, its own paths, pen and clip. Slow and
// plain; the sameness tests and the benchmarks compare the fast path with it.
#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cstdlib>
#include <vector>

#include "VexMapData.h"
#include "VexMapDataVector_p.h"
#include "VexPolyDraw.h"
#include "VexViewport.h"
#include "gx_error.h"
#include "vexkit_draw.h"

using namespace vexmapdata;

namespace {

// Longitudes and latitudes of one segment, kept for a whole drawVector call
// and only ever enlarged.
class PointBuffers {
public:
    PointBuffers() = default;
    ~PointBuffers()
    {
        if (!kept)
            release();
    }
    PointBuffers(const PointBuffers&) = delete;
    PointBuffers& operator=(const PointBuffers&) = delete;

    // Room for npts points; false after a complaint (the buffers are gone).
    bool reserve(long npts)
    {
        const size_t need = size_t(std::max(npts + 2, 10L)) * sizeof(double);
        if (!xplt) {
            xplt = static_cast<double*>(malloc(need));
            if (!xplt)
                return fail("VexMapData::VexdrawVector: malloc(xplt,%ld) error.\n", need);
            yplt = static_cast<double*>(malloc(need));
            if (!yplt)
                return fail("VexMapData::VexdrawVector: malloc(yplt,%ld) error.\n", need);
            alloc_size = need;
        } else if (alloc_size < need) {
            double* x = static_cast<double*>(realloc(xplt, need));
            if (!x)
                return fail("VexMapData::VexdrawVector: realloc(xplt,%ld) error.\n", need);
            xplt = x;
            double* y = static_cast<double*>(realloc(yplt, need));
            if (!y)
                return fail("VexMapData::VexdrawVector: realloc(yplt,%ld) error.\n", need);
            yplt = y;
            alloc_size = need;
        }
        return true;
    }

    double* xplt = nullptr;
    double* yplt = nullptr;
    size_t alloc_size = 0;
    bool kept = false;  // the renderer keeps them for its next call

private:
    bool fail(const char* format, size_t bytes)
    {
        gx_complain(1, format, static_cast<long>(bytes));
        release();
        return false;
    }
    void release()
    {
        free(xplt);
        free(yplt);
        xplt = yplt = nullptr;
        alloc_size = 0;
    }
};

// What one segment is painted with on the reference path.
struct SegmentStyle {
    bool line = false;
    bool fill = false;
    QPen pen{Qt::NoPen};
    QBrush brush{Qt::NoBrush};
};

// The fill first (pen off), then the line (brush off).
void draw_paths(QPainter& painter, const SegmentStyle& style, const QPainterPath& fill,
                const QPainterPath& line)
{
    if (style.fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.brush);
        painter.drawPath(fill);
    }
    if (style.line) {
        painter.setPen(style.pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(line);
    }
}

// Paints one segment, or one whole-turn copy of it, in plot-area pixels:
// the fill first (pen off), then the line (brush off), each from its own
// path, so that the plot rectangle under an inside-out fill is never
// stroked.
void paint_segment(QPainter& painter, VexviewportItem* vp, const SegmentStyle& style, int npts,
                   double* lons, double* lats, bool pole_points, bool inside_out)
{
    const int w = vp->w - vp->mleft - vp->mright;
    const int h = vp->h - vp->mbottom - vp->mtop;
    QPainterPath shape;
    if (style.fill || !pole_points) {
        VexPolyDraw draw(vp, 0);
        draw.addPoints(&shape, npts, lons, lats, 0, 0);
    }
    QPainterPath outside;
    if (style.fill && inside_out) {
        turn_inside_out(&outside, w, h);
        outside.addPath(shape);
    }
    QPainterPath broken;
    if (style.line && pole_points) {
        VexPolyDraw draw(vp, 0);
        add_line_points(draw, &broken, npts, lons, lats);
    }

    painter.setClipRect(vp->mleft, vp->mtop, w, h, Qt::ReplaceClip);
    painter.translate(vp->mleft, vp->mtop);
    draw_paths(painter, style, inside_out ? outside : shape, pole_points ? broken : shape);
    painter.translate(-vp->mleft, -vp->mtop);
}

}  // namespace

void vexmapdata::draw_vector_reference(QPainter& painter, const VexMapData& data,
                                       VexviewportItem* vp, const VectorLevels& asked)
{
    View view;
    const GxMapDataResolution* res = nullptr;
    if (!vector_view(data, vp, &view, &res))
        return;
    std::vector<Job> jobs;
    select_segments(data, *res, *vp, asked, &jobs);
    PointBuffers buf;
    for (const Job& job : jobs) {
        const GxMapDataVectorSegment& seg = *job.seg;
        SegmentStyle style;
        if (job.line >= 0) {
            // The library's line set-up, kept to be restored per segment.
            style.line = true;
            vexkit_setup_line(painter, *asked.outline[job.line].color, asked.linewidth[job.line],
                              Qt::SolidLine, Qt::RoundJoin);
            vexkit_device_line_width(painter);
            style.pen = painter.pen();
        }
        if (job.fill >= 0) {
            style.fill = true;
            style.brush = QBrush(job.fill ? *asked.land.color : *asked.water.color, Qt::SolidPattern);
        }
        if (!buf.reserve(seg.npts))
            return;
        const int npts = static_cast<int>(seg.npts);
        double* lons = buf.xplt;
        double* lats = buf.yplt;
        for_each_piece(seg, view, style.fill, npts, lons, lats,
                       [&](bool pole_points, bool inside_out) {
                           paint_segment(painter, vp, style, npts, lons, lats, pole_points,
                                         inside_out);
                       });
    }
}
