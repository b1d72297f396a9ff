// Reader of .gxm map-data files: a frame of resolutions from coarse to fine,
// each a grid of raster or vector tiles. The file is memory-mapped; records
// point into the mapping where they can, and decoded raster tiles are kept in a
// size-bounded cache. findTile, getTileGrid and findPixelWithinTile may be
// called from several threads at once; setInput, cleanCache and the destructor
// must not run concurrently with them.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gx_byteorder.h"

// map_type of a resolution.
enum {
    GXMAP_MAP_GRID = 1,
    GXMAP_MAP_VECTOR = 2,
};

// data_type of a resolution.
enum {
    GXMAP_DATA_RGB8 = 1,                // grid of 8-bit red, green, blue
    GXMAP_DATA_INT16 = 2,               // grid of signed 16-bit elevations
    GXMAP_DATA_POINTS_HOST = 3,         // vector points in host byte order
    GXMAP_DATA_POINTS_BIG_ENDIAN = 4,   // vector points in network byte order
};

// content of a grid.
enum {
    GXMAP_CONTENT_ELEVATION = 1,        // int16, host byte order in decoded tiles
    GXMAP_CONTENT_RGB = 3,              // three bytes per pixel
};

struct GxMapDataSource {
    char fname[512];       // the data the resolution was made from
    long data_type;
    long map_type;
    double lon_start;      // source raster geometry (0 for vector sources)
    double dlon;
    double lat_start;
    double dlat;
    long nlon;
    long nlat;
};

struct GxMapDataGridTile {
    long zmin;             // smallest and largest elevation (0 and 255 for images)
    long zmax;
    long nbuf;             // stored bytes (compressed or raw); 0 for a missing tile
    const unsigned char* buf;  // stored bytes inside the read-only mapping
};

// Pixel (row r, column c) covers longitudes lon_start + c*dlon .. lon_start + (c+1)*dlon
// and latitudes lat_start - (r+1)*dlat .. lat_start - r*dlat: rows run from north
// to south, lat_start is the northern edge and dlat is positive.
struct GxMapDataGrid {
    long decimation_factor;  // pixels of the source per pixel of this grid
    long compressed;         // non-zero: tiles are zlib streams
    long content;            // GXMAP_CONTENT_ELEVATION or GXMAP_CONTENT_RGB
    long zmin;
    long zmax;
    double lon_start;
    double dlon;
    double lat_start;
    double dlat;
    long nlon;
    long nlat;
    long nlon_per_tile;
    long nlat_per_tile;
    GxMapDataGridTile* tiles;  // ntiles of the resolution, row-major from the north-west
};

struct GxMapDataXY {
    int32_t lon_microdegrees;
    int32_t lat_microdegrees;
};

struct GxMapDataVectorSegment {
    int level;             // 1-based hierarchy level (odd: land, even: water for shorelines)
    int fill;              // non-zero: a closed area that may be filled
    int lonmin;            // bounding box in microdegrees
    int lonmax;
    int latmin;
    int latmax;
    long npts;
    const GxMapDataXY* pts;  // byte order given by the resolution's data_type
};

struct GxMapDataVectorTile {
    double lonmin;
    double lonmax;
    double latmin;
    double latmax;
    long fill;             // non-zero: the tile holds closed areas
    long nsegments;
    GxMapDataVectorSegment* segments;
};

struct GxMapDataVector {
    double lonmin;
    double lonmax;
    double latmin;
    double latmax;
    GxMapDataVectorTile* tiles;  // ntiles of the resolution
};

struct GxMapDataResolution {
    GxMapDataSource source;
    long data_type;
    long map_type;
    char name[128];
    char resolution[64];
    double degrees_per_pixel;
    double lon_start_tiles;   // western edge of tile column 0
    double lat_start_tiles;   // northern edge of tile row 0
    double dlon_tiles;        // tile size in degrees
    double dlat_tiles;
    long nlon_tiles;
    long nlat_tiles;
    long ntiles;              // nlon_tiles * nlat_tiles; tile = row * nlon_tiles + column
    void* data;               // GxMapDataGrid* or GxMapDataVector*, after map_type
};

struct GxMapDataFrame {
    char magic[8];
    long nresolutions;
    GxMapDataResolution* resolutions;
};

inline GxMapDataGrid* gxmap_grid(const GxMapDataResolution* r) {
    return r && r->map_type == GXMAP_MAP_GRID ? static_cast<GxMapDataGrid*>(r->data) : nullptr;
}
inline GxMapDataVector* gxmap_vector(const GxMapDataResolution* r) {
    return r && r->map_type == GXMAP_MAP_VECTOR ? static_cast<GxMapDataVector*>(r->data) : nullptr;
}

// Grid pixel addressing, the arithmetic behind findTile and
// findPixelWithinTile, inline for renderers that address every pixel of an
// image (a call through the library per pixel costs more than the lookup).
namespace gxmap {

// Index of the cell holding a coordinate along one axis of n cells of size d
// (distance measured eastwards or southwards from the axis start). Edge values
// on the closing side still belong to the last cell; with `periodic` the axis
// wraps.
inline bool cell_index(double distance, double d, long n, bool periodic, long* index) {
    const double x = distance / d;
    if (!(x >= 0.0)) return false;
    if (x < double(n)) {
        *index = long(x);  // x >= 0: truncation is floor
        return true;
    }
    if (periodic || x - double(n) <= 1e-9 * double(n)) {
        *index = n - 1;
        return true;
    }
    return false;
}

// Longitude measured eastwards from `start`, in 0..360.
inline double east_of(double lon, double start) {
    double w = lon - start;
    if (w >= 0.0 && w < 360.0) return w;
    w = std::fmod(w, 360.0);
    if (w < 0.0) w += 360.0;
    return w;
}

inline bool is_global(double extent) { return extent >= 360.0 - 1e-9; }

// Row of the grid pixel at a latitude; false when none is (the latitude must
// be finite).
inline bool grid_row(const GxMapDataGrid* g, double lat, long* row) {
    const double south = g->lat_start - g->nlat * g->dlat;
    if (lat > g->lat_start || lat < south - 1e-9) return false;
    return cell_index(g->lat_start - lat, g->dlat, g->nlat, false, row);
}

// Column of the grid pixel at a longitude (finite); false when none is.
inline bool grid_col(const GxMapDataGrid* g, double lon, long* col) {
    return cell_index(east_of(lon, g->lon_start), g->dlon, g->nlon, is_global(g->nlon * g->dlon), col);
}

inline bool grid_pixel(const GxMapDataGrid* g, double lat, double lon, long* row, long* col) {
    if (!std::isfinite(lat) || !std::isfinite(lon)) return false;
    return grid_row(g, lat, row) && grid_col(g, lon, col);
}

}  // namespace gxmap

// A point of a segment in host order, whatever the resolution's byte order.
inline GxMapDataXY gxmap_host_point(long data_type, const GxMapDataXY& p) {
    if (data_type != GXMAP_DATA_POINTS_BIG_ENDIAN) return p;
    return {gx_int32_from_network(p.lon_microdegrees), gx_int32_from_network(p.lat_microdegrees)};
}

// A decoded raster tile, shared between the cache and its users.
struct GxMapDataTile {
    std::vector<unsigned char> bytes;
};

class GxMapData {
public:
    GxMapDataFrame frame;

    GxMapData();
    virtual ~GxMapData();
    GxMapData(const GxMapData&) = delete;
    GxMapData& operator=(const GxMapData&) = delete;

    // Opens a map-data file; a relative name is looked up on the search path.
    // With append 0 the previous file is closed first; otherwise the file's
    // resolutions are added after those already in the frame. Returns 0, or -1
    // with a message in the error register (frame unchanged).
    int setInput(const char* file, int append);
    // Closes every file; the frame becomes empty.
    void close();
    // Resolved path of the first file opened, empty when none.
    const std::string& fileName() const;

    // Tile of `res` covering the point (degrees; longitudes taken modulo 360):
    // *itile < 0 when none does, else the tile and its row and column in the
    // tile grid. Returns 0, or -1 (itile -1) when res is not a resolution of
    // this reader. Thread-safe.
    int findTile(const GxMapDataResolution* res, double lat, double lon,
                 int* itile, long* tilerow, long* tilecol) const;

    // Decoded pixels of a grid tile. On success *stream stays valid at least
    // until the next cleanCache or setInput; the memory is read-only. Returns
    // 0, or -1 with a message in the calling thread's error register.
    // Thread-safe.
    int getTileGrid(int resolution, int itile, unsigned char** stream);
    // The same with shared ownership: the tile outlives any eviction while
    // held. Null with a message on failure. Thread-safe.
    std::shared_ptr<const GxMapDataTile> tileGrid(int resolution, int itile);

    // Row and column of the point's pixel within the tile (tilerow, tilecol)
    // and its byte offset in the tile stream; *offset < 0 when the point has no
    // pixel there. Returns 0, or -1 (offset -1) on null arguments. Thread-safe.
    int findPixelWithinTile(const GxMapDataResolution* res, const GxMapDataGrid* grid,
                            long tilerow, long tilecol, double lat, double lon,
                            long* brow, long* bcol, long* offset) const;

    // Trims the tile cache to at most maxsize bytes, least recently used tiles
    // first; with clear_all non-zero every tile is dropped. Streams handed out
    // by getTileGrid before this call may be released.
    void cleanCache(long maxsize, int clear_all);
    // Bytes of decoded tiles held by the cache.
    size_t cacheSize() const;
    // Soft limit for tiles fetched through tileGrid(): above it, tiles not
    // handed out by getTileGrid since the last cleanCache are evicted.
    void setCacheLimit(size_t bytes);

    // Search path for relative names: directories added by the host (in the
    // order added), then the current directory, the bundled data of the build
    // and source trees, the installed data and /opt/quarry/data/maps/gxm/.
    static void addSearchDirectory(const char* dir);
    static void clearSearchDirectories();
    static std::vector<std::string> searchPath();
    // Path a name resolves to, or empty when no such file exists.
    static std::string resolvePath(const char* name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
