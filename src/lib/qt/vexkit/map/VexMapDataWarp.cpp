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

void VexMapData::warpRows(int worker)
{
    const GxMapDataResolution* res = &frame.resolutions[resolution];
    const GxMapDataGrid* grid = gxmap_grid(res);
    const VexMapDataColorTable& colors = vexmapdata_make_cpt();
    const bool elevation = grid->content == GXMAP_CONTENT_ELEVATION;
    const bool remap = lightmin != 0.0 || gamma != 1.0;
    const double x0 = width > 1 ? xmin : 0.5 * (xmin + xmax);
    const double y0 = height > 1 ? ymax : 0.5 * (ymin + ymax);
    const long* row_tile = warp_.row_tile.data();
    const long* row_offset = warp_.row_offset.data();
    const long* col_tile = warp_.col_tile.data();
    const long* col_offset = warp_.col_offset.data();
    const GxMapDataGridTile* tiles = grid->tiles;
    const long ntiles = res->ntiles;
    vexmapdata::TileStreams streams(*this, mtc != nullptr, true);

    const double gamma_value = gamma, lightmin_value = lightmin;
    // Stores the pixel of grid (row, col); leaves it empty where no tile is.
    auto put = [&](uint32_t* out, long row, long col) __attribute__((always_inline)) {
        const long t = row_tile[row] + col_tile[col];
        if (t < 0 || t >= ntiles || tiles[t].nbuf == 0)
            return;
        const unsigned char* stream = streams.get(int(t));
        if (!stream)
            return;
        *out = vexmapdata::pixel_argb(stream, row_offset[row] + col_offset[col], elevation, colors,
                                      remap, gamma_value, lightmin_value);
    };

    const GxMapTransform edp(latr, lonr);
    // The exact path of one pixel, the same arithmetic as the reference.
    auto exact = [&](uint32_t* out, double x, double y) {
        double lat, lon;
        edp.edpDelxy2latlon(x, y, &lat, &lon);
        long row, col;
        if (gxmap::grid_pixel(grid, lat, lon, &row, &col))
            put(out, row, col);
    };

    // edp set-up: pixels further than this from the centre lie beyond the
    // globe's edge by more than the edge's antialiasing reaches.
    const double pixel = std::max(std::fabs(dx), std::fabs(dy));
    const double beyond = 180.0 + 2.0 * pixel;
    const double cell = kCell * pixel;
    // Latitude and longitude are smooth across the globe's edge, save where
    // the antipode is a pole: then the whole edge is one point.
    const double inner = std::fabs(latr) > 90.0 - 1e-6 ? 180.0 - 2.0 * cell : 1e300;
    const double north_y = 90.0 - latr, south_y = -90.0 - latr;
    const double inv_dlat = 1.0 / grid->dlat, inv_dlon = 1.0 / grid->dlon;
    const bool global = gxmap::is_global(grid->nlon * grid->dlon);
    const size_t nnodes = size_t((width + kCell - 1) / kCell) * 2 + 1;
    double* node_lat[3] = {nullptr, nullptr, nullptr};
    double* node_lon[3] = {nullptr, nullptr, nullptr};
    if (tran == VEX_WTRAN_EDP)
        for (int k = 0; k < 3; ++k) {
            node_lat[k] = warp_scratch_[size_t(worker)].data() + nnodes * size_t(2 * k);
            node_lon[k] = node_lat[k] + nnodes;
        }

    // The grid row and tile of the last interpolated pixel.
    long last_row = -1, rt = 0, ro = 0, last_t = -1;
    const unsigned char* last_stream = nullptr;
    for (int block = warp_next_.fetch_add(1); block < warp_blocks_;
         block = warp_next_.fetch_add(1)) {
        const int first = block * kCell;
        const int end = std::min(first + kCell, height);
        std::memset(image_buf + size_t(width) * size_t(first) * 4, 0,
                    size_t(width) * size_t(end - first) * 4);
        auto image_row = [&](int r) {
            return reinterpret_cast<uint32_t*>(image_buf + size_t(width) * size_t(r) * 4);
        };

        if (tran != VEX_WTRAN_EDP) {
            // Every row meets the same grid columns: runs of columns in one
            // tile share its stream.
            const long* columns = warp_.columns.data();
            for (int r = first; r < end; ++r) {
                double lat = y0 - r * dy;
                if (tran == VEX_WTRAN_MERC)
                    lat = vexkit_merc_y2lat(lat);
                long row;
                if (!std::isfinite(lat) || !gxmap::grid_row(grid, lat, &row))
                    continue;
                uint32_t* out = image_row(r);
                const long rt = row_tile[row], ro = row_offset[row];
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
                        t < 0 || t >= ntiles || tiles[t].nbuf == 0 ? nullptr : streams.get(int(t));
                    if (stream)
                        for (int k = c; k < e; ++k)
                            out[k] = vexmapdata::pixel_argb(stream, ro + col_offset[columns[k]],
                                                            elevation, colors, remap, gamma_value,
                                                            lightmin_value);
                    c = e;
                }
            }
            continue;
        }

        // Node rows at the block's first row, half-way and its end, each
        // node projected when a cell first needs it.
        double node_y[3];
        for (int k = 0; k < 3; ++k) {
            node_y[k] = y0 - (first + k * kHalf) * dy;
            std::fill(node_lat[k], node_lat[k] + nnodes, std::nan(""));
        }
        auto node = [&](int k, size_t j, double* lat, double* lon) {
            if (std::isnan(node_lat[k][j]))
                edp.edpDelxy2latlon(x0 + double(j) * kHalf * dx, node_y[k], &node_lat[k][j],
                                    &node_lon[k][j]);
            *lat = node_lat[k][j];
            *lon = node_lon[k][j];
        };
        const double ya0 = y0 - first * dy, yb0 = y0 - (first + kCell) * dy;
        const double ya = std::min(ya0, yb0), yb = std::max(ya0, yb0);

        for (int c0 = 0; c0 < width; c0 += kCell) {
            const int c1 = std::min(c0 + kCell, width);
            const double xa0 = x0 + c0 * dx, xb0 = x0 + (c0 + kCell) * dx;
            const double xa = std::min(xa0, xb0), xb = std::max(xa0, xb0);
            double dmin, dmax;
            box_distances(xa, xb, ya, yb, &dmin, &dmax);
            if (dmin > beyond)
                continue;  // the whole cell lies beyond the globe

            auto exact_cell = [&] {
                for (int r = first; r < end; ++r) {
                    const double y = y0 - r * dy;
                    uint32_t* out = image_row(r);
                    for (int c = c0; c < c1; ++c) {
                        const double x = x0 + c * dx;
                        if (x * x + y * y > beyond * beyond)
                            continue;
                        exact(out + c, x, y);
                    }
                }
            };
            const bool near_pole = box_holds(xa - cell, xb + cell, ya - cell, yb + cell, 0.0, north_y) ||
                                   box_holds(xa - cell, xb + cell, ya - cell, yb + cell, 0.0, south_y);
            if (!(dmax < inner) || near_pole) {
                exact_cell();
                continue;
            }

            const bool straddles = dmax > beyond;
            CellNodes nodes;
            const size_t j0 = size_t(c0 / kHalf);
            double lon_lo = 1e300, lon_hi = -1e300;
            bool finite = true;
            for (int k = 0; k < 3; ++k)
                for (int m = 0; m < 3; ++m) {
                    node(k, j0 + size_t(m), &nodes.lat[k][m], &nodes.lon[k][m]);
                    // Unwrapped across the date line; the grid look-up wraps again.
                    nodes.lon[k][m] = unwrapped(nodes.lon[k][m], nodes.lon[0][0]);
                    finite = finite && std::isfinite(nodes.lat[k][m]) && std::isfinite(nodes.lon[k][m]);
                    lon_lo = std::min(lon_lo, nodes.lon[k][m]);
                    lon_hi = std::max(lon_hi, nodes.lon[k][m]);
                }
            if (!finite || lon_hi - lon_lo > kMaxLonSpread) {
                exact_cell();
                continue;
            }

            // The error seen at the quarter points bounds the rest of the cell.
            double err_lat = 0.0, err_lon = 0.0;
            for (double t : {0.25, 0.75})
                for (double s : {0.25, 0.75}) {
                    double lat, lon;
                    edp.edpDelxy2latlon(x0 + (c0 + s * kCell) * dx, y0 - (first + t * kCell) * dy,
                                        &lat, &lon);
                    err_lat = std::max(err_lat, std::fabs(nodes.at(nodes.lat, s, t) - lat));
                    err_lon = std::max(err_lon, std::fabs(nodes.at(nodes.lon, s, t) -
                                                          unwrapped(lon, nodes.lon[0][0])));
                }
            const double margin_v = (kSafety * err_lat + kRoundingSlack) * inv_dlat;
            const double margin_u = (kSafety * err_lon + kRoundingSlack) * inv_dlon;
            if (!(margin_v < kMaxMargin && margin_u < kMaxMargin)) {
                exact_cell();
                continue;
            }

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
                uint32_t* out = image_row(r);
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
                    if (row != last_row) {
                        last_row = row;
                        rt = row_tile[row];
                        ro = row_offset[row];
                    }
                    const long t = rt + col_tile[col];
                    if (t != last_t) {
                        last_t = t;
                        last_stream = t < 0 || t >= ntiles || tiles[t].nbuf == 0
                                          ? nullptr
                                          : streams.get(int(t));
                    }
                    if (last_stream)
                        out[c] = vexmapdata::pixel_argb(last_stream, ro + col_offset[col],
                                                        elevation, colors, remap, gamma_value,
                                                        lightmin_value);
                }
            }
        }
    }
}
