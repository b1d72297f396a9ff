// Relative map-data names resolve through the search path; files can be appended.
#include <unistd.h>

#include "gxmap_fixtures.h"

namespace {

// Checks how GxMapData turns a bare file name into a path and what setInput then does to the
// reader's frame. A name is tried in the added directories in order, then in the built-in ones;
// the path found, or an empty string, decides whether setInput opens a file or returns -1. The
// directory list belongs to the class and not to a reader, so it outlives each test and TearDown
// must empty it.
class SearchPathTest : public ::testing::Test {
protected:
    void TearDown() override { GxMapData::clearSearchDirectories(); }
};

TEST_F(SearchPathTest, HostDirectoriesComeFirstAndDefaultsLast) {
    GxMapData::addSearchDirectory("/first");
    GxMapData::addSearchDirectory("/second");
    GxMapData::addSearchDirectory("/first");  // no duplicates
    const std::vector<std::string> path = GxMapData::searchPath();
    // Two added and at least two built-in entries; asserted because the indexing below needs them.
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path[0], "/first");
    EXPECT_EQ(path[1], "/second");
    // The working directory is not searched unless a host adds it.
    EXPECT_EQ(std::count(path.begin(), path.end(), std::string(".")), 0);
    EXPECT_EQ(path.back(), "/opt/quarry/data/maps/gxm");
    EXPECT_NE(std::find(path.begin(), path.end(), std::string(VEXKIT_SOURCE_DIR) + "/data/maps"), path.end());
}

TEST_F(SearchPathTest, RelativeNamesAreFoundInTheFirstDirectoryHoldingThem) {
    TempDir a, b;
    GxMapVectorInput v;
    GxMapDataWriter w;
    // A vector input without segments still makes a readable file, which is enough here.
    ASSERT_EQ(w.addVector(v), 0);
    const std::string inB = b.file("probe-h6.vector.gxm");
    ASSERT_EQ(w.write(inB.c_str()), 0);

    EXPECT_EQ(GxMapData::resolvePath("probe-h6.vector.gxm"), "");
    GxMapData reader;
    gx_clear_register(0);
    EXPECT_EQ(reader.setInput("probe-h6.vector.gxm", 0), -1);
    EXPECT_EQ(gx_error_text(), "GxMapData::setInput: cannot find map-data file 'probe-h6.vector.gxm'\n");
    gx_clear_register(0);

    GxMapData::addSearchDirectory(a.path().c_str());
    GxMapData::addSearchDirectory(b.path().c_str());
    // Directory a is still empty, so the search moves on to b.
    EXPECT_EQ(GxMapData::resolvePath("probe-h6.vector.gxm"), inB);
    ASSERT_EQ(reader.setInput("probe-h6.vector.gxm", 0), 0) << gx_error_text();
    EXPECT_EQ(reader.fileName(), inB);

    // A file of the same name in an earlier directory wins.
    const std::string inA = a.file("probe-h6.vector.gxm");
    // Written after b's copy was resolved, so this also shows that an earlier answer is not
    // remembered.
    ASSERT_EQ(w.write(inA.c_str()), 0);
    EXPECT_EQ(GxMapData::resolvePath("probe-h6.vector.gxm"), inA);
    // Absolute names are taken as they are.
    EXPECT_EQ(GxMapData::resolvePath(inB.c_str()), inB);
    EXPECT_EQ(GxMapData::resolvePath((b.path() + "/missing.gxm").c_str()), "");
    // A name in the default directory that is not there falls back to the search path,
    // but only for files directly in that directory.
    EXPECT_EQ(GxMapData::resolvePath("/opt/quarry/data/maps/gxm/probe-h6.vector.gxm"), inA);
    // inA exists under this base name, so an empty result proves that subdirectories and ".." get
    // no fallback.
    EXPECT_EQ(GxMapData::resolvePath("/opt/quarry/data/maps/gxm/sub/probe-h6.vector.gxm"), "");
    EXPECT_EQ(GxMapData::resolvePath("/opt/quarry/data/maps/gxm/../probe-h6.vector.gxm"), "");
}

TEST_F(SearchPathTest, AppendAddsResolutionsAfterThoseOpen) {
    OpenFile grid(gridFile({64, 32, 16, 16, GXMAP_CONTENT_RGB, true}));
    TempDir dir;
    const std::string other = dir.file("other.gxm");
    writeBytes(other, gridFile({128, 64, 16, 16, GXMAP_CONTENT_ELEVATION, true}));
    // The second argument 1 appends; 0 replaces.
    ASSERT_EQ(grid.reader.setInput(other.c_str(), 1), 0) << gx_error_text();
    ASSERT_EQ(grid.reader.frame.nresolutions, 2);
    EXPECT_EQ(grid.reader.frame.resolutions[0].data_type, GXMAP_DATA_RGB8);
    EXPECT_EQ(grid.reader.frame.resolutions[1].data_type, GXMAP_DATA_INT16);
    long row, col;
    std::vector<unsigned char> v;
    ASSERT_TRUE(lookup(grid.reader, 1, 89.0, -179.0, &row, &col, &v));
    int16_t z;
    // Copied because the bytes in v need not be aligned for int16_t.
    std::memcpy(&z, v.data(), 2);
    EXPECT_EQ(z, patternElevation(row, col));
    // Without append the frame is replaced.
    ASSERT_EQ(grid.reader.setInput(other.c_str(), 0), 0);
    EXPECT_EQ(grid.reader.frame.nresolutions, 1);
    grid.reader.close();
    EXPECT_EQ(grid.reader.frame.nresolutions, 0);
    EXPECT_EQ(grid.reader.frame.resolutions, nullptr);
}

}  // namespace
