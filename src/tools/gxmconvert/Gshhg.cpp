/*
 * Turns GMT's dumps of shorelines, borders or rivers into vector resolutions of the map file. For
 * each requested letter it runs `gmt coast`, parses the text it prints into pieces, joins the
 * pieces into segments and hands them to the writer. The runs share one scratch directory, which
 * the WorkDir destructor clears on whichever path the function returns. A failure at one letter
 * ends the conversion with -1, while resolutions added before it stay in the writer.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "GxMapSegments.h"
#include "Progress.h"
#include "Subprocess.h"
#include "Vectors.h"
#include "gx_error.h"

namespace {

// A temporary working directory for GMT, which leaves history files behind.
class WorkDir {
public:
    // mkdtemp replaces the X's in place, so the template must be a writable array. On failure
    // path_ stays empty, which convert_gshhg tests before it runs anything.
    WorkDir() {
        char tmpl[] = "/tmp/gxmconvert_XXXXXX";
        if (::mkdtemp(tmpl)) path_ = tmpl;
    }
    // rmdir removes only an empty directory, so GMT's files have to go first. Unlinking one that
    // was not created fails without effect.
    ~WorkDir() {
        if (path_.empty()) return;
        for (const char* f : {"gmt.history", "gmt.conf"}) ::unlink((path_ + "/" + f).c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const char* resolutionName(char r) {
    switch (r) {
        case 'c': return "crude";
        case 'l': return "low";
        case 'i': return "intermediate";
        case 'h': return "high";
        case 'f': return "full";
    }
    return "";
}

}  // namespace

// Each step is five times finer than the one before, such as 0.25 to 0.05. The 0.0 for other
// letters is how convert_gshhg recognises an unknown resolution, so a new letter needs a case here
// and in resolutionName.
double gshhg_degrees_per_pixel(char r) {
    switch (r) {
        case 'c': return 0.25;
        case 'l': return 0.05;
        case 'i': return 0.01;
        case 'h': return 0.002;
        case 'f': return 0.0004;
    }
    return 0.0;
}

int convert_gshhg(const GshhgOptions& opt, GxMapDataWriter& writer) {
    const bool shore = opt.kind == "shore", border = opt.kind == "border", river = opt.kind == "river";
    if (!shore && !border && !river)
        return gx_register_error(0, "convert_gshhg: unknown kind '%s' (shore, border or river)\n", opt.kind.c_str());
    // The selection goes to GMT as one argument; keep it to what GMT accepts.
    if (opt.select.empty() || opt.select.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz/+") != std::string::npos)
        return gx_register_error(0, "convert_gshhg: bad selection '%s'\n", opt.select.c_str());
    WorkDir work;
    if (work.path().empty()) return gx_register_error(0, "convert_gshhg: cannot make a working directory\n");

    for (const std::string& r : opt.resolutions) {
        // The length is tested first, so an empty item, as in the list "c,,l", is rejected before
        // its letter is looked up.
        if (r.size() != 1 || gshhg_degrees_per_pixel(r[0]) == 0.0)
            return gx_register_error(0, "convert_gshhg: unknown resolution '%s' (c, l, i, h or f)\n", r.c_str());
        // -Rd selects the whole globe from -180 to 180 degrees, and -M makes GMT print the
        // coordinates as text instead of drawing a map.
        std::vector<std::string> argv = {"gmt", "coast", "-Rd", "-D" + r};
        if (shore) argv.push_back("-W");
        if (border) argv.push_back("-N" + opt.select);
        if (river) argv.push_back("-I" + opt.select);
        argv.push_back("-M");
        Progress progress(opt.name + " " + resolutionName(r[0]));
        progress.update(0.0);
        std::string dump;
        if (run_program(argv, work.path(), &dump) < 0) return -1;
        progress.update(0.4);
        std::vector<GxMapSegmentInput> pieces;
        if (gxmap_parse_gmt_dump(dump, &pieces) < 0) return -1;
        progress.update(0.6);
        GxMapJoinStats stats;
        GxMapVectorInput in;
        in.segments = gxmap_join_pieces(pieces, shore, opt.tolerance, &stats);
        progress.update(0.8);
        in.name = opt.name;
        in.resolution = r + " (" + resolutionName(r[0]) + ")";
        in.degrees_per_pixel = gshhg_degrees_per_pixel(r[0]);
        std::string cmd;
        // The command is kept as the record of the source, for example "GSHHG: gmt coast -Rd -Dl
        // -Na -M"; snprintf cuts it to the size of fname.
        for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + a;
        std::snprintf(in.source.fname, sizeof in.source.fname, "GSHHG: %s", cmd.c_str());
        in.source.data_type = GXMAP_DATA_POINTS_BIG_ENDIAN;
        in.source.map_type = GXMAP_MAP_VECTOR;
        if (writer.addVector(in) < 0) return -1;
        progress.done();
        long npts = 0;
        for (const auto& s : in.segments) npts += long(s.pts.size());
        std::fprintf(stderr, "gxmconvert: %s %s: %ld pieces -> %zu segments (%ld closed, %ld open, %ld around a pole), %ld points\n",
                     opt.name.c_str(), resolutionName(r[0]), stats.pieces, in.segments.size(), stats.closed,
                     stats.open, stats.around_pole, npts);
    }
    return 0;
}
