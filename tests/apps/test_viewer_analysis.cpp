// The analysis docks under a real X server: a profile drawn on the map with
// press, drag and release; a time range brushed in magnitude-time becoming
// the catalogue's time span; an event clicked in the cross-section selected
// on the map; a region drawn on the map becoming the catalogue's region.
// Input goes through xdotool.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <QAction>

#include "AnalysisPanels.h"
#include "RegionTool.h"
#include "EventListPanel.h"
#include "EventTableModel.h"
#include "GxEventView.h"
#include "VexCrossSection.h"
#include "VexMagnitudeTime.h"
#include "ViewerWindow.h"
#include "viewer_test_support.h"

using namespace viewer_test;

namespace {

std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

struct AnalysisWindow {
    explicit AnalysisWindow(const AnalysisArguments& analysis = AnalysisArguments())
    {
        ViewerArguments args = sampleArguments();
        auto pane = std::make_unique<MapPane>(args);
        std::string error;
        if (pane->open(&error) != 0)
            return;
        window = std::make_unique<ViewerWindow>(pane.release(), args);
        panels = new AnalysisPanels(window.get(), window->pane(), analysis);
        window->setWindowFlags(Qt::FramelessWindowHint);
        window->setGeometry(QRect(0, 0, 1400, 1000));
        window->show();
        shown = QTest::qWaitForWindowExposed(window.get(), 5000);
        waitFor([] { return false; }, 300);
    }
    MapPane* pane() const { return window->pane(); }
    QWidget* picker() const { return pane()->map()->map.picker; }

    void drag(QWidget* on, QPoint from, QPoint to)
    {
        // No --sync here: it waits for a move, and the pointer may be there already.
        xdotool("mousemove " + at(on->mapToGlobal(from)));
        waitFor([] { return false; }, 50);
        xdotool("mousedown 1");
        waitFor([] { return false; }, 50);
        xdotool("mousemove --sync " + at(on->mapToGlobal((from + to) / 2)));
        waitFor([] { return false; }, 50);
        xdotool("mousemove --sync " + at(on->mapToGlobal(to)));
        waitFor([] { return false; }, 50);
        xdotool("mouseup 1");
        waitFor([] { return false; }, 100);
    }

    std::unique_ptr<ViewerWindow> window;
    AnalysisPanels* panels = nullptr;
    bool shown = false;
};

QPointF worldAt(VexViewport* vp, QPoint p)
{
    double x = 0, y = 0;
    vp->wcoords(p.x(), p.y(), &x, &y, 0);
    return {x, y};
}

}  // namespace

TEST(ViewerAnalysis, PressDragReleaseDrawsTheProfile)
{
    REQUIRE_XDOTOOL();
    AnalysisWindow w;
    ASSERT_TRUE(w.shown);
    const QRect map = w.picker()->rect();
    const QPoint a = map.center() + QPoint(-80, -20), b = map.center() + QPoint(70, 30);
    const QPointF worldA = worldAt(w.pane()->viewport(), a);
    const QPointF worldB = worldAt(w.pane()->viewport(), b);

    const QImage before = w.pane()->viewport()->grab().toImage();
    xdotool("mousemove --sync " + at(w.picker()->mapToGlobal(a)));
    w.window->activateWindow();
    w.picker()->setFocus();
    waitFor([&] { return w.picker()->hasFocus(); }, 500);
    xdotool("key p");
    ASSERT_TRUE(waitFor([&] { return w.panels->profileMode(); }));
    w.drag(w.picker(), a, b);
    ASSERT_TRUE(waitFor([&] { return !w.panels->profileMode(); }));
    const VexProfile& p = w.panels->crossSection()->profile();
    EXPECT_NEAR(p.lon1, worldA.x(), 0.5);
    EXPECT_NEAR(p.lat1, worldA.y(), 0.5);
    EXPECT_NEAR(p.lon2, worldB.x(), 0.5);
    EXPECT_NEAR(p.lat2, worldB.y(), 0.5);
    // The map stayed where it was: the drag drew, it did not pan.
    const QPointF again = worldAt(w.pane()->viewport(), a);
    EXPECT_NEAR(again.x(), worldA.x(), 1e-6);
    EXPECT_NEAR(again.y(), worldA.y(), 1e-6);
    // The profile is drawn on the map: new dark pixels near the line between
    // its ends (a great circle, so not quite that line).
    const QImage image = w.pane()->viewport()->grab().toImage();
    int crossed = 0;
    for (int i = 1; i < 10; ++i) {
        const QPoint q = a + (b - a) * i / 10;
        bool found = false;
        for (int dy = -6; dy <= 6; ++dy) {
            const QColor c = image.pixelColor(q.x(), q.y() + dy);
            found = found || (c.value() < 40 && before.pixelColor(q.x(), q.y() + dy) != c);
        }
        crossed += found;
    }
    EXPECT_GE(crossed, 8);
}

TEST(ViewerAnalysis, BrushedTimeRangeBecomesTheCatalogueTimeSpan)
{
    REQUIRE_XDOTOOL();
    AnalysisWindow w;
    ASSERT_TRUE(w.shown);
    VexMagnitudeTime* mt = w.panels->magnitudeTime();
    const int all = w.pane()->eventCount();
    ASSERT_GT(all, 1000);
    const QRect r = mt->rect();
    w.drag(mt, QPoint(r.width() * 35 / 100, r.height() / 2), QPoint(r.width() * 60 / 100, r.height() / 2));
    ASSERT_TRUE(waitFor([&] { return w.pane()->eventCount() < all; }));
    const GxEventWindow& span = w.pane()->map()->mapevents.evv->window();
    EXPECT_LT(span.time_from, span.time_to);
    EXPECT_DOUBLE_EQ(span.time_from, mt->brushFrom());
    EXPECT_DOUBLE_EQ(span.time_to, mt->brushTo());
    // Map and views hold the same events, all in the span.
    for (int i = 0; i < w.pane()->eventCount(); ++i) {
        const double t = w.pane()->eventAt(i)->pref_origin->time;
        ASSERT_GE(t, span.time_from);
        ASSERT_LE(t, span.time_to);
    }
    EXPECT_EQ(static_cast<int>(mt->events().size()), w.pane()->eventCount());
    EXPECT_EQ(static_cast<int>(w.panels->crossSection()->events().size()), w.pane()->eventCount());
    // The list follows at the map's next check.
    EXPECT_TRUE(waitFor([&] { return w.window->eventList()->model()->rowCount() == w.pane()->eventCount(); }));
    // A click on an empty spot of the view brings the whole catalogue back.
    waitFor([] { return false; }, QApplication::doubleClickInterval() + 100);
    QPoint empty(-1, -1);
    for (int y = 60; y < r.height() && empty.x() < 0; y += 4)
        for (int x = 90; x < r.width() - 90 && empty.x() < 0; x += 4)
            if (mt->eventAt(QPoint(x, y), 15.0) < 0)
                empty = QPoint(x, y);
    ASSERT_GE(empty.x(), 0);
    xdotool("mousemove --sync " + at(mt->mapToGlobal(empty)));
    waitFor([] { return false; }, 50);
    xdotool("click 1");
    ASSERT_TRUE(waitFor([&] { return w.pane()->eventCount() == all; }));
    EXPECT_GT(mt->brushFrom(), mt->brushTo());
    EXPECT_EQ(static_cast<int>(mt->events().size()), all);
}

TEST(ViewerAnalysis, ClickInTheCrossSectionSelectsOnTheMap)
{
    REQUIRE_XDOTOOL();
    AnalysisArguments args;
    args.has_profile = true;
    args.profile = VexProfile{59.0, -148.0, 63.0, -153.0, 100.0};
    AnalysisWindow w(args);
    ASSERT_TRUE(w.shown);
    VexCrossSection* section = w.panels->crossSection();
    ASSERT_GT(section->shownCount(), 20);
    QPoint hit;
    long evid = -1;
    for (int y = 0; y < section->height() && evid < 0; y += 2)
        for (int x = 0; x < section->width() && evid < 0; x += 2)
            if ((evid = section->eventAt(QPoint(x, y), 0.5)) >= 0)
                hit = QPoint(x, y);
    ASSERT_GE(evid, 0);
    xdotool("mousemove --sync " + at(section->mapToGlobal(hit)));
    waitFor([] { return false; }, 50);
    xdotool("click 1");
    ASSERT_TRUE(waitFor([&] { return w.pane()->selectedIndex() == w.pane()->indexOfEvid(evid); }));
    EXPECT_EQ(section->selectedEvid(), evid);
    EXPECT_EQ(w.panels->magnitudeTime()->selectedEvid(), evid);

    // And back: an event selected on the map is ringed in the views.
    const int other = w.pane()->indexOfEvid(evid) == 0 ? 1 : 0;
    w.pane()->selectEvent(other, false);
    const long otherEvid = w.pane()->eventAt(other)->evid;
    EXPECT_TRUE(waitFor([&] { return section->selectedEvid() == otherEvid; }));
    EXPECT_EQ(w.panels->magnitudeTime()->selectedEvid(), otherEvid);
}

// R, then press, drag and release on the map: the box is the window's region;
// map, list and views hold the events in it. Shift+R takes it off again.
TEST(ViewerRegion, ADrawnBoxBecomesTheCatalogueRegion)
{
    REQUIRE_XDOTOOL();
    AnalysisWindow w;
    ASSERT_TRUE(w.shown);
    const int all = w.pane()->eventCount();
    ASSERT_GT(all, 1000);
    VexViewport* vp = w.pane()->viewport();
    // Around Taiwan and Japan on the sample's map.
    QPoint a, b;
    for (int x = 0; x < vp->width(); ++x)
        for (int y = 0; y < vp->height(); ++y) {
            const QPointF p = worldAt(vp, QPoint(x, y));
            if (a.isNull() && std::fabs(p.x() - 115) < 0.5 && std::fabs(p.y() - 45) < 0.5)
                a = QPoint(x, y);
            if (b.isNull() && std::fabs(p.x() - 150) < 0.5 && std::fabs(p.y() - 15) < 0.5)
                b = QPoint(x, y);
        }
    ASSERT_FALSE(a.isNull() || b.isNull());
    xdotool("mousemove --sync " + at(w.picker()->mapToGlobal(a)));
    w.window->activateWindow();
    w.picker()->setFocus();
    waitFor([&] { return w.picker()->hasFocus(); }, 500);
    xdotool("key r");
    QAction* select = nullptr;
    for (QAction* action : w.window->findChildren<QAction*>())
        if (action->text() == QLatin1String("Select &region"))
            select = action;
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(waitFor([&] { return select->isChecked(); })) << "the R key";
    w.drag(w.picker(), a, b);
    ASSERT_TRUE(waitFor([&] { return w.pane()->eventCount() < all; }))
        << w.pane()->map()->eventsWindow().west;
    const GxEventWindow& region = w.pane()->map()->eventsWindow();
    EXPECT_NEAR(region.west, worldAt(vp, a).x(), 1e-6);
    EXPECT_NEAR(region.east, worldAt(vp, b).x(), 1e-6);
    EXPECT_NEAR(region.south, worldAt(vp, b).y(), 0.5);
    EXPECT_NEAR(region.north, worldAt(vp, a).y(), 0.5);
    const int in = w.pane()->eventCount();
    EXPECT_GT(in, 10);  // the Hualien sequence
    for (int i = 0; i < in; ++i) {
        const GXEVOrigin* o = w.pane()->eventAt(i)->pref_origin;
        ASSERT_TRUE(region.containsOrigin(o->time, o->lat, o->lon, o->depth)) << o->lat << " " << o->lon;
    }
    EXPECT_TRUE(waitFor([&] { return w.window->eventList()->model()->rowCount() == in; }));
    EXPECT_EQ(static_cast<int>(w.panels->magnitudeTime()->events().size()), in);
    // The map panned not: a drag in region mode draws.
    EXPECT_NEAR(worldAt(vp, a).x(), region.west, 1e-6);
    xdotool("key shift+r");
    ASSERT_TRUE(waitFor([&] { return w.pane()->eventCount() == all; }));
    EXPECT_EQ(w.pane()->map()->eventsWindow().west, -180.0);
}
