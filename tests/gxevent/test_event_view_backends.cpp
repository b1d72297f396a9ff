// The event view on both backends: the same database in flat files and on a
// PostgreSQL server gives the same events, origins, magnitudes, moment
// tensors, associations and detections.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "pg_test_util.h"
#include "view_dump_util.h"

TEST(EventViewBackends, FlatFilesAndServerGiveTheSameAnswers)
{
    PgServer* pg = nullptr;
    // A skip leaves before complaints are silenced, so there is nothing to restore.
    PG_SERVER_OR_SKIP(pg);
    gx_set_complaints_quiet(true);
    const std::string root = VEXKIT_SOURCE_DIR;
    // The fixture without detection table: arrivals stand in on both.
    ScratchDir dir;
    // The detection file is removed from a copy, because the first case still reads the fixture
    // itself.
    const std::string noDetections = copyDemo(dir);
    ::unlink((noDetections + ".detection").c_str());
    const struct {
        const char* what;
        std::string prefix;
        // Equal dumps could both be empty; the expected count rules that out.
        size_t events;
    } cases[] = {
        {"fixture", std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo", 4},
        {"fixture without detections", noDetections, 4},
        {"sample", root + "/data/sample/quakes", 1707},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new database for each case keeps rows of the previous one out of the comparison.
        const std::string uri = newServerDatabase(*pg);
        ASSERT_FALSE(uri.empty());
        ASSERT_TRUE(copyToServer(c.prefix, uri));

        // Both views are configured by the same call; only the name, a path prefix or a URI,
        // selects the backend.
        GxEventView files(nullptr), server(nullptr);
        ASSERT_EQ(files.configure("dbname", c.prefix.c_str(), nullptr), 0) << gx_error_text();
        ASSERT_EQ(server.configure("dbname", uri.c_str(), nullptr), 0) << gx_error_text();
        EXPECT_EQ(server.database(), nullptr);
        const std::string fromFiles = dump(files);
        const std::string fromServer = dump(server);
        EXPECT_EQ(fromServer, fromFiles);
        PtrList* events = nullptr;
        ASSERT_EQ(server.refreshEvents(&events), 0);
        EXPECT_EQ(static_cast<size_t>(events->size()), c.events);
        EXPECT_EQ(server.malformedRows(), 0);
    }
    gx_set_complaints_quiet(false);
}
