// Writer of .gxm map-data files. Resolutions are added from coarse to fine and
// encoded at once, so the caller's pixel or point buffers can be released
// after each add; write() then lays the file out and replaces the target
// atomically.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GxMapData.h"

// One raster resolution: nlon x nlat pixels, rows from north to south.
struct GxMapGridInput {
    std::string name;                   // data set name kept in the file
    std::string resolution;             // resolution label, e.g. "2048x1024"
    GxMapDataSource source{};           // what the pixels were made from
    int content = GXMAP_CONTENT_RGB;    // or GXMAP_CONTENT_ELEVATION
    bool compressed = true;             // zlib per tile
    long decimation_factor = 1;
    double lon_start = -180.0;          // western edge
    double lat_start = 90.0;            // northern edge
    double dlon = 0.0;                  // pixel size in degrees, positive
    double dlat = 0.0;
    long nlon = 0;
    long nlat = 0;
    long nlon_per_tile = 256;
    long nlat_per_tile = 256;
    double degrees_per_pixel = 0.0;     // 0: dlon
    const unsigned char* rgb = nullptr; // nlon*nlat*3 bytes for RGB content
    const int16_t* elevation = nullptr; // nlon*nlat values for elevation content
};

// One polyline or closed polygon, points in host order, microdegrees.
struct GxMapSegmentInput {
    int level = 1;
    int fill = 0;
    std::vector<GxMapDataXY> pts;
};

// One vector resolution; segments go to the tile holding their box's centre.
struct GxMapVectorInput {
    std::string name;
    std::string resolution;
    GxMapDataSource source{};
    double degrees_per_pixel = 0.0;
    bool big_endian = true;             // data type 4; false: host order (3)
    double lon_start_tiles = -180.0;
    double lat_start_tiles = 90.0;
    double dlon_tiles = 30.0;
    double dlat_tiles = 30.0;
    long nlon_tiles = 12;
    long nlat_tiles = 6;
    std::vector<GxMapSegmentInput> segments;
};

class GxMapDataWriter {
public:
    GxMapDataWriter();
    ~GxMapDataWriter();
    GxMapDataWriter(const GxMapDataWriter&) = delete;
    GxMapDataWriter& operator=(const GxMapDataWriter&) = delete;

    // 0, or -1 with a message in the error register.
    int addGrid(const GxMapGridInput& grid);
    int addVector(const GxMapVectorInput& vector);
    // Called with the fraction of tiles encoded while a grid is added.
    void setProgress(std::function<void(double fraction)> progress);

    int resolutionCount() const;
    // The complete file.
    std::vector<unsigned char> bytes() const;
    // Writes the file through a temporary beside it; 0 or -1 with a message.
    int write(const char* path) const;

private:
    struct Resolution;
    std::vector<Resolution> resolutions_;
    std::function<void(double)> progress_;
};
