// The viewer's alert of a large event: a new event at or above --alert-mag
// raises the window and puts the event in its title; smaller new events and
// the events at the start do not. Under the X server of the run.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "EventAlert.h"
#include "EventFlash.h"
#include "MapPane.h"
#include "ViewerWindow.h"
#include "viewer_test_support.h"

using namespace viewer_test;

TEST(ViewerAlert, ALargeNewEventRaisesTheWindowAndNamesItInTheTitle)
{
    REQUIRE_X();
    SampleCopy db;
    ViewerArguments args = sampleArguments();
    args.db = db.prefix;
    args.live = true;
    args.options = {{"update_interval", "0.2"}};
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    ASSERT_EQ(pane->open(&error), 0) << error;
    auto* flash = new EventFlash(pane->map(), pane->viewport());
    ASSERT_EQ(flash->look(), 0);  // the starting picture
    ViewerWindow window(pane.release(), args);
    window.setWindowTitle(QStringLiteral("vexeventmap: quakes"));
    auto* alert = new EventAlert(window.pane(), &window, 6.5, false);
    window.resize(1000, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    const int before = window.pane()->eventCount();
    EXPECT_EQ(alert->alerts(), 0) << "the events at the start (an M6.4 among them) alert nothing";

    appendEvent(db.prefix, 5.0, 35.0, 139.0);
    ASSERT_TRUE(waitFor([&] { return window.pane()->eventCount() == before + 1; }, 10000));
    EXPECT_TRUE(waitFor([&] { return flash->flashing() >= 1; })) << "new events flash with --live";
    EXPECT_EQ(alert->alerts(), 0) << "an M5.0 is below the alert";

    appendEvent(db.prefix, 7.1, -20.0, -70.0);
    ASSERT_TRUE(waitFor([&] { return alert->alerts() == 1; }, 10000));
    EXPECT_TRUE(alert->lastAlert().startsWith(QStringLiteral("7.1 mw"))) << alert->lastAlert().toStdString();
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("! 7.1 mw")))
        << window.windowTitle().toStdString();
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral("vexeventmap: quakes")));
    EXPECT_TRUE(window.isVisible());
}
