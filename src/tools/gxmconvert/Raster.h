// World images and elevation rasters into multi-resolution grid files.
#pragma once

#include <string>

#include "GxMapDataWriter.h"

struct RasterOptions {
    std::string name;            // data set name in the file
    int levels = 0;              // resolutions; 0: halve down to min_width
    long min_width = 256;
    long tile = 256;
    bool compressed = true;
    bool has_bounds = false;     // extent for rasters without georeference
    double west = -180.0, east = 180.0, south = -90.0, north = 90.0;
    int nodata_fill = 0;         // elevation written where the raster has no data
};

// Adds the resolutions, coarse to fine, to the writer. 0, or -1 with a message
// in the error register.
int convert_raster(const std::string& input, bool elevation, const RasterOptions& options, GxMapDataWriter& writer);
