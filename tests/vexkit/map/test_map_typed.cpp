// The map's typed calls beneath its command options: every zoom route (keys,
// wheel, the zoom option, zoomAbout) reaches one step with one arithmetic, and
// the projection and layer-visibility calls do what their options do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "VexPicker.h"
#include "test_map_support.h"

using vexkit_test::ErrorCapture;
using namespace vexmap_test;

namespace {

// A drawn map without layers, navigation switched on.
struct TypedMap : MapView {
    // Order matters here: the bounds are set before the paint, and the paint comes before any
    // zoom, since zoomBy, zoomAtPixel and centerAtPixel return -1 on an undrawn map.
    explicit TypedMap(const char* wtran) : MapView(400, 200)
    {
        EXPECT_EQ(setMap("maplayers", layerList({})), 0);
        set("center_yscale", "1");
        set("wtran", wtran);
        setBounds(-60, 100, -50, 50);
        paint();
        EXPECT_EQ(setMap("process_mouse_events", "1"), 0);
    }
    VexPicker* picker() { return map->map.picker; }
    // A key event has no position of its own, so a test that zooms by key first calls this to put
    // the mouse on the wanted pixel.
    void moveTo(QPoint pos)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(pos), QPointF(pos),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(picker(), &event);
    }
    // The key code sent is 0 and only the text names the key, which is how "I" and "i" stay apart
    // without a Shift modifier.
    void key(const char* text)
    {
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(text));
        QApplication::sendEvent(picker(), &event);
    }
    // The event goes straight to the navigation callback instead of through the picker, and it
    // carries its own position, so no moveTo is needed before it.
    void wheel(QPoint pos, int delta)
    {
        const QPointF p(pos);
        QWheelEvent event(p, p, QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        VexMap::navigationCallback(VEX_WHEEL, map, &event);
    }
    // These are the bounds as last asked for, which a zoom changes at once; xleft, xright and the
    // rest are checked only after a paint. Comparing two of these vectors with == is exact, with
    // no tolerance.
    std::vector<double> specified() const
    {
        const VexviewportItem& r = vp->viewport;
        return {r.spc_xleft, r.spc_xright, r.spc_ybottom, r.spc_ytop};
    }
};

}  // namespace

TEST(MapTyped, EveryZoomRouteTakesTheSameStep)
{
    // Each route zooms a fresh map about pixel (130, 70), once by 2 and once by
    // 1.2 (a factor with no short decimal form): the results must agree bit for
    // bit with the viewport's own zoom, so no route may round on the way.
    using Route = std::function<void(TypedMap&)>;
    const QPoint at(130, 70);
    // The lambda returned here runs after viewportZoom has ended, so f is captured by value; at
    // belongs to the test body and may be held by reference. The viewport scales the span, hence
    // the inverse: a zoom in by 2 passes 0.5.
    auto viewportZoom = [&](double f) {
        return [&, f](TypedMap& m) {
            double xw, yw;
            ASSERT_EQ(m.vp->wcoords(at.x(), at.y(), &xw, &yw, 0), 0);
            ASSERT_EQ(m.vp->zoomAbout(xw, yw, 1.0 / f, 1.0 / f), 0);
        };
    };
    // Here zoomAtPixel takes the span's scale, 1/f, while zoomAbout takes the magnification f
    // itself. For f = 1.2 the scale is 0.8333..., so a route that passed its numbers through short
    // decimal text would end on other bounds.
    auto typedRoutes = [&](double f) {
        return std::vector<std::pair<const char*, Route>>{
            {"viewport zoom", viewportZoom(f)},
            {"zoomAtPixel", [&, f](TypedMap& m) { ASSERT_EQ(m.map->zoomAtPixel(at.x(), at.y(), 1.0 / f, 1.0 / f), 0); }},
            {"zoomAbout", [&, f](TypedMap& m) { ASSERT_EQ(m.map->zoomAbout(at.x(), at.y(), f), 0); }},
        };
    };
    // Keys and wheel have fixed steps, so they can join only the set whose factor they produce:
    // "I" and a wheel delta of 500 zoom by 2, "i" and "+" by 1.2.
    const struct {
        double factor;
        std::vector<std::pair<const char*, Route>> extra;
    } sets[] = {
        {2.0,
         {{"key I", [&](TypedMap& m) { m.moveTo(at); m.key("I"); }},
          {"wheel", [&](TypedMap& m) { m.wheel(at, 500); }}}},  // factor 1 - 0.001 * 500
        {1.2, {{"key i", [&](TypedMap& m) { m.moveTo(at); m.key("i"); }},
               {"key +", [&](TypedMap& m) { m.moveTo(at); m.key("+"); }}}},
    };
    for (const char* wtran : {"merc", "edp", "geog"}) {
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(wtran) + " by " + std::to_string(set.factor));
            // The viewport's own zoom stands first in the list, so its bounds become the reference
            // for the routes after it.
            std::vector<std::pair<const char*, Route>> routes = typedRoutes(set.factor);
            routes.insert(routes.end(), set.extra.begin(), set.extra.end());
            std::vector<double> first;
            for (const auto& route : routes) {
                SCOPED_TRACE(route.first);
                // A new map for each route, since a second zoom on the same map would start from
                // bounds the first had already changed.
                TypedMap m(wtran);
                route.second(m);
                if (first.empty())
                    first = m.specified();
                EXPECT_EQ(m.specified(), first);
            }
        }
    }
}

// Three equal maps take the same factor as option text, as a typed call and as a zoom about pixel
// (200, 100), the middle of the 400 x 200 plot. The bounds must be identical, so the option has to
// parse its text to the same double as std::stod.
TEST(MapTyped, ZoomOptionIsZoomByAboutThePlotCentre)
{
    for (const char* factor : {"2", "0.3", "1.5"}) {
        SCOPED_TRACE(factor);
        TypedMap text("merc"), typed("merc"), centre("merc");
        ASSERT_EQ(text.setMap("zoom", factor), 0);
        ASSERT_EQ(typed.map->zoomBy(std::stod(factor)), 0);
        ASSERT_EQ(centre.map->zoomAbout(200, 100, std::stod(factor)), 0);
        EXPECT_EQ(text.specified(), typed.specified());
        EXPECT_EQ(text.specified(), centre.specified());
    }
    TypedMap m("merc");
    const std::vector<double> before = m.specified();
    ErrorCapture errors;
    // A factor must be finite and above zero. The refused calls return -1 and leave the bounds
    // alone; a factor of 1 is accepted and changes nothing either, so one comparison with the
    // earlier bounds covers both.
    for (double bad : {0.0, -2.0, double(INFINITY), double(NAN)})
        EXPECT_EQ(m.map->zoomBy(bad), -1) << bad;
    EXPECT_EQ(m.map->zoomBy(1.0), 0);
    EXPECT_EQ(m.specified(), before);
    EXPECT_EQ(errors.take(), "");  // typed calls leave the messages to the options

    // Without a paint the calls that work from the plot or its pixels must fail instead of
    // zooming.
    MapView undrawn(400, 200);
    EXPECT_EQ(undrawn.map->zoomBy(2.0), -1);
    EXPECT_EQ(undrawn.map->zoomAtPixel(10, 10, 0.5, 0.5), -1);
    EXPECT_EQ(undrawn.map->centerAtPixel(10, 10), -1);
}

TEST(MapTyped, StepsBeforeAPaintAddUp)
{
    // Each step starts from the one before, whether a paint came between or not.
    TypedMap m("geog");
    // Taken from the bounds in effect after the constructor's paint. Two steps by 2 with no paint
    // between must quarter it: a span of 160 becomes 40, where steps that both started from the
    // painted bounds would give 80.
    const double span = m.vp->viewport.xright - m.vp->viewport.xleft;
    m.moveTo(QPoint(200, 100));
    m.key("I");
    m.key("I");
    EXPECT_DOUBLE_EQ(m.vp->viewport.spc_xright - m.vp->viewport.spc_xleft, span / 4);
    // This key must leave the span as it is, so the paint that follows brings the same quarter
    // into effect.
    m.key("c");
    m.paint();
    EXPECT_DOUBLE_EQ(m.vp->viewport.xright - m.vp->viewport.xleft, span / 4);
}

// Each pair of maps goes from Mercator to the target and back, one by option and one by call. The
// two are compared with each other after each change, not with the bounds they started from.
TEST(MapTyped, ProjectionCallMatchesItsOption)
{
    for (int target : {VEX_WTRAN_EDP, VEX_WTRAN_GEOG}) {
        SCOPED_TRACE(target);
        TypedMap text("merc"), typed("merc");
        ASSERT_EQ(text.setMap("set_projection", target == VEX_WTRAN_EDP ? "edp" : "geog"), 0);
        ASSERT_EQ(typed.map->setProjection(target), 0);
        EXPECT_EQ(typed.vp->viewport.wtran, target);
        EXPECT_EQ(text.specified(), typed.specified());
        // The reference point is compared too, since equal bounds about different points would
        // show different regions.
        EXPECT_EQ(text.vp->viewport.latr, typed.vp->viewport.latr);
        EXPECT_EQ(text.vp->viewport.lonr, typed.vp->viewport.lonr);
        // And back to Mercator: the y bounds are held as ordinates again.
        ASSERT_EQ(text.setMap("set_projection", "merc"), 0);
        ASSERT_EQ(typed.map->setProjection(VEX_WTRAN_MERC), 0);
        EXPECT_EQ(text.specified(), typed.specified());
        EXPECT_EQ(typed.get("wtran"), "merc");
    }
    // A projection that cannot be set is refused with -1, while asking for the present one
    // succeeds. Neither may move the bounds or write a message.
    TypedMap m("merc");
    const std::vector<double> before = m.specified();
    ErrorCapture errors;
    EXPECT_EQ(m.map->setProjection(VEX_WTRAN_NONE), -1);
    EXPECT_EQ(m.map->setProjection(42), -1);
    EXPECT_EQ(m.map->setProjection(VEX_WTRAN_MERC), 0);  // already there
    EXPECT_EQ(m.get("wtran"), "merc");
    EXPECT_EQ(m.specified(), before);
    EXPECT_EQ(errors.take(), "");
}

// The layer's parameters are looked up once and watched through the same pointer, so the calls
// have to change that object in place. Toggling starts from hidden, so the expected values run 0,
// 1, 0, and the last call shows the layer again.
TEST(MapTyped, LayerVisibilityCalls)
{
    MapView view;
    VexMapLayerParams* political = view.map->maplayerParams("political");
    ASSERT_NE(political, nullptr);
    ErrorCapture errors;
    EXPECT_EQ(view.map->setMaplayerVisible("political", false), 0);
    EXPECT_EQ(political->visibility, 0);
    // Hiding must also mark the pixmap layer stale, or the old picture could stay up.
    EXPECT_TRUE(political->vex_layer->isStale());
    EXPECT_EQ(view.map->toggleMaplayerVisible("political"), 0);
    EXPECT_EQ(political->visibility, 1);
    EXPECT_EQ(view.map->toggleMaplayerVisible("political"), 0);
    EXPECT_EQ(political->visibility, 0);
    EXPECT_EQ(view.map->setMaplayerVisible("political", true), 0);
    EXPECT_EQ(political->visibility, 1);

    // Names match exactly: the leading space in " political" is enough to make it unknown. A
    // failed call, with a null name too, leaves the known layer's visibility at 1.
    for (const char* unknown : {"", "nosuch", " political"}) {
        EXPECT_EQ(view.map->setMaplayerVisible(unknown, true), -1) << unknown;
        EXPECT_EQ(view.map->toggleMaplayerVisible(unknown), -1) << unknown;
    }
    EXPECT_EQ(view.map->setMaplayerVisible(nullptr, true), -1);
    EXPECT_EQ(errors.take(), "");
    EXPECT_EQ(political->visibility, 1);
}
