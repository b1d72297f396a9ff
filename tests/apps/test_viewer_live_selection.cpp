// The viewer's selection under --live refreshes: an event the user chose stays
// selected on the map, in the list and in the details while new events
// arrive; with nothing chosen the three follow the newest event together.
// Under the X server of the run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>

#include <memory>

#include "DetailsPanel.h"
#include "EventListPanel.h"
#include "GxEventView.h"
#include "MapPane.h"
#include "ViewerWindow.h"
#include "viewer_test_support.h"

using namespace viewer_test;

namespace {

// A window on a scratch copy of the sample, checked five times a second.
std::unique_ptr<ViewerWindow> liveWindow(const SampleCopy& db)
{
    ViewerArguments args = sampleArguments();
    args.db = db.prefix;
    args.live = true;
    args.options = {{"update_interval", "0.2"}};
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    if (pane->open(&error) != 0) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    auto window = std::make_unique<ViewerWindow>(pane.release(), args);
    window->resize(1000, 600);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 5000)) {
        ADD_FAILURE() << "the window was not shown";
        return nullptr;
    }
    return window;
}

// The evid the details panel names, or -1.
long detailsEvid(const ViewerWindow& window)
{
    const QString text = window.details()->text();
    const int at = text.indexOf(QStringLiteral("evid/orid: "));
    return at < 0 ? -1 : text.mid(at + 11).section(QLatin1Char('/'), 0, 0).toLong();
}

// The evids map, list and details show, -1 for none.
struct Shown {
    long map, list, details;
};

Shown shown(const ViewerWindow& window)
{
    const MapPane* pane = window.pane();
    const auto evidAt = [pane](int index) {
        const GXEVEvent* ev = index >= 0 ? pane->eventAt(index) : nullptr;
        return ev ? ev->evid : -1L;
    };
    return {evidAt(pane->selectedIndex()), evidAt(window.eventList()->selectedEvent()), detailsEvid(window)};
}

// Appends an event and waits for the window to show it and settle (a few
// of the pane's checks).
void appendAndWait(ViewerWindow& window, const SampleCopy& db, int n)
{
    const int before = window.pane()->eventCount();
    appendEvent(db.prefix, 3.0 + 0.1 * n, 10.0 + n, 20.0 + n);
    ASSERT_TRUE(waitFor([&] { return window.pane()->eventCount() == before + 1; }, 10000))
        << "refresh " << n << " did not bring the new event";
    waitFor([] { return false; }, 600);
}

}  // namespace

TEST(ViewerLiveSelection, TheChosenEventStaysInMapListAndDetailsAcrossRefreshes)
{
    REQUIRE_X();
    SampleCopy db;
    const std::unique_ptr<ViewerWindow> window = liveWindow(db);
    ASSERT_NE(window, nullptr);
    MapPane* pane = window->pane();

    // The user chooses an old event in the list.
    window->eventList()->table()->selectRow(42);
    const int chosen = window->eventList()->selectedEvent();
    ASSERT_GE(chosen, 0);
    const long evid = pane->eventAt(chosen)->evid;
    ASSERT_TRUE(waitFor([&] { const Shown s = shown(*window); return s.map == evid && s.details == evid; }));

    for (int n = 0; n < 10; ++n) {
        appendAndWait(*window, db, n);
        const Shown s = shown(*window);
        EXPECT_EQ(s.map, evid) << "map, refresh " << n;
        EXPECT_EQ(s.list, evid) << "list, refresh " << n;
        EXPECT_EQ(s.details, evid) << "details, refresh " << n;
    }

    // Deselected, the three follow the newest again.
    pane->selectEvent(-1, false);
    appendAndWait(*window, db, 10);
    const long newest = pane->eventAt(pane->eventCount() - 1)->evid;
    const Shown s = shown(*window);
    EXPECT_EQ(s.map, newest);
    EXPECT_EQ(s.list, newest);
    EXPECT_EQ(s.details, newest);
}

TEST(ViewerLiveSelection, WithNothingChosenMapListAndDetailsFollowTheNewestTogether)
{
    REQUIRE_X();
    SampleCopy db;
    const std::unique_ptr<ViewerWindow> window = liveWindow(db);
    ASSERT_NE(window, nullptr);
    MapPane* pane = window->pane();
    for (int n = 0; n < 10; ++n) {
        appendAndWait(*window, db, n);
        const long newest = pane->eventAt(pane->eventCount() - 1)->evid;
        const Shown s = shown(*window);
        EXPECT_EQ(s.map, newest) << "map, refresh " << n;
        EXPECT_EQ(s.list, newest) << "list, refresh " << n;
        EXPECT_EQ(s.details, newest) << "details, refresh " << n;
    }
}
