// The viewer's --stats: one JSON object, alone on standard output, with its
// figures consistent with each other; --render-view writes the view.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

const std::string kViewer = VEXKIT_BUILD_DIR "/src/apps/vexeventmap/vexeventmap";
const std::string kSample = VEXKIT_SOURCE_DIR "/data/sample/quakes";

// Standard output of the viewer with `args` (fixed texts of the test only).
std::string stdoutOf(const std::string& args, int* status)
{
    char path[] = "/tmp/vexkit_stats_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "";
    close(fd);
    *status = std::system(("QT_QPA_PLATFORM=offscreen " + kViewer + " " + args + " >" + path +
                           " 2>/dev/null").c_str());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    return text.str();
}

TEST(ViewerStats, OneJsonLineAloneOnStandardOutput)
{
    int status = -1;
    const std::string out = stdoutOf("--db " + kSample + " --stats --magtype mb", &status);
    ASSERT_EQ(status, 0) << out;
    const std::regex shape(
        "\\{\"count\": ([0-9]+), \"mc\": ([0-9.]+), \"mc_method\": \"maxc\\+0\\.2\", "
        "\"b\": ([0-9.]+), \"b_lo\": ([0-9.]+), \"b_hi\": ([0-9.]+), \"a\": ([0-9.]+), "
        "\"magtype\": \"mb\"\\}\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, shape)) << out;
    EXPECT_EQ(std::stol(m[1]), 105);
    const double b = std::stod(m[3]), lo = std::stod(m[4]), hi = std::stod(m[5]);
    EXPECT_LE(lo, b);
    EXPECT_LE(b, hi);
    // Teleseismic body-wave magnitudes: complete from about 4.5, b near 1.
    EXPECT_GT(std::stod(m[2]), 4.0);
    EXPECT_GT(b, 0.7);
    EXPECT_LT(b, 1.6);

    // A type that is not there: the figures are null and the note says why.
    const std::string none = stdoutOf("--db " + kSample + " --stats --magtype Mx", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(none,
              "{\"count\": 0, \"mc\": null, \"mc_method\": \"maxc+0.2\", \"b\": null, \"b_lo\": null, "
              "\"b_hi\": null, \"a\": null, \"magtype\": \"\", \"note\": \"too few events above Mc\"}\n");
}

TEST(ViewerStats, RenderViewWritesTheFile)
{
    char dir[] = "/tmp/vexkit_view_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string png = std::string(dir) + "/fmd.png";
    int status = -1;
    const std::string out =
        stdoutOf("--db " + kSample + " --size 500x300 --render-view fmd " + png, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "vexeventmap: wrote " + png + " (500x300)\n");
    std::ifstream in(png, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::remove(png.c_str());
    rmdir(dir);
}

}  // namespace
