// Event selection: clicks and Shift-hovering through the map's picker, the
// origin, station and great-circle path display, and the edge cases of
// showEvent, the station order and the path maker.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PtrList.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;

namespace {

class MapEventsSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
        // Start from the plain state: nothing shown, all events at full strength.
        view.map->hideEvent();
        view.map->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
        view.paint();
    }

    VexmapeventsItem& me() { return view.map->mapevents; }
    int indexOf(long evid)
    {
        const std::vector<long> ids = view.evids();
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == evid)
                return static_cast<int>(i);
        return -1;
    }

    EventDb db;
    EventMapView view;
};

TEST_F(MapEventsSelection, ClickShowsOriginStationsAndPathsUntilTheOriginIsClicked)
{
    view.click(view.pixelOf(0, 0));
    EXPECT_EQ(me().mouse_state, VEXMAPEVENTS_MOUSE_CLICKED);
    EXPECT_EQ(view.map->map.mouse_state, VEXMAP_MOUSE_IDLE);  // consumed: no drag
    ASSERT_NE(me().event, nullptr);
    EXPECT_EQ(me().event->evid, 1);
    EXPECT_EQ(me().events_ipt, indexOf(1));
    EXPECT_EQ(me().display_mode, 1);
    EXPECT_EQ(me().events_background, VEXMAPEVENTS_BACKGROUND_FAINT);

    // The origin, a beachball (event 1 has a moment tensor).
    ASSERT_EQ(positions(me().ppo), (std::vector<std::pair<double, double>>{{0, 0}}));
    EXPECT_EQ(me().ppo->polypoint.point[0].symbol, VEX_SYMBOL_BEACHBALL);
    EXPECT_EQ(me().ppo->polypoint.point[0].size, 15);

    // Stations by distance, coded by their strongest association.
    ASSERT_EQ(positions(me().pps),
              (std::vector<std::pair<double, double>>{{10, 10}, {40, -20}, {-60, 30}}));
    const char* fills[] = {"blue", "orange", "orange"};  // AAA 1+0, BBB 1+2, CCC 2+1
    for (int i = 0; i < 3; ++i) {
        const VexpolypointPoint& p = me().pps->polypoint.point[i];
        EXPECT_EQ(p.symbol, VEX_SYMBOL_TRIANGLE);
        EXPECT_EQ(p.size, 8);
        ASSERT_NE(p.fill.color, nullptr);
        EXPECT_EQ(*p.fill.color, QColor(fills[i])) << i;
    }
    EXPECT_EQ(positions(me().ppsn), positions(me().pps));

    // One great-circle path per station, from the origin to the station.
    for (VexPolypoint* paths : {me().ppp, me().pppn}) {
        ASSERT_EQ(paths->polypoint.npts, 3);
        const double ends[3][2] = {{10, 10}, {40, -20}, {-60, 30}};
        for (int i = 0; i < 3; ++i) {
            const QPainterPath* path = paths->polypoint.point[i].ppath.path;
            EXPECT_EQ(paths->polypoint.point[i].symbol, VEX_SYMBOL_PATH);
            ASSERT_EQ(path->elementCount(), 101);
            EXPECT_NEAR(path->elementAt(0).x, 0, 1e-9);
            EXPECT_NEAR(path->elementAt(100).x, ends[i][0], 1e-6);
            EXPECT_NEAR(path->elementAt(100).y, ends[i][1], 1e-6);
        }
    }

    // What is shown and hidden, and what the picture holds: the defining
    // station in blue above its cyan detection, the path to it in red.
    EXPECT_FALSE(me().ppo->isHidden());
    EXPECT_FALSE(me().pps->isHidden());
    EXPECT_FALSE(me().ppd_event->isHidden());
    EXPECT_TRUE(me().ppd_events->isHidden());
    const QImage image = view.paint();
    EXPECT_TRUE(near(image.pixelColor(view.pixelOf(10, 10)), QColor(0, 0, 255), 40))
        << image.pixelColor(view.pixelOf(10, 10)).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(view.pixelOf(10, 10) + QPoint(0, 6)), QColor(0, 255, 255), 40))
        << image.pixelColor(view.pixelOf(10, 10) + QPoint(0, 6)).name().toStdString();
    const QPainterPath* path = me().ppp->polypoint.point[2].ppath.path;
    const QColor onPath = image.pixelColor(
        view.pixelOf(path->elementAt(50).x, path->elementAt(50).y));
    EXPECT_GT(onPath.red(), 150);
    EXPECT_LT(onPath.green(), 60);

    // A click beside every symbol is the map's: it starts a drag.
    view.mouse(QEvent::MouseButtonPress, view.pixelOf(-170, -60));
    EXPECT_EQ(view.map->map.mouse_state, VEXMAP_MOUSE_DRAG);
    view.mouse(QEvent::MouseButtonRelease, view.pixelOf(-170, -60));
    EXPECT_EQ(me().mouse_state, VEXMAPEVENTS_MOUSE_CLICKED);

    // A click on the origin ends the display.
    view.paint();
    view.click(view.pixelOf(0, 0));
    EXPECT_EQ(me().mouse_state, VEXMAPEVENTS_MOUSE_NONE);
    EXPECT_EQ(me().display_mode, 0);
    EXPECT_EQ(me().event, nullptr);
    EXPECT_EQ(me().events_background, VEXMAPEVENTS_BACKGROUND_NORMAL);
    EXPECT_TRUE(me().ppo->isHidden());
    EXPECT_FALSE(me().ppd_events->isHidden());
}

TEST_F(MapEventsSelection, ShiftHoverPreviewsWithoutCentringAndEndsOffTheOrigin)
{
    ASSERT_EQ(view.set("auto_center", "yes"), 0);
    const double xleft = view.record().spc_xleft;
    const QPoint at = view.pixelOf(-120, -30);

    view.mouse(QEvent::MouseMove, at);  // without Shift: nothing
    EXPECT_EQ(me().display_mode, 0);
    view.mouse(QEvent::MouseMove, at, Qt::ShiftModifier);
    EXPECT_EQ(me().mouse_state, VEXMAPEVENTS_MOUSE_HOVER);
    EXPECT_EQ(me().event->evid, 4);
    EXPECT_EQ(view.record().spc_xleft, xleft);

    view.paint();
    view.mouse(QEvent::MouseMove, at + QPoint(1, 0));  // still on the origin symbol
    EXPECT_EQ(me().display_mode, 1);
    view.mouse(QEvent::MouseMove, view.pixelOf(60, 60));
    EXPECT_EQ(me().mouse_state, VEXMAPEVENTS_MOUSE_NONE);
    EXPECT_EQ(me().display_mode, 0);
    EXPECT_EQ(me().events_background, VEXMAPEVENTS_BACKGROUND_NORMAL);

    // Hover, then click: the preview becomes the selection as it is.
    view.mouse(QEvent::MouseMove, at, Qt::ShiftModifier);
    view.paint();
    view.click(at);
    EXPECT_EQ(me().mouse_state, VEXMAPEVENTS_MOUSE_CLICKED);
    EXPECT_EQ(me().event->evid, 4);
    EXPECT_EQ(view.record().spc_xleft, xleft);
    // Deselected by a click on the origin, selected again by a click on the
    // event, which centres the map on it.
    view.paint();
    view.click(at);
    EXPECT_EQ(me().display_mode, 0);
    view.paint();
    view.click(at);
    EXPECT_EQ(me().event->evid, 4);
    const VexviewportItem& r = view.record();
    EXPECT_NEAR((r.spc_xleft + r.spc_xright) / 2, -120, 1e-3);
}

TEST_F(MapEventsSelection, OverlappingSymbolsSelectTheNearestCentre)
{
    db.append("origin", {EventDb::originRow(61, 6, db.t0 + 10, 0, 1.5, 10)});
    db.append("event", {EventDb::eventRow(6, 61)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    view.map->hideEvent();
    view.paint();
    const struct {
        double lon;
        long evid;
    } cases[] = {{0, 1}, {1.5, 6}};
    for (const auto& c : cases) {
        // Both circles hold the pixel; the nearer one comes last in the hit list.
        const QPoint at = view.pixelOf(c.lon, 0);
        std::unique_ptr<QList<int>> hits(me().ppe->findInside(at.x(), at.y()));
        ASSERT_TRUE(hits);
        EXPECT_EQ(hits->size(), 2);
        view.click(at);
        ASSERT_NE(me().event, nullptr);
        EXPECT_EQ(me().event->evid, c.evid);
        view.paint();
        view.click(at);  // on the origin: deselects
        EXPECT_EQ(me().display_mode, 0);
        view.paint();
    }
}

TEST_F(MapEventsSelection, ShowEventEdgeCases)
{
    // Redisplay with nothing shown does nothing, not even the background.
    view.map->showEvent(-2, VEXMAPEVENTS_BACKGROUND_HIDDEN, 0);
    EXPECT_EQ(me().display_mode, 0);
    EXPECT_EQ(me().events_background, VEXMAPEVENTS_BACKGROUND_NORMAL);

    // -1 is the newest event; -2 shows it again.
    view.map->showEvent(-1, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    EXPECT_EQ(me().event->evid, 2);
    view.map->showEvent(-2, -1, 0);
    EXPECT_EQ(me().event->evid, 2);
    EXPECT_EQ(me().events_ipt, 2);

    // An index past the end deselects without touching the display.
    view.map->showEvent(3, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    EXPECT_EQ(me().event, nullptr);
    EXPECT_EQ(me().events_ipt, -1);
    EXPECT_FALSE(me().ppo->isHidden());
    EXPECT_EQ(positions(me().ppo), (std::vector<std::pair<double, double>>{{100, 20}}));
    // The display is still on: a redisplay then shows the last event.
    EXPECT_EQ(me().display_mode, 1);
    view.map->showEvent(0, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    view.map->showEvent(7, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    view.map->showEvent(-2, -1, 0);
    ASSERT_NE(me().event, nullptr);
    EXPECT_EQ(me().event->evid, 2);
    EXPECT_EQ(me().events_ipt, 2);
    EXPECT_EQ(positions(me().ppo), (std::vector<std::pair<double, double>>{{100, 20}}));

    // Without an origin the paths are only cleared.
    view.map->displayOriginStations(nullptr);
    EXPECT_EQ(me().ppp->polypoint.npts, 0);
}

TEST_F(MapEventsSelection, RedisplayNeverRecentres)
{
    // Kept on purpose: the navigator redisplays the selection after every
    // paint-stale draw, so re-centring there would pin an auto-centred map
    // to its event. Only a new selection centres.
    ASSERT_EQ(view.set("auto_center", "yes"), 0);
    view.map->showEvent(0, VEXMAPEVENTS_BACKGROUND_FAINT, 0);  // event 1 at (0, 0)
    view.paint();
    const VexviewportItem& r = view.record();
    const QPoint centre(r.mleft + (r.w - r.mleft - r.mright) / 2,
                        r.mtop + (r.h - r.mtop - r.mbottom) / 2);
    const QPoint origin = view.pixelOf(0, 0);
    EXPECT_LE(std::abs(origin.x() - centre.x()), 1);
    EXPECT_LE(std::abs(origin.y() - centre.y()), 1);

    ASSERT_EQ(view.vp->configure("center", "60 10", nullptr), 0);
    view.paint();
    view.map->showEvent(-2, -1, 0);
    view.vp->setPaintStale();  // the navigator's redisplay runs as well
    view.paint();
    EXPECT_EQ(me().event->evid, 1);
    EXPECT_GT(std::abs(view.pixelOf(0, 0).x() - centre.x()), 50);

    view.map->showEvent(0, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    view.paint();
    EXPECT_LE(std::abs(view.pixelOf(0, 0).x() - centre.x()), 1);
}

TEST(MapEventsStations, DistancesCompareInThousandths)
{
    const struct {
        double a, b;
        int sign;
    } cases[] = {
        {10.0004, 10.0002, 0}, {10.0, 10.0009, 0}, {10.0, 10.002, -1}, {20.5, 3.0, 1}, {7.0, 7.0, 0},
    };
    for (const auto& c : cases) {
        VexmapeventsOriginStation a{}, b{};
        a.distance = c.a;
        b.distance = c.b;
        const int r = VexMapEvents::compareStationDistance(&a, &b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
}

TEST(MapEventsStations, GreatCirclePaths)
{
    const struct {
        double lat1, lon1, lat2, lon2;
        int n;
        int points;
        double mid_lon, mid_lat;  // point n/2
    } cases[] = {
        {0, 0, 0, 90, 100, 101, 45, 0},
        {0, 0, 90, 0, 2, 3, 0, 45},
        {0, 170, 0, -170, 2, 3, 180, 0},  // the shorter way, across the date line
        {10, 20, 10, 20, 0, 2, 20, 10},   // n below 1 is 1: the point twice
    };
    for (const auto& c : cases) {
        const std::unique_ptr<QList<Vex_XY>> path(
            VexMapEvents::greatCirclePath(c.lat1, c.lon1, c.lat2, c.lon2, c.n));
        ASSERT_EQ(path->size(), c.points);
        EXPECT_NEAR(path->first().x, c.lon1, 1e-9);
        EXPECT_NEAR(path->first().y, c.lat1, 1e-9);
        EXPECT_NEAR(std::remainder(path->last().x - c.lon2, 360.0), 0, 1e-9);
        EXPECT_NEAR(path->last().y, c.lat2, 1e-9);
        const Vex_XY mid = path->at(std::max(c.n, 1) / 2);
        EXPECT_NEAR(std::remainder(mid.x - c.mid_lon, 360.0), 0, 1e-9) << c.lon1 << " " << c.lon2;
        EXPECT_NEAR(mid.y, c.mid_lat, 1e-9);
    }
}

}  // namespace

TEST_F(MapEventsSelection, SelectedOnTopKeepsALaterEventOffTheBeachball)
{
    // A later event at event 1's place, drawn larger than its beachball.
    db.append("origin", {EventDb::originRow(51, 5, db.t0 + 200, 0, 0, 10)});
    db.append("event", {EventDb::eventRow(5, 51)});
    ASSERT_EQ(view.set("events_coding", "sy=circle,sz=30,szg=1.0,cl=constant,fd=1.0,fdg=1.0,ot=black,"
                                        "fi=black,lw=0\n"),
              0);
    ASSERT_EQ(view.map->animatorCallback(), 0);
    ASSERT_EQ(indexOf(5), static_cast<int>(view.evids().size()) - 1);

    // The beachball's middle, as drawn with the selected event's items only,
    // and as drawn with everything.
    const auto beachball = [this](bool alone) {
        view.map->showEvent(indexOf(1), VEXMAPEVENTS_BACKGROUND_NORMAL, 1);
        me().ppe->setVisible(!alone);
        me().ppp->setVisible(!alone);
        const QImage image = view.paint();
        me().ppe->setVisible(true);
        me().ppp->setVisible(true);
        const QPoint at = view.pixelOf(0, 0);
        std::vector<QRgb> pixels;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
                pixels.push_back(image.pixel(at + QPoint(dx, dy)));
        return pixels;
    };
    // By default the events item, made last, lies over the selected event.
    EXPECT_EQ(view.get("selected_on_top"), "0");
    EXPECT_NE(beachball(false), beachball(true));

    ASSERT_EQ(view.set("selected_on_top", "yes"), 0);
    EXPECT_EQ(beachball(false), beachball(true)) << "the later event or a path covers the beachball";
    // The selected event's own items keep their order, the origin on top.
    const QObjectList& children = view.vp->children();
    EXPECT_LT(children.indexOf(me().ppe), children.indexOf(me().ppp));
    EXPECT_LT(children.indexOf(me().ppp), children.indexOf(me().pps));
    EXPECT_LT(children.indexOf(me().pps), children.indexOf(me().ppo));
}

TEST_F(MapEventsSelection, LargestFirstKeepsASmallEventVisibleUnderALargerLaterOne)
{
    // At one place: a small shallow event, then a later large deep one.
    db.append("origin", {EventDb::originRow(51, 5, db.t0 + 200, 5, 5, 0),
                         EventDb::originRow(61, 6, db.t0 + 300, 5, 5, 650)});
    db.append("event", {EventDb::eventRow(5, 51), EventDb::eventRow(6, 61)});
    db.append("netmag", {row("netmag", {{"magid", 5}, {"orid", 51}, {"evid", 5}, {"magnitude", 2}},
                             {{"magtype", "ml"}}),
                         row("netmag", {{"magid", 6}, {"orid", 61}, {"evid", 6}, {"magnitude", 6}},
                             {{"magtype", "ml"}})});
    ASSERT_EQ(view.set("events_coding", "sy=circle,sz=mag:2:4:6:40:4:40,cl=depth,fd=1.0,fdg=1.0,lw=0\n"), 0);
    ASSERT_EQ(view.map->animatorCallback(), 0);
    ASSERT_LT(indexOf(5), indexOf(6));  // the list keeps time order
    // The refresh showed the newest event: back to the plain picture.
    view.map->hideEvent();
    view.map->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);

    const auto middle = [this] { return view.paint().pixelColor(view.pixelOf(5, 5)); };
    const auto ringOfLarge = [this] {
        return view.paint().pixelColor(view.pixelOf(5, 5) + QPoint(7, 0));
    };
    // By default the later, larger event covers the small one.
    EXPECT_EQ(view.get("events_largest_first"), "0");
    const QColor deep = middle();
    EXPECT_EQ(deep, ringOfLarge());

    ASSERT_EQ(view.set("events_largest_first", "yes"), 0);
    EXPECT_EQ(view.get("events_largest_first"), "1");
    EXPECT_NE(middle(), deep) << "the small event is drawn over the large one";
    EXPECT_EQ(ringOfLarge(), deep);
    // The small event is the one a click on it picks.
    view.click(view.pixelOf(5, 5));
    ASSERT_NE(me().event, nullptr);
    EXPECT_EQ(me().event->evid, 5);

    EXPECT_NE(view.set("events_largest_first", "sometimes"), 0);
    EXPECT_EQ(view.get("events_largest_first"), "1");
}
