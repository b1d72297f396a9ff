// gxmconvert: builds .gxm map-data files from real map data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GxMapDataWriter.h"
#include "Raster.h"
#include "Vectors.h"
#include "GxWorkerPool.h"
#include "gx_error.h"
#include "gx_number.h"

namespace {

const char* kUsage =
    "usage:\n"
    "  gxmconvert image     [raster options] -o OUT.gxm INPUT   world image (JPEG, PNG, GeoTIFF, ...)\n"
    "  gxmconvert elevation [raster options] -o OUT.gxm INPUT   int16 elevation raster (GeoTIFF, netCDF, ...)\n"
    "  gxmconvert gshhg -o OUT.gxm --kind shore|border|river [--resolutions c,l,i] [--select a]\n"
    "                   [--name NAME] [--tolerance MICRODEGREES]\n"
    "  gxmconvert shapes -o OUT.gxm --resolution LABEL:DEG_PER_PIXEL:FILE[=LEVEL][,FILE[=LEVEL]...] ...\n"
    "                   [--level-field FIELD] [--name NAME]\n"
    "raster options:\n"
    "  --name NAME          data set name kept in the file\n"
    "  --levels N           number of resolutions (default: halve down to 256 pixels wide)\n"
    "  --tile N             tile width and height in pixels (default 256)\n"
    "  --raw                store tiles uncompressed\n"
    "  --bounds W/E/S/N     extent of a raster without georeference (default -180/180/-90/90)\n"
    "  --nodata-fill Z      elevation stored where the raster has no data (default 0)\n";

// Returns 2, the exit status for a wrong command line, so main can return the call directly; a
// failed conversion or write gives 1. A null error prints the usage text alone.
int usage(const char* error) {
    if (error) std::fprintf(stderr, "gxmconvert: %s\n", error);
    std::fputs(kUsage, stderr);
    return 2;
}

// Both limits are inclusive, and *out is written only on success, so a default already stored
// there survives a refused value.
bool parseLong(const char* text, long lo, long hi, long* out) {
    long v = 0;
    if (!gx_read_long(text, &v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parseDouble(const char* text, double* out) { return gx_read_double_nearest(text, out); }

// Empty pieces are kept: "c,,i" gives "c", "" and "i", and an empty text gives one empty piece.
// Callers can therefore count the pieces to detect a malformed list.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// Takes LABEL:DEG_PER_PIXEL:FILE[=LEVEL],... apart. "coarse:0.1:a.shp,b.shp=2" gives the label
// "coarse", 0.1 degrees per pixel, a.shp at the default level 1 and b.shp at level 2. On false *r
// may be partly filled, so the caller has to drop it.
bool parseShapeResolution(const std::string& text, ShapeResolution* r) {
    // Only the first two colons separate parts; later ones belong to the file names. Without a
    // first colon the second search is skipped, as a + 1 would wrap round to 0.
    const size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    r->label = text.substr(0, a);
    // Written as !(x > 0.0) so that a NaN is refused along with zero and negative values.
    if (r->label.empty() || !parseDouble(text.substr(a + 1, b - a - 1).c_str(), &r->degrees_per_pixel) ||
        !(r->degrees_per_pixel > 0.0))
        return false;
    for (const std::string& item : split(text.substr(b + 1), ',')) {
        ShapeInput in;
        // The last '=' introduces the level, so a path containing one needs an explicit level
        // after it: "a=b.shp" is refused because "b.shp" is no number, while "a=b.shp=1" works.
        // With no '=' at all, substr(0, npos) takes the whole item.
        const size_t eq = item.rfind('=');
        in.path = item.substr(0, eq);
        if (eq != std::string::npos) {
            long level;
            if (!parseLong(item.c_str() + eq + 1, 1, 1000, &level)) return false;
            in.level = int(level);
        }
        if (in.path.empty()) return false;
        r->inputs.push_back(in);
    }
    return !r->inputs.empty();
}

}  // namespace

int main(int argc, char** argv) {
    // Declared before everything else in main, so it is destroyed last, on each return path, after
    // the writer and the option structures.
    const GxSharedPoolStop stopPool;  // no worker left running at exit
    GxWorkerPool::setSharedThreads(GxWorkerPool::threadsSetting(getenv("VEXKIT_THREADS")));
    if (argc < 2) return usage(nullptr);
    const std::string mode = argv[1];
    // Asked-for help goes to standard output with status 0, unlike the usage text after an error,
    // which goes to standard error.
    if (mode == "-h" || mode == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string out, input, name, levelField;
    RasterOptions raster;
    GshhgOptions gshhg;
    // The default list; --resolutions replaces it as a whole rather than adding to it.
    gshhg.resolutions = {"c", "l", "i"};
    std::vector<ShapeResolution> shapes;

    // Options are accepted in whatever mode was named and stored in the structure they belong to;
    // the mode is looked at after the loop and picks the structure it needs. An unknown mode is
    // therefore reported after any option error.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i onto the option's value, so the loop does not see that argument again. A value
        // may begin with '-', which "--nodata-fill -100" and "--bounds -180/180/-90/90" depend on.
        auto value = [&](const char** v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        long n;
        if (arg == "-o") {
            if (!value(&v)) return usage("-o needs a file name");
            out = v;
        } else if (arg == "--name") {
            if (!value(&v)) return usage("--name needs a value");
            name = v;
        } else if (arg == "--levels") {
            if (!value(&v) || !parseLong(v, 1, 16, &n)) return usage("--levels needs a number from 1 to 16");
            raster.levels = int(n);
        } else if (arg == "--tile") {
            if (!value(&v) || !parseLong(v, 8, 4096, &n)) return usage("--tile needs a number from 8 to 4096");
            raster.tile = n;
        } else if (arg == "--raw") {
            raster.compressed = false;
        } else if (arg == "--bounds") {
            // A missing value becomes an empty list, so the count test below covers that case too,
            // and it comes first because the pieces are indexed after it.
            const std::vector<std::string> p = value(&v) ? split(v, '/') : std::vector<std::string>();
            if (p.size() != 4 || !parseDouble(p[0].c_str(), &raster.west) || !parseDouble(p[1].c_str(), &raster.east) ||
                !parseDouble(p[2].c_str(), &raster.south) || !parseDouble(p[3].c_str(), &raster.north))
                return usage("--bounds needs W/E/S/N");
            raster.has_bounds = true;
        } else if (arg == "--nodata-fill") {
            // Elevations are int16, so the fill value has to fit the same range.
            if (!value(&v) || !parseLong(v, -32768, 32767, &n)) return usage("--nodata-fill needs an int16 value");
            raster.nodata_fill = int(n);
        } else if (arg == "--kind") {
            if (!value(&v)) return usage("--kind needs shore, border or river");
            gshhg.kind = v;
        } else if (arg == "--resolutions") {
            if (!value(&v)) return usage("--resolutions needs a list such as c,l,i");
            gshhg.resolutions = split(v, ',');
        } else if (arg == "--select") {
            if (!value(&v)) return usage("--select needs a value");
            gshhg.select = v;
        } else if (arg == "--tolerance") {
            if (!value(&v) || !parseLong(v, 0, 100000, &n)) return usage("--tolerance needs microdegrees");
            gshhg.tolerance = int(n);
        } else if (arg == "--resolution") {
            ShapeResolution r;
            if (!value(&v) || !parseShapeResolution(v, &r))
                return usage("--resolution needs LABEL:DEG_PER_PIXEL:FILE[=LEVEL][,...]");
            // Resolutions are handed on in the order given on the command line.
            shapes.push_back(r);
        } else if (arg == "--level-field") {
            if (!value(&v)) return usage("--level-field needs a field name");
            levelField = v;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (input.empty()) {
            input = arg;
        } else {
            return usage("more than one input given");
        }
    }
    if (out.empty()) return usage("no output file given (-o)");

    gx_set_complaints_quiet(false);
    GxMapDataWriter writer;
    int rc = 0;
    if (mode == "image" || mode == "elevation") {
        if (input.empty()) return usage("no input raster given");
        // Without --name the data set is called after the mode, as gshhg below falls back to its
        // kind and shapes to "shapes".
        raster.name = name.empty() ? (mode == "image" ? "image" : "elevation") : name;
        rc = convert_raster(input, mode == "elevation", raster, writer);
    } else if (mode == "gshhg") {
        if (!input.empty()) return usage("gshhg takes no input file");
        gshhg.name = name.empty() ? gshhg.kind : name;
        rc = convert_gshhg(gshhg, writer);
    } else if (mode == "shapes") {
        // Shape files come in through --resolution, so a bare file name is refused here instead of
        // being ignored.
        if (!input.empty() || shapes.empty()) return usage("shapes takes its inputs with --resolution");
        rc = convert_shapes(shapes, name.empty() ? "shapes" : name, levelField, writer);
    } else {
        return usage(("unknown mode " + mode).c_str());
    }
    // The output is written only after the conversion has succeeded; both report failure as a
    // negative rc with the text in the error register, so one branch below serves the two.
    if (rc == 0) rc = writer.write(out.c_str());
    if (rc < 0) {
        std::fputs(gx_error_text().c_str(), stderr);
        return 1;
    }
    std::fprintf(stderr, "gxmconvert: wrote %s (%d resolutions)\n", out.c_str(), writer.resolutionCount());
    return 0;
}
