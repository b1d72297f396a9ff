// The values an event database can hold: one set of bounds for every reader
// and writer (catalogue importers, feed followers, the table reader), so a
// value refused in one format is refused in all of them.
#pragma once

#include <cmath>

namespace gxev {

struct Range {
    double min, max;
    bool holds(double v) const { return std::isfinite(v) && v >= min && v <= max; }
};

constexpr Range kLatitude{-90.0, 90.0};        // degrees
constexpr Range kLongitude{-360.0, 360.0};     // degrees; either convention of the date line
constexpr Range kDepth{-10.0, 7000.0};         // km; negative above sea level
constexpr Range kMagnitude{-10.0, 12.0};
// Epoch seconds: years 1000 to 3000, wide enough for historical catalogues.
constexpr Range kEpochTime{-30610224000.0, 32503680000.0};

}  // namespace gxev
