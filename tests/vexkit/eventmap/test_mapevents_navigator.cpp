// Event map navigator: its size after a resize of the main viewport, its
// automatic visibility, the outline of the main view it shows, and moving the
// main map by a click or a drag in it.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include <cmath>
#include <string>

#include "VexPicker.h"
#include "test_mapevents_support.h"

using namespace mapevents_test;

namespace {

class MapEventsNavigator : public ::testing::Test {
protected:
    VexmapeventsItem& me() { return view.map->mapevents; }

    // Paints the main viewport after marking it paint-stale, so that its
    // paint callback (the navigator's update) runs.
    void paintStale()
    {
        view.vp->setPaintStale();
        view.paint();
    }
    // Paints the navigator (a sibling of the main viewport).
    void paintNav()
    {
        QImage image(me().nav_vp->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        me().nav_vp->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    void navMouse(QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(pos), QPointF(pos), button,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, mods);
        QCoreApplication::sendEvent(me().pickern, &event);
    }
    // A click in the shown navigator on a world point, then a main repaint.
    void clickNavAt(double lon, double lat)
    {
        paintNav();
        double px = 0, py = 0;
        ASSERT_EQ(me().nav_vp->pcoords(lon, lat, &px, &py, 0), 0);
        const QPoint target(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
        navMouse(QEvent::MouseButtonPress, target);
        navMouse(QEvent::MouseButtonRelease, target);
        view.paint();
    }
    // World point at the centre of the main plot.
    std::pair<double, double> mainCentre()
    {
        const VexviewportItem& r = view.record();
        double lon = 0, lat = 0;
        view.vp->wcoords(r.mleft + (r.w - r.mleft - r.mright) / 2,
                         r.mtop + (r.h - r.mtop - r.mbottom) / 2, &lon, &lat, 0);
        return {lon, lat};
    }

    EventMapView view;
};

TEST_F(MapEventsNavigator, SizeFollowsTheMainViewportWidth)
{
    ASSERT_EQ(view.set("show_nav", "on"), 0);
    const struct {
        int width;
        bool hidden;
        QSize size;
    } cases[] = {
        {499, true, QSize()}, {500, false, QSize(100, 75)}, {3000, false, QSize(400, 300)},
        {1000, false, QSize(200, 150)},
    };
    for (const auto& c : cases) {
        QResizeEvent resize(QSize(c.width, 300), QSize(720, 400));
        VexMapEvents::paintCallback(VEX_RESIZE, view.map, &resize);
        EXPECT_EQ(me().nav_vp->isHidden(), c.hidden) << c.width;
        EXPECT_EQ(me().pickern->isHidden(), c.hidden) << c.width;
        if (!c.hidden) {
            EXPECT_EQ(me().nav_vp->geometry(), QRect(QPoint(0, 0), c.size)) << c.width;
        }
    }
}

TEST_F(MapEventsNavigator, AutomaticModeShowsItWhenZoomedIn)
{
    view.paint();  // the resize: the whole world is shown, so no navigator
    EXPECT_TRUE(me().nav_vp->isHidden());
    EXPECT_EQ(view.get("show_nav"), "auto");

    // Zooming in to less than 180 degrees shows it after the next paint-stale
    // draw; any mouse event on the map marks the viewport so.
    view.vp->configure("xleft", "-75", "xright", "75", nullptr);
    view.paint();
    EXPECT_TRUE(me().nav_vp->isHidden());
    view.mouse(QEvent::MouseMove, QPoint(10, 10));
    EXPECT_EQ(view.record().paint_stale, VEX_PAINT_STALE);
    view.paint();
    EXPECT_FALSE(me().nav_vp->isHidden());

    view.vp->configure("xleft", "-100", "xright", "100", nullptr);
    paintStale();
    EXPECT_TRUE(me().nav_vp->isHidden());
}

TEST_F(MapEventsNavigator, OutlineOfTheMainViewFollowsIt)
{
    view.vp->configure("xleft", "-60", "xright", "60", nullptr);
    paintStale();
    VexPolypoint* ppb = me().ppb;
    ASSERT_EQ(ppb->polypoint.npts, 1);
    EXPECT_EQ(ppb->polypoint.point[0].symbol, VEX_SYMBOL_PATH);
    const QRectF box = ppb->polypoint.point[0].ppath.path->boundingRect();
    EXPECT_NEAR(box.left(), -60, 1e-6);
    EXPECT_NEAR(box.right(), 60, 1e-6);
    EXPECT_EQ(ppb->polypoint.point[0].ppath.path->elementCount(), 401);

    // Panned: a new outline replaces the old one.
    view.vp->configure("xleft", "0", "xright", "120", nullptr);
    paintStale();
    ASSERT_EQ(ppb->polypoint.npts, 1);
    EXPECT_NEAR(ppb->polypoint.point[0].ppath.path->boundingRect().left(), 0, 1e-6);
}

TEST_F(MapEventsNavigator, ClickMovesTheMainMapAndShiftDragTurnsTheNavigator)
{
    view.vp->configure("xleft", "-60", "xright", "60", nullptr);
    paintStale();
    ASSERT_FALSE(me().nav_vp->isHidden());
    clickNavAt(100, 20);
    const auto centre = mainCentre();
    // Within the pixels the navigator resolves (its world is 375 degrees wide).
    EXPECT_NEAR(centre.first, 100, 3.0);
    EXPECT_NEAR(centre.second, 20, 3.0);
    EXPECT_EQ(view.record().paint_stale, 0);  // the paint callback ran

    // Shift-drag: the navigator's own world moves sideways.
    const double xleft = me().nav_vp->viewport.spc_xleft;
    navMouse(QEvent::MouseButtonPress, QPoint(50, 30), Qt::ShiftModifier);
    navMouse(QEvent::MouseMove, QPoint(40, 30), Qt::ShiftModifier);
    navMouse(QEvent::MouseButtonRelease, QPoint(40, 30), Qt::ShiftModifier);
    EXPECT_GT(me().nav_vp->viewport.spc_xleft, xleft);
    EXPECT_EQ(me().nav_vp->viewport.xoffset, 0);
    EXPECT_NEAR(mainCentre().first, centre.first, 1e-9);  // the main map stays
}

TEST_F(MapEventsNavigator, ClickMovesAnEquidistantMainMapByItsCentre)
{
    view.vp->configure("wtran", "edp", "latr", "0", "lonr", "0", "xleft", "-60", "xright", "60",
                       "ybottom", "-40", "ytop", "40", nullptr);
    paintStale();
    ASSERT_FALSE(me().nav_vp->isHidden());
    clickNavAt(100, 20);
    // The projection centre moves; the box around it stays.
    EXPECT_NEAR(view.record().lonr, 100, 3.0);
    EXPECT_NEAR(view.record().latr, 20, 3.0);
    EXPECT_EQ(view.record().xoffset, 0);
    EXPECT_NEAR(view.record().xright - view.record().xleft, 120, 1e-6);
    const auto centre = mainCentre();
    EXPECT_NEAR(centre.first, view.record().lonr, 1e-3);
    EXPECT_NEAR(centre.second, view.record().latr, 1e-3);
}

TEST(MapEventsNavigatorPlacement, TopLeftOfTheWindowWhereverTheMainViewportIs)
{
    vexkit_test::ErrorCapture errors;
    QWidget host;
    host.resize(800, 500);
    auto* vp = new VexViewport(&host);
    vp->setGeometry(50, 30, 600, 400);
    vp->configure("wtran", "merc", "xleft", "-60", "xright", "60", "ybottom", "-40", "ytop", "40",
                  nullptr);
    auto* map = new VexMapEvents(vp, 1);
    map->configure("maplayers", "maplayers &Tbl{\n}\n", "show_nav", "on", nullptr);
    VexViewport* nav = map->mapevents.nav_vp;
    EXPECT_EQ(nav->parentWidget(), &host);

    // Through the main viewport's own resize and paint.
    QImage image(host.size(), QImage::Format_ARGB32);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_FALSE(nav->isHidden());
    EXPECT_EQ(nav->geometry(), QRect(0, 0, 120, 90));
    vp->setGeometry(100, 60, 1000, 400);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(nav->geometry(), QRect(0, 0, 200, 150));
}

TEST(MapEventsNavigatorPlacement, AMainViewportWithoutParentHasANavigatorWithoutParent)
{
    vexkit_test::ErrorCapture errors;
    auto* vp = new VexViewport(nullptr);
    vp->resize(600, 400);
    auto* map = new VexMapEvents(vp, 1);
    QPointer<VexViewport> nav = map->mapevents.nav_vp;
    ASSERT_FALSE(nav.isNull());
    EXPECT_EQ(nav->parentWidget(), nullptr);
    EXPECT_FALSE(vp->children().contains(nav.data()));
    // Still the navigator of this map: it goes with it.
    delete vp;
    EXPECT_TRUE(nav.isNull());
}

}  // namespace
