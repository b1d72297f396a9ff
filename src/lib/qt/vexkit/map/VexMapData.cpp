#include "VexMapData.h"

#include <QBrush>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GxWorkerPool.h"
#include "VexMapDataPixel.h"
#include "VexPolyDraw.h"
#include "VexScalemap.h"
#include "VexViewport.h"
#include "gx_error.h"
#include "vexkit_draw.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"

namespace {

const char* const kConstructorError = "VexMapData::VexMapData: error.";

// Elevation colours, ascending, ended by elev -9999. Elevations are scaled by
// 0.625 when the lookup table is built.
const CPT vexmapdata_cpt_table[] = {
    {-5000, 44, 53, 99},    {-4900, 46, 54, 100},   {-4800, 48, 56, 103},
    {-4700, 50, 59, 106},   {-4600, 52, 60, 107},   {-4500, 54, 61, 109},
    {-4400, 56, 63, 111},   {-4300, 57, 65, 113},   {-4200, 60, 68, 116},
    {-4100, 62, 70, 118},   {-4000, 64, 72, 120},   {-3900, 66, 74, 122},
    {-3800, 68, 75, 124},   {-3700, 70, 78, 126},   {-3600, 73, 81, 129},
    {-3500, 76, 84, 132},   {-3400, 77, 85, 133},   {-3300, 80, 88, 136},
    {-3200, 82, 90, 138},   {-3100, 86, 94, 142},   {-3000, 88, 96, 144},
    {-2900, 90, 99, 146},   {-2800, 92, 101, 148},  {-2700, 95, 104, 151},
    {-2600, 98, 107, 154},  {-2500, 102, 111, 157}, {-2400, 105, 114, 160},
    {-2300, 107, 117, 162}, {-2200, 112, 121, 165}, {-2100, 117, 125, 167},
    {-2000, 124, 131, 170}, {-1900, 130, 135, 173}, {-1800, 134, 139, 175},
    {-1700, 139, 143, 177}, {-1600, 143, 147, 180}, {-1500, 148, 152, 181},
    {-1400, 155, 158, 185}, {-1300, 159, 161, 187}, {-1200, 163, 165, 189},
    {-1100, 166, 168, 191}, {-1000, 170, 172, 193}, {-900, 175, 176, 195},
    {-800, 180, 181, 197},  {-700, 182, 183, 199},  {-600, 185, 186, 200},
    {-500, 187, 188, 202},  {-400, 190, 191, 203},  {-300, 193, 193, 204},
    {-200, 194, 195, 205},  {-100, 196, 197, 206},  {0, 197, 197, 206},
    {1, 0, 132, 53},        {833, 51, 204, 0},      {1667, 244, 240, 113},
    {3333, 244, 189, 69},   {5000, 152, 100, 43},   {7500, 255, 255, 255},
    {-9999, 0, 0, 0},
};

struct ColorTableStore {
    std::mutex mutex;
    std::vector<CPT> cpt;
    VexMapDataColorTable table{nullptr, 0, 0};
};

ColorTableStore& color_store()
{
    static ColorTableStore store;
    return store;
}

void build_color_table(ColorTableStore& store)
{
    std::vector<CPT> rows;
    for (const CPT* row = vexmapdata_cpt_table; row->elev != -9999; ++row) {
        CPT scaled = *row;
        scaled.elev = static_cast<int>(row->elev * 0.625);  // truncates toward zero
        rows.push_back(scaled);
    }
    const int first = rows.front().elev;
    const int n = rows.back().elev - first + 1;
    store.cpt.assign(static_cast<size_t>(n), CPT{0, 0, 0, 0});

    size_t j = 0;
    for (int i = 0; i < n; ++i) {
        const int e = first + i;
        while (rows[j].elev < e)
            ++j;
        CPT& out = store.cpt[static_cast<size_t>(i)];
        out.elev = e;
        if (rows[j].elev == e) {
            out.red = rows[j].red;
            out.green = rows[j].green;
            out.blue = rows[j].blue;
            continue;
        }
        const CPT& a = rows[j - 1];
        const CPT& b = rows[j];
        auto lerp = [&](int v0, int v1) {
            const double v = (e - a.elev) * (double(v1 - v0) / double(b.elev - a.elev)) + v0;
            return static_cast<int>(v + 0.5);
        };
        out.red = lerp(a.red, b.red);
        out.green = lerp(a.green, b.green);
        out.blue = lerp(a.blue, b.blue);
    }
    store.table = {store.cpt.data(), first, n};
}

double fold_longitude(double lon)
{
    if (!std::isfinite(lon))
        return lon;
    if (lon > 180.0 || lon < -180.0)
        lon = std::remainder(lon, 360.0);  // into -180..180
    return lon;
}

// The shift by whole turns that brings `value` within 180 degrees of `ref`.
double turns_towards(double value, double ref)
{
    return -360.0 * std::round((value - ref) / 360.0);
}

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

GxMapDataXY read_point(const GxMapDataVectorSegment& seg, long i, bool big_endian)
{
    GxMapDataXY p;
    std::memcpy(&p, seg.pts + i, sizeof p);  // the mapping need not align points
    return gxmap_host_point(big_endian ? GXMAP_DATA_POINTS_BIG_ENDIAN : GXMAP_DATA_POINTS_HOST,
                            p);
}

// What one segment is painted with on the reference path.
struct SegmentStyle {
    bool line = false;
    bool fill = false;
    QPen pen{Qt::NoPen};
    QBrush brush{Qt::NoBrush};
};

void add_points(VexPolyDraw& draw, QPainterPath* path, int npts, double* lons, double* lats)
{
    draw.addPoints(path, npts, lons, lats, 0, 0);
}

void add_points(VexPolyDraw& draw, VexPointRuns* runs, int npts, double* lons, double* lats)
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
void turn_inside_out(QPainterPath* outside, int w, int h)
{
    outside->moveTo(0, 0);
    outside->lineTo(w, 0);
    outside->lineTo(w, h);
    outside->lineTo(0, h);
    outside->lineTo(0, 0);
}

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

bool has_pole_points(int npts, const double* lats)
{
    return std::any_of(lats, lats + npts, [](double lat) { return std::fabs(lat) >= 90.0; });
}

// Off-screen coordinates up to this many pixels reach the rasteriser as
// they are; the painter clips paths beyond it first.
constexpr double kRasterCoordinates = 16000.0;

// One segment, or one whole-turn copy of it, as built into its chunk.
struct Piece {
    int fill_first = 0, fill_runs = 0;  // sub-paths to fill (indices into runs.starts)
    int line_first = 0, line_runs = 0;  // sub-paths to stroke
    bool fill_inside_out = false;       // a fill_as_path fill goes under the plot rectangle
    bool fill_as_path = false;          // only a QPainterPath fills these sub-paths alike
    // Box of everything the piece paints, before the pen's width.
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// The polygon that fills what the plot rectangle with the shape's one
// sub-path fills: the rectangle, then along its top edge and straight down
// to the shape, round the shape and back up the same way. The edges added
// are horizontal or run both ways along one vertical, so the rasteriser's
// coverage of them cancels exactly; the fill is the same pixels. False where
// the shape reaches far off the plot area (the painter clips such polygons
// as a whole first).
bool add_inside_out(VexPointRuns& runs, int run, int w, int h)
{
    const int first = runs.starts[size_t(run)];
    const int n = runs.runSize(size_t(run));
    for (int i = first; i < first + n; ++i) {
        const QPointF& p = runs.points[size_t(i)];
        if (!(std::fabs(p.x()) < kRasterCoordinates && std::fabs(p.y()) < kRasterCoordinates))
            return false;
    }
    std::vector<QPointF>& pts = runs.points;
    pts.reserve(pts.size() + size_t(n) + 9);
    const QPointF start = pts[size_t(first)];
    const QPointF last = pts[size_t(first + n - 1)];
    runs.starts.push_back(int(pts.size()));
    pts.insert(pts.end(), {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h),
                           QPointF(0, 0), QPointF(start.x(), 0)});
    for (int i = first; i < first + n; ++i)
        pts.push_back(pts[size_t(i)]);
    if (last.x() != start.x() || last.y() != start.y())
        pts.push_back(start);  // the edge that closes the shape
    pts.push_back(QPointF(start.x(), 0));
    return true;
}

}  // namespace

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
    std::vector<Piece> pieces;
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

namespace {
// The pixels of a raster image a painter paints on.
struct RasterTarget {
    uchar* bits = nullptr;
    int width = 0, height = 0;
    qsizetype bpl = 0;
    QImage::Format format = QImage::Format_Invalid;
    bool operator==(const RasterTarget& o) const
    {
        return bits == o.bits && width == o.width && height == o.height && bpl == o.bpl &&
               format == o.format;
    }
};
}  // namespace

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
    RasterTarget target;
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
    RasterTarget target;
    QRect device;  // the rectangle in target pixels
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

namespace {

using View = VexMapData::VectorScratch::View;
using Paint = VexMapData::VectorScratch::Paint;
using Band = VexMapData::VectorScratch::Band;
using Style = VexMapData::VectorScratch::Style;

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

// Builds the sub-paths of one segment's pieces, as the reference path's
// builders would give them, into the worker's runs.
void build_job(VexMapData::VectorScratch::Worker& wk, VexMapData::VectorScratch::Chunk& chunk,
               VexMapData::VectorScratch::Job& job, const View& v)
{
    const GxMapDataVectorSegment& seg = *job.seg;
    const int npts = static_cast<int>(seg.npts);
    job.first_piece = static_cast<int>(chunk.pieces.size());
    const bool fill = job.fill >= 0, line = job.line >= 0;
    VexPointRuns& runs = chunk.runs;
    double* lons = wk.lons.data();
    double* lats = wk.lats.data();
    for_each_piece(seg, v, fill, npts, lons, lats, [&](bool pole_points, bool inside_out) {
        Piece p;
        const size_t from = runs.points.size();
        int shape_first = 0, shape_runs = 0;
        if (fill || !pole_points) {
            runs.newPath();
            shape_first = static_cast<int>(runs.starts.size());
            wk.draw->reset(v.vp);
            wk.draw->addPoints(&runs, npts, lons, lats, 0);
            shape_runs = static_cast<int>(runs.runs());
        }
        if (fill) {
            p.fill_first = shape_first;
            p.fill_runs = shape_runs;
            if (inside_out && shape_runs == 1 && add_inside_out(runs, shape_first, v.w, v.h)) {
                p.fill_first = static_cast<int>(runs.starts.size()) - 1;
            } else {
                p.fill_inside_out = inside_out;
                p.fill_as_path = inside_out || shape_runs > 1;
            }
        }
        if (line && pole_points) {
            runs.newPath();
            p.line_first = static_cast<int>(runs.starts.size());
            wk.draw->reset(v.vp);
            add_line_points(*wk.draw, &runs, npts, lons, lats);
            p.line_runs = static_cast<int>(runs.runs());
        } else if (line) {
            p.line_first = shape_first;
            p.line_runs = shape_runs;
        }
        p.x0 = p.y0 = HUGE_VAL;
        p.x1 = p.y1 = -HUGE_VAL;
        if (p.fill_inside_out) {
            p.x0 = p.y0 = 0.0;
            p.x1 = v.w;
            p.y1 = v.h;
        }
        for (size_t i = from; i < runs.points.size(); ++i) {
            const QPointF& q = runs.points[i];
            p.x0 = std::min(p.x0, q.x());
            p.x1 = std::max(p.x1, q.x());
            p.y0 = std::min(p.y0, q.y());
            p.y1 = std::max(p.y1, q.y());
        }
        chunk.pieces.push_back(p);
    });
    job.npieces = static_cast<int>(chunk.pieces.size()) - job.first_piece;
    job.x0 = job.y0 = HUGE_VAL;
    job.x1 = job.y1 = -HUGE_VAL;
    for (int i = job.first_piece; i < job.first_piece + job.npieces; ++i) {
        const Piece& p = chunk.pieces[size_t(i)];
        job.x0 = std::min(job.x0, p.x0);
        job.y0 = std::min(job.y0, p.y0);
        job.x1 = std::max(job.x1, p.x1);
        job.y1 = std::max(job.y1, p.y1);
    }
}

// The sub-paths [first, first + n) of `runs` as the QPainterPath they stand for.
void runs_to_path(const VexPointRuns& runs, int first, int n, QPainterPath* path)
{
    for (int r = first; r < first + n; ++r) {
        const QPointF* p = runs.points.data() + runs.starts[size_t(r)];
        const int size = runs.runSize(size_t(r));
        path->moveTo(p[0]);
        for (int i = 1; i < size; ++i)
            path->lineTo(p[i]);
    }
}

// Paints the built jobs in order in plot pixels, each piece as the reference
// path paints its paths: the fill first (pen off), then the line; fills with
// `fill`, lines with `line`, pieces whose box meets plot rows [top, bottom)
// and columns [left, right) (widened by what the pen and antialiasing
// reach). With `wait`, waits for
// each chunk to be built and stops at one that failed, returning false.
//
// Lines drawn from points stroke as the path would when the painter does not
// scale: a pen of at most one pixel, antialiased, takes each sub-path on its
// own (an aliased one closes gaps between points in polylines that paths
// keep); a wider one strokes one sub-path of three or more points alike,
// closed as a polygon where it ends where it began. A closed sub-path both
// filled and stroked that way is one polygon, filled and then outlined, when
// one painter does both. The rest go as a path.
bool paint_jobs(const VexMapData::VectorScratch& scratch, const Paint& f, const Style& style,
                QPainter& fill, QPainter& line, QPainterPath& path, const QRect& area, bool wait)
{
    const bool one_painter = &fill == &line;
    int built = -1;  // the chunk known to be built
    for (size_t j = 0; j < f.end_job; ++j) {
        const VexMapData::VectorScratch::Job& job = scratch.jobs[j];
        const VexMapData::VectorScratch::Chunk& ch = *scratch.chunks[size_t(job.chunk)];
        if (wait && job.chunk != built) {
            int state;
            while ((state = ch.state.load(std::memory_order_acquire)) == 0)
                std::this_thread::yield();
            if (state < 0)
                return false;  // memory ran out on the way: drawing stops here
            built = job.chunk;
        }
        const VexPointRuns& runs = ch.runs;
        const QPen* pen = job.line >= 0 ? style.pens[job.line] : nullptr;
        const double width = pen ? style.widths[job.line] : 0.0;
        // A piece whose box lies beyond the plot area by more than its pen
        // and antialiasing reach paints no pixel there.
        const double reach = 2.0 + (pen ? std::max(1.0, width) : 0.0);
        const double x0 = area.left() - reach, x1 = area.right() + 1 + reach;
        const double y0 = area.top() - reach, y1 = area.bottom() + 1 + reach;
        if (job.x1 < x0 || job.y1 < y0 || job.x0 > x1 || job.y0 > y1)
            continue;
        const bool thin = pen && width <= 1.0;
        const bool as_points = pen && f.unscaled && (f.antialiased || !thin);
        const QBrush* brush = job.fill >= 0 ? style.brushes[job.fill] : nullptr;
        for (int i = 0; i < job.npieces; ++i) {
            const Piece& p = ch.pieces[size_t(job.first_piece + i)];
            if (p.x1 < x0 || p.y1 < y0 || p.x0 > x1 || p.y0 > y1)
                continue;
            const QPointF* fill_pts = nullptr;
            int fill_n = 0;
            if (brush && !p.fill_as_path && p.fill_runs == 1) {
                fill_pts = runs.points.data() + runs.starts[size_t(p.fill_first)];
                fill_n = runs.runSize(size_t(p.fill_first));
            }
            if (one_painter && pen && as_points && fill_n > 2 && p.line_runs == 1 &&
                p.line_first == p.fill_first && fill_pts[0].x() == fill_pts[fill_n - 1].x() &&
                fill_pts[0].y() == fill_pts[fill_n - 1].y()) {
                fill.setPen(*pen);
                fill.setBrush(*brush);
                fill.drawPolygon(fill_pts, fill_n - 1, Qt::OddEvenFill);
                continue;
            }
            if (brush) {
                fill.setPen(*style.no_pen);
                fill.setBrush(*brush);
                if (p.fill_as_path) {
                    path.clear();
                    if (p.fill_inside_out)
                        turn_inside_out(&path, f.w, f.h);
                    runs_to_path(runs, p.fill_first, p.fill_runs, &path);
                    fill.drawPath(path);
                } else if (fill_n > 1) {
                    fill.drawPolygon(fill_pts, fill_n, Qt::OddEvenFill);
                }
            }
            if (!pen)
                continue;
            line.setPen(*pen);
            const QPointF* pts = runs.points.data();
            if (as_points && thin) {
                for (int r = p.line_first; r < p.line_first + p.line_runs; ++r) {
                    const int n = runs.runSize(size_t(r));
                    if (n > 1)
                        line.drawPolyline(pts + runs.starts[size_t(r)], n);
                }
                continue;
            }
            const int n = p.line_runs == 1 ? runs.runSize(size_t(p.line_first)) : 0;
            line.setBrush(*style.no_brush);
            if (as_points && n > 2) {
                pts += runs.starts[size_t(p.line_first)];
                if (pts[0].x() == pts[n - 1].x() && pts[0].y() == pts[n - 1].y())
                    line.drawPolygon(pts, n - 1);
                else
                    line.drawPolyline(pts, n);
                continue;
            }
            path.clear();
            runs_to_path(runs, p.line_first, p.line_runs, &path);
            line.drawPath(path);
        }
    }
    return true;
}

// Sets `f` up for painting in bands when the painter's pixels can be: a
// raster image of 32-bit pixels without a system clip, painted over at full
// opacity, unscaled and moved by whole pixels only. The same shapes painted
// on an image over some of the target's rows, moved by whole pixels, cover
// the same pixels.
bool band_target(QPainter& painter, const VexviewportItem& vp, Paint& f)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image || !engine->systemClip().isEmpty())
        return false;
    if (painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const auto* image = static_cast<const QImage*>(engine->paintDevice());
    const QImage::Format format = image->format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32 &&
        format != QImage::Format_ARGB32)
        return false;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || std::fabs(t.dx()) > 1e6 ||
        std::fabs(t.dy()) > 1e6 || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
        return false;
    // The painter writes where the image's pixels were when it began.
    f.target = {const_cast<uchar*>(image->constBits()), image->width(), image->height(),
                image->bytesPerLine(), format};
    f.ox = int(t.dx()) + vp.mleft;
    f.oy = int(t.dy()) + vp.mtop;
    f.hints = painter.renderHints();
    return f.target.bits != nullptr;
}

// A pen or brush of the same look with data of its own (a copy shares it).
QBrush own_brush(const QBrush& brush)
{
    if (brush.style() != Qt::SolidPattern)
        return brush;
    return QBrush(brush.color(), Qt::SolidPattern);
}

QPen own_pen(const QPen& pen)
{
    QPen own(own_brush(pen.brush()), pen.widthF(), pen.style(), pen.capStyle(), pen.joinStyle());
    own.setMiterLimit(pen.miterLimit());
    own.setCosmetic(pen.isCosmetic());
    if (pen.style() == Qt::CustomDashLine)
        own.setDashPattern(pen.dashPattern());
    own.setDashOffset(pen.dashOffset());
    return own;
}

// Points the band's style at its own copies of the frame's pens and
// brushes, made again only when they change.
void own_style(Band& b, const Paint& f)
{
    if (!b.style.no_pen) {
        b.no_pen = QPen(Qt::black);  // data of its own, then no line
        b.no_pen.setStyle(Qt::NoPen);
        b.no_brush = QBrush(Qt::black);
        b.no_brush.setStyle(Qt::NoBrush);
    }
    b.style.no_pen = &b.no_pen;
    b.style.no_brush = &b.no_brush;
    for (size_t l = 0; l < b.pens.size(); ++l) {
        b.style.pens[l] = f.pens[l] ? &b.pens[l] : nullptr;
        b.style.widths[l] = f.pens[l] ? f.pens[l]->widthF() : 0.0;
        if (f.pens[l] && !(b.pens_from[l] == *f.pens[l])) {
            b.pens_from[l] = *f.pens[l];
            b.pens[l] = own_pen(*f.pens[l]);
        }
    }
    for (size_t k = 0; k < b.brushes.size(); ++k) {
        b.style.brushes[k] = f.brushes[k] ? &b.brushes[k] : nullptr;
        if (f.brushes[k] && !(b.brushes_from[k] == *f.brushes[k])) {
            b.brushes_from[k] = *f.brushes[k];
            b.brushes[k] = own_brush(*f.brushes[k]);
        }
    }
}

// Readies band `b` for the plot rectangle `area` of the target in `f`:
// false when a painter cannot begin. A band off the target stays unready and
// paints nothing.
bool setup_band(Band& b, const Paint& f, const QRect& area)
{
    b.area = area;
    const RasterTarget& t = f.target;
    const QRect device = area.translated(f.ox, f.oy) & QRect(0, 0, t.width, t.height);
    if (device.isEmpty()) {
        b.ready = false;
        return true;
    }
    if (!b.ready || !(b.target == t) || b.device != device) {
        b.ready = false;
        if (b.fill.isActive())
            b.fill.end();
        if (b.line.isActive())
            b.line.end();
        b.part = QImage(t.bits + qsizetype(device.top()) * t.bpl + qsizetype(device.left()) * 4,
                        device.width(), device.height(), t.bpl, t.format);
        b.whole = QImage(t.bits, t.width, t.height, t.bpl, t.format);
        if (!b.fill.begin(&b.part) || !b.line.begin(&b.whole))
            return false;
        b.target = t;
        b.device = device;
        b.ready = true;
        // Clips are set once per painter (each setting allocates).
        b.fill.setClipRect(QRect(QPoint(0, 0), device.size()));
        b.line.setClipRect(device);
    }
    own_style(b, f);
    b.fill.setTransform(QTransform::fromTranslate(f.ox - device.left(), f.oy - device.top()));
    b.line.setTransform(QTransform::fromTranslate(f.ox, f.oy));
    for (QPainter* p : {&b.fill, &b.line}) {
        p->setRenderHints(~f.hints, false);
        p->setRenderHints(f.hints, true);
    }
    return true;
}

}  // namespace

const VexMapDataColorTable& vexmapdata_make_cpt()
{
    ColorTableStore& store = color_store();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.table.cpt)
        build_color_table(store);
    return store.table;
}

VexMapData::VexMapData(const char* file, int nthreads) : QWidget(nullptr)
{
    init(nthreads);
    if (!file || setInput(file, 0) < 0) {
        gx_register_error(0, "VexMapData::VexMapData: setInput() error.\n");
        throw kConstructorError;
    }
}

VexMapData::VexMapData(int nthreads) : QWidget(nullptr) { init(nthreads); }

void VexMapData::init(int n)
{
    vexmapdata_make_cpt();
    resolution = -1;
    nthreads = n;
    image_buf = nullptr;
    image_buf_size = 0;
    image = nullptr;
    width = height = 0;
    lightmin = 0.0;
    gamma = 1.0;
    xmin = xmax = ymin = ymax = 0.0;
    dx = dy = 0.0;
    tran = 0;
    latr = lonr = 0.0;
    mtc = nullptr;
    if (n < 2)
        return;
    try {
        mtc = &GxWorkerPool::shared();
    } catch (const std::exception&) {
        gx_register_error(0, "VexMapData::VexMapData: pmtcomp_create() error.\n");
        throw kConstructorError;
    }
    nthreads = std::min(n, VEXMAPDATA_MAX_THREADS);
    // A pool smaller than the slice count runs several slices per worker, so
    // the slices (and the image) do not depend on the pool.
    job_ = [this](int worker, int nworkers) {
        if (!reference_path) {
            warpRows(worker);
            return;
        }
        for (int slice = worker; slice < nthreads; slice += nworkers)
            fill_image(slice, 0, this);
    };
}

VexMapData::~VexMapData()
{
    delete image;
    free(image_buf);
}

namespace {
// Frames with fewer segments are built on the calling thread.
constexpr size_t kJobsForWorkers = 256;
// Chunks per worker: enough to even out segments of very different sizes.
constexpr size_t kChunksPerWorker = 4;
// Bands per worker, and the fewest plot rows a band has.
constexpr size_t kBandsPerWorker = 2;
constexpr size_t kBandColumns = 4;
constexpr int kMinBandRows = 16;
}  // namespace

VexMapData::VectorScratch::VectorScratch()
{
    build = [this](int worker, int) {
        Worker& wk = *workers[size_t(worker)];
        for (;;) {
            const size_t c = next_chunk.fetch_add(1, std::memory_order_relaxed);
            if (c + 1 >= bounds.size())
                return;
            int state = 1;
            try {
                for (size_t j = bounds[c]; j < bounds[c + 1]; ++j)
                    build_job(wk, *chunks[c], jobs[j], *view);
            } catch (const std::bad_alloc&) {
                state = -1;  // not painted, nor anything after it
            }
            chunks[c]->state.store(state, std::memory_order_release);
        }
    };
    // Each worker builds chunks while any is left, then paints bands, waiting
    // for chunks still being built by others.
    paint_bands = [this](int worker, int nworkers) {
        build(worker, nworkers);
        for (;;) {
            const size_t b = next_band.fetch_add(1, std::memory_order_relaxed);
            if (b >= nbands)
                return;
            Band& band = *bands[b];
            if (band.ready)
                paint_jobs(*this, *paint, band.style, band.fill, band.line, band.path, band.area,
                           true);
        }
    };
}
VexMapData::VectorScratch::~VectorScratch()
{
    if (!helper.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(helper_mutex);
        stopping = true;
    }
    helper_wake.notify_all();
    helper.join();
}

void VexMapData::VectorScratch::startBuild(GxWorkerPool* pool, int nworkers)
{
    if (!helper.joinable()) {
        helper = std::thread([this] {
            std::unique_lock<std::mutex> lock(helper_mutex);
            for (;;) {
                helper_wake.wait(lock, [this] { return building || stopping; });
                if (stopping)
                    return;
                lock.unlock();
                try {
                    helper_pool->run(build, helper_workers);
                } catch (...) {
                    // Whatever was not built is not painted.
                }
                markUnbuilt();
                lock.lock();
                building = false;
                helper_wake.notify_all();
            }
        });
    }
    std::lock_guard<std::mutex> lock(helper_mutex);
    helper_pool = pool;
    helper_workers = nworkers;
    building = true;
    helper_wake.notify_all();
}

void VexMapData::VectorScratch::markUnbuilt()
{
    for (size_t c = 0; c + 1 < bounds.size(); ++c) {
        int unbuilt = 0;
        chunks[c]->state.compare_exchange_strong(unbuilt, -1, std::memory_order_release);
    }
}

void VexMapData::VectorScratch::finishBuild()
{
    std::unique_lock<std::mutex> lock(helper_mutex);
    helper_wake.wait(lock, [this] { return !building; });
}

const QPen& VexMapData::VectorScratch::pen(int level, QPainter& painter, const QColor& color,
                                           int width)
{
    CachedPen& cached = pens[size_t(level)];
    if (!cached.made || cached.rgba != color.rgba64() || cached.width != width) {
        // The library's line set-up, as drawn without the cache.
        const QPen before = painter.pen();
        vexkit_setup_line(painter, color, width, Qt::SolidLine, Qt::RoundJoin);
        cached.pen = painter.pen();
        painter.setPen(before);
        cached.rgba = color.rgba64();
        cached.width = width;
        cached.made = true;
    }
    return cached.pen;
}

const QBrush& VexMapData::VectorScratch::brush(int kind, const QColor& color)
{
    CachedBrush& cached = brushes[size_t(kind)];
    if (!cached.made || cached.rgba != color.rgba64()) {
        cached.brush = QBrush(color, Qt::SolidPattern);
        cached.rgba = color.rgba64();
        cached.made = true;
    }
    return cached.brush;
}

int VexMapData::setResolution(int index)
{
    if (index < 0 || index >= frame.nresolutions)
        return gx_register_error(0, "VexMapData::setResolution: resolution %d outside of range.\n",
                                 index);
    resolution = index;
    return 0;
}

int VexMapData::setResolution(double degrees_per_pixel)
{
    // Nothing to choose from: stay unset without piling up a message per paint.
    if (frame.nresolutions <= 0)
        return -1;
    long index = frame.nresolutions - 1;
    for (long i = 0; i < frame.nresolutions; ++i) {
        if (std::fabs(frame.resolutions[i].degrees_per_pixel) < degrees_per_pixel) {
            index = i;
            break;
        }
    }
    return setResolution(static_cast<int>(index));
}

void VexMapData::sliceRows(int slice, int nslices, int rows, int* first, int* end)
{
    const int per = std::max(nslices > 0 ? rows / nslices : rows, 1);
    const long start = long(slice) * per;
    *first = static_cast<int>(std::min<long>(start, rows));
    *end = slice == nslices - 1 ? rows : static_cast<int>(std::min<long>(start + per, rows));
}

QImage* VexMapData::drawImage(int w, int h, int projection, double xleft, double xright,
                              double ybottom, double ytop, double lon0, double lat0,
                              double gamma_value, double lightmin_value)
{
    if (w < 1 || h < 1)
        return nullptr;
    // QImage addresses at most INT_MAX bytes.
    if (size_t(w) * size_t(h) > size_t(INT_MAX) / 4)
        return nullptr;
    const size_t need = size_t(w) * size_t(h) * 4;
    if (!image || w != width || h != height) {
        if (image_buf_size < need) {
            void* grown = realloc(image_buf, need);
            if (!grown)
                return nullptr;
            image_buf = static_cast<unsigned char*>(grown);
            image_buf_size = need;
        }
        delete image;
        image = new QImage(image_buf, w, h, QImage::Format_ARGB32);
        width = w;
        height = h;
    }
    // The slices clear their own rows, in parallel; without any slice to run
    // the image is cleared here.
    if (nthreads < 1)
        std::memset(image_buf, 0, need);

    gamma = gamma_value > 0.0 ? gamma_value : 1.0;
    lightmin = lightmin_value > 0.0 ? std::min(lightmin_value, 1.0) : 0.0;
    xmin = xleft;
    xmax = xright;
    ymin = ybottom;
    ymax = ytop;
    // A single column or row has no step; it shows the middle of the box.
    dx = width > 1 ? (xmax - xmin) / (width - 1) : 0.0;
    dy = height > 1 ? (ymax - ymin) / (height - 1) : 0.0;
    tran = projection;
    latr = lat0;
    lonr = lon0;

    if (!reference_path && nthreads >= 1 && prepareWarp(mtc ? std::min(nthreads, mtc->size()) : 1)) {
        if (mtc)
            mtc->run(job_, nthreads);
        else
            warpRows(0);
        return image;
    }
    const bool reference = reference_path;
    reference_path = true;  // the workers take the fixed slices
    if (mtc)
        mtc->run(job_, nthreads);
    else
        fill_image(0, height, this);
    reference_path = reference;
    return image;
}

void VexMapData::paintImage(QPainter& painter, int x, int y) const
{
    if (!image)
        return;
    // Every pixel the renderer writes is opaque or all zero, which read the
    // same premultiplied: blended over as such, without Qt's conversion of
    // each pixel, the picture is the same.
    if (reference_blend || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        painter.drawImage(x, y, *image);
        return;
    }
    const QImage premultiplied(image->constBits(), image->width(), image->height(),
                               image->bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    painter.drawImage(x, y, premultiplied);
}

void VexMapData::fill_image(long ioffset, long /*number*/, void* user_data)
{
    static_cast<VexMapData*>(user_data)->fillSlice(static_cast<int>(ioffset));
}

void VexMapData::fillSlice(int slice)
{
    if (!image || height <= 0 || nthreads <= 0)
        return;
    int first, end;
    sliceRows(slice, nthreads, height, &first, &end);
    if (end > first)
        std::memset(image_buf + size_t(width) * size_t(first) * 4, 0,
                    size_t(width) * size_t(end - first) * 4);
    if (resolution == -1)
        return;
    if (resolution < 0 || resolution >= frame.nresolutions)
        return;
    const GxMapDataResolution* res = &frame.resolutions[resolution];
    const GxMapDataGrid* grid = gxmap_grid(res);
    if (!grid)
        return;

    const VexMapDataColorTable& colors = vexmapdata_make_cpt();
    const GxMapTransform edp(latr, lonr);
    const bool elevation = grid->content == GXMAP_CONTENT_ELEVATION;
    const bool remap = lightmin != 0.0 || gamma != 1.0;
    const bool on_worker = mtc != nullptr;
    const double x0 = width > 1 ? xmin : 0.5 * (xmin + xmax);
    const double y0 = height > 1 ? ymax : 0.5 * (ymin + ymax);

    vexmapdata::TileStreams streams(*this, on_worker);
    for (int r = first; r < end; ++r) {
        double y = y0 - r * dy;
        if (tran == VEX_WTRAN_MERC)
            y = vexkit_merc_y2lat(y);
        uint32_t* row = reinterpret_cast<uint32_t*>(image_buf + size_t(width) * size_t(r) * 4);
        for (int c = 0; c < width; ++c) {
            const double x = x0 + c * dx;
            double lat = y, lon = x;
            if (tran == VEX_WTRAN_EDP)
                edp.edpDelxy2latlon(x, y, &lat, &lon);

            int itile;
            long tilerow, tilecol;
            if (findTile(res, lat, lon, &itile, &tilerow, &tilecol) < 0 || itile < 0)
                continue;
            const unsigned char* stream = streams.get(itile);
            if (!stream)
                continue;
            long brow, bcol, offset;
            if (findPixelWithinTile(res, grid, tilerow, tilecol, lat, lon, &brow, &bcol,
                                    &offset) < 0 ||
                offset < 0)
                continue;

            row[c] = vexmapdata::pixel_argb(stream, offset, elevation, colors, remap, gamma,
                                            lightmin);
        }
    }
}

int VexMapData::isInside(double lat, double lon, int npts, const double* latpts,
                         const double* lonpts)
{
    if (npts < 1 || !std::isfinite(lat) || !std::isfinite(lon))
        return 0;
    int crossings = 0;
    for (int i = 0; i < npts; ++i) {
        const int j = i + 1 < npts ? i + 1 : 0;
        double lat1 = latpts[i], lon1 = lonpts[i];
        double lat2 = latpts[j], lon2 = lonpts[j];
        if (lat > lat1 && lat > lat2)
            continue;  // the ray goes north
        if (!std::isfinite(lon1) || !std::isfinite(lon2))
            continue;
        lon2 += turns_towards(lon2, lon1);
        const double shift = turns_towards(lon1, lon);
        lon1 += shift;
        lon2 += shift;
        if (lon1 == lon2)
            continue;
        if (lon1 > lon2) {
            std::swap(lon1, lon2);
            std::swap(lat1, lat2);
        }
        // Half-open, so a ray through a vertex counts the two edges there once.
        if (lon < lon1 || lon >= lon2)
            continue;
        if ((lat1 >= lat && lat2 >= lat) ||
            lat1 + (lat2 - lat1) * (lon - lon1) / (lon2 - lon1) >= lat)
            ++crossings;
    }
    return crossings % 2;
}

void VexMapData::drawVector(QPainter& painter, VexviewportItem* vp, unsigned int levels,
                            Vex_Color* outline, int* linewidth, int* min_resolution,
                            Vex_Color& water, Vex_Color& land)
{
    if (!vp || resolution < 0 || resolution >= frame.nresolutions)
        return;
    const GxMapDataResolution* res = &frame.resolutions[resolution];
    const GxMapDataVector* vec = gxmap_vector(res);
    if (!vec || !vec->tiles)
        return;
    int sw, sh;
    double xs, xe, xsc, ys, ye, ysc;
    if (vexkit_get_scales(vp, &sw, &sh, &xs, &xe, &xsc, &ys, &ye, &ysc) < 0)
        return;

    const bool merc = vp->wtran == VEX_WTRAN_MERC;
    View view;
    view.vp = vp;
    view.w = sw;
    view.h = sh;
    view.big_endian = res->data_type == GXMAP_DATA_POINTS_BIG_ENDIAN;
    view.edp = vp->wtran == VEX_WTRAN_EDP;
    view.antipode_lat = -vp->latr;
    view.antipode_lon = fold_longitude(vp->lonr + 180.0);
    view.view_left = std::min(vp->xleft, vp->xright);
    view.view_right = std::max(vp->xleft, vp->xright);
    if (!view.edp && (!std::isfinite(view.view_left) || !std::isfinite(view.view_right)))
        return;
    // Copies less than a pixel apart show nothing new.
    view.max_copies = sw + 2;

    VectorScratch& scratch = vector_scratch_;
    scratch.jobs.clear();
    PointBuffers buf;
    for (long t = 0; t < res->ntiles; ++t) {
        const GxMapDataVectorTile& tile = vec->tiles[t];
        for (long s = 0; s < tile.nsegments; ++s) {
            const GxMapDataVectorSegment& seg = tile.segments[s];
            // Levels without per-level settings are not drawn.
            const long ilevel = long(seg.level) - 1;
            if (ilevel < 0 || ilevel >= VEXMAPDATA_MAX_LEVELS)
                continue;
            if (min_resolution && min_resolution[ilevel] > resolution)
                continue;

            double latmin = seg.latmin * 1e-6, latmax = seg.latmax * 1e-6;
            if (merc) {
                latmin = vexkit_merc_lat2y(latmin);
                latmax = vexkit_merc_lat2y(latmax);
            }
            if (latmin > vp->bblatmax || latmax < vp->bblatmin)
                continue;

            const bool line = (levels >> ilevel & 1u) && outline && outline[ilevel].color &&
                              linewidth && linewidth[ilevel] >= 0;
            int fill = -1;
            if (seg.fill && seg.level % 2 == 0 && water.color)
                fill = 0;
            else if (seg.fill && seg.level % 2 == 1 && land.color)
                fill = 1;
            if ((!line && fill < 0) || seg.npts <= 0 || !seg.pts)
                continue;
            if (seg.npts > INT32_MAX - 2)
                continue;
            if (!reference_path) {
                scratch.jobs.push_back({&seg, line ? int(ilevel) : -1, fill, 0, 0, 0});
                continue;
            }

            SegmentStyle style;
            if (line) {
                // The library's line set-up, kept to be restored per segment.
                style.line = true;
                vexkit_setup_line(painter, *outline[ilevel].color, linewidth[ilevel],
                                  Qt::SolidLine, Qt::RoundJoin);
                style.pen = painter.pen();
            }
            if (fill >= 0) {
                style.fill = true;
                style.brush = QBrush(fill ? *land.color : *water.color, Qt::SolidPattern);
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
    if (reference_path)
        return;

    // Build every segment's sub-paths, on the workers when there are many.
    GxWorkerPool* pool = nullptr;
    if (scratch.jobs.size() >= kJobsForWorkers) {
        try {
            pool = &GxWorkerPool::shared();
        } catch (const std::exception&) {
            pool = nullptr;  // built here instead
        }
    }
    const size_t nworkers = pool ? size_t(pool->size()) : 1;
    const size_t nchunks = pool ? nworkers * kChunksPerWorker : 1;
    long total = 0, most = 0;
    for (const VectorScratch::Job& job : scratch.jobs) {
        total += job.seg->npts;
        most = std::max(most, job.seg->npts);
    }
    const size_t need = size_t(std::max(most + 2, 10L));  // points of the largest segment
    const long need_bytes = static_cast<long>(need * sizeof(double));
    scratch.view = &view;
    try {
        while (scratch.workers.size() < nworkers)
            scratch.workers.push_back(std::make_unique<VectorScratch::Worker>());
        while (scratch.chunks.size() < nchunks)
            scratch.chunks.push_back(std::make_unique<VectorScratch::Chunk>());
        for (auto& wk : scratch.workers) {
            if (!wk->draw)
                wk->draw = std::make_unique<VexPolyDraw>(vp, 0);
            // Room for any segment, so that no worker grows it on the way.
            if (wk->lons.size() < need) {
                wk->lons.resize(need);
                wk->lats.resize(need);
            }
        }
    } catch (const std::bad_alloc&) {
        scratch.view = nullptr;
        gx_complain(1, "VexMapData::VexdrawVector: malloc(xplt,%ld) error.\n", need_bytes);
        return;
    }
    scratch.bounds.assign(nchunks + 1, scratch.jobs.size());
    scratch.bounds[0] = 0;
    for (size_t c = 0; c < nchunks; ++c) {
        scratch.chunks[c]->runs.clear();
        scratch.chunks[c]->pieces.clear();
        scratch.chunks[c]->state.store(0, std::memory_order_relaxed);
    }
    size_t chunk = 0;
    long sum = 0;
    for (size_t j = 0; j < scratch.jobs.size(); ++j) {
        while (chunk + 1 < nchunks && sum * long(nchunks) >= total * long(chunk + 1))
            scratch.bounds[++chunk] = j;
        scratch.jobs[j].chunk = int(chunk);
        sum += scratch.jobs[j].seg->npts;
    }
    scratch.next_chunk.store(0, std::memory_order_relaxed);

    VectorScratch::Paint paint;
    paint.w = sw;
    paint.h = sh;
    paint.end_job = scratch.jobs.size();
    paint.unscaled = painter.deviceTransform().type() <= QTransform::TxTranslate;
    paint.antialiased = painter.testRenderHint(QPainter::Antialiasing);
    for (const VectorScratch::Job& job : scratch.jobs) {
        if (job.line >= 0 && !paint.pens[job.line])
            paint.pens[job.line] =
                &scratch.pen(job.line, painter, *outline[job.line].color, linewidth[job.line]);
        if (job.fill >= 0 && !paint.brushes[job.fill])
            paint.brushes[job.fill] =
                &scratch.brush(job.fill, job.fill ? *land.color : *water.color);
    }
    // Wider pens stroke through curves that the painter flattens or not by
    // where they lie against the clip, so only thin ones are painted alike
    // within bands.
    bool thin_pens = true;
    for (const QPen* pen : paint.pens)
        thin_pens = thin_pens && (!pen || pen->widthF() <= 1.0);
    size_t nbands = 0;
    if (pool && band_paint && thin_pens && sh >= 2 * kMinBandRows &&
        band_target(painter, *vp, paint)) {
        const size_t rows = std::min(nworkers * kBandsPerWorker, size_t(sh / kMinBandRows));
        const size_t columns = std::max<size_t>(1, std::min(kBandColumns, size_t(sw / kMinBandRows)));
        nbands = rows * columns;
        try {
            while (scratch.bands.size() < nbands)
                scratch.bands.push_back(std::make_unique<VectorScratch::Band>());
            for (size_t b = 0; b < nbands && nbands; ++b) {
                const size_t r = b / columns, c = b % columns;
                const int x0 = int(sw * c / columns), x1 = int(sw * (c + 1) / columns);
                const int y0 = int(sh * r / rows), y1 = int(sh * (r + 1) / rows);
                if (!setup_band(*scratch.bands[b], paint, QRect(x0, y0, x1 - x0, y1 - y0)))
                    nbands = 0;
            }
        } catch (const std::bad_alloc&) {
            nbands = 0;
        }
    }

    // Paint them in order, clipped to the plot area and in its pixels.
    painter.setClipRect(vp->mleft, vp->mtop, sw, sh, Qt::ReplaceClip);
    painter.translate(vp->mleft, vp->mtop);
    bool whole = true;
    if (nbands) {
        // Built and painted in bands on the workers.
        scratch.paint = &paint;
        scratch.nbands = nbands;
        scratch.next_band.store(0, std::memory_order_relaxed);
        try {
            pool->run(scratch.paint_bands, int(nworkers));
        } catch (const std::exception&) {
            whole = false;
        }
        scratch.paint = nullptr;
        scratch.view = nullptr;
        for (size_t c = 0; c + 1 < scratch.bounds.size(); ++c)
            whole = whole && scratch.chunks[c]->state.load(std::memory_order_acquire) > 0;
    } else {
        if (pool) {
            scratch.startBuild(pool, int(nworkers));
        } else {
            scratch.build(0, 1);
            scratch.markUnbuilt();
        }
        // The workers read the view and the jobs until the build is over.
        struct Finish {
            VectorScratch& scratch;
            bool pool;
            ~Finish()
            {
                if (pool)
                    scratch.finishBuild();
                scratch.view = nullptr;
            }
        } finish{scratch, pool != nullptr};
        const QPen no_pen(Qt::NoPen);
        const QBrush no_brush(Qt::NoBrush);
        Style style;
        std::copy(std::begin(paint.pens), std::end(paint.pens), std::begin(style.pens));
        for (size_t l = 0; l < VEXMAPDATA_MAX_LEVELS; ++l)
            style.widths[l] = paint.pens[l] ? paint.pens[l]->widthF() : 0.0;
        std::copy(std::begin(paint.brushes), std::end(paint.brushes), std::begin(style.brushes));
        style.no_pen = &no_pen;
        style.no_brush = &no_brush;
        whole = paint_jobs(scratch, paint, style, painter, painter, scratch.path,
                           QRect(0, 0, sw, sh), true);
    }
    if (!whole)
        gx_complain(1, "VexMapData::VexdrawVector: malloc(xplt,%ld) error.\n", need_bytes);
    // The pen and brush the reference path leaves: those of the last
    // segment's paint.
    if (!scratch.jobs.empty()) {
        const VectorScratch::Job& last = scratch.jobs.back();
        if (last.line >= 0) {
            painter.setPen(scratch.pen(last.line, painter, *outline[last.line].color,
                                       linewidth[last.line]));
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(scratch.brush(last.fill, last.fill ? *land.color : *water.color));
        }
    }
    painter.translate(-vp->mleft, -vp->mtop);
}
