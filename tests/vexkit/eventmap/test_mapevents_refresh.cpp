// Event map refresh: events and detections from the event view into data
// vectors and point items in index correspondence, symbol coding from the
// default and replaced codings, and the refresh check after rows were
// appended or a table was rewritten.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "PtrList.h"
#include "gx_reference_p.h"
#include "gxmoment.h"
#include "gxvector.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;

namespace {

// The events of the fixture in their sorted order: evid, lon, lat, depth.
struct Expected {
    long evid;
    double lon, lat, depth;
};
const Expected kSorted[] = {{1, 0, 0, 10}, {4, -120, -30, 0}, {2, 100, 20, 650}};

class MapEventsRefresh : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0); }

    VexmapeventsItem& me() { return view.map->mapevents; }

    EventDb db;
    EventMapView view;
};

TEST_F(MapEventsRefresh, EventsLoadInIndexCorrespondenceWithTheirCodings)
{
    // The event without its preferred origin is absent; the rest are sorted
    // by origin time.
    ASSERT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));
    VexPolypoint* ppe = me().ppe;
    ASSERT_NE(ppe, nullptr);
    ASSERT_EQ(ppe->polypoint.npts, 3);
    EXPECT_STREQ(ppe->polypoint.vechandle, me().vec);
    for (int i = 0; i < 3; ++i) {
        const VexpolypointPoint& p = ppe->polypoint.point[i];
        const auto* ev = static_cast<const GXEVEvent*>(me().events->get(i));
        EXPECT_EQ(ev->evid, kSorted[i].evid);
        EXPECT_FLOAT_EQ(p.x, kSorted[i].lon) << i;
        EXPECT_FLOAT_EQ(p.y, kSorted[i].lat) << i;
        // sy=circle,sz=5,cl=depth: hue (1 - d/650) * 240, lightness 0.8 - 0.3 d/650
        // (written with two decimals, hence the tolerance).
        EXPECT_EQ(p.symbol, VEX_SYMBOL_CIRCLE);
        EXPECT_EQ(p.size, 5);
        EXPECT_EQ(p.color, VEX_COLOR_DEPTH);
        EXPECT_DOUBLE_EQ(p.color_value, kSorted[i].depth);
        const double f = kSorted[i].depth / 650.0;
        ASSERT_NE(p.fill.color, nullptr);
        EXPECT_TRUE(near(*p.fill.color, hsl((1 - f) * 240, 1.0, 0.8 - 0.3 * f), 3))
            << i << " " << p.fill.color->name().toStdString();
    }

    // After loading, the newest event is selected and the others are faint.
    EXPECT_EQ(me().display_mode, 1);
    EXPECT_EQ(me().events_ipt, 2);
    EXPECT_EQ(me().event->evid, 2);
    EXPECT_EQ(me().events_background, VEXMAPEVENTS_BACKGROUND_FAINT);
    EXPECT_DOUBLE_EQ(ppe->getOpacity(0), 0.2);
    ASSERT_EQ(positions(me().ppo).size(), 1u);
    EXPECT_FLOAT_EQ(me().ppo->polypoint.point[0].x, 100);
}

TEST_F(MapEventsRefresh, EventSymbolsAreDrawnAtTheirPositions)
{
    view.map->hideEvent();
    view.map->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
    view.paint();
    const QImage image = view.paint();
    for (const Expected& e : kSorted) {
        const QPoint at = view.pixelOf(e.lon, e.lat);
        const double f = e.depth / 650.0;
        EXPECT_TRUE(near(image.pixelColor(at), hsl((1 - f) * 240, 1.0, 0.8 - 0.3 * f), 3))
            << e.evid << " " << image.pixelColor(at).name().toStdString();
        // Five pixels wide: six pixels off is background.
        EXPECT_EQ(image.pixelColor(at + QPoint(6, 0)).alpha(), 0) << e.evid;
    }
}

TEST_F(MapEventsRefresh, BeachballCodingFallsBackForEventsWithoutMomentTensor)
{
    ASSERT_EQ(view.set("events_coding", "sy=bb,sz=15,cl=constant,fi=#d0d0d0,fd=0.5"), 0);
    VexPolypoint* ppe = me().ppe;
    for (int i = 0; i < 3; ++i) {
        const VexpolypointPoint& p = ppe->polypoint.point[i];
        const bool tensor = kSorted[i].evid == 1;
        EXPECT_EQ(p.symbol, tensor ? VEX_SYMBOL_BEACHBALL : VEX_SYMBOL_CIRCLE) << i;
        EXPECT_EQ(p.size, tensor ? 15 : 5) << i;
        // Colour and fader are the coding's own for every event.
        EXPECT_EQ(p.color, VEX_COLOR_CONSTANT) << i;
        EXPECT_EQ(*p.fill.color, QColor("#d0d0d0")) << i;
        EXPECT_DOUBLE_EQ(p.opacity, 0.5 * 0.2) << i;  // fd=0.5 under the faint background
    }
    // The tensor's components in the order the beachball drawing takes.
    const double expected[6] = {3e17, 2e17, 1e17, -6e17, -5e17, 4e17};
    for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(ppe->polypoint.point[0].m[k], expected[k]) << k;
    // The option's own coding still asks for beachballs.
    EXPECT_EQ(me().events_coding.symbol, VEX_SYMBOL_BEACHBALL);
}

TEST_F(MapEventsRefresh, BackgroundTypesSetTheFaderGain)
{
    const struct {
        int type;
        double gain;
        int stored;
    } cases[] = {
        {VEXMAPEVENTS_BACKGROUND_HIDDEN, 0.0, 2},
        {VEXMAPEVENTS_BACKGROUND_NORMAL, 1.0, 1},
        {VEXMAPEVENTS_BACKGROUND_FAINT, 0.2, 3},
        {-1, 0.2, 3},  // negative: nothing
        {7, 0.2, 3},   // unknown: nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view.map->setEventsBackground(c.type), 0);
        EXPECT_DOUBLE_EQ(me().events_coding.fader_gain, c.gain) << c.type;
        EXPECT_EQ(me().events_background, c.stored) << c.type;
        EXPECT_DOUBLE_EQ(me().ppe->getOpacity(1), c.gain) << c.type;
    }
}

TEST_F(MapEventsRefresh, DetectionsAreCodedByAgeAndResidual)
{
    // The selected event's detections, one per associated arrival (event 1
    // has six): coded against origin time + 1800 s, sized and faded by
    // |residual|.
    view.map->showEvent(0, VEXMAPEVENTS_BACKGROUND_FAINT, 1);
    ASSERT_NE(me().event_detections, nullptr);
    VexPolypoint* ppd = me().ppd_event;
    ASSERT_EQ(ppd->polypoint.npts, me().event_detections->size());
    ASSERT_EQ(ppd->polypoint.npts, 6);
    for (int i = 0; i < ppd->polypoint.npts; ++i) {
        const auto* d = static_cast<const GXEVDetection*>(me().event_detections->get(i));
        const VexpolypointPoint& p = ppd->polypoint.point[i];
        EXPECT_FLOAT_EQ(p.x, d->station.lon);
        EXPECT_FLOAT_EQ(p.y, d->station.lat);
        const bool late = std::fabs(d->residual) > 5.0;
        EXPECT_DOUBLE_EQ(p.size_value, std::fabs(d->residual)) << d->station.sta;
        EXPECT_EQ(p.size, late ? 12 : 16) << d->station.sta;
        EXPECT_DOUBLE_EQ(p.opacity, late ? 0.5 : 1.0) << d->station.sta;
    }

    // Recent detections of all events, an hour old: 12 pixels (clamped) and
    // opacity 1 - age / 7200.
    VexPolypoint* recent = me().ppd_events;
    ASSERT_EQ(recent->polypoint.npts, me().events_detections->size());
    ASSERT_EQ(recent->polypoint.npts, 3);
    for (int i = 0; i < 3; ++i) {
        const auto* d = static_cast<const GXEVDetection*>(me().events_detections->get(i));
        const double age = gx_now() - d->time;
        EXPECT_EQ(recent->polypoint.point[i].size, 12);
        EXPECT_NEAR(recent->polypoint.point[i].opacity, 1.0 - age / 7200.0, 0.01);
    }
    EXPECT_TRUE(recent->isHidden());  // an event is shown
}

TEST_F(MapEventsRefresh, SelectedEventDetectionsAreAgedFromHalfAnHourAfterTheOrigin)
{
    // An agerel coding measures the selected event's detections from its
    // origin time + 1800 s, not from now (ageresid does not show tepoch).
    ASSERT_EQ(view.set("event_detections_coding", "sz=agerel:0:10:3600:30:10:30"), 0);
    view.map->showEvent(0, VEXMAPEVENTS_BACKGROUND_FAINT, 1);  // event 1, origin time t0
    ASSERT_EQ(me().event->evid, 1);
    VexPolypoint* ppd = me().ppd_event;
    ASSERT_EQ(ppd->polypoint.npts, 6);
    const double tepoch = db.t0 + 1800.0;
    for (int i = 0; i < ppd->polypoint.npts; ++i) {
        const auto* d = static_cast<const GXEVDetection*>(me().event_detections->get(i));
        const VexpolypointPoint& p = ppd->polypoint.point[i];
        EXPECT_DOUBLE_EQ(p.size_value, tepoch - d->time) << d->station.sta;
        EXPECT_NEAR(p.size, 10 + 20 * (tepoch - d->time) / 3600, 1.0) << d->station.sta;
    }
}

TEST_F(MapEventsRefresh, ADetectionChangeWhileAnEventIsShownShowsTheNewestEvent)
{
    view.map->showEvent(0, VEXMAPEVENTS_BACKGROUND_FAINT, 1);
    ASSERT_EQ(me().event->evid, 1);
    const int events = me().events->size();
    db.append("arrival", {EventDb::arrivalRow(106, "BBB", db.t0 + 900)});
    db.append("detection", {EventDb::detectionRow(106, "BBB", db.t0 + 900)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(me().events->size(), events);
    ASSERT_NE(me().event, nullptr);
    EXPECT_EQ(me().event->evid, 2);
    EXPECT_EQ(me().events_ipt, events - 1);
    EXPECT_EQ(me().display_mode, 1);
    EXPECT_EQ(me().ppd_events->polypoint.npts, 4);
}

TEST_F(MapEventsRefresh, ASecondDatabaseReplacesTheViewAndTheSelection)
{
    view.map->showEvent(1, VEXMAPEVENTS_BACKGROUND_FAINT, 1);  // event 4 of the first database
    ASSERT_EQ(me().event->evid, 4);
    EventDb other;
    other.write("event", {EventDb::eventRow(8, 81), EventDb::eventRow(9, 91)});
    other.write("origin", {EventDb::originRow(81, 8, other.t0 + 10, 5, 5, 20),
                           EventDb::originRow(91, 9, other.t0 + 20, -5, 60, 30)});
    other.write("assoc", {});
    other.write("detection", {});
    other.write("mt", {});
    ASSERT_EQ(view.map->setDatabase(other.prefix.c_str()), 0);
    EXPECT_EQ(std::string(me().dbname), other.prefix);
    // The old view's records are gone: the newest event of the new one is shown.
    EXPECT_EQ(view.evids(), (std::vector<long>{8, 9}));
    ASSERT_NE(me().event, nullptr);
    EXPECT_EQ(me().event->evid, 9);
    EXPECT_EQ(me().events_ipt, 1);
    EXPECT_EQ(positions(me().ppe), (std::vector<std::pair<double, double>>{{5, 5}, {60, -5}}));
    EXPECT_EQ(positions(me().ppo), (std::vector<std::pair<double, double>>{{60, -5}}));
    EXPECT_EQ(me().pps->polypoint.npts, 0);  // no associations in the new database
    EXPECT_EQ(me().ppd_events->polypoint.npts, 0);
    view.paint();
    EXPECT_EQ(view.errors.take(), "");
}

TEST_F(MapEventsRefresh, AppendedRowsAddExactlyTheNewEvents)
{
    const std::vector<std::pair<double, double>> before = positions(me().ppe);
    // No change: a tick refreshes nothing.
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));

    db.append("origin", {EventDb::originRow(51, 5, db.t0 + 300, 45, 150, 100)});
    db.append("event", {EventDb::eventRow(5, 51)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2, 5}));
    std::vector<std::pair<double, double>> after = positions(me().ppe);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.back(), (std::pair<double, double>{150, 45}));
    after.pop_back();
    EXPECT_EQ(after, before);
    // The newest event is shown.
    EXPECT_EQ(me().event->evid, 5);
    EXPECT_EQ(me().events_ipt, 3);

    // A rewritten table resets the view: the event table without event 5.
    db.write("event", {EventDb::eventRow(1, 11), EventDb::eventRow(2, 21), EventDb::eventRow(4, 41)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));
    EXPECT_EQ(positions(me().ppe), before);
    EXPECT_EQ(me().event->evid, 2);
    EXPECT_TRUE(view.errors.complaints().empty());
}

TEST_F(MapEventsRefresh, DetectionRowsRefreshOnlyTheDetections)
{
    view.map->hideEvent();
    const int events = me().events->size();
    db.append("arrival", {EventDb::arrivalRow(106, "BBB", db.t0 + 900)});
    db.append("detection", {EventDb::detectionRow(106, "BBB", db.t0 + 900)});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(me().ppd_events->polypoint.npts, 4);
    EXPECT_EQ(me().events->size(), events);
    // Nothing was selected, so nothing is selected now.
    EXPECT_EQ(me().display_mode, 0);
    EXPECT_EQ(me().event, nullptr);
}

TEST_F(MapEventsRefresh, WithoutDetectionsTheDetectionItemsKeepTheirPoints)
{
    ASSERT_EQ(view.set("show_detections", "no"), 0);
    db.append("detection", {EventDb::detectionRow(103, "BBB", db.t0 + 950)});
    EXPECT_EQ(view.map->refreshEventsDetections(), 0);
    EXPECT_EQ(view.map->refreshEventDetections(), 0);
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(me().ppd_events->polypoint.npts, 3);
}

TEST_F(MapEventsRefresh, DatabaseErrorsKeepTheCurrentView)
{
    GxEventView* view_before = me().evv;
    EXPECT_EQ(view.map->setDatabase(static_cast<char*>(nullptr)), 0);
    EXPECT_EQ(me().evv, view_before);

    const std::string missing = "/nonexistent/dir/quakes";
    EXPECT_EQ(view.map->setDatabase(missing.c_str()), -1);
    const std::string text = view.errors.take();
    EXPECT_NE(text.find("VexMapEvents::setDatabase: configure(dbname='" + missing + "') error.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(me().evv, view_before);
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));
    EXPECT_EQ(std::string(me().dbname), db.prefix);
}

TEST_F(MapEventsRefresh, UpdateIntervalStartsAndStopsTheTimer)
{
    // update_interval 0 at setDatabase refreshed once and left no timer.
    EXPECT_EQ(me().timer, nullptr);
    ASSERT_EQ(view.set("update_interval", "10"), 0);
    ASSERT_NE(me().timer, nullptr);
    EXPECT_DOUBLE_EQ(me().timer->interval, 10.0);
    EXPECT_EQ(me().timer->maptimer, me().timer);
    ASSERT_EQ(view.set("update_interval", "-5"), 0);
    EXPECT_EQ(view.get("update_interval"), "0.000000");
    EXPECT_EQ(me().timer, nullptr);

    // A stopped timer's run checks nothing; an interval of 0 checks once.
    db.append("origin", {EventDb::originRow(51, 5, db.t0 + 300, 45, 150, 100)});
    db.append("event", {EventDb::eventRow(5, 51)});
    MapeventsTimer stopped(view.map, 1.0);
    stopped.setInterval(-1.0);
    stopped();
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2}));
    MapeventsTimer once(view.map, -3.0);
    EXPECT_EQ(once.interval, 0.0);
    once();
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2, 5}));
    EXPECT_EQ(me().timer, nullptr);
}

}  // namespace

namespace {

// Paints the events (none selected, full opacity) of a database with only a
// mechanism for event 2 (or a tensor too), the option as given, and returns
// the 31-pixel square around event 2.
QImage mechanismSquare(const char* option, const double* sdr, bool tensorToo)
{
    EventDb db;
    db.write("fmech", {row("fmech", {{"orid", 21}, {"evid", 2}, {"str1", sdr[0]},
                                     {"dip1", sdr[1]}, {"rake1", sdr[2]}})});
    if (tensorToo) {
        double m[6];
        double_couple(sdr[0], sdr[1], sdr[2], 1e17, m);
        db.write("mt", {row("mt", {{"mtid", 8}, {"orid", 21}, {"evid", 2}, {"tmrr", m[0]},
                                   {"tmtt", m[1]}, {"tmpp", m[2]}, {"tmrt", m[3]},
                                   {"tmrp", m[4]}, {"tmtp", m[5]}})});
    }
    EventMapView view;
    EXPECT_EQ(view.set("events_mechanism_beachballs", option), 0);
    EXPECT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
    EXPECT_EQ(view.set("events_coding", "sy=bb,sz=15,cl=constant,fi=#d04040,fin=#ffffff"), 0);
    view.map->hideEvent();
    view.map->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
    view.paint();
    const QImage image = view.paint();
    const QPoint at = view.pixelOf(100, 20);
    return image.copy(at.x() - 15, at.y() - 15, 31, 31);
}

}  // namespace

// An event with a mechanism and no tensor gets the double couple's beachball
// with the option on, the same pixels as the tensor of that double couple;
// with the option off (the default) it keeps the plain symbol.
TEST(MapEventsMechanisms, AMechanismWithoutATensorIsABeachballWithTheOption)
{
    {
        EventMapView view;
        EXPECT_EQ(view.get("events_mechanism_beachballs"), "0");
    }
    const double mechanisms[][3] = {{30, 45, 90}, {120, 60, -90}, {0, 90, 0}, {211.5, 17.25, 104}};
    for (const auto& sdr : mechanisms) {
        SCOPED_TRACE(testing::Message() << sdr[0] << "/" << sdr[1] << "/" << sdr[2]);
        const QImage on = mechanismSquare("yes", sdr, false);
        const QImage off = mechanismSquare("no", sdr, false);
        const QImage tensor = mechanismSquare("no", sdr, true);
        // The same pixels but where the tensor row's five digits move an
        // edge by a shade.
        ASSERT_EQ(on.size(), tensor.size());
        int differ = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x) {
                const QColor a = on.pixelColor(x, y), b = tensor.pixelColor(x, y);
                differ += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                              std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha()) >
                          48;
            }
        EXPECT_EQ(differ, 0);
        // Off: the fallback's 5-pixel circle; 7 pixels out is background.
        EXPECT_EQ(off.pixelColor(15 + 7, 15).alpha(), 0);
        EXPECT_GT(on.pixelColor(15 + 7, 15).alpha(), 0);
        int red = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x)
                red += on.pixelColor(x, y).red() > 150 && on.pixelColor(x, y).green() < 120;
        EXPECT_GT(red, 30);  // the compression quadrants
    }
}

// A refresh on the map's thread codes only the symbols of new and changed
// events and moves the others; it must draw what a full recode draws. One map
// refreshes incrementally, the other through the kept full recode, step by
// step over appends, revisions that move events into and out of the window,
// an edit in place, a deletion (a rewritten table) and an event older than
// those shown.
TEST(MapEventsIncrementalRefresh, DrawsWhatAFullRecodeDraws)
{
    EventDb db;
    EventMapView view, full;
    for (EventMapView* map : {&view, &full}) {
        ASSERT_EQ(map->set("events_region", "-130/10/-40/10"), 0);
        ASSERT_EQ(map->map->setDatabase(db.prefix.c_str()), 0);
    }
    ASSERT_EQ(view.evids(), (std::vector<long>{1, 4}));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<long> evids;
        long coded;  // symbols the incremental refresh codes
    };
    const Step steps[] = {
        {"an appended event",
         [&] {
             db.append("origin", {EventDb::originRow(51, 5, db.t0 + 300, 5, -100, 100)});
             db.append("event", {EventDb::eventRow(5, 51)});
         },
         {1, 4, 5}, 1},
        {"a revision moves event 4 out of the window",
         [&] { db.append("origin", {EventDb::originRow(41, 4, db.t0 + 50, 50, -120, 0)}); },
         {1, 5}, 0},
        {"a revision moves event 2 into the window",
         [&] { db.append("origin", {EventDb::originRow(21, 2, db.t0 + 100, 0, 5, 650)}); },
         {1, 2, 5}, 1},
        {"a revision changes the depth of event 1 in place",
         [&] { db.append("origin", {EventDb::originRow(11, 1, db.t0, 0, 0, 300)}); },
         {1, 2, 5}, 1},
        {"event 5 deleted (the event table rewritten)",
         [&] {
             db.write("event", {EventDb::eventRow(1, 11), EventDb::eventRow(2, 21),
                                EventDb::eventRow(3, 31), EventDb::eventRow(4, 41)});
         },
         {1, 2}, 0},
        {"an event older than those shown",
         [&] {
             db.append("origin", {EventDb::originRow(61, 6, db.t0 - 500, -20, -60, 30)});
             db.append("event", {EventDb::eventRow(6, 61)});
         },
         {6, 1, 2}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const long coded = view.map->symbolsCoded();
        ASSERT_EQ(view.map->animatorCallback(), 0);
        {
            GxReferenceScope reference(GxReference::EventRefresh);
            ASSERT_EQ(full.map->animatorCallback(), 0);
        }
        EXPECT_EQ(view.evids(), step.evids);
        EXPECT_EQ(full.evids(), step.evids);
        EXPECT_EQ(view.map->symbolsCoded() - coded, step.coded);
        EXPECT_TRUE(drawn(view.map) == drawn(full.map));
        // Point i is event i.
        const VexpolypointItem& pp = view.map->mapevents.ppe->polypoint;
        ASSERT_EQ(pp.npts, view.map->mapevents.events->size());
        for (int i = 0; i < pp.npts; ++i) {
            const auto* ev = static_cast<const GXEVEvent*>(view.map->mapevents.events->get(i));
            EXPECT_FLOAT_EQ(pp.point[i].x, ev->pref_origin->lon);
            EXPECT_FLOAT_EQ(pp.point[i].y, ev->pref_origin->lat);
        }
        EXPECT_TRUE(view.paint() == full.paint());
        EXPECT_EQ(view.map->mapevents.event ? view.map->mapevents.event->evid : -1,
                  full.map->mapevents.event ? full.map->mapevents.event->evid : -1);
    }
    EXPECT_TRUE(view.errors.complaints().empty());
}

// Ages move on at every refresh: with a coding that reads the clock, every
// symbol is coded again.
TEST(MapEventsIncrementalRefresh, AClockReadingCodingCodesEverySymbol)
{
    EventDb db;
    EventMapView view;
    ASSERT_EQ(view.set("events_coding", "sy=circle,sz=5,szg=1.0,cl=depth,fd=age,fdg=1.0"), 0);
    ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
    db.append("origin", {EventDb::originRow(51, 5, db.t0 + 300, 45, 150, 100)});
    db.append("event", {EventDb::eventRow(5, 51)});
    const long coded = view.map->symbolsCoded();
    ASSERT_EQ(view.map->animatorCallback(), 0);
    EXPECT_EQ(view.evids(), (std::vector<long>{1, 4, 2, 5}));
    EXPECT_EQ(view.map->symbolsCoded() - coded, 4);
}
