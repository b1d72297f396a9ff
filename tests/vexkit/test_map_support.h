// Helpers for the map widget tests: small map-data files with known content,
// definition texts naming them, and a map on a test viewport.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "GxMapDataWriter.h"
#include "VexLayer.h"
#include "VexMap.h"
#include "VexPicker.h"
#include "gx_names.h"
#include "vexkit_fixture.h"

namespace vexmap_test {

// The quadrant colours of the test world image.
const QColor kNorthWest(255, 0, 0);
const QColor kNorthEast(0, 255, 0);
const QColor kSouthWest(255, 0, 255);
const QColor kSouthEast(0, 255, 255);

// Map-data files written once per test program into a temporary directory:
//   quadrants.grid.gxm  1-degree world image, one colour per quadrant
//   square.vector.gxm   closed level-1 polygon, lon 10..30, lat 10..30
//   lines.vector.gxm    level-1 line along lon -90 and level-2 line along lat -45
//   levels.grid.gxm     two resolutions: 2 degrees per pixel all red, 0.5 all blue
class MapFiles {
public:
    // The files are written on the first call, and the function-local static is destroyed at
    // normal program exit, which deletes them. Paths taken from it therefore stay good across the
    // tests of one run.
    static const MapFiles& get()
    {
        static MapFiles files;
        return files;
    }
    std::string grid() const { return dir_ + "/quadrants.grid.gxm"; }
    std::string square() const { return dir_ + "/square.vector.gxm"; }
    std::string lines() const { return dir_ + "/lines.vector.gxm"; }
    std::string levels() const { return dir_ + "/levels.grid.gxm"; }
    // The constructor writes no file under this name, so tests can use it for a source that cannot
    // be opened.
    std::string missing() const { return dir_ + "/no_such_file.grid.gxm"; }

private:
    MapFiles()
    {
        // This must be a writable array, because mkdtemp replaces the X characters in place and
        // returns a pointer to the same buffer.
        char tmpl[] = "/tmp/vexmap_test_XXXXXX";
        const char* p = mkdtemp(tmpl);
        // If no directory could be made, the files go straight into /tmp. The path accessors build
        // on dir_, so it has to be set before any write below.
        dir_ = p ? p : "/tmp";
        writeGrid();
        writeLevels();
        // The first two numbers are the level and the fill value. The ring repeats its first point
        // (10, 10) at the end, which closes it.
        writeVector(square(), {{1, 1, {{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}}}});
        writeVector(lines(), {{1, 0, {{-90, -60}, {-90, 0}, {-90, 60}}},
                              {2, 0, {{-170, -45}, {-90, -45}, {0, -45}, {90, -45}, {170, -45}}}});
    }
    ~MapFiles()
    {
        // The files go first, since rmdir removes only an empty directory. A file added to the
        // constructor must be added to this list too, or the directory stays behind.
        for (const std::string& f : {grid(), square(), lines(), levels()})
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }

    // Points are (longitude, latitude) pairs in degrees; writeVector scales them to integers.
    struct Segment {
        int level;
        int fill;
        std::vector<std::pair<double, double>> lonlat;
    };

    void writeGrid() const
    {
        const long nlon = 360, nlat = 180;
        std::vector<unsigned char> rgb(static_cast<size_t>(nlon * nlat * 3));
        for (long r = 0; r < nlat; ++r) {
            for (long c = 0; c < nlon; ++c) {
                // Column 0 is the western edge and row 0 the northern one. Row 100, column 200 is
                // thus neither north nor west and gets kSouthEast.
                const bool west = c < nlon / 2;
                const bool north = r < nlat / 2;
                const QColor q = north ? (west ? kNorthWest : kNorthEast)
                                       : (west ? kSouthWest : kSouthEast);
                // Pixels are packed row by row at three bytes each with no padding, so row 1,
                // column 2 starts at byte (360 + 2) * 3 = 1086.
                unsigned char* px = &rgb[static_cast<size_t>((r * nlon + c) * 3)];
                px[0] = static_cast<unsigned char>(q.red());
                px[1] = static_cast<unsigned char>(q.green());
                px[2] = static_cast<unsigned char>(q.blue());
            }
        }
        GxMapGridInput g;
        g.name = "quadrants";
        g.resolution = "360x180";
        g.dlon = 1.0;
        g.dlat = 1.0;
        g.nlon = nlon;
        g.nlat = nlat;
        // Tiles of 120 by 90 split the image into 3 columns and 2 rows. The east-west colour
        // change at column 180 falls inside the middle tiles, while the north-south one at row 90
        // lies on a tile edge.
        g.nlon_per_tile = 120;
        g.nlat_per_tile = 90;
        g.rgb = rgb.data();
        GxMapDataWriter writer;
        // A failed addGrid skips the write. ADD_FAILURE does not stop the run, so the constructor
        // goes on to the other files.
        if (writer.addGrid(g) != 0 || writer.write(grid().c_str()) != 0)
            ADD_FAILURE() << "cannot write " << grid();
    }

    void writeLevels() const
    {
        GxMapDataWriter writer;
        // The steps give images of 180 x 90 and 720 x 360 pixels, both added to one writer and so
        // stored in one file.
        for (const double step : {2.0, 0.5}) {
            const long nlon = static_cast<long>(360 / step), nlat = static_cast<long>(180 / step);
            std::vector<unsigned char> rgb(static_cast<size_t>(nlon * nlat * 3), 0);
            // The buffer starts black and one channel per pixel is raised: offset 0 (red) for step
            // 2, offset 2 (blue) for step 0.5. The colour seen in a painted map tells which
            // resolution was used.
            for (size_t i = 0; i < rgb.size(); i += 3)
                rgb[i + (step > 1 ? 0 : 2)] = 255;
            GxMapGridInput g;
            g.name = "levels";
            g.resolution = std::to_string(nlon);
            g.dlon = step;
            g.dlat = step;
            g.nlon = nlon;
            g.nlat = nlat;
            g.rgb = rgb.data();
            if (writer.addGrid(g) != 0)
                ADD_FAILURE() << "cannot add a resolution to " << levels();
        }
        if (writer.write(levels().c_str()) != 0)
            ADD_FAILURE() << "cannot write " << levels();
    }

    static void writeVector(const std::string& path, const std::vector<Segment>& segments)
    {
        GxMapVectorInput v;
        v.name = "test";
        v.resolution = "test";
        v.degrees_per_pixel = 0.01;
        for (const Segment& s : segments) {
            GxMapSegmentInput in;
            in.level = s.level;
            in.fill = s.fill;
            // Degrees become millionths of a degree: -170 is stored as -170000000, well inside the
            // int32_t range. The cast drops any finer fraction.
            for (const auto& p : s.lonlat)
                in.pts.push_back(
                    {static_cast<int32_t>(p.first * 1e6), static_cast<int32_t>(p.second * 1e6)});
            v.segments.push_back(in);
        }
        GxMapDataWriter writer;
        if (writer.addVector(v) != 0 || writer.write(path.c_str()) != 0)
            ADD_FAILURE() << "cannot write " << path;
    }

    std::string dir_;
};

// A map on a viewport of known size; the map's defaults are replaced by the
// given definitions and list when these are not empty.
class MapView : public vexkit_test::TestViewport {
public:
    explicit MapView(int width = 360, int height = 180) : TestViewport(width, height)
    {
        map = new VexMap(vp);
    }

    int setMap(const char* option, const std::string& value)
    {
        return map->configureValue(option, value.c_str());
    }
    std::string getMap(const char* option) { return vexkit_test::optionText(*map, option); }

    // Pixel of a world point (longitude, latitude) in the last painted view.
    QPoint pixelOf(double lon, double lat)
    {
        double px = 0, py = 0;
        // The casts below truncate, so a position of 10.7 gives pixel 10.
        vp->pcoords(lon, lat, &px, &py, 0);
        return QPoint(static_cast<int>(px), static_cast<int>(py));
    }

    // Colour of the image at a world point.
    QColor at(const QImage& image, double lon, double lat)
    {
        return image.pixelColor(pixelOf(lon, lat));
    }

    static VexLayer* layerNamed(const char* name)
    {
        return static_cast<VexLayer*>(Gx_GetObject(name, "VexLayer"));
    }

    VexMap* map;
};

// A definitions text of one or more layer blocks.
inline std::string definitions(const std::string& blocks)
{
    return "maplayer_definitions &Arr{\n" + blocks + "}\n";
}

// The `extra` text lands right before the closing brace, so it must consist of whole lines, each
// ending in a newline.
inline std::string gridBlock(const std::string& name, const std::string& file,
                             const std::string& layer = "image", const std::string& extra = "")
{
    return "\t" + name + " &Arr{\n\t\ttype grid\n\t\tmapdata_source_file " + file +
           "\n\t\tvex_layer " + layer + "\n\t\tantialias 0\n" + extra + "\t}\n";
}

inline std::string vectorFillBlock(const std::string& name, const std::string& file,
                                   const std::string& layer, const std::string& extra)
{
    return "\t" + name + " &Arr{\n\t\ttype vector_fill\n\t\tmapdata_source_file " + file +
           "\n\t\tvex_layer " + layer + "\n\t\tantialias 0\n" + extra + "\t}\n";
}

// `levels` holds the rows of the inner table and needs a newline after its last row, or the
// closing brace would join that row.
inline std::string vectorBlock(const std::string& name, const std::string& file,
                               const std::string& layer, const std::string& levels)
{
    return "\t" + name + " &Arr{\n\t\ttype vector\n\t\tmapdata_source_file " + file +
           "\n\t\tvex_layer " + layer + "\n\t\tantialias 0\n\t\tlevels &Tbl{\n" + levels +
           "\t\t}\n\t}\n";
}

// The names keep their given order, and an empty vector gives an empty table.
inline std::string layerList(const std::vector<std::string>& names)
{
    std::string text = "maplayers &Tbl{\n";
    for (const std::string& n : names)
        text += "\t" + n + "\n";
    return text + "}\n";
}

// The tolerance applies to each colour channel separately and includes its limit. Both colours
// must be fully opaque whatever the tolerance, so an unpainted transparent pixel does not match
// black.
inline bool sameRgb(const QColor& a, const QColor& b, int tolerance = 0)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == 255 && b.alpha() == 255;
}

// Callbacks bound on a picker (any event) whose client data is `client`.
inline int boundCallbacks(const VexPicker* picker, const void* client)
{
    int n = 0;
    // Event codes start at 1 but the bindings array at 0, so code 1 is read from bindings[0]. A
    // client bound to three events is counted three times.
    for (int code = 1; code <= VEX_PAINT_STALE; ++code) {
        const Vex_Binding& binding = picker->bindings[code - 1];
        for (int i = 0; i < binding.n_callbacks; ++i)
            n += binding.callbacks[i].clientData == client;
    }
    return n;
}

}  // namespace vexmap_test
