// Map navigation: projection switching, zoom, mouse and key navigation
// through the picker, the derived-map hooks, and the map taskbar whose
// commands reach the map's options.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <string>

#include "KeyedMap.h"
#include "VexPicker.h"
#include "VexTaskbar.h"
#include "VexText.h"
#include "test_map_support.h"

using vexkit_test::ErrorCapture;
using namespace vexmap_test;

namespace {

// A map without layers over a drawn view, so that the bounds in effect exist.
struct NavMap : MapView {
    // Gtest's fatal assertions cannot be used in a constructor, so a failed layer setup is
    // reported and the test carries on. Options and bounds are set before paint(), so the first
    // drawn frame already has them.
    NavMap(const char* wtran, double xleft, double xright, double ybottom, double ytop,
           int width = 400, int height = 200)
        : MapView(width, height)
    {
        EXPECT_EQ(setMap("maplayers", layerList({})), 0);
        set("center_yscale", "1");
        set("wtran", wtran);
        setBounds(xleft, xright, ybottom, ytop);
        paint();
    }
    // Options are read back as text. std::stod throws on text that is not a number, which gtest
    // reports as a failure of the running test.
    double num(const char* option) { return std::stod(get(option)); }
    // World point (lon, lat) under a pixel of the view.
    QPointF world(double x, double y)
    {
        // Starting from zero gives a defined result even if the conversion writes nothing.
        double lon = 0, lat = 0;
        vp->wcoords(x, y, &lon, &lat, 0);
        return QPointF(lon, lat);
    }
    // Looked up by name on each call, so a picker that a test registers itself gets the events as
    // well. Call it once navigation has been switched on or a picker has been registered.
    VexPicker* picker() { return static_cast<VexPicker*>(Gx_GetObject("mappicker", "VexPicker")); }

    // A release reports no held buttons and a move names no button of its own, as in Qt. A move
    // still reports the default left button as held unless the caller passes another.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        // Local, scene and global positions are all the same point, so a handler reading any of
        // them sees the view's pixel coordinates.
        QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
        // sendEvent delivers synchronously and takes no ownership, so the event can live on the
        // stack and tests can check the effect right after the call.
        QApplication::sendEvent(picker(), &event);
    }
    void key(const char* text)
    {
        // The key code is 0, so just the text identifies the key. That is also what tells "i" from
        // "I".
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(text));
        QApplication::sendEvent(picker(), &event);
    }
};

TEST(MapProjection, SwitchesKeepTheShownArea)
{
    // One capture spans all the blocks below. The final check therefore demands that none of the
    // switches reported an error.
    ErrorCapture errors;
    {
        SCOPED_TRACE("edp to merc caps at 85");
        NavMap view("edp", -80, 80, -40, 40);
        view.set("latr", "60");
        view.set("lonr", "10");
        view.paint();
        ASSERT_EQ(view.setMap("set_projection", "merc"), 0);
        EXPECT_EQ(view.get("wtran"), "merc");
        // In edp the y bounds are offsets from latr: 60 - 40 gives 20 at the bottom, while 60 + 40
        // = 100 is cut to 85 at the top.
        EXPECT_NEAR(view.num("ybottom"), 20.0, 1e-4);
        EXPECT_NEAR(view.num("ytop"), 85.0, 1e-4);
        // The same pixel aspect: the x range spans the Mercator height twice.
        const double height = vexkit_merc_lat2y(85) - vexkit_merc_lat2y(20);
        EXPECT_NEAR(view.num("xright") - view.num("xleft"), 2 * height, 1e-4);
        EXPECT_NEAR((view.num("xright") + view.num("xleft")) / 2, 10.0, 1e-4);
    }
    {
        SCOPED_TRACE("edp to merc with the band squeezed to nothing");
        // With latr 80 the bottom is 80 + 5 = 85 and the top, 110, is capped to 85 too. The empty
        // band is opened to one degree, 85 to 86.
        NavMap view("edp", -25, 25, 5, 30);
        view.set("latr", "80");
        view.paint();
        ASSERT_EQ(view.setMap("set_projection", "merc"), 0);
        EXPECT_NEAR(view.num("ybottom"), 85.0, 1e-4);
        EXPECT_NEAR(view.num("ytop"), 86.0, 1e-4);
    }
    {
        // Kept on purpose: the band below 85 would be upside down; it is
        // shown one degree high from its lower latitude instead.
        SCOPED_TRACE("edp to merc with the whole band above 85");
        // A range of 50 by 22 does not have the 2:1 shape of the 400 x 200 view, so the drawn
        // bottom may differ from 8. The expected latitude is therefore taken from the record, and
        // the assertion below confirms that it still lies above 85.
        NavMap view("edp", -25, 25, 8, 30);
        view.set("latr", "80");
        view.paint();
        const double latmin = 80 + view.record().ybottom;
        ASSERT_GT(latmin, 85.0);
        ASSERT_EQ(view.setMap("set_projection", "merc"), 0);
        EXPECT_NEAR(view.num("ybottom"), latmin, 1e-4);
        EXPECT_NEAR(view.num("ytop"), latmin + 1, 1e-4);
        EXPECT_LT(view.num("xleft"), view.num("xright"));
    }
    {
        SCOPED_TRACE("merc to edp");
        NavMap view("merc", -60, 100, -50, 50);
        // A copy, since the switch changes the view. The record holds Mercator y values, while the
        // ybottom and ytop options read as latitudes, hence the conversions below.
        const VexviewportItem before = view.record();
        ASSERT_EQ(view.setMap("set_projection", "edp"), 0);
        const double latmin = vexkit_merc_y2lat(before.ybottom);
        const double latmax = vexkit_merc_y2lat(before.ytop);
        EXPECT_EQ(view.get("wtran"), "edp");
        // The middle of -60 and 100 becomes the centre longitude.
        EXPECT_NEAR(view.num("lonr"), 20.0, 1e-4);
        EXPECT_NEAR(view.num("latr"), (latmin + latmax) / 2, 1e-4);
        // The edp bounds lie evenly about the centre, so each y bound is half the latitude range.
        // The view is twice as wide as high, which makes each x bound the full latitude range.
        EXPECT_NEAR(view.num("ytop"), (latmax - latmin) / 2, 1e-4);
        EXPECT_NEAR(view.num("ybottom"), -(latmax - latmin) / 2, 1e-4);
        EXPECT_NEAR(view.num("xright"), (latmax - latmin), 1e-4);  // 400 x 200 pixels
        EXPECT_NEAR(view.num("xleft"), -(latmax - latmin), 1e-4);
    }
    {
        SCOPED_TRACE("geog to merc and edp: latitudes are taken as they are");
        NavMap view("geog", 0, 80, 10, 50);
        ASSERT_EQ(view.setMap("set_projection", "merc"), 0);
        EXPECT_NEAR(view.num("ybottom"), 10.0, 1e-4);
        EXPECT_NEAR(view.num("ytop"), 50.0, 1e-4);
        EXPECT_NEAR((view.num("xright") + view.num("xleft")) / 2, 40.0, 1e-4);
        // Painting between switches puts the new projection's bounds into effect before the next
        // switch starts from them.
        view.paint();
        ASSERT_EQ(view.setMap("set_projection", "geog"), 0);
        EXPECT_EQ(view.get("wtran"), "geog");
        EXPECT_NEAR(view.num("ybottom"), 10.0, 1e-3);
        EXPECT_NEAR(view.num("ytop"), 50.0, 1e-3);
        view.paint();
        ASSERT_EQ(view.setMap("set_projection", "edp"), 0);
        // Latitudes 10 to 50 give centre 30 and half range 20, and longitudes 0 to 80 give centre
        // 40. These values have been through Mercator and back.
        EXPECT_NEAR(view.num("latr"), 30.0, 1e-3);
        EXPECT_NEAR(view.num("lonr"), 40.0, 1e-3);
        EXPECT_NEAR(view.num("ytop"), 20.0, 1e-3);
    }
    {
        SCOPED_TRACE("no projection to edp: the y bounds are latitudes too");
        NavMap view("none", 0, 80, 10, 50);
        ASSERT_EQ(view.setMap("set_projection", "edp"), 0);
        EXPECT_NEAR(view.num("latr"), 30.0, 1e-3);
        EXPECT_NEAR(view.num("lonr"), 40.0, 1e-3);
        EXPECT_NEAR(view.num("ytop"), 20.0, 1e-3);
    }
    EXPECT_EQ(errors.text(), "");
}

TEST(MapProjection, BeforeTheFirstDrawTheSpecifiedViewIsUsed)
{
    // A plain MapView is used because NavMap paints in its constructor, which would create the
    // drawn bounds this test has to do without.
    MapView view(400, 200);
    view.set("wtran", "geog");
    view.setBounds(0, 80, 10, 50);
    ASSERT_EQ(view.setMap("set_projection", "edp"), 0);
    EXPECT_NEAR(std::stod(view.get("latr")), 30.0, 1e-4);
    EXPECT_NEAR(std::stod(view.get("lonr")), 40.0, 1e-4);
    // The bounds become offsets from the new centre: 80 - 40 = 40 for x and 50 - 30 = 20 for y.
    EXPECT_NEAR(std::stod(view.get("xright")), 40.0, 1e-4);
    EXPECT_NEAR(std::stod(view.get("ytop")), 20.0, 1e-4);
}

TEST(MapProjection, SameProjectionAgainAndUnknownNames)
{
    NavMap view("merc", -60, 100, -50, 50);
    // The joined option texts are compared exactly, so even a tiny drift from recomputing the
    // bounds would show.
    const std::string before = view.get("xleft") + view.get("ytop");
    ASSERT_EQ(view.setMap("set_projection", "merc"), 0);
    EXPECT_EQ(view.get("xleft") + view.get("ytop"), before);
    ASSERT_EQ(view.setMap("set_projection", "edp"), 0);
    view.paint();
    const std::string edp = view.get("latr") + view.get("xleft") + view.get("ytop");
    ASSERT_EQ(view.setMap("set_projection", "edp"), 0);
    EXPECT_EQ(view.get("latr") + view.get("xleft") + view.get("ytop"), edp);

    ErrorCapture errors;
    // An unknown name must fail with -1 and leave the current projection in place.
    EXPECT_EQ(view.setMap("set_projection", "polar"), -1);
    EXPECT_EQ(errors.take(), "map_parse_set_projection: projection 'polar' not recognized.\n");
    EXPECT_EQ(view.get("wtran"), "edp");
}

TEST(MapZoom, FactorZoomsAboutThePlotCentre)
{
    // Bounds expected after zooming the whole-world view. A factor of 2.0 divides the 360 degree
    // range to 180, so x runs from -90 to 90; 0.5 doubles it.
    struct Case {
        const char* value;
        double xleft, xright, ybottom, ytop;
    } cases[] = {
        {"2.0", -90, 90, -45, 45},
        {"0.5", -360, 360, -180, 180},
        {"1", -180, 180, -90, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new view for each case, because zooms add up.
        NavMap view("geog", -180, 180, -90, 90, 360, 180);
        ASSERT_EQ(view.setMap("zoom", c.value), 0);
        EXPECT_NEAR(view.num("xleft"), c.xleft, 1e-3);
        EXPECT_NEAR(view.num("xright"), c.xright, 1e-3);
        EXPECT_NEAR(view.num("ybottom"), c.ybottom, 1e-3);
        EXPECT_NEAR(view.num("ytop"), c.ytop, 1e-3);
    }
    NavMap view("geog", -180, 180, -90, 90, 360, 180);
    ErrorCapture errors;
    // Text that is no number, zero, a negative factor and infinity are all refused with the same
    // message.
    for (const char* bad : {"abc", "0", "-2", "inf"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(view.setMap("zoom", bad), -1);
        // Comparing the whole text in each round also shows that take() leaves nothing behind from
        // the round before.
        EXPECT_EQ(errors.take(), "map_parse_zoom: Error parsing '" + std::string(bad) + "'\n");
    }

    MapView fresh(360, 180);
    // Zooming needs drawn bounds, unlike set_projection, which can work from the specified ones.
    EXPECT_EQ(fresh.setMap("zoom", "2"), -1);
    EXPECT_EQ(errors.take(), "map_parse_zoom: Cannot zoom a map that was not drawn yet.\n");
}

TEST(MapMouse, DragMovesTheMapWithTheMouse)
{
    MapView view(360, 180);
    ASSERT_EQ(view.setMap("maplayer_definitions",
                          definitions(gridBlock("world", MapFiles::get().grid()))),
              0);
    ASSERT_EQ(view.setMap("maplayers", layerList({"world"})), 0);
    ASSERT_EQ(view.setMap("process_mouse_events", "yes"), 0);
    VexPicker* picker = static_cast<VexPicker*>(Gx_GetObject("mappicker", "VexPicker"));
    ASSERT_NE(picker, nullptr);
    view.set("wtran", "geog");
    // 360 degrees over 360 pixels makes one pixel one degree, so mouse distances below read
    // directly as degrees and longitude 0 lies at x = 180.
    view.setBounds(-180, 180, -90, 90);
    QImage image = view.paint();
    // The prime meridian: west red, east green.
    EXPECT_TRUE(sameRgb(image.pixelColor(178, 40), kNorthWest));
    EXPECT_TRUE(sameRgb(image.pixelColor(182, 40), kNorthEast));

    auto send = [&](QEvent::Type type, QPoint pos) {
        QMouseEvent event(type, pos, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(picker, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(100, 60));
    EXPECT_EQ(view.map->map.mouse_state, VEXMAP_MOUSE_DRAG);
    send(QEvent::MouseMove, QPoint(130, 70));
    image = view.paint();  // mid-drag the view follows the mouse
    // The move of 30 pixels right carries the colour seen at x = 178 to x = 208.
    EXPECT_TRUE(sameRgb(image.pixelColor(208, 40), kNorthWest));
    send(QEvent::MouseMove, QPoint(150, 80));
    send(QEvent::MouseButtonRelease, QPoint(150, 80));
    EXPECT_EQ(view.map->map.mouse_state, VEXMAP_MOUSE_IDLE);
    // On release the drag is turned into new bounds. A pixel offset left over would shift the
    // picture a second time.
    EXPECT_EQ(view.record().xoffset, 0);
    EXPECT_EQ(view.record().yoffset, 0);

    image = view.paint();
    // The whole drag is (50, 20), so the samples at (178, 40) and (182, 40) are now at (228, 60)
    // and (232, 60).
    EXPECT_TRUE(sameRgb(image.pixelColor(228, 60), kNorthWest));
    EXPECT_TRUE(sameRgb(image.pixelColor(232, 60), kNorthEast));
    // Dragging right by 50 lowers the left bound from -180 to -230; dragging down by 20 raises the
    // top from 90 to 110.
    EXPECT_NEAR(std::stod(view.get("xleft")), -230.0, 1e-3);
    EXPECT_NEAR(std::stod(view.get("ytop")), 110.0, 1e-3);
}

TEST(MapMouse, PressRecentresTheEquidistantMapUnderTheMouse)
{
    for (bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "shift" : "plain");
        NavMap view("edp", -90, 90, -45, 45);
        ASSERT_EQ(view.setMap("process_mouse_events", "1"), 0);
        const QPoint press(300, 60);
        // Read before the press, since the press changes the centre and with it what lies under
        // the pixel.
        const QPointF point = view.world(press.x(), press.y());
        view.mouse(QEvent::MouseButtonPress, press, Qt::LeftButton,
                   shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(view.map->map.mouse_state, shift ? VEXMAP_MOUSE_RECENTER : VEXMAP_MOUSE_DRAG);
        EXPECT_NEAR(view.num("latr"), point.y(), 1e-4);
        EXPECT_NEAR(view.num("lonr"), point.x(), 1e-4);
        // The pressed point stays under the mouse (to the pixel).
        const QPointF again = view.world(press.x(), press.y());
        // The view shows 180 degrees over 400 pixels, 0.45 degrees each, so the tolerance of 0.5
        // is about one pixel.
        EXPECT_NEAR(again.x(), point.x(), 0.5);
        EXPECT_NEAR(again.y(), point.y(), 0.5);

        view.mouse(QEvent::MouseMove, QPoint(250, 100));
        if (shift) {
            // Re-centring follows the point under the mouse.
            const QPointF under = view.world(250, 100);
            EXPECT_NEAR(view.num("latr"), under.y(), 0.5);
            EXPECT_NEAR(view.num("lonr"), under.x(), 0.5);
        }
        view.mouse(QEvent::MouseButtonRelease, QPoint(250, 100));
        EXPECT_EQ(view.map->map.mouse_state, VEXMAP_MOUSE_IDLE);
    }
}

TEST(MapMouse, OtherButtonsStartNoDrag)
{
    NavMap view("geog", -180, 180, -90, 90);
    ASSERT_EQ(view.setMap("process_mouse_events", "1"), 0);
    const std::string before = view.get("xleft") + view.get("ytop") + view.get("latr");
    view.mouse(QEvent::MouseButtonPress, QPoint(30, 40), Qt::RightButton);
    // The position is recorded even though no drag starts; key navigation uses the last mouse
    // position.
    EXPECT_EQ(view.map->map.mouse_last_x, 30);
    EXPECT_EQ(view.map->map.mouse_last_y, 40);
    EXPECT_EQ(view.map->map.mouse_state, VEXMAP_MOUSE_IDLE);
    // The helper reports the left button as held here, so navigation must go by its own state and
    // not start a drag from the event.
    view.mouse(QEvent::MouseMove, QPoint(80, 90));
    view.mouse(QEvent::MouseButtonRelease, QPoint(80, 90), Qt::RightButton);
    EXPECT_EQ(view.get("xleft") + view.get("ytop") + view.get("latr"), before);
    EXPECT_EQ(view.record().xoffset, 0);
}

TEST(MapKeys, ZoomAndCentreAtTheLastMousePosition)
{
    // Expected factor on both ranges: "+" shrinks 360 to 300, "O" widens it to 720. "c" keeps the
    // ranges and moves the centre; "x" has no action and must change nothing.
    struct Case {
        const char* key;
        double factor;  // of the ranges
        bool centre;
    } cases[] = {
        {"+", 1 / 1.2, false}, {"i", 1 / 1.2, false}, {"-", 1.2, false}, {"o", 1.2, false},
        {"I", 0.5, false},     {"O", 2.0, false},     {"c", 1.0, true},  {"x", 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        NavMap view("geog", -180, 180, -90, 90, 360, 180);
        ASSERT_EQ(view.setMap("process_mouse_events", "1"), 0);
        // The keys act at the last mouse position, so a move has to come first. Pixel (90, 45) is
        // off the centre, which tells zooming about the mouse from zooming about the middle.
        view.mouse(QEvent::MouseMove, QPoint(90, 45));
        const QPointF point = view.world(90, 45);
        view.key(c.key);
        const double xrange = view.num("xright") - view.num("xleft");
        const double yrange = view.num("ytop") - view.num("ybottom");
        EXPECT_NEAR(xrange, 360 * c.factor, 1e-3);
        EXPECT_NEAR(yrange, 180 * c.factor, 1e-3);
        view.paint();
        if (c.centre) {
            EXPECT_NEAR((view.num("xright") + view.num("xleft")) / 2, point.x(), 1e-3);
            EXPECT_NEAR((view.num("ytop") + view.num("ybottom")) / 2, point.y(), 1e-3);
        } else {
            // Zooming keeps the world point under the mouse fixed. For "+" the left bound becomes
            // -90 - 90 / 1.2 = -165 and the right one 135.
            const QPointF same = view.world(90, 45);
            EXPECT_NEAR(same.x(), point.x(), 1e-3);
            EXPECT_NEAR(same.y(), point.y(), 1e-3);
        }
    }
}

TEST(MapMouse, SwitchingNavigationOnAndOff)
{
    NavMap view("geog", -180, 180, -90, 90, 360, 180);
    // A picker already registered under the name is shared, not replaced.
    auto* shared = new VexPicker(view.vp);
    // Must be registered before navigation is switched on, or the map would find no picker under
    // the name.
    Gx_SetName("mappicker", "VexPicker", shared);
    ASSERT_EQ(view.setMap("process_mouse_events", "on"), 0);
    // Switching on a second time must not bind the callbacks again; a double binding would zoom
    // twice and leave 90 degrees instead of 180.
    ASSERT_EQ(view.setMap("process_mouse_events", "on"), 0);
    EXPECT_EQ(view.map->map.picker, shared);
    // Event codes count from 1, the bindings array from 0.
    for (int code : {VEX_MOUSE_PRESS, VEX_MOUSE_MOVE, VEX_MOUSE_RELEASE, VEX_KEY_PRESS})
        EXPECT_EQ(shared->bindings[code - 1].n_callbacks, 1) << code;
    view.mouse(QEvent::MouseMove, QPoint(180, 90));
    view.key("I");  // bound once: one zoom by two
    EXPECT_NEAR(view.num("xright") - view.num("xleft"), 180, 1e-3);

    ASSERT_EQ(view.setMap("process_mouse_events", "off"), 0);
    // With the callbacks gone the key does nothing, so the range stays at 180.
    view.key("I");
    EXPECT_NEAR(view.num("xright") - view.num("xleft"), 180, 1e-3);

    ErrorCapture errors;
    EXPECT_EQ(view.setMap("process_mouse_events", "sometimes"), -1);
    EXPECT_EQ(errors.take(), "map_process_mouse_events: Vex_ParseBoolean(sometimes) error.\n");
}

// A derived map that sees every navigation event first and last.
class HookedMap : public VexMap {
public:
    explicit HookedMap(VexViewport* vp) : VexMap(vp) {}
    // Records the state before navigation acts. The returned value decides what follows: 0 lets
    // navigation run, while the 2 used below skips both it and the post hook.
    int mouseCallback(int type, void*, QEvent*) override
    {
        seen.push_back("pre " + std::to_string(type) + " " + std::to_string(map.mouse_state));
        return result;
    }
    int postmouseCallback(int type, void*, QEvent*) override
    {
        seen.push_back("post " + std::to_string(type) + " " + std::to_string(map.mouse_state));
        return 0;
    }
    int result = 0;
    std::vector<std::string> seen;
};

TEST(MapMouse, DerivedMapHooksRunAroundTheNavigation)
{
    // Each entry is hook, event code, mouse state. In the log a press is 2 and a release 3; state
    // 1 is a drag. With result 0 the press changes the state from 0 to 1 and the release changes
    // it back.
    struct Case {
        int result;
        std::vector<std::string> seen;
        int state_after_press;
    } cases[] = {
        {0, {"pre 2 0", "post 2 1", "pre 3 1", "post 3 0"}, VEXMAP_MOUSE_DRAG},
        {2, {"pre 2 0", "pre 3 0"}, VEXMAP_MOUSE_IDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        NavMap view("geog", -180, 180, -90, 90, 360, 180);
        // The view's own map shares the viewport, so its navigation is turned off and just the
        // hooked map answers the events.
        view.map->configureValue("process_mouse_events", "0");
        auto* hooked = new HookedMap(view.vp);
        hooked->configureValue("maplayers", layerList({}).c_str());
        hooked->result = c.result;
        ASSERT_EQ(hooked->configureValue("process_mouse_events", "1"), 0);
        view.mouse(QEvent::MouseButtonPress, QPoint(100, 100));
        EXPECT_EQ(hooked->map.mouse_state, c.state_after_press);
        view.mouse(QEvent::MouseButtonRelease, QPoint(100, 100));
        EXPECT_EQ(hooked->seen, c.seen);
    }
}

// A plain click zooms by 4 and a shift click by 2, so the resulting range tells which action ran.
// The text is also compared with what the map returns, so its tabs and line ends matter.
const char* const kZoomButtons =
    "buttons_definitions &Arr{\n"
    "\tzoomin &Arr{\n"
    "\t\tdescription zoom in\n"
    "\t\theight 26\n"
    "\t\tvex_layer vector\n"
    "\t\tlabel +\n"
    "\t\taction &Tbl{\n"
    "\t\t\tmod=shift configure zoom 2.0\n"
    "\t\t\tmod=notshift configure zoom 4.0\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";
const char* const kZoomPlacement = "buttons &Tbl{\n\tzoomin neb 1.0v-2 1.0v-2\n}\n";

TEST(MapTaskbar, CommandsReachTheMapThroughTheTaskbar)
{
    NavMap view("geog", -180, 180, -90, 90, 360, 180);
    ErrorCapture errors;
    // Placing buttons before defining them fails, because the definitions create the taskbar.
    EXPECT_EQ(view.setMap("maptaskbar_buttons", kZoomPlacement), -1);
    EXPECT_EQ(errors.take(), "map_parse_buttons: Must define taskbar object with "
                             "taskbar_buttons_definitions configuration first\n");

    ASSERT_EQ(view.setMap("maptaskbar_buttons_definitions", kZoomButtons), 0);
    VexTaskbar* taskbar = view.map->map.taskbar;
    ASSERT_NE(taskbar, nullptr);
    EXPECT_EQ(view.getMap("maptaskbar_buttons_definitions"), kZoomButtons);
    // Binding the map's table to the taskbar applied the map's defaults again.
    EXPECT_EQ(view.getMap("maplayers"), VEXMAP_DEFAULT_MAPLAYERS);
    ASSERT_EQ(view.setMap("maplayers", layerList({"political"})), 0);

    // The commands run in order on one view, each starting from what the one before left; the zoom
    // check relies on the initial 360 degrees.
    struct Command {
        const char* line;
        std::function<void()> check;
    } commands[] = {
        {"configure zoom 2.0",
         [&] { EXPECT_NEAR(view.num("xright") - view.num("xleft"), 180, 1e-3); }},
        {"configure maplayer_hide political",
         [&] { EXPECT_EQ(view.map->maplayerParams("political")->visibility, 0); }},
        {"configure maplayer_show political",
         [&] { EXPECT_EQ(view.map->maplayerParams("political")->visibility, 1); }},
        {"configure set_projection edp", [&] { EXPECT_EQ(view.get("wtran"), "edp"); }},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.line);
        // The zoom command needs a drawn map.
        view.paint();
        ASSERT_EQ(taskbar->configureCommand(c.line), 0);
        c.check();
    }
    EXPECT_EQ(errors.text(), "");

    // The array is never closed, so parsing fails. The existing taskbar must survive, as the
    // pointer check below verifies.
    EXPECT_EQ(view.setMap("maptaskbar_buttons_definitions", "buttons_definitions &Arr{\n"), -1);
    const std::string text = errors.take();
    EXPECT_NE(text.find("map_parse_buttons_definitions: item->taskbar->configure() error.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(view.map->map.taskbar, taskbar);
}

TEST(MapTaskbar, ClickOnAButtonZoomsAndStartsNoDrag)
{
    NavMap view("geog", -180, 180, -90, 90, 360, 180);
    ASSERT_EQ(view.setMap("maptaskbar_buttons_definitions", kZoomButtons), 0);
    // Set after the button definitions, since creating the taskbar puts the map's default layers
    // back.
    ASSERT_EQ(view.setMap("maplayers", layerList({})), 0);
    ASSERT_EQ(view.setMap("maptaskbar_buttons", kZoomPlacement), 0);
    ASSERT_EQ(view.setMap("process_mouse_events", "1"), 0);
    // The picker lies above the buttons, so that it gets the mouse.
    auto* picker = view.picker();
    // Qt keeps child widgets in stacking order, so the last child is the topmost.
    EXPECT_EQ(picker->parentWidget()->children().last(), picker);
    view.paint();
    view.paint();

    auto* button = static_cast<VexTaskbarButtonParams*>(
        view.map->map.taskbar->taskbar.buttons_definitions->get("zoomin"));
    // The click position comes from the label's drawn path, so stop here if painting has not
    // produced one.
    ASSERT_TRUE(button && button->vex_text && button->vex_text->text.path);
    const QPoint centre = button->vex_text->text.path->boundingRect().center().toPoint();
    view.mouse(QEvent::MouseMove, centre);
    view.mouse(QEvent::MouseButtonPress, centre);
    // No shift is held, so the zoom by 4 runs: 360 / 4 = 90. The state stays idle because the
    // button takes the press before the map's navigation can start a drag.
    EXPECT_NEAR(view.num("xright") - view.num("xleft"), 90, 1e-3);
    EXPECT_EQ(view.map->map.mouse_state, VEXMAP_MOUSE_IDLE);
    view.mouse(QEvent::MouseButtonRelease, centre);

    // A press beside the button reaches the map's navigation.
    view.mouse(QEvent::MouseMove, QPoint(100, 100));
    view.mouse(QEvent::MouseButtonPress, QPoint(100, 100));
    EXPECT_EQ(view.map->map.mouse_state, VEXMAP_MOUSE_DRAG);
}

}  // namespace
