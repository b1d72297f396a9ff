// The viewer's status line in an outage of the database with --live and no
// background reader: the reason and the last good check, the reason on
// standard error once. Under the X server of the run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStatusBar>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MapPane.h"
#include "ViewerWindow.h"
#include "gx_error.h"
#include "viewer_test_support.h"

using namespace viewer_test;

TEST(ViewerOutage, TheStatusLineGivesTheReasonAndTheLastGoodCheckWithoutTheBackgroundReader)
{
    REQUIRE_X();
    SampleCopy db;
    ViewerArguments args = sampleArguments();
    args.db = db.prefix;
    args.live = true;
    args.background = false;
    args.options = {{"update_interval", "0.2"}};
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    ASSERT_EQ(pane->open(&error), 0) << error;
    ViewerWindow window(pane.release(), args);
    window.resize(1000, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    waitFor([] { return false; }, 500);
    gx_take_complaints();

    // The origin table replaced by something that cannot be read.
    const std::string origin = db.prefix + ".origin";
    std::filesystem::rename(origin, origin + ".away");
    std::filesystem::create_directory(origin);
    const auto status = [&] { return window.statusBar()->currentMessage().toStdString(); };
    EXPECT_TRUE(waitFor([&] { return status().find("(last good check ") != std::string::npos; }, 5000))
        << status();
    const std::string line = status();
    EXPECT_EQ(line.rfind("waiting for the database for ", 0), 0u) << line;
    const std::string reason = window.pane()->map()->readerError();
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(line.find(": " + reason + " (last good check "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 5), " UTC)") << line;
    const std::vector<std::string> complaints = gx_take_complaints();
    EXPECT_EQ(std::count(complaints.begin(), complaints.end(), "VexMapEvents: " + reason + "\n"), 1);

    std::filesystem::remove(origin);
    std::filesystem::rename(origin + ".away", origin);
}
