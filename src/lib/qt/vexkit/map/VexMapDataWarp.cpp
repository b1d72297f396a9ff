// The fast image path of VexMapData. Rows go out in blocks to whichever worker
// is free; grid pixels are addressed through per-row and per-column tables
// made once per resolution; on edp the exact inverse projection runs on a
// sparse grid of nodes, and inside a cell whose interpolation error is bounded
// a biquadratic through the nodes gives each pixel's position. A pixel whose
// interpolated position lies closer to a source pixel border than that bound
// is projected exactly, so the image comes out as the per-pixel path makes
// it. Cells near the antipode, the globe's edge, a pole or the date line are
// projected exactly pixel by pixel; pixels beyond the globe are left empty.
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "GxWorkerPool.h"
#include "VexMapData.h"
#include "VexMapDataPixel.h"
#include "VexViewport.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"

namespace {

constexpr int kCell = 16;  // interpolation cell side and row block height, in pixels
constexpr int kHalf = kCell / 2;
// The interpolation is trusted to this multiple of the error seen at the
// cell's check points, and only while that stays well within a source pixel.
constexpr double kSafety = 2.0;
constexpr double kMaxMargin = 0.25;       // source pixels
constexpr double kRoundingSlack = 1e-9;   // degrees, beyond any rounding of the arithmetic
// Longitude spread of a cell's nodes beyond which it holds a pole.
constexpr double kMaxLonSpread = 90.0;

// Quadratic Lagrange weights of the nodes at 0, 1/2 and 1.
inline void quadratic_weights(double t, double* w)
{
    w[0] = (2.0 * t - 1.0) * (t - 1.0);
    w[1] = 4.0 * t * (1.0 - t);
    w[2] = t * (2.0 * t - 1.0);
}

// a + b s + c s^2 through values v0, v1, v2 at s = 0, 1/2, 1.
struct Quadratic {
    double a, b, c;
    Quadratic() = default;
    Quadratic(double v0, double v1, double v2)
        : a(v0), b(-3.0 * v0 + 4.0 * v1 - v2), c(2.0 * v0 - 4.0 * v1 + 2.0 * v2)
    {
    }
    double operator()(double s) const { return a + s * (b + s * c); }
};

// Nodes of one 3 x 3 cell: f[k][m] at row node k, column node m.
struct CellNodes {
    double lat[3][3];
    double lon[3][3];

    double at(const double (&f)[3][3], double s, double t) const
    {
        double ws[3], wt[3];
        quadratic_weights(s, ws);
        quadratic_weights(t, wt);
        double v = 0.0;
        for (int k = 0; k < 3; ++k)
            v += wt[k] * (ws[0] * f[k][0] + ws[1] * f[k][1] + ws[2] * f[k][2]);
        return v;
    }
};

// lon moved by whole turns to within 180 degrees of ref.
inline double unwrapped(double lon, double ref)
{
    if (lon - ref > 180.0)
        return lon - 360.0;
    if (lon - ref < -180.0)
        return lon + 360.0;
    return lon;
}

// Smallest and largest distance from the origin of the box [xa, xb] x [ya, yb].
void box_distances(double xa, double xb, double ya, double yb, double* dmin, double* dmax)
{
    const double nx = xa > 0.0 ? xa : (xb < 0.0 ? xb : 0.0);
    const double ny = ya > 0.0 ? ya : (yb < 0.0 ? yb : 0.0);
    *dmin = std::sqrt(nx * nx + ny * ny);
    const double fx = std::max(std::fabs(xa), std::fabs(xb));
    const double fy = std::max(std::fabs(ya), std::fabs(yb));
    *dmax = std::sqrt(fx * fx + fy * fy);
}

bool box_holds(double xa, double xb, double ya, double yb, double x, double y)
{
    return x >= xa && x <= xb && y >= ya && y <= yb;
}

// One worker's share of the fast image: what every block of rows needs,
// read once, and the steps a block goes through.
class RowWarp {
public:
    // The renderer's pixel addressing tables (see VexMapData::WarpTables).
    struct Tables {
        const long *row_tile, *row_offset, *col_tile, *col_offset, *columns;
    };
    // `nodes`: room for three node rows of latitudes and longitudes on edp.
    RowWarp(VexMapData& data, const Tables& tables, double* nodes, bool on_worker);

    // Fills image rows [first, end), one block, cleared first.
    void block(int first, int end);

private:
    uint32_t* imageRow(int r) const
    {
        return reinterpret_cast<uint32_t*>(data_.image_buf + size_t(width_) * size_t(r) * 4);
    }
    // Stores the pixel of grid (row, col); leaves it empty where no tile is.
    __attribute__((always_inline)) void put(uint32_t* out, long row, long col)
    {
        const long t = t_.row_tile[row] + t_.col_tile[col];
        if (t < 0 || t >= ntiles_ || tiles_[t].nbuf == 0)
            return;
        const unsigned char* stream = streams_.get(int(t));
        if (!stream)
            return;
        *out = vexmapdata::pixel_argb(stream, t_.row_offset[row] + t_.col_offset[col], elevation_,
                                      colors_, remap_, gamma_, lightmin_);
    }
    // The exact path of one pixel, the same arithmetic as the reference.
    void exact(uint32_t* out, double x, double y)
    {
        double lat, lon;
        edp_.edpDelxy2latlon(x, y, &lat, &lon);
        long row, col;
        if (gxmap::grid_pixel(grid_, lat, lon, &row, &col))
            put(out, row, col);
    }

    void flatRows(int first, int end);
    void edpBlock(int first, int end);
    void exactCell(int first, int end, int c0, int c1);
    bool cellNodes(int c0, CellNodes* nodes);
    bool cellMargins(const CellNodes& nodes, int first, int c0, double* margin_v,
                     double* margin_u) const;
    void interpolatedCell(const CellNodes& nodes, int first, int end, int c0, int c1,
                          bool straddles, double margin_v, double margin_u);

    VexMapData& data_;
    const Tables t_;
    const GxMapDataGrid* grid_;
    const GxMapDataGridTile* tiles_;
    const long ntiles_;
    const VexMapDataColorTable& colors_;
    const bool elevation_, remap_;
    const double gamma_, lightmin_;
    const int width_, tran_;
    const double x0_, y0_, dx_, dy_;
    vexmapdata::TileStreams streams_;
    const GxMapTransform edp_;

    // edp: pixels further than `beyond_` from the centre lie beyond the
    // globe's edge by more than the edge's antialiasing reaches; `cell_` is
    // a cell's size in world units; cells reaching `inner_` or beyond are
    // projected exactly.
    double beyond_ = 0.0, cell_ = 0.0, inner_ = 0.0;
    double north_y_ = 0.0, south_y_ = 0.0;  // the poles on the centre's meridian
    double inv_dlat_ = 0.0, inv_dlon_ = 0.0;
    bool global_ = false;
    size_t nnodes_ = 0;
    // Node rows at a block's first row, half-way and its end, each node
    // projected when a cell first needs it.
    double* node_lat_[3] = {nullptr, nullptr, nullptr};
    double* node_lon_[3] = {nullptr, nullptr, nullptr};
    double node_y_[3] = {0.0, 0.0, 0.0};

    // The grid row and tile of the last interpolated pixel.
    long last_row_ = -1, rt_ = 0, ro_ = 0, last_t_ = -1;
    const unsigned char* last_stream_ = nullptr;
};

}  // namespace

bool VexMapData::prepareWarp(int nworkers)
{
    if (!image || height <= 0 || resolution < 0 || resolution >= frame.nresolutions)
        return false;
    const GxMapDataResolution* res = &frame.resolutions[resolution];
    const GxMapDataGrid* grid = gxmap_grid(res);
    if (!grid || grid->nlat_per_tile <= 0 || grid->nlon_per_tile <= 0 || !(grid->dlat > 0.0) ||
        !(grid->dlon > 0.0) || !grid->tiles)
        return false;

    if (warp_.resolution != resolution) {
        const long bpp = grid->content == GXMAP_CONTENT_ELEVATION ? 2 : 3;
        warp_.row_tile.resize(size_t(grid->nlat));
        warp_.row_offset.resize(size_t(grid->nlat));
        for (long row = 0; row < grid->nlat; ++row) {
            const long tr = row / grid->nlat_per_tile;
            warp_.row_tile[size_t(row)] = tr * res->nlon_tiles;
            warp_.row_offset[size_t(row)] = (row - tr * grid->nlat_per_tile) * grid->nlon_per_tile * bpp;
        }
        warp_.col_tile.resize(size_t(grid->nlon));
        warp_.col_offset.resize(size_t(grid->nlon));
        for (long col = 0; col < grid->nlon; ++col) {
            const long tc = col / grid->nlon_per_tile;
            warp_.col_tile[size_t(col)] = tc;
            warp_.col_offset[size_t(col)] = (col - tc * grid->nlon_per_tile) * bpp;
        }
        warp_.resolution = resolution;
    }

    const double x0 = width > 1 ? xmin : 0.5 * (xmin + xmax);
    if (tran == VEX_WTRAN_EDP) {
        // Three node rows of lat, lon, one node every half cell.
        const size_t nodes = size_t((width + kCell - 1) / kCell) * 2 + 1;
        if (warp_scratch_.size() < size_t(nworkers))
            warp_scratch_.resize(size_t(nworkers));
        for (int w = 0; w < nworkers; ++w)
            if (warp_scratch_[size_t(w)].size() < nodes * 6)
                warp_scratch_[size_t(w)].resize(nodes * 6);
    } else {
        warp_.columns.resize(size_t(width));
        for (int c = 0; c < width; ++c) {
            const double lon = x0 + c * dx;
            long col;
            warp_.columns[size_t(c)] =
                std::isfinite(lon) && gxmap::grid_col(grid, lon, &col) ? col : -1;
        }
    }
    warp_blocks_ = (height + kCell - 1) / kCell;
    warp_next_.store(0, std::memory_order_relaxed);
    return true;
}


namespace {

RowWarp::RowWarp(VexMapData& data, const Tables& tables, double* nodes, bool on_worker)
    : data_(data),
      t_(tables),
      grid_(gxmap_grid(&data.frame.resolutions[data.resolution])),
      tiles_(grid_->tiles),
      ntiles_(data.frame.resolutions[data.resolution].ntiles),
      colors_(vexmapdata_make_cpt()),
      elevation_(grid_->content == GXMAP_CONTENT_ELEVATION),
      remap_(data.lightmin != 0.0 || data.gamma != 1.0),
      gamma_(data.gamma),
      lightmin_(data.lightmin),
      width_(data.width),
      tran_(data.tran),
      x0_(data.width > 1 ? data.xmin : 0.5 * (data.xmin + data.xmax)),
      y0_(data.height > 1 ? data.ymax : 0.5 * (data.ymin + data.ymax)),
      dx_(data.dx),
      dy_(data.dy),
      streams_(data, on_worker, true),
      edp_(data.latr, data.lonr)
{
    if (tran_ != VEX_WTRAN_EDP)
        return;
    const double pixel = std::max(std::fabs(dx_), std::fabs(dy_));
    beyond_ = 180.0 + 2.0 * pixel;
    cell_ = kCell * pixel;
    // Latitude and longitude are smooth across the globe's edge, save where
    // the antipode is a pole: then the whole edge is one point.
    inner_ = std::fabs(data.latr) > 90.0 - 1e-6 ? 180.0 - 2.0 * cell_ : 1e300;
    north_y_ = 90.0 - data.latr;
    south_y_ = -90.0 - data.latr;
    inv_dlat_ = 1.0 / grid_->dlat;
    inv_dlon_ = 1.0 / grid_->dlon;
    global_ = gxmap::is_global(grid_->nlon * grid_->dlon);
    nnodes_ = size_t((width_ + kCell - 1) / kCell) * 2 + 1;
    for (int k = 0; k < 3; ++k) {
        node_lat_[k] = nodes + nnodes_ * size_t(2 * k);
        node_lon_[k] = node_lat_[k] + nnodes_;
    }
}

void RowWarp::block(int first, int end)
{
    std::memset(data_.image_buf + size_t(width_) * size_t(first) * 4, 0,
                size_t(width_) * size_t(end - first) * 4);
    if (tran_ != VEX_WTRAN_EDP)
        flatRows(first, end);
    else
        edpBlock(first, end);
}

// Every row meets the same grid columns: runs of columns in one tile share
// its stream.
void RowWarp::flatRows(int first, int end)
{
    // Locals, which the compiler keeps in registers across the stores.
    const long* columns = t_.columns;
    const long* col_tile = t_.col_tile;
    const long* col_offset = t_.col_offset;
    const GxMapDataGridTile* tiles = tiles_;
    const long ntiles = ntiles_;
    const VexMapDataColorTable& colors = colors_;
    const bool elevation = elevation_, remap = remap_;
    const double gamma = gamma_, lightmin = lightmin_;
    const int width = width_;
    for (int r = first; r < end; ++r) {
        double lat = y0_ - r * dy_;
        if (tran_ == VEX_WTRAN_MERC)
            lat = vexkit_merc_y2lat(lat);
        long row;
        if (!std::isfinite(lat) || !gxmap::grid_row(grid_, lat, &row))
            continue;
        uint32_t* out = imageRow(r);
        const long rt = t_.row_tile[row], ro = t_.row_offset[row];
        for (int c = 0; c < width;) {
            if (columns[c] < 0) {
                ++c;
                continue;
            }
            const long tc = col_tile[columns[c]];
            int e = c + 1;
            while (e < width && columns[e] >= 0 && col_tile[columns[e]] == tc)
                ++e;
            const long t = rt + tc;
            const unsigned char* stream =
                t < 0 || t >= ntiles || tiles[t].nbuf == 0 ? nullptr : streams_.get(int(t));
            if (stream)
                for (int k = c; k < e; ++k)
                    out[k] = vexmapdata::pixel_argb(stream, ro + col_offset[columns[k]], elevation,
                                                    colors, remap, gamma, lightmin);
            c = e;
        }
    }
}

// The block's cells: skipped beyond the globe, projected exactly near the
// antipode, the edge or a pole, interpolated elsewhere.
void RowWarp::edpBlock(int first, int end)
{
    for (int k = 0; k < 3; ++k) {
        node_y_[k] = y0_ - (first + k * kHalf) * dy_;
        std::fill(node_lat_[k], node_lat_[k] + nnodes_, std::nan(""));
    }
    const double ya0 = y0_ - first * dy_, yb0 = y0_ - (first + kCell) * dy_;
    const double ya = std::min(ya0, yb0), yb = std::max(ya0, yb0);

    for (int c0 = 0; c0 < width_; c0 += kCell) {
        const int c1 = std::min(c0 + kCell, width_);
        const double xa0 = x0_ + c0 * dx_, xb0 = x0_ + (c0 + kCell) * dx_;
        const double xa = std::min(xa0, xb0), xb = std::max(xa0, xb0);
        double dmin, dmax;
        box_distances(xa, xb, ya, yb, &dmin, &dmax);
        if (dmin > beyond_)
            continue;  // the whole cell lies beyond the globe

        const double c = cell_;
        const bool near_pole = box_holds(xa - c, xb + c, ya - c, yb + c, 0.0, north_y_) ||
                               box_holds(xa - c, xb + c, ya - c, yb + c, 0.0, south_y_);
        if (!(dmax < inner_) || near_pole) {
            exactCell(first, end, c0, c1);
            continue;
        }
        CellNodes nodes;
        double margin_v, margin_u;
        if (!cellNodes(c0, &nodes) || !cellMargins(nodes, first, c0, &margin_v, &margin_u)) {
            exactCell(first, end, c0, c1);
            continue;
        }
        interpolatedCell(nodes, first, end, c0, c1, dmax > beyond_, margin_v, margin_u);
    }
}

void RowWarp::exactCell(int first, int end, int c0, int c1)
{
    for (int r = first; r < end; ++r) {
        const double y = y0_ - r * dy_;
        uint32_t* out = imageRow(r);
        for (int c = c0; c < c1; ++c) {
            const double x = x0_ + c * dx_;
            if (x * x + y * y > beyond_ * beyond_)
                continue;
            exact(out + c, x, y);
        }
    }
}

// The cell's 3 x 3 nodes, longitudes unwrapped across the date line (the
// grid look-up wraps again); false where one is not finite or the cell
// holds a pole.
bool RowWarp::cellNodes(int c0, CellNodes* nodes)
{
    const size_t j0 = size_t(c0 / kHalf);
    double lon_lo = 1e300, lon_hi = -1e300;
    bool finite = true;
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 3; ++m) {
            const size_t j = j0 + size_t(m);
            if (std::isnan(node_lat_[k][j]))
                edp_.edpDelxy2latlon(x0_ + double(j) * kHalf * dx_, node_y_[k], &node_lat_[k][j],
                                     &node_lon_[k][j]);
            nodes->lat[k][m] = node_lat_[k][j];
            nodes->lon[k][m] = node_lon_[k][j];
            nodes->lon[k][m] = unwrapped(nodes->lon[k][m], nodes->lon[0][0]);
            finite = finite && std::isfinite(nodes->lat[k][m]) && std::isfinite(nodes->lon[k][m]);
            lon_lo = std::min(lon_lo, nodes->lon[k][m]);
            lon_hi = std::max(lon_hi, nodes->lon[k][m]);
        }
    return finite && !(lon_hi - lon_lo > kMaxLonSpread);
}

// How close to a source pixel's border, in source pixels, an interpolated
// position may lie and still be trusted: the error seen at the cell's
// quarter points bounds the rest of it. False when that margin is too wide.
bool RowWarp::cellMargins(const CellNodes& nodes, int first, int c0, double* margin_v,
                          double* margin_u) const
{
    double err_lat = 0.0, err_lon = 0.0;
    for (double t : {0.25, 0.75})
        for (double s : {0.25, 0.75}) {
            double lat, lon;
            edp_.edpDelxy2latlon(x0_ + (c0 + s * kCell) * dx_, y0_ - (first + t * kCell) * dy_,
                                 &lat, &lon);
            err_lat = std::max(err_lat, std::fabs(nodes.at(nodes.lat, s, t) - lat));
            err_lon = std::max(err_lon, std::fabs(nodes.at(nodes.lon, s, t) -
                                                  unwrapped(lon, nodes.lon[0][0])));
        }
    *margin_v = (kSafety * err_lat + kRoundingSlack) * inv_dlat_;
    *margin_u = (kSafety * err_lon + kRoundingSlack) * inv_dlon_;
    return *margin_v < kMaxMargin && *margin_u < kMaxMargin;
}

// Each pixel's position from the biquadratic through the nodes, projected
// exactly where it lies within the margins of a source pixel's border.
void RowWarp::interpolatedCell(const CellNodes& nodes, int first, int end, int c0, int c1,
                               bool straddles, double margin_v, double margin_u)
{
    const GxMapDataGrid* grid = grid_;
    const double x0 = x0_, y0 = y0_, dx = dx_, dy = dy_;
    const double beyond = beyond_, inv_dlat = inv_dlat_, inv_dlon = inv_dlon_;
    const bool global = global_;
    for (int r = first; r < end; ++r) {
        double wt[3];
        quadratic_weights(double(r - first) / kCell, wt);
        auto column = [&](const double (&f)[3][3], int m) {
            return wt[0] * f[0][m] + wt[1] * f[1][m] + wt[2] * f[2][m];
        };
        const Quadratic qlat(column(nodes.lat, 0), column(nodes.lat, 1), column(nodes.lat, 2));
        const Quadratic qlon(column(nodes.lon, 0), column(nodes.lon, 1), column(nodes.lon, 2));
        // The quadratics stepped one pixel at a time by differences.
        constexpr double step = 1.0 / kCell;
        double lat = qlat.a, lon = qlon.a;
        double dlat = (qlat.b + qlat.c * step) * step, dlon = (qlon.b + qlon.c * step) * step;
        const double ddlat = 2.0 * qlat.c * step * step, ddlon = 2.0 * qlon.c * step * step;
        const double y = y0 - r * dy;
        uint32_t* out = imageRow(r);
        for (int c = c0; c < c1; ++c, lat += dlat, lon += dlon, dlat += ddlat, dlon += ddlon) {
            if (straddles) {
                const double x = x0 + c * dx;
                if (x * x + y * y > beyond * beyond)
                    continue;
            }
            const double v = (grid->lat_start - lat) * inv_dlat;
            const double u = gxmap::east_of(lon, grid->lon_start) * inv_dlon;
            if (!(v >= 0.0)) {
                // North of the grid, unless too close to tell.
                if (v > -margin_v)
                    exact(out + c, x0 + c * dx, y);
                continue;
            }
            // Corrupt grid geometry can put a pixel beyond any long.
            if (!(v < 1e15) || !(std::fabs(u) < 1e15))
                continue;
            const long row = long(v);
            long col = long(u);
            const double fv = v - double(row), fu = u - double(col);
            if (std::fabs(fv - 0.5) >= 0.5 - margin_v || std::fabs(fu - 0.5) >= 0.5 - margin_u) {
                exact(out + c, x0 + c * dx, y);
                continue;
            }
            if (row >= grid->nlat)
                continue;
            if (col >= grid->nlon) {
                if (!global)
                    continue;
                col = grid->nlon - 1;
            }
            if (row != last_row_) {
                last_row_ = row;
                rt_ = t_.row_tile[row];
                ro_ = t_.row_offset[row];
            }
            const long t = rt_ + t_.col_tile[col];
            if (t != last_t_) {
                last_t_ = t;
                last_stream_ =
                    t < 0 || t >= ntiles_ || tiles_[t].nbuf == 0 ? nullptr : streams_.get(int(t));
            }
            if (last_stream_)
                out[c] = vexmapdata::pixel_argb(last_stream_, ro_ + t_.col_offset[col], elevation_,
                                                colors_, remap_, gamma_, lightmin_);
        }
    }
}

}  // namespace

void VexMapData::warpRows(int worker)
{
    const RowWarp::Tables tables{warp_.row_tile.data(), warp_.row_offset.data(),
                                 warp_.col_tile.data(), warp_.col_offset.data(),
                                 warp_.columns.data()};
    double* nodes = tran == VEX_WTRAN_EDP ? warp_scratch_[size_t(worker)].data() : nullptr;
    RowWarp warp(*this, tables, nodes, mtc != nullptr);
    for (int block = warp_next_.fetch_add(1); block < warp_blocks_;
         block = warp_next_.fetch_add(1)) {
        const int first = block * kCell;
        warp.block(first, std::min(first + kCell, height));
    }
}
