#include "VexMapData.h"

#include <QBrush>
#include <QImage>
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

// What one segment is painted with.
struct SegmentStyle {
    bool line = false;
    bool fill = false;
    QPen pen{Qt::NoPen};
    QBrush brush{Qt::NoBrush};
};

// Appends the points of a line to stroke. Points on a pole are where a ring
// circling that pole was closed over it, not part of the line drawn from the
// data, so the line breaks there.
void add_line_points(VexPolyDraw& draw, QPainterPath* path, int npts, double* lons, double* lats)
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
                draw.addPoints(path, 1, &gap, &gap, 0, 0);
            draw.addPoints(path, end - i, lons + i, lats + i, 0, 0);
            first_run = false;
        }
        i = end;
    }
}

// A polygon holding the antipode comes out as its outside: the plot
// rectangle under it turns it back.
void turn_inside_out(QPainterPath* outside, const QPainterPath& shape, int w, int h)
{
    outside->moveTo(0, 0);
    outside->lineTo(w, 0);
    outside->lineTo(w, h);
    outside->lineTo(0, h);
    outside->lineTo(0, 0);
    outside->addPath(shape);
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
                   double* lons, double* lats, bool pole_points, bool inside_out,
                   VexMapData::VectorScratch* scratch = nullptr)
{
    const int w = vp->w - vp->mleft - vp->mright;
    const int h = vp->h - vp->mbottom - vp->mtop;
    if (scratch) {
        // The same picture from one builder and three paths kept for the
        // whole frame; the painter is already clipped and translated.
        QPainterPath& shape = scratch->shape;
        QPainterPath& outside = scratch->outside;
        QPainterPath& broken = scratch->broken;
        shape.clear();
        if (style.fill || !pole_points) {
            scratch->draw->reset(vp);
            scratch->draw->addPoints(&shape, npts, lons, lats, 0, 0);
        }
        if (style.fill && inside_out) {
            outside.clear();
            turn_inside_out(&outside, shape, w, h);
        }
        if (style.line && pole_points) {
            broken.clear();
            scratch->draw->reset(vp);
            add_line_points(*scratch->draw, &broken, npts, lons, lats);
        }
        draw_paths(painter, style, inside_out ? outside : shape, pole_points ? broken : shape);
        return;
    }
    QPainterPath shape;
    if (style.fill || !pole_points) {
        VexPolyDraw draw(vp, 0);
        draw.addPoints(&shape, npts, lons, lats, 0, 0);
    }
    QPainterPath outside;
    if (style.fill && inside_out)
        turn_inside_out(&outside, shape, w, h);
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
    free(vector_scratch_.xplt);
    free(vector_scratch_.yplt);
}

VexMapData::VectorScratch::VectorScratch() = default;
VexMapData::VectorScratch::~VectorScratch() = default;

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

    const bool big_endian = res->data_type == GXMAP_DATA_POINTS_BIG_ENDIAN;
    const bool edp = vp->wtran == VEX_WTRAN_EDP;
    const bool merc = vp->wtran == VEX_WTRAN_MERC;
    const double antipode_lat = -vp->latr;
    const double antipode_lon = fold_longitude(vp->lonr + 180.0);
    const double view_left = std::min(vp->xleft, vp->xright);
    const double view_right = std::max(vp->xleft, vp->xright);
    if (!edp && (!std::isfinite(view_left) || !std::isfinite(view_right)))
        return;
    // Copies less than a pixel apart show nothing new.
    const int max_copies = sw + 2;

    PointBuffers buf;
    VectorScratch* scratch = nullptr;
    if (!reference_path) {
        scratch = &vector_scratch_;
        if (!scratch->draw)
            scratch->draw = std::make_unique<VexPolyDraw>(vp, 0);
        std::swap(buf.xplt, scratch->xplt);
        std::swap(buf.yplt, scratch->yplt);
        std::swap(buf.alloc_size, scratch->alloc_size);
        buf.kept = true;
        // Every segment is drawn clipped to the plot area and in its pixels.
        painter.setClipRect(vp->mleft, vp->mtop, sw, sh, Qt::ReplaceClip);
        painter.translate(vp->mleft, vp->mtop);
    }
    // Gives the buffers back to the renderer and the painter its transform.
    struct Restore {
        PointBuffers& buf;
        VectorScratch* scratch;
        QPainter& painter;
        VexviewportItem* vp;
        ~Restore()
        {
            if (!scratch)
                return;
            std::swap(buf.xplt, scratch->xplt);
            std::swap(buf.yplt, scratch->yplt);
            std::swap(buf.alloc_size, scratch->alloc_size);
            painter.translate(-vp->mleft, -vp->mtop);
        }
    } restore{buf, scratch, painter, vp};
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

            SegmentStyle style;
            if ((levels >> ilevel & 1u) && outline && outline[ilevel].color && linewidth &&
                linewidth[ilevel] >= 0) {
                style.line = true;
                if (scratch) {
                    style.pen = scratch->pen(ilevel, painter, *outline[ilevel].color,
                                             linewidth[ilevel]);
                } else {
                    // The library's line set-up, kept to be restored per segment.
                    vexkit_setup_line(painter, *outline[ilevel].color, linewidth[ilevel],
                                      Qt::SolidLine, Qt::RoundJoin);
                    style.pen = painter.pen();
                }
            }
            if (seg.fill && seg.level % 2 == 0 && water.color) {
                style.fill = true;
                style.brush = scratch ? scratch->brush(0, *water.color)
                                      : QBrush(*water.color, Qt::SolidPattern);
            } else if (seg.fill && seg.level % 2 == 1 && land.color) {
                style.fill = true;
                style.brush = scratch ? scratch->brush(1, *land.color)
                                      : QBrush(*land.color, Qt::SolidPattern);
            }
            if ((!style.line && !style.fill) || seg.npts <= 0 || !seg.pts)
                continue;
            if (seg.npts > INT32_MAX - 2)
                continue;
            if (!buf.reserve(seg.npts))
                return;
            const int npts = static_cast<int>(seg.npts);
            double* lons = buf.xplt;
            double* lats = buf.yplt;

            if (edp) {
                for (int i = 0; i < npts; ++i) {
                    const GxMapDataXY p = read_point(seg, i, big_endian);
                    lons[i] = fold_longitude(p.lon_microdegrees * 1e-6);
                    lats[i] = p.lat_microdegrees * 1e-6;
                }
                const bool inside_out =
                    style.fill && isInside(antipode_lat, antipode_lon, npts, lats, lons);
                paint_segment(painter, vp, style, npts, lons, lats, has_pole_points(npts, lats),
                              inside_out, scratch);
                continue;
            }

            double lon_min, lon_max;
            if (big_endian) {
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

            // The leftmost whole turn whose largest longitude lies right of
            // the left edge.
            double turns = 360.0 * (std::floor((view_left - lon_max) / 360.0) + 1.0);
            for (int i = 0; i < 4 && lon_max + turns <= view_left; ++i)
                turns += 360.0;
            for (int i = 0; i < 4 && lon_max + turns - 360.0 > view_left; ++i)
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
                 lon_max >= view_left && lon_min <= view_right && copies < max_copies;
                 ++copies) {
                paint_segment(painter, vp, style, npts, lons, lats, pole_points, false, scratch);
                shift(360.0);
            }
        }
    }
}
