// Map navigation: projection switching, zoom, and the mouse and key
// navigation that drives the viewport's commands through the map's picker.
#include "VexMap.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VexPicker.h"
#include "gx_error.h"
#include "gx_names.h"
#include "vexkit_names.h"
#include "vexkit_transform.h"

namespace {

// The events the navigation is bound to, in binding order.
const char* const kNavigationEvents[] = {"mousePressEvent", "mouseMoveEvent", "mouseReleaseEvent",
                                         "keyPressEvent"};

// The zero in the attribute has the compiler check the format string alone, since the value is no
// variadic argument. The attribute needs this separate declaration because GCC refuses it after
// the parameter list of a definition.
std::string format(const char* fmt, double v) __attribute__((format(printf, 1, 0)));
std::string format(const char* fmt, double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// The view a projection switch starts from: the plot size and the bounds as
// last drawn. Before the first draw the specified bounds (or the viewport's
// fallback of -10..10) and the widget's size stand in.
struct MapView {
    // Plot size in pixels with the margins taken off. The bounds are in the units of the current
    // projection: degree offsets from latr and lonr for EDP, ordinates for a Mercator y, plain
    // degrees otherwise.
    double pw, ph;
    double xleft, xright, ybottom, ytop;
};

double boundOr(double drawn, double specified, double fallback)
{
    if (drawn != VEX_UNSET)
        return drawn;
    return specified != VEX_UNSET ? specified : fallback;
}

// Fills the view even when it returns false, which means that the margins leave no plot area. A
// drawn width of 800 with margins of 60 and 20 gives pw = 720. Callers divide by ph, so they must
// stop on false.
bool currentView(const VexViewport* vp, MapView* view)
{
    const VexviewportItem& r = vp->viewport;
    const int w = r.w > 0 ? r.w : (r.spc_w > 0 ? r.spc_w : vp->width());
    const int h = r.h > 0 ? r.h : (r.spc_h > 0 ? r.spc_h : vp->height());
    view->pw = w - r.mleft - r.mright;
    view->ph = h - r.mbottom - r.mtop;
    view->xleft = boundOr(r.xleft, r.spc_xleft, -10.0);
    view->xright = boundOr(r.xright, r.spc_xright, 10.0);
    view->ybottom = boundOr(r.ybottom, r.spc_ybottom, -10.0);
    view->ytop = boundOr(r.ytop, r.spc_ytop, 10.0);
    return view->pw > 0 && view->ph > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Projection switching and zoom

int VexMap::setProjectionOption(const char* value)
{
    if (!value)
        return 0;
    const std::string projection = [&] {
        std::string s = value;
        // For an all-blank value the first erase already empties the string. The second then gets
        // npos + 1, which wraps to 0, so it is harmless and the empty name is reported as not
        // recognized.
        s.erase(0, s.find_first_not_of(" \t\r\n"));
        s.erase(s.find_last_not_of(" \t\r\n") + 1);
        return s;
    }();
    int target;
    if (projection == "edp")
        target = VEX_WTRAN_EDP;
    else if (projection == "merc")
        target = VEX_WTRAN_MERC;
    else if (projection == "geog")
        target = VEX_WTRAN_GEOG;
    else
        return gx_register_error(0, "map_parse_set_projection: projection '%s' not recognized.\n",
                                 value);
    if (setProjection(target) != 0)
        return gx_register_error(0, "map_parse_set_projection: the plot area is empty.\n");
    return 0;
}

// Keeps the latitude band and the centre longitude across the switch and rebuilds the longitude
// span from the shape of the plot. Returns -1 with nothing changed for an unknown target, a
// missing viewport or an empty plot area; asking for the current projection succeeds without a
// repaint.
int VexMap::setProjection(int target)
{
    if (!map.vp ||
        (target != VEX_WTRAN_EDP && target != VEX_WTRAN_MERC && target != VEX_WTRAN_GEOG))
        return -1;
    VexviewportItem& r = map.vp->viewport;
    if (r.wtran == target)
        return 0;
    MapView view;
    if (!currentView(map.vp, &view))
        return -1;

    // The shown latitude band and centre longitude, whatever the projection now.
    double latmin, latmax, lonc;
    if (r.wtran == VEX_WTRAN_EDP) {
        // EDP bounds are offsets from the reference point: latr 40 with bounds -5 and 5 shows
        // latitudes 35 to 45.
        latmin = r.latr + view.ybottom;
        latmax = r.latr + view.ytop;
        lonc = r.lonr;
    } else {
        const bool merc = r.wtran == VEX_WTRAN_MERC;
        latmin = merc ? vexkit_merc_y2lat(view.ybottom) : view.ybottom;
        latmax = merc ? vexkit_merc_y2lat(view.ytop) : view.ytop;
        lonc = (view.xleft + view.xright) * 0.5;
    }

    if (target == VEX_WTRAN_EDP) {
        const double dlat = latmax - latmin;
        // Gives both axes the same degrees per pixel. A 10 degree band on an 800 by 400 plot is 20
        // degrees wide, so x runs from -10 to 10 and y from -5 to 5 about the new reference point.
        const double dx = dlat * view.pw / view.ph;
        r.wtran = VEX_WTRAN_EDP;
        r.lonr = lonc;
        r.latr = (latmin + latmax) * 0.5;
        r.spc_xleft = -0.5 * dx;
        r.spc_xright = 0.5 * dx;
        r.spc_ybottom = -0.5 * dlat;
        r.spc_ytop = 0.5 * dlat;
    } else {
        // Mercator cannot show the poles; plain geographic stops at them.
        const bool merc = target == VEX_WTRAN_MERC;
        const double cap = merc ? 85.0 : 90.0;
        latmax = std::min(latmax, cap);
        latmin = std::max(latmin, -cap);
        // Capping can leave an empty or inverted band; dlat must stay above zero because yscale
        // divides by it.
        if (latmax <= latmin)
            latmax = latmin + 1.0;
        const double dlat = latmax - latmin;
        const double dx = dlat * view.pw / view.ph;
        // Mean ordinate units per degree of latitude over the band. Widening the longitude span by
        // the same ratio keeps the plot's proportions: at a ratio of 1.25, a dx of 20 becomes 25,
        // or 12.5 either side of lonc.
        const double yscale =
            merc ? (vexkit_merc_lat2y(latmax) - vexkit_merc_lat2y(latmin)) / dlat : 1.0;
        // The y bounds of a Mercator view are held as ordinates.
        const bool ordinates = merc && r.ymode != VEX_MODE_TIME;
        r.wtran = target;
        r.spc_xleft = lonc - 0.5 * dx * yscale;
        r.spc_xright = lonc + 0.5 * dx * yscale;
        r.spc_ybottom = ordinates ? vexkit_merc_lat2y(latmin) : latmin;
        r.spc_ytop = ordinates ? vexkit_merc_lat2y(latmax) : latmax;
    }
    repaintView();
    return 0;
}

int VexMap::zoomOption(const char* value)
{
    if (!value)
        return 0;
    double f = 0.0;
    // sscanf reads "inf" and "nan" as numbers, hence the finiteness test besides the sign test.
    if (sscanf(value, "%lf", &f) != 1 || !std::isfinite(f) || f <= 0.0)
        return gx_register_error(1, "map_parse_zoom: Error parsing '%s'\n", value);
    if (zoomBy(f) != 0)
        return gx_register_error(0, "map_parse_zoom: Cannot zoom a map that was not drawn yet.\n");
    return 0;
}

int VexMap::zoomBy(double factor)
{
    if (!map.vp || !std::isfinite(factor) || factor <= 0.0)
        return -1;
    if (factor == 1.0)
        return 0;
    const VexviewportItem& r = map.vp->viewport;
    // Centre of the plot area, not of the widget: width 800 with margins 60 left and 20 right
    // gives 720 / 2 + 60 = 420.
    const int x = (r.w - r.mleft - r.mright) / 2 + r.mleft;
    const int y = (r.h - r.mbottom - r.mtop) / 2 + r.mtop;
    // The pixel zoom takes its factors the other way round, so a zoom by 2 passes 0.5, just as the
    // key "I" does.
    return zoomAtPixel(x, y, 1.0 / factor, 1.0 / factor);
}

// Needs map.vp to be set. The layers are marked stale first so that the paint requested by
// update() draws them anew.
void VexMap::repaintView()
{
    setMaplayersStale();
    map.vp->update();
}

int VexMap::zoomAtPixel(int x, int y, double xfactor, double yfactor)
{
    if (!map.vp || !std::isfinite(xfactor) || !std::isfinite(yfactor))
        return -1;
    double xw, yw;
    // The order matters: xw and yw are set only if wcoords succeeds, and the short circuit keeps
    // zoomAbout from reading them otherwise.
    if (map.vp->wcoords(x, y, &xw, &yw, 0) != 0 || map.vp->zoomAbout(xw, yw, xfactor, yfactor) != 0)
        return -1;
    // A second step before the next paint starts from this one.
    map.vp->updateBounds();
    repaintView();
    return 0;
}

int VexMap::centerAtPixel(int x, int y)
{
    if (!map.vp)
        return -1;
    double xw, yw;
    if (map.vp->wcoords(x, y, &xw, &yw, 0) != 0 || map.vp->centerOn(xw, yw) != 0)
        return -1;
    // As in zoomAtPixel, the bounds are brought up to date at once so that a following key press
    // converts its pixel with the new view.
    map.vp->updateBounds();
    repaintView();
    return 0;
}

// Makes the point under the mouse the projection's reference point, then shifts the view so that
// this point stays under the mouse. If the pixel has no world coordinates, nothing changes.
void VexMap::setLatrLonr(QMouseEvent* event)
{
    if (!event)
        return;
    const int x = event->pos().x();
    const int y = event->pos().y();
    double lon, lat;
    if (map.vp->wcoords(x, y, &lon, &lat, 0) != 0)
        return;
    // Four decimals of a degree are about 11 metres of latitude.
    map.vp->configure("latr", format("%.4f", lat).c_str(), "lonr", format("%.4f", lon).c_str(),
                      nullptr);
    double px, py;
    if (map.vp->pcoords(lon, lat, &px, &py, 0) != 0)
        return;
    // With the new reference the point is drawn at px, py. If that is x = 400 and the mouse is at
    // 300, the translation is 100, with the same sign as a drag from 400 to 300.
    map.vp->setTranslation(static_cast<int>(px - x), static_cast<int>(py - y));
    map.vp->applyTranslation();
}

// ---------------------------------------------------------------------------
// Picker and navigation

int VexMap::createPicker()
{
    if (map.picker)
        return 0;
    // Shared by name with the other items of this viewport only.
    if (auto* shared = dynamic_cast<VexPicker*>(vexkit_viewport_object(map.vp, map.picker_name))) {
        map.picker = shared;
        return 0;
    }
    try {
        // The constructor reports failure by throwing a C string; it is turned into a registered
        // error here so that callers need only test the result.
        map.picker = new VexPicker(map.vp);
    } catch (const char* message) {
        return gx_register_error(1, "VexMap::createPicker: new VexPicker(main) error: %s.\n",
                                 message);
    }
    if (map.picker_name && *map.picker_name)
        vexkit_set_viewport_object(map.vp, map.picker_name, "VexPicker", map.picker);
    map.picker->configure("crosshairs", "off", "crosshairs_color", "#80004000", nullptr);
    return 0;
}

void VexMap::raisePicker()
{
    if (map.picker)
        map.picker->raise();
}

int VexMap::setProcessMouseEvents(const char* value)
{
    if (!value)
        return 0;
    int on = 0;
    if (Gx_ParseBoolean(value, &on) != 0)
        return gx_register_error(1, "map_process_mouse_events: Vex_ParseBoolean(%s) error.\n",
                                 value);
    // Switching off only removes the bindings; the picker itself stays, and none is created just
    // to be unbound.
    if (!on) {
        if (map.picker)
            for (const char* event : kNavigationEvents)
                map.picker->unbind(event, &VexMap::navigationCallback, this);
        return 0;
    }
    if (createPicker() != 0)
        return gx_register_error(1, "map_process_mouse_events: createPicker(main) error.\n");
    for (const char* event : kNavigationEvents) {
        // Switching navigation on twice must not navigate twice per event.
        map.picker->unbind(event, &VexMap::navigationCallback, this);
        try {
            map.picker->bind(event, &VexMap::navigationCallback, this);
        } catch (const char* message) {
            return gx_register_error(1, "map_process_mouse_events: %s\n", message);
        }
    }
    // Bindings are redone on each call, but a picker is recorded once.
    if (std::find(boundPickers_.begin(), boundPickers_.end(), map.picker) == boundPickers_.end())
        boundPickers_.emplace_back(map.picker);
    // Items stacked later (taskbar buttons) would otherwise take the mouse.
    raisePicker();
    return 0;
}

// Returning 0 lets navigation go ahead; a result of 2 makes navigationCallback skip both navigate
// and postmouseCallback.
int VexMap::mouseCallback(int, void*, QEvent*)
{
    return 0;
}

int VexMap::postmouseCallback(int, void*, QEvent*)
{
    return 0;
}

int VexMap::navigationCallback(int event, Gx_ClientData clientData, QEvent* qevent)
{
    // The client data is the `this` given to bind, and unbind must be given the same callback and
    // pointer.
    auto* self = static_cast<VexMap*>(clientData);
    if (!self)
        return 0;
    if (self->mouseCallback(event, clientData, qevent) == 2)
        return 0;
    self->navigate(event, qevent);
    self->postmouseCallback(event, clientData, qevent);
    return 0;
}

// A small state machine: a left press leaves idle for drag, or for recenter with Shift, moves act
// on that state, and the release returns to idle.
int VexMap::navigate(int type, QEvent* event)
{
    if (!event)
        return 0;
    switch (type) {
    case VEX_MOUSE_PRESS: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Remembered even when the press is otherwise ignored, because key events carry no
        // position and zoom or centre at the last mouse position.
        map.mouse_last_x = e->pos().x();
        map.mouse_last_y = e->pos().y();
        // A second button pressed during a drag must not restart it.
        if (map.mouse_state != VEXMAP_MOUSE_IDLE || e->button() != Qt::LeftButton)
            break;
        setLatrLonr(e);
        if (map.picker)
            map.picker->setCursor(Qt::ClosedHandCursor);
        if (e->modifiers() & Qt::ShiftModifier) {
            map.mouse_state = VEXMAP_MOUSE_RECENTER;
        } else {
            map.mouse_xstart = e->pos().x();
            map.mouse_ystart = e->pos().y();
            map.mouse_state = VEXMAP_MOUSE_DRAG;
        }
        repaintView();
        break;
    }
    case VEX_MOUSE_MOVE: {
        auto* e = static_cast<QMouseEvent*>(event);
        map.mouse_last_x = e->pos().x();
        map.mouse_last_y = e->pos().y();
        if (map.mouse_state == VEXMAP_MOUSE_DRAG) {
            // Measured from the press, not from the previous move: a press at x = 100 gives -30 at
            // 130 and -50 at 150.
            map.vp->setTranslation(map.mouse_xstart - map.mouse_last_x,
                                   map.mouse_ystart - map.mouse_last_y);
            repaintView();
        } else if (map.mouse_state == VEXMAP_MOUSE_RECENTER) {
            setLatrLonr(e);
            repaintView();
        }
        break;
    }
    case VEX_MOUSE_RELEASE: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Ignores the release of a press that started nothing, such as one of the right button.
        if (map.mouse_state == VEXMAP_MOUSE_IDLE)
            break;
        map.mouse_last_x = e->pos().x();
        map.mouse_last_y = e->pos().y();
        if (map.picker)
            map.picker->setDefaultCursor();
        // A drag only sets the translation while moving; it is applied once, here. Recentering has
        // applied its own at each step.
        if (map.mouse_state == VEXMAP_MOUSE_DRAG)
            map.vp->applyTranslation();
        map.mouse_state = VEXMAP_MOUSE_IDLE;
        repaintView();
        break;
    }
    case VEX_KEY_PRESS: {
        // The typed text tells "i" from "I", so Shift selects the larger step without a look at
        // the modifiers.
        const std::string key = static_cast<QKeyEvent*>(event)->text().toLocal8Bit().toStdString();
        const int x = map.mouse_last_x, y = map.mouse_last_y;
        if (key == "+" || key == "i")
            zoomAtPixel(x, y, 1.0 / 1.2, 1.0 / 1.2);
        else if (key == "-" || key == "o")
            zoomAtPixel(x, y, 1.2, 1.2);
        else if (key == "I")
            zoomAtPixel(x, y, 0.5, 0.5);
        else if (key == "O")
            zoomAtPixel(x, y, 2.0, 2.0);
        else if (key == "c")
            centerAtPixel(x, y);
        break;
    }
    case VEX_WHEEL: {
        auto* e = static_cast<QWheelEvent*>(event);
        map.mouse_last_x = e->position().toPoint().x();
        map.mouse_last_y = e->position().toPoint().y();
        // A usual wheel notch of 120 gives 0.88 and zooms in, -120 gives 1.12 and zooms out. A
        // fast spin of 1200 would give -0.2, which is replaced by 0.1.
        double factor = 1.0 - 0.001 * e->angleDelta().y();
        if (factor < 0.0)
            factor = 0.1;
        // A purely horizontal scroll has a y delta of 0, hence a factor of 1, and needs no
        // repaint.
        if (factor != 1.0)
            zoomAtPixel(map.mouse_last_x, map.mouse_last_y, factor, factor);
        break;
    }
    default:
        break;
    }
    return 0;
}
