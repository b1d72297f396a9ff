// What the vector paths of VexMapData share (VexMapDataVector.cpp,
// VexMapDataVectorPaint.cpp, VexMapDataVectorReference.cpp): the frame's
// view, the segments it draws, how a segment's points are read and copied
// across whole turns, and the fast path's chunks, pieces and bands.
// Internal: not installed.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRect>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "VexMapData.h"
#include "VexPolyDraw.h"
#include "VexScalemap.h"

namespace vexmapdata {

inline double fold_longitude(double lon)
{
    if (!std::isfinite(lon))
        return lon;
    if (lon > 180.0 || lon < -180.0)
        lon = std::remainder(lon, 360.0);  // into -180..180
    return lon;
}

inline GxMapDataXY read_point(const GxMapDataVectorSegment& seg, long i, bool big_endian)
{
    GxMapDataXY p;
    std::memcpy(&p, seg.pts + i, sizeof p);  // the mapping need not align points
    return gxmap_host_point(big_endian ? GXMAP_DATA_POINTS_BIG_ENDIAN : GXMAP_DATA_POINTS_HOST,
                            p);
}

inline void add_points(VexPolyDraw& draw, QPainterPath* path, int npts, double* lons, double* lats)
{
    draw.addPoints(path, npts, lons, lats, 0, 0);
}

inline void add_points(VexPolyDraw& draw, VexPointRuns* runs, int npts, double* lons, double* lats)
{
    draw.addPoints(runs, npts, lons, lats, 0);
}

// Appends the points of a line to stroke. Points on a pole are where a ring
// circling that pole was closed over it, not part of the line drawn from the
// data, so the line breaks there.
template <class Target>
void add_line_points(VexPolyDraw& draw, Target* path, int npts, double* lons, double* lats)
{
    double gap = VexScalemap::gap_marker;
    bool first_run = true;
    for (int i = 0; i < npts;) {
        while (i < npts && std::fabs(lats[i]) >= 90.0)
            ++i;
        int end = i;
        while (end < npts && std::fabs(lats[end]) < 90.0)
            ++end;
        if (end > i) {
            if (!first_run)
                add_points(draw, path, 1, &gap, &gap);
            add_points(draw, path, end - i, lons + i, lats + i);
            first_run = false;
        }
        i = end;
    }
}

// Starts a path with the plot rectangle: a polygon holding the antipode
// comes out as its outside, and the rectangle under it turns it back.
void turn_inside_out(QPainterPath* outside, int w, int h);

inline bool has_pole_points(int npts, const double* lats)
{
    return std::any_of(lats, lats + npts, [](double lat) { return std::fabs(lat) >= 90.0; });
}

// One segment, or one whole-turn copy of it, as built into its chunk.
struct Piece {
    int fill_first = 0, fill_runs = 0;  // sub-paths to fill (indices into runs.starts)
    int line_first = 0, line_runs = 0;  // sub-paths to stroke
    bool fill_inside_out = false;       // a fill_as_path fill goes under the plot rectangle
    bool fill_as_path = false;          // only a QPainterPath fills these sub-paths alike
    // Box of everything the piece paints, before the pen's width.
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// The pixels of a raster image a painter paints on.
struct RasterTarget {
    uchar* bits = nullptr;
    int width = 0, height = 0;
    qsizetype bpl = 0;
    QImage::Format format = QImage::Format_Invalid;
    int scale = 1;  // device pixels per logical pixel
    bool operator==(const RasterTarget& o) const
    {
        return bits == o.bits && width == o.width && height == o.height && bpl == o.bpl &&
               format == o.format && scale == o.scale;
    }
};

}  // namespace vexmapdata

// The view one frame's segments are placed in.
struct VexMapData::VectorScratch::View {
    VexviewportItem* vp;
    int w, h;  // plot area
    bool big_endian, edp;
    double antipode_lat, antipode_lon;
    double view_left, view_right;
    int max_copies;
};

// A worker's path builder and point buffers.
struct VexMapData::VectorScratch::Worker {
    std::unique_ptr<VexPolyDraw> draw;
    std::vector<double> lons, lats;
};

// The sub-paths built for one chunk of segments.
struct VexMapData::VectorScratch::Chunk {
    VexPointRuns runs;
    std::vector<vexmapdata::Piece> pieces;
    // 0 while being built, 1 when built, -1 when building failed.
    std::atomic<int> state{0};
};

// One segment to draw: with the line of level `line` (-1: none) and the
// water (0) or land (1) fill (-1: none); built into the pieces
// [first_piece, first_piece + npieces) of chunk `chunk`.
struct VexMapData::VectorScratch::Job {
    const GxMapDataVectorSegment* seg;
    int line, fill;
    int chunk, first_piece, npieces;
    // Box of all its pieces, once built: a band it misses skips them all.
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};


// What one frame's pieces are painted with: per level its pen, per kind of
// fill its brush, whether lines may be drawn from points, and where the plot
// area lies on a target image painted in bands.
struct VexMapData::VectorScratch::Paint {
    const QPen* pens[VEXMAPDATA_MAX_LEVELS] = {};
    const QBrush* brushes[2] = {};
    bool unscaled = false, antialiased = false;
    int w = 0, h = 0;    // plot area
    size_t end_job = 0;  // jobs from here on were not built
    // The target, the device pixel of the plot area's corner and the
    // painter's render hints.
    vexmapdata::RasterTarget target;
    int ox = 0, oy = 0;
    QPainter::RenderHints hints;
};

// The pens and brushes paint_jobs sets.
struct VexMapData::VectorScratch::Style {
    const QPen* pens[VEXMAPDATA_MAX_LEVELS] = {};
    double widths[VEXMAPDATA_MAX_LEVELS] = {};  // of the pens
    const QBrush* brushes[2] = {};
    const QPen* no_pen = nullptr;
    const QBrush* no_brush = nullptr;
};

// A rectangle of the plot area, painted on images over the target's memory:
// the fills on one of the rectangle's own pixels (the fill rasteriser then
// skips the rest of each shape, and keeps no long rows of cells), the lines
// on one of the whole target clipped to the rectangle (the line rasteriser
// cuts lines at the device's edges, which so stay the target's). Images and
// painters are remade only when the target or the rectangle change.
struct VexMapData::VectorScratch::Band {
    QRect area;          // in plot pixels
    bool ready = false;  // on the target, painters active
    vexmapdata::RasterTarget target;
    QRect device;  // the rectangle in the target's device pixels
    QImage part, whole;
    QPainter fill, line;
    QPainterPath path;
    // Copies of the frame's pens and brushes owned by the band: painters on
    // many threads setting one shared pen or brush wait on its counter.
    std::array<QPen, VEXMAPDATA_MAX_LEVELS> pens, pens_from;
    std::array<QBrush, 2> brushes, brushes_from;  // the copies, what they copy
    QPen no_pen;
    QBrush no_brush;
    Style style;
};

namespace vexmapdata {

using View = VexMapData::VectorScratch::View;
using Job = VexMapData::VectorScratch::Job;
using Paint = VexMapData::VectorScratch::Paint;
using Band = VexMapData::VectorScratch::Band;
using Style = VexMapData::VectorScratch::Style;

// What drawVector is asked to draw: per level whether it is stroked, with
// which colour and width and from which resolution on, and the two fills.
struct VectorLevels {
    unsigned int levels;
    Vex_Color* outline;
    int* linewidth;
    int* min_resolution;
    Vex_Color& water;
    Vex_Color& land;
};

// The view of `data`'s selected vector resolution in `vp`, and that
// resolution; false where the frame draws nothing.
bool vector_view(const VexMapData& data, VexviewportItem* vp, View* view,
                 const GxMapDataResolution** res);

// The segments of `res` the frame draws, in the order they are painted,
// each with its line level and kind of fill.
void select_segments(const VexMapData& data, const GxMapDataResolution& res,
                     const VexviewportItem& vp, const VectorLevels& levels, std::vector<Job>* jobs);

// Reads the segment's points as they are drawn into lons, lats and calls
// piece(pole_points, inside_out): once on the equidistant map, once per
// visible whole-turn copy on the others (the longitudes shifted to it).
template <class Piece>
void for_each_piece(const GxMapDataVectorSegment& seg, const View& v, bool fill, int npts,
                    double* lons, double* lats, Piece&& piece)
{
    if (v.edp) {
        for (int i = 0; i < npts; ++i) {
            const GxMapDataXY p = read_point(seg, i, v.big_endian);
            lons[i] = fold_longitude(p.lon_microdegrees * 1e-6);
            lats[i] = p.lat_microdegrees * 1e-6;
        }
        const bool inside_out =
            fill && VexMapData::isInside(v.antipode_lat, v.antipode_lon, npts, lats, lons);
        piece(has_pole_points(npts, lats), inside_out);
        return;
    }

    double lon_min, lon_max;
    if (v.big_endian) {
        int64_t offset = 0, previous = 0;
        for (int i = 0; i < npts; ++i) {
            const GxMapDataXY p = read_point(seg, i, true);
            int64_t x = p.lon_microdegrees;
            if (i > 0) {
                while (x + offset - previous > 180000000)
                    offset -= 360000000;
                while (x + offset - previous < -180000000)
                    offset += 360000000;
            }
            x += offset;
            previous = x;
            lons[i] = x * 1e-6;
            lats[i] = p.lat_microdegrees * 1e-6;
        }
        lon_min = *std::min_element(lons, lons + npts);
        lon_max = *std::max_element(lons, lons + npts);
    } else {
        for (int i = 0; i < npts; ++i) {
            const GxMapDataXY p = read_point(seg, i, false);
            lons[i] = p.lon_microdegrees * 1e-6;
            lats[i] = p.lat_microdegrees * 1e-6;
        }
        lon_min = seg.lonmin * 1e-6;
        lon_max = seg.lonmax * 1e-6;
    }

    // The leftmost whole turn whose largest longitude lies right of the left
    // edge.
    double turns = 360.0 * (std::floor((v.view_left - lon_max) / 360.0) + 1.0);
    for (int i = 0; i < 4 && lon_max + turns <= v.view_left; ++i)
        turns += 360.0;
    for (int i = 0; i < 4 && lon_max + turns - 360.0 > v.view_left; ++i)
        turns -= 360.0;
    auto shift = [&](double by) {
        for (int i = 0; i < npts; ++i)
            lons[i] += by;
        lon_min += by;
        lon_max += by;
    };
    if (turns != 0.0)
        shift(turns);
    const bool pole_points = has_pole_points(npts, lats);

    for (int copies = 0;
         lon_max >= v.view_left && lon_min <= v.view_right && copies < v.max_copies; ++copies) {
        piece(pole_points, false);
        shift(360.0);
    }
}

// Paints the built jobs of the frame `f` (VexMapDataVectorPaint.cpp, where
// the whole story is).
bool paint_jobs(const VexMapData::VectorScratch& scratch, const Paint& f, const Style& style,
                QPainter& fill, QPainter& line, QPainterPath& path, const QRect& area, bool wait);

// Readies the bands of a frame painted on the workers, sized for
// `nworkers`: their count, or 0 where the painter's target or the pens do
// not allow bands and the frame is painted on the caller's thread.
size_t setup_bands(QPainter& painter, const View& view, VexMapData::VectorScratch& scratch,
                   Paint& paint, size_t nworkers);
// Builds and paints the frame in `nbands` bands on the workers; false when
// a part could not be built.
bool paint_in_bands(VexMapData::VectorScratch& scratch, const Paint& paint, GxWorkerPool& pool,
                    size_t nworkers, size_t nbands);
// Paints the frame on `painter`, in plot pixels, as it is built: by the
// workers of `pool` meanwhile, or first by this thread without one. False
// when a part could not be built.
bool paint_here(QPainter& painter, VexMapData::VectorScratch& scratch, const Paint& paint,
                GxWorkerPool* pool, size_t nworkers);

// The kept reference (VexMapDataVectorReference.cpp): per segment a new
// path builder, paths, pen and clip, painted as it is read.
void draw_vector_reference(QPainter& painter, const VexMapData& data, VexviewportItem* vp,
                           const VectorLevels& asked);

}  // namespace vexmapdata
