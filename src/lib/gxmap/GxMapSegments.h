// Helpers for vector map data: joining pieces of lines cut at bin or tile
// borders into whole lines and closed polygons, and point-in-polygon tests.
#pragma once

#include <string>
#include <vector>

#include "GxMapData.h"
#include "GxMapDataWriter.h"

// Pieces of a GMT multi-segment dump such as `gmt coast -Rd -Dc -W -M`: one
// per "> ... Level L" header, points as "lon lat" lines, in microdegrees.
// Level 0 (GSHHG's river lakes) becomes level 1, since levels here start at
// 1. Returns 0, or -1 with a message naming the line.
int gxmap_parse_gmt_dump(const std::string& text, std::vector<GxMapSegmentInput>* pieces);

struct GxMapJoinStats {
    long pieces = 0;        // input pieces with at least two points
    long closed = 0;        // closed outputs
    long open = 0;          // outputs whose ends do not meet
    long around_pole = 0;   // rings circling the globe, closed through a pole
};

// Joins pieces of the same level end to start into longer lines; ends that
// coincide (longitudes modulo 360 degrees, within `tolerance` microdegrees)
// are merged. Joined points are unwrapped so that consecutive longitudes
// never differ by more than 180 degrees. With `polygons`, a ring that closes
// after a whole turn of longitude (a continent around a pole) is closed
// through the pole on the side of its mean latitude, closed rings get `fill`
// 1 and rings that stay open get `fill` 0.
std::vector<GxMapSegmentInput> gxmap_join_pieces(const std::vector<GxMapSegmentInput>& pieces, bool polygons,
                                                 int tolerance, GxMapJoinStats* stats);

// Even-odd test of a point (degrees) against a closed segment of `res`,
// counting crossings of a ray going north along the point's meridian with
// longitudes taken modulo 360 degrees.
bool gxmap_point_in_segment(const GxMapDataResolution* res, const GxMapDataVectorSegment* seg, double lat,
                            double lon);
