// The fixture of the feed follower tests: a feed server and a database in a
// scratch directory.
#pragma once

#include <gtest/gtest.h>

#include "feed_fixture.h"

namespace feedtest {

class FeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(kFollower.c_str(), X_OK) != 0)
            GTEST_SKIP() << "follower not built: " << kFollower;
        std::string python;
        if (!findPython(&python))
            GTEST_SKIP() << "python3 not found: the feed server needs it";
        ASSERT_TRUE(server.start()) << "feed server did not start";
        gx_set_complaints_quiet(true);
        prefix = dir.file("db");
        errFile = dir.file("follower.err");
    }
    void TearDown() override { gx_set_complaints_quiet(false); }

    std::vector<std::string> args(const std::string& url, std::vector<std::string> more = {})
    {
        std::vector<std::string> a{kFollower, url, "-o", prefix};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // One --once run; returns its exit status.
    int once(const std::string& url, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> m = more;
        m.push_back("--once");
        Process p;
        if (!p.start(args(url, m), "/dev/null", errFile))
            return -1;
        return p.wait(60.0);
    }
    bool follow(Process* p, const std::string& url, const std::vector<std::string>& more = {})
    {
        return p->start(args(url, more), "/dev/null", errFile);
    }
    std::string err() const { return readFile(errFile); }

    ScratchDir dir;
    FeedServer server{dir};
    std::string prefix, errFile;
};

}  // namespace feedtest
