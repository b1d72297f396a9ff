// A small valid .gxm (grids of both contents, vectors in both byte orders)
// and the patching the .gxm fuzz targets apply to it: input byte 0 even =
// the rest is the whole file; odd = the rest is (offset high, offset low,
// value) patches to the sample, which reach the inner tables far more often.
// Shared by the fuzz targets and the tests that keep their findings.
#pragma once

#include <cstdint>
#include <vector>

#include "GxMapDataWriter.h"

namespace gxm_sample {

inline std::vector<unsigned char> makeSample() {
    std::vector<unsigned char> rgb(24 * 12 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
    std::vector<int16_t> elev(24 * 12);
    for (size_t i = 0; i < elev.size(); ++i) elev[i] = int16_t(i * 13 - 1000);
    GxMapDataWriter w;
    GxMapGridInput g;
    g.dlon = 15.0;
    g.dlat = 15.0;
    g.nlon = 24;
    g.nlat = 12;
    g.nlon_per_tile = 8;
    g.nlat_per_tile = 8;
    g.rgb = rgb.data();
    w.addGrid(g);
    g.content = GXMAP_CONTENT_ELEVATION;
    g.compressed = false;
    g.rgb = nullptr;
    g.elevation = elev.data();
    w.addGrid(g);
    GxMapVectorInput v;
    v.nlon_tiles = 4;
    v.nlat_tiles = 2;
    v.dlon_tiles = 90.0;
    v.dlat_tiles = 90.0;
    GxMapSegmentInput s;
    s.fill = 1;
    s.pts = {{0, 0}, {10000000, 0}, {10000000, 10000000}, {0, 0}};
    v.segments = {s, s};
    v.segments[1].level = 2;
    v.segments[1].pts[1].lon_microdegrees = 179000000;
    w.addVector(v);
    v.big_endian = false;
    w.addVector(v);
    return w.bytes();
}

inline std::vector<unsigned char> gxmFile(const uint8_t* data, size_t size)
{
    static const std::vector<unsigned char> sample = makeSample();
    std::vector<unsigned char> file;
    if (size < 1)
        return file;
    if (data[0] % 2 == 0) {
        file.assign(data + 1, data + size);
    } else {
        file = sample;
        for (size_t i = 1; i + 2 < size; i += 3) {
            const size_t at = (size_t(data[i]) << 8 | data[i + 1]) % file.size();
            file[at] = data[i + 2];
        }
    }
    return file;
}

}  // namespace gxm_sample
