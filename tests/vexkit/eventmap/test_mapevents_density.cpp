// The event map's density view: past the threshold of events in view the
// map draws the events per cell and the largest events as symbols on top,
// which are the ones hit tests and clicks find; zoomed in below the
// threshold it draws exactly what it draws with the view off; the options
// and their errors.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "vexkit_density.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;

namespace {

// 600 small events (ml 2) on a grid in the box 0..20 E, 0..20 N and three
// large ones far from it: ml 7 at (40 N, 100 W), 6.5 at (20 S, 120 E),
// 6 at (50 N, 60 E). (The fixture's detections stay: one station lies in
// the box, at 10 N, 10 E.)
class MapEventsDensity : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<CssRecord> events, origins, magnitudes;
        long id = 0;
        auto add = [&](double lat, double lon, double ml) {
            ++id;
            events.push_back(EventDb::eventRow(id, 1000 + id));
            origins.push_back(EventDb::originRow(1000 + id, id, db.t0 + id, lat, lon, 33));
            magnitudes.push_back(magnitudeRow(id, ml));
        };
        for (int i = 0; i < 24; ++i)
            for (int j = 0; j < 25; ++j)
                add(0.4 + j * 0.8, 0.4 + i * 0.8, 2.0);
        add(40, -100, 7.0);
        add(-20, 120, 6.5);
        add(50, 60, 6.0);
        db.write("event", events);
        db.write("origin", origins);
        db.write("netmag", magnitudes);
        ASSERT_EQ(view.set("density_view", "yes"), 0);
        ASSERT_EQ(view.set("density_threshold", "500"), 0);
        ASSERT_EQ(view.set("density_symbols", "3"), 0);
        ASSERT_EQ(view.map->setDatabase(db.prefix.c_str()), 0);
        view.map->hideEvent();
        view.map->setEventsBackground(VEXMAPEVENTS_BACKGROUND_NORMAL);
        ASSERT_EQ(view.evids().size(), 603u);
    }

    static CssRecord magnitudeRow(long evid, double ml)
    {
        return row("netmag", {{"magid", double(evid)}, {"orid", double(1000 + evid)},
                              {"evid", double(evid)}, {"magnitude", ml}},
                   {{"magtype", "ml"}});
    }

    int indexOf(long evid)
    {
        const std::vector<long> ids = view.evids();
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == evid)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<int> hits(double lon, double lat)
    {
        const QPoint p = view.pixelOf(lon, lat);
        std::unique_ptr<QList<int>> found(view.map->mapevents.ppe->findInside(p.x(), p.y()));
        return std::vector<int>(found->begin(), found->end());
    }

    EventDb db;
    EventMapView view;
};

TEST_F(MapEventsDensity, CellsAndTheLargestOnTopPastTheThreshold)
{
    const QImage image = view.paint();
    const VexDensityGrid* grid = view.map->densityShown();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->total, 603);
    EXPECT_EQ(grid->cell, 4);
    // A cell inside the box shows the ramp colour of its count.
    const QPoint inside = view.pixelOf(4.2, 15.4);
    const int col = (inside.x() - grid->left) / grid->cell, row = (inside.y() - grid->top) / grid->cell;
    const uint32_t n = grid->counts[static_cast<size_t>(row) * grid->cols + col];
    ASSERT_GT(n, 0u);
    const QColor want = vexkit_density_color(vexkit_density_fraction(n, grid->max));
    const QColor got = QColor::fromRgba(image.pixel(inside));
    EXPECT_TRUE(near(got, want, 3)) << got.name(QColor::HexArgb).toStdString();
    EXPECT_NEAR(got.alpha(), want.alpha(), 2);
    // Outside the box and away from the large events nothing is drawn.
    EXPECT_EQ(qAlpha(image.pixel(view.pixelOf(-40, -40))), 0);
    // The three largest are symbols: found by the hit test, by their
    // event index; the small events under the cells are not.
    EXPECT_EQ(hits(-100, 40), std::vector<int>{indexOf(601)});
    EXPECT_EQ(hits(120, -20), std::vector<int>{indexOf(602)});
    EXPECT_EQ(hits(60, 50), std::vector<int>{indexOf(603)});
    EXPECT_TRUE(hits(10.0, 10.0).empty());
    EXPECT_NE(qAlpha(image.pixel(view.pixelOf(-100, 40))), 0);
    // A click selects the event under it.
    view.click(view.pixelOf(120, -20));
    ASSERT_NE(view.map->mapevents.event, nullptr);
    EXPECT_EQ(view.map->mapevents.event->evid, 602);
}

TEST_F(MapEventsDensity, ThresholdCountsTheEventsInView)
{
    const struct {
        const char* threshold;
        bool density;
    } cases[] = {{"603", true}, {"604", false}, {"1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        ASSERT_EQ(view.set("density_threshold", c.threshold), 0);
        view.paint();
        EXPECT_EQ(view.map->densityShown() != nullptr, c.density);
    }
    // Zoomed in on a corner of the box, fewer than 500 are in view: the
    // symbols come back, each event found where it is.
    ASSERT_EQ(view.set("density_threshold", "500"), 0);
    view.vp->configure("xleft", "0", "xright", "10", "ybottom", "0", "ytop", "8", nullptr);
    const QImage zoomed = view.paint();
    EXPECT_EQ(view.map->densityShown(), nullptr);
    EXPECT_EQ(hits(4.4, 4.4), std::vector<int>{indexOf(131)});
    // And the picture is the one the view draws when it is off, also for
    // symbols cut by the edges of the view.
    ASSERT_EQ(view.set("density_view", "no"), 0);
    EXPECT_EQ(view.paint(), zoomed);
    const struct {
        const char *xleft, *xright, *ybottom, *ytop;
    } views[] = {{"3.13", "9.71", "2.22", "7.5"}, {"-5", "4.05", "-3", "5.2"}, {"14.9", "30", "18.7", "30"}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.xleft);
        view.vp->configure("xleft", v.xleft, "xright", v.xright, "ybottom", v.ybottom, "ytop", v.ytop,
                           nullptr);
        ASSERT_EQ(view.set("density_view", "yes"), 0);
        const QImage on = view.paint();
        EXPECT_EQ(view.map->densityShown(), nullptr);
        ASSERT_EQ(view.set("density_view", "no"), 0);
        EXPECT_EQ(view.paint(), on);
    }
    // Back out with the view off: symbols for all, no cells.
    view.vp->configure("xleft", "-180", "xright", "180", "ybottom", "-80", "ytop", "80", nullptr);
    view.paint();
    EXPECT_EQ(view.map->densityShown(), nullptr);
    EXPECT_FALSE(hits(10.0, 10.0).empty());
}

TEST_F(MapEventsDensity, NewEventsAreCountedAfterARefresh)
{
    view.paint();
    ASSERT_NE(view.map->densityShown(), nullptr);
    EXPECT_EQ(view.map->densityShown()->total, 603);
    db.append("event", {EventDb::eventRow(5000, 5000)});
    db.append("origin", {EventDb::originRow(5000, 5000, db.t0 + 5000, -60, -30, 10)});
    CssRecord m = magnitudeRow(5000, 8.0);
    m.set("orid", 5000.0);
    db.append("netmag", {m});
    ASSERT_EQ(view.map->animatorCallback(), 0);
    ASSERT_EQ(view.evids().size(), 604u);
    view.paint();
    ASSERT_NE(view.map->densityShown(), nullptr);
    EXPECT_EQ(view.map->densityShown()->total, 604);
    // The newest is the largest: a symbol now.
    EXPECT_EQ(hits(-30, -60), std::vector<int>{indexOf(5000)});
}

TEST(MapEventsDensityOptions, DefaultsReadBackAndBadValues)
{
    EventMapView view;
    EXPECT_EQ(view.get("density_view"), "0");
    EXPECT_EQ(view.get("density_threshold"), "100000");
    EXPECT_EQ(view.get("density_symbols"), "2000");
    EXPECT_EQ(view.get("density_cell"), "4");
    const struct {
        const char* name;
        const char* value;
    } bad[] = {{"density_view", "maybe"},  {"density_threshold", "0"}, {"density_threshold", "12x"},
               {"density_symbols", "-1"},  {"density_cell", "0"},      {"density_cell", "65"},
               {"density_threshold", ""}};
    for (const auto& b : bad) {
        SCOPED_TRACE(std::string(b.name) + "=" + b.value);
        EXPECT_EQ(view.set(b.name, b.value), -1);
        EXPECT_NE(view.errors.take().find(b.name), std::string::npos);
    }
    EXPECT_EQ(view.get("density_threshold"), "100000");
    EXPECT_EQ(view.get("density_cell"), "4");
    EXPECT_EQ(view.set("density_cell", "8"), 0);
    EXPECT_EQ(view.get("density_cell"), "8");
    EXPECT_EQ(view.set("density_view", "yes"), 0);
    EXPECT_EQ(view.get("density_view"), "1");
}

}  // namespace
