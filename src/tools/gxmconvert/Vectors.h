// Vector map data: GSHHG shorelines, borders and rivers through GMT, and shapefiles.
#pragma once

#include <string>
#include <vector>

#include "GxMapDataWriter.h"

// Pieces of a `gmt coast ... -M` dump: one per "> ... Level L" header, points
// as "lon lat" lines, in microdegrees. GSHHG river level 0 (river lakes) is
// folded into level 1, since levels here start at 1. 0, or -1 with a message.
int parse_gmt_dump(const std::string& text, std::vector<GxMapSegmentInput>* pieces);

struct GshhgOptions {
    std::string kind;                      // "shore", "border" or "river"
    std::vector<std::string> resolutions;  // GSHHG letters, coarse to fine
    std::string name;
    std::string select = "a";              // borders: -N argument; rivers: -I argument
    int tolerance = 2;                     // microdegrees between ends that join
};

// Degrees per pixel below which a GSHHG resolution letter is shown.
double gshhg_degrees_per_pixel(char resolution);

int convert_gshhg(const GshhgOptions& options, GxMapDataWriter& writer);

struct ShapeInput {
    std::string path;
    int level = 1;  // level of outer rings and lines; holes get level + 1
};

struct ShapeResolution {
    std::string label;
    double degrees_per_pixel = 0.0;
    std::vector<ShapeInput> inputs;
};

// level_field, when not empty, names an integer attribute holding the level.
int convert_shapes(const std::vector<ShapeResolution>& resolutions, const std::string& name,
                   const std::string& level_field, GxMapDataWriter& writer);
