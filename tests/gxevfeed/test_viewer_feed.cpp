// vexeventmap --feed: the viewer runs the follower as its child on its own
// database, shows the feed's events and status, and stops the child on exit.
#include "feed_test_support.h"

using namespace feedtest;

namespace {

const std::string kViewer = std::string(VEXKIT_BUILD_DIR) + "/src/apps/vexeventmap/vexeventmap";

}  // namespace

TEST_F(FeedTest, ViewerFollowsAFeedAndStopsItsFollower)
{
    if (::access(kViewer.c_str(), X_OK) != 0)
        GTEST_SKIP() << "viewer not built: " << kViewer;
    FeedEvent a{"us1000aaaa", 1700000000.0, 10.0, 20.0, 10.0, 5.0, 1700000100.0};
    FeedEvent b{"us1000bbbb", 1700000300.0, -30.0, 140.0, 35.0, 4.5, 1700000400.0};
    server.put("feed.geojson", geojson({a, b}));
    const std::string out = dir.file("viewer.out");
    const std::string png = dir.file("feed.png");
    Process viewer;
    ASSERT_TRUE(viewer.start({kViewer, "--feed", server.url("feed.geojson"), "--db", prefix,
                              "--vector", "--size", "400x300", "--render", png},
                             out, dir.file("viewer.err")));
    ASSERT_EQ(viewer.wait(60), 0) << readFile(dir.file("viewer.err"));
    const std::string said = readFile(out);
    EXPECT_NE(said.find("vexeventmap: 2 events from " + prefix), std::string::npos) << said;
    EXPECT_NE(said.find("Feed 127.0.0.1: last poll "), std::string::npos) << said;
    EXPECT_NE(said.find(", 2 new, 0 errors"), std::string::npos) << said;
    EXPECT_FALSE(readFile(png).empty());
    // The child is gone with the viewer: its id map is free for another follower.
    EXPECT_EQ(once(server.url("feed.geojson")), 0) << err();
    EXPECT_EQ(viewEvents(prefix).size(), 2u);
}

TEST_F(FeedTest, ViewerRefusesFeedsThatAreNotHttp)
{
    if (::access(kViewer.c_str(), X_OK) != 0)
        GTEST_SKIP() << "viewer not built: " << kViewer;
    for (const std::string url : {"file:///etc/passwd", "--output=/tmp/x", "ftp://host/feed"}) {
        SCOPED_TRACE(url);
        Process viewer;
        const std::string errText = dir.file("viewer.err");
        ::unlink(errText.c_str());
        ASSERT_TRUE(viewer.start({kViewer, "--feed", url, "--db", prefix, "--render",
                                  dir.file("x.png")},
                                 "/dev/null", errText));
        EXPECT_EQ(viewer.wait(30), 2);
        EXPECT_NE(readFile(errText).find("--feed takes an http:// or https:// URL"),
                  std::string::npos);
    }
}

// However the viewer ends, even killed, its follower ends with it and lets
// go of the database (long before its next poll would find the pipe gone).
TEST_F(FeedTest, ViewerKilledTakesItsFollowerAlong)
{
    if (::access(kViewer.c_str(), X_OK) != 0)
        GTEST_SKIP() << "viewer not built: " << kViewer;
    server.put("feed.geojson", geojson({FeedEvent{"us1000aaaa"}}));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // a window, on no screen
    Process viewer;
    ASSERT_TRUE(viewer.start({kViewer, "--feed", server.url("feed.geojson"), "--feed-poll", "60",
                              "--db", prefix, "--vector", "--size", "400x300"},
                             "/dev/null", dir.file("viewer.err")));
    ASSERT_TRUE(waitUntil(30, [&] { return viewEvents(prefix).size() == 1; }))
        << readFile(dir.file("viewer.err"));
    EXPECT_EQ(once(server.url("feed.geojson")), 1) << "the viewer's follower holds the database";
    ::kill(viewer.pid(), SIGKILL);
    EXPECT_EQ(viewer.wait(10), -1);  // killed: no exit status
    EXPECT_TRUE(waitUntil(10, [&] { return once(server.url("feed.geojson")) == 0; })) << err();
}
