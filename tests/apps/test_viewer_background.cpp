// The viewer's window on the catalogue and its reading on the event map's
// reader thread, under the X server of the run: map, list and title show the
// window's events; a server that stalls leaves the window answering, with
// the wait in the status line, and an appended event shows once it goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <memory>
#include <string>

#include "EventListPanel.h"
#include "EventTableModel.h"
#include "GxEventView.h"
#include "event_loop_limit.h"
#include "GxEventWriter.h"
#include "PtrList.h"
#include "ViewerWindow.h"
#include "gx_time.h"
#include "pg_test_util.h"
#include "viewer_test_support.h"

using namespace viewer_test;

namespace {

std::unique_ptr<ViewerWindow> openWindow(ViewerArguments args, std::string* error)
{
    args.width = 1200;
    args.height = 700;
    auto pane = std::make_unique<MapPane>(args);
    if (pane->open(error) != 0)
        return nullptr;
    auto window = std::make_unique<ViewerWindow>(pane.release(), args);
    window->setGeometry(QRect(QPoint(0, 0), QSize(args.width, args.height)));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 5000))
        return nullptr;
    return window;
}

}  // namespace

TEST(ViewerWindowOnTheCatalogue, MapListAndTitleShowTheSameEvents)
{
    REQUIRE_X();
    ViewerArguments args = sampleArguments();
    args.background = true;
    args.min_mag = "5";
    args.region = "110/-170/-60/60";  // the western Pacific, across the date line
    std::string error;
    const std::unique_ptr<ViewerWindow> window = openWindow(args, &error);
    ASSERT_NE(window, nullptr) << error;
    MapPane* p = window->pane();
    ASSERT_GT(p->eventCount(), 0);
    for (int i = 0; i < p->eventCount(); ++i) {
        const GXEVEvent* ev = p->eventAt(i);
        ASSERT_NE(ev->pref_magnitude, nullptr);
        EXPECT_GE(ev->pref_magnitude->magnitude, 5.0);
        EXPECT_TRUE(ev->pref_origin->lon >= 110 || ev->pref_origin->lon <= -170)
            << ev->pref_origin->lon;
    }
    EventListPanel* list = window->eventList();
    EXPECT_EQ(list->model()->rowCount(), p->eventCount());
    EXPECT_EQ(list->filter()->rowCount(), p->eventCount());
    EXPECT_DOUBLE_EQ(list->minMagnitudeEdit()->value(), 5.0);
    EXPECT_TRUE(p->titleText().endsWith(QStringLiteral("%1 events").arg(p->eventCount())))
        << p->titleText().toStdString();

    // A cap smaller than the window: the largest stay, and the title says so.
    const int inWindow = p->eventCount();
    ASSERT_GT(inWindow, 3);
    ASSERT_EQ(p->map()->configure("events_cap", "3", nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return p->eventCount() == 3; }));
    EXPECT_TRUE(p->titleText().endsWith(
        QStringLiteral("showing the 3 largest of %1 events").arg(inWindow)))
        << p->titleText().toStdString();
    EXPECT_TRUE(waitFor([&] { return list->model()->rowCount() == 3; }));
}

TEST(ViewerWindowOnTheCatalogue, AStalledServerLeavesTheWindowAnswering)
{
    REQUIRE_X();
    PgServer* pg = nullptr;
    PG_SERVER_OR_SKIP(pg);
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    ASSERT_TRUE(copyToServer(VEXKIT_SOURCE_DIR "/data/sample/quakes", uri));
    ViewerArguments args = sampleArguments();
    args.db = uri;
    // The newest selected and the others faint, as after every refresh: the
    // refresh changes no fade (which would code every symbol again).
    args.select = "newest";
    args.background = true;
    args.options = {{"update_interval", "0.2"}};
    std::string error;
    const std::unique_ptr<ViewerWindow> window = openWindow(args, &error);
    ASSERT_NE(window, nullptr) << error;
    MapPane* p = window->pane();
    VexMapEvents* map = p->map();
    const int before = p->eventCount();
    ASSERT_GT(before, 1000);
    ASSERT_TRUE(waitFor([&] { return !map->readerBusy(); }, 20000));

    auto stopped = std::make_unique<StoppedSessions>(uri);
    ASSERT_GE(stopped->count(), 1u);
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    GxEventBatch batch;
    CssRecord origin("origin"), event("event");
    origin.set("orid", 1);
    origin.set("evid", 1);
    origin.set("time", gx_now());
    origin.set("lat", 10);
    origin.set("lon", 20);
    event.set("evid", 1);
    event.set("prefor", 1);
    batch.rows["origin"].push_back(origin);
    batch.rows["event"].push_back(event);
    GxEventIds first;
    ASSERT_EQ(writer->append(batch, &first, &why), 0) << why;
    const long coded = map->symbolsCoded();

    // A timer of the window's event loop, ticking every 10 ms while the
    // reader waits for the server.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(10);
    QString shown;
    while (clock.elapsed() < 2600) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (p->readerLine().startsWith("waiting"))
            shown = window->statusBar()->currentMessage();
    }
    tick.stop();
    EXPECT_LT(longest, kEventLoopAnswerMs);
    EXPECT_TRUE(shown.startsWith("waiting for the server for 2 s: checking "))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(" (last good check ") && shown.endsWith(" UTC)")) << shown.toStdString();
    EXPECT_EQ(p->eventCount(), before);

    stopped->resume();
    ASSERT_TRUE(waitFor([&] { return p->eventCount() == before + 1; }, 20000));
    EXPECT_EQ(p->eventAt(p->eventCount() - 1)->evid, first.evid);
    // Only the new symbol was coded; the list took one row more.
    EXPECT_EQ(map->symbolsCoded() - coded, 1);
    EXPECT_TRUE(waitFor([&] { return window->eventList()->model()->rowCount() == before + 1; }));
    EXPECT_TRUE(waitFor([&] { return p->readerLine().isEmpty(); }));
}

// The list's time span narrows the map's window: map, list and title show
// the same events; widening it again brings the others back.
TEST(ViewerWindowOnTheCatalogue, TheListsTimeSpanNarrowsTheMap)
{
    REQUIRE_X();
    ViewerArguments args = sampleArguments();
    args.background = true;
    std::string error;
    const std::unique_ptr<ViewerWindow> window = openWindow(args, &error);
    ASSERT_NE(window, nullptr) << error;
    MapPane* p = window->pane();
    EventListPanel* list = window->eventList();
    const int all = p->eventCount();
    const auto span = p->timeSpan();
    ASSERT_LT(span.first, span.second);
    const double middle = std::floor((span.first + span.second) / 2.0 / 60.0) * 60.0;
    list->fromEdit()->setDateTime(
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(middle), Qt::UTC));
    ASSERT_TRUE(waitFor([&] { return p->eventCount() < all && !p->map()->readerBusy(); }));
    for (int i = 0; i < p->eventCount(); ++i)
        EXPECT_GE(p->eventAt(i)->pref_origin->time, middle);
    EXPECT_EQ(list->model()->rowCount(), p->eventCount());
    EXPECT_EQ(list->filter()->rowCount(), p->eventCount());
    EXPECT_TRUE(p->titleText().endsWith(QStringLiteral("%1 events").arg(p->eventCount())));

    list->fromEdit()->setDateTime(list->fromEdit()->minimumDateTime());
    EXPECT_TRUE(waitFor([&] { return p->eventCount() == all; }));
    EXPECT_EQ(list->model()->rowCount(), all);
}

// Read in the background from the start: the window is there before the
// events, says that it reads them, and shows them once read; a database
// that cannot be opened says why through firstLoadFailed.
TEST(ViewerWindowOnTheCatalogue, TheFirstLoadRunsBehindAnOpenWindow)
{
    REQUIRE_X();
    ViewerArguments args = sampleArguments();
    args.background = true;
    args.load_in_background = true;
    std::string error;
    const std::unique_ptr<ViewerWindow> window = openWindow(args, &error);
    ASSERT_NE(window, nullptr) << error;
    MapPane* p = window->pane();
    bool done = false;
    QObject::connect(p, &MapPane::firstLoadDone, [&] { done = true; });
    if (p->loading()) {  // unless the exposure already took the events
        EXPECT_EQ(p->eventCount(), 0);
        EXPECT_TRUE(window->statusBar()->currentMessage().endsWith("reading the events ..."))
            << window->statusBar()->currentMessage().toStdString();
        ASSERT_TRUE(waitFor([&] { return done; }, 20000));
    }
    EXPECT_FALSE(p->loading());
    EXPECT_EQ(p->eventCount(), 1707);
    EXPECT_TRUE(waitFor([&] { return window->eventList()->model()->rowCount() == 1707; }));
    EXPECT_TRUE(p->titleText().endsWith("1707 events")) << p->titleText().toStdString();
    EXPECT_FALSE(window->statusBar()->currentMessage().contains("reading the events"))
        << window->statusBar()->currentMessage().toStdString();

    args.db = "/nonexistent/quakes";
    auto pane = std::make_unique<MapPane>(args);
    ASSERT_EQ(pane->open(&error), 0) << error;
    QString failed;
    QObject::connect(pane.get(), &MapPane::firstLoadFailed,
                     [&](const QString& text) { failed = text; });
    ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }, 20000));
    EXPECT_TRUE(failed.startsWith("cannot open the event database '/nonexistent/quakes'"))
        << failed.toStdString();
    EXPECT_FALSE(pane->loading());
    EXPECT_EQ(pane->eventCount(), 0);
}
