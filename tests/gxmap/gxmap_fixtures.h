// Small map-data files made on the fly for the reader tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "GxMapData.h"
#include "GxMapDataWriter.h"
#include "gx_error.h"

// A temporary directory removed with its files at the end of the test.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/gxmap_test_XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        if (p) path_ = p;
    }
    ~TempDir() {
        for (const auto& f : files_) ::unlink(f.c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Pixel colour that encodes its position, so that any lookup error shows.
inline void patternRGB(long row, long col, unsigned char* rgb) {
    rgb[0] = static_cast<unsigned char>(col & 0xff);
    rgb[1] = static_cast<unsigned char>(row & 0xff);
    rgb[2] = static_cast<unsigned char>((col >> 8) * 16 + (row >> 8));
}
inline int16_t patternElevation(long row, long col) { return int16_t(row * 100 - col * 7 - 3000); }

// A world grid of nlon x nlat pixels in tiles of tlon x tlat.
struct GridShape {
    long nlon, nlat, tlon, tlat;
    int content;
    bool compressed;
    double lon_start = -180.0, lat_start = 90.0;
    double extent_lon = 360.0, extent_lat = 180.0;
};

inline GxMapGridInput makeGrid(const GridShape& s, std::vector<unsigned char>& rgb, std::vector<int16_t>& elev) {
    GxMapGridInput g;
    g.name = "pattern";
    g.resolution = std::to_string(s.nlon) + "x" + std::to_string(s.nlat);
    g.content = s.content;
    g.compressed = s.compressed;
    g.lon_start = s.lon_start;
    g.lat_start = s.lat_start;
    g.dlon = s.extent_lon / double(s.nlon);
    g.dlat = s.extent_lat / double(s.nlat);
    g.nlon = s.nlon;
    g.nlat = s.nlat;
    g.nlon_per_tile = s.tlon;
    g.nlat_per_tile = s.tlat;
    rgb.assign(size_t(s.nlon * s.nlat * 3), 0);
    elev.assign(size_t(s.nlon * s.nlat), 0);
    for (long r = 0; r < s.nlat; ++r)
        for (long c = 0; c < s.nlon; ++c) {
            patternRGB(r, c, &rgb[size_t(r * s.nlon + c) * 3]);
            elev[size_t(r * s.nlon + c)] = patternElevation(r, c);
        }
    if (s.content == GXMAP_CONTENT_RGB)
        g.rgb = rgb.data();
    else
        g.elevation = elev.data();
    return g;
}

inline std::vector<unsigned char> gridFile(const GridShape& s) {
    std::vector<unsigned char> rgb;
    std::vector<int16_t> elev;
    GxMapDataWriter w;
    EXPECT_EQ(w.addGrid(makeGrid(s, rgb, elev)), 0) << gx_error_text();
    return w.bytes();
}

// Pixel value of a point through the reader's public lookup path, as a map
// renderer uses it. Returns false when the point has no pixel.
inline bool lookup(GxMapData& reader, int ires, double lat, double lon, long* row, long* col,
                   std::vector<unsigned char>* value) {
    GxMapDataResolution* res = &reader.frame.resolutions[ires];
    int itile;
    long tr, tc;
    if (reader.findTile(res, lat, lon, &itile, &tr, &tc) != 0 || itile < 0) return false;
    unsigned char* stream = nullptr;
    if (reader.getTileGrid(ires, itile, &stream) != 0) return false;
    GxMapDataGrid* grid = gxmap_grid(res);
    long br, bc, off;
    if (reader.findPixelWithinTile(res, grid, tr, tc, lat, lon, &br, &bc, &off) != 0 || off < 0) return false;
    *row = tr * grid->nlat_per_tile + br;
    *col = tc * grid->nlon_per_tile + bc;
    const long bpp = grid->content == GXMAP_CONTENT_ELEVATION ? 2 : 3;
    value->assign(stream + off, stream + off + bpp);
    return true;
}

// A reader opened on the given file contents.
struct OpenFile {
    explicit OpenFile(const std::vector<unsigned char>& bytes) : path(dir.file("fixture.gxm")) {
        writeBytes(path, bytes);
        if (reader.setInput(path.c_str(), 0) != 0) ADD_FAILURE() << gx_error_text();
    }
    TempDir dir;
    std::string path;
    GxMapData reader;
};
