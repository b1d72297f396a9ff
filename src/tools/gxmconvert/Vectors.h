// Vector map data: GSHHG shorelines, borders and rivers through GMT, and shapefiles.
#pragma once

#include <string>
#include <vector>

#include "GxMapDataWriter.h"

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
