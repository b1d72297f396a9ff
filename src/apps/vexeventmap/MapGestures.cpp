// The viewer's map navigation: see MapGestures.h.
#include "MapGestures.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

#include "VexMapEvents.h"
#include "VexPicker.h"
#include "VexTaskbar.h"

// Sits as an event filter on the map's picker and turns wheel, key and mouse events into zooms,
// pans, hovers and clicks. Returning true from a handler keeps the event from the picker;
// returning false lets it through. Left-button gestures run through Idle, Pressed and Dragging,
// and a release in Pressed is a click. Every view change goes through zoom() or pan(), which hold
// the map to the world and announce the change.
MapGestures::MapGestures(VexMapEvents* map, QObject* parent)
    : QObject(parent), map_(map), picker_(map->map.picker)
{
    if (picker_)
        picker_->installEventFilter(this);
}

bool MapGestures::eventFilter(QObject* watched, QEvent* event)
{
    // Either pointer may have become null during teardown, and the map may hold another picker by
    // now; in those cases the event passes through untouched.
    if (!map_ || !picker_ || watched != picker_ || map_->map.picker != picker_)
        return false;
    switch (event->type()) {
    case QEvent::Wheel:
        return wheel(static_cast<QWheelEvent*>(event));
    case QEvent::KeyPress:
        return key(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        return press(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return move(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return release(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || onTaskbar(e->pos()))
            return false;
        zoom(e->pos(), kStepZoom);
        // Qt delivers the second press of a double-click as this event, so state_ stays Idle. The
        // release that follows would otherwise reach the picker without its press.
        swallowRelease_ = true;
        return true;
    }
    default:
        return false;
    }
}

bool MapGestures::wheel(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const QPoint pos = event->position().toPoint();
    if (delta.y() != 0) {
        const Qt::KeyboardModifiers mods = event->modifiers();
        const double step = (mods & Qt::ControlModifier) ? kWheelZoomFine
                            : (mods & Qt::ShiftModifier) ? kWheelZoomCoarse
                                                         : kWheelZoom;
        // A notch is 120 units, so the factor follows the amount turned: half a notch gives
        // 1.5^0.5, about 1.22, and a notch back gives 1/1.5. Turning forth and back by the same
        // amount cancels out.
        zoom(pos, std::pow(step, delta.y() / 120.0));
    } else if (delta.x() != 0) {
        // A sideways wheel or touchpad swipe pans.
        pan(delta.x() / 3, 0);
    }
    event->accept();
    return true;
}

bool MapGestures::key(QKeyEvent* event)
{
    const VexviewportItem& r = map_->map.vp->viewport;
    // The step is an eighth of the plot without its margins: a plot 800 pixels wide moves by 100.
    const int dx = static_cast<int>((r.w - r.mleft - r.mright) * kPanStep);
    const int dy = static_cast<int>((r.h - r.mtop - r.mbottom) * kPanStep);
    switch (event->key()) {
    case Qt::Key_Left:
        // The sign is that of a drag to the right, which brings in what lies to the left.
        pan(dx, 0);
        return true;
    case Qt::Key_Right:
        pan(-dx, 0);
        return true;
    case Qt::Key_Up:
        pan(0, dy);
        return true;
    case Qt::Key_Down:
        pan(0, -dy);
        return true;
    // Both characters of the key are taken, so on common layouts zooming works with or without
    // Shift.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(zoomAnchor(), kStepZoom);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoom(zoomAnchor(), 1.0 / kStepZoom);
        return true;
    default:
        return false;  // the library's keys ("c", "i", "o", ...) stay
    }
}

bool MapGestures::press(QMouseEvent* event)
{
    // A refused press leaves state_ Idle, so the moves and the release that belong to it go on to
    // the picker too.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier) ||
        onTaskbar(event->pos()) || state_ != State::Idle)
        return false;
    // The press is consumed here, so the picker has to be given the keyboard focus explicitly for
    // the arrow keys to reach it.
    map_->map.picker->setFocus();
    state_ = State::Pressed;
    start_ = last_ = event->pos();
    return true;
}

bool MapGestures::move(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    if (state_ == State::Idle) {
        if (event->buttons() == Qt::NoButton)
            emit hovered(pos, event->globalPos());
        return false;
    }
    if (state_ == State::Pressed) {
        // Small jitter is swallowed and the press can still end as a click. last_ stays at the
        // press point meanwhile, so the first pan makes up the whole distance.
        if ((pos - start_).manhattanLength() < kDragDistance)
            return true;
        state_ = State::Dragging;
        map_->map.picker->setCursor(Qt::ClosedHandCursor);
    }
    pan(pos.x() - last_.x(), pos.y() - last_.y());
    last_ = pos;
    return true;
}

bool MapGestures::release(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    if (swallowRelease_ && state_ == State::Idle) {
        swallowRelease_ = false;
        return true;
    }
    const State was = state_;
    // Back to Idle before clicked() is emitted, so a slot that runs its own event loop does not
    // find a press still pending.
    state_ = State::Idle;
    if (was == State::Idle)
        return false;
    if (was == State::Dragging) {
        map_->map.picker->setDefaultCursor();
        return true;
    }
    emit clicked(event->pos());
    return true;
}

bool MapGestures::onTaskbar(QPoint pos) const
{
    const VexmapeventsItem& me = map_->mapevents;
    for (const VexTaskbar* bar : {me.map_taskbar, me.events_taskbar})
        if (bar && bar->buttonAt(pos.x(), pos.y()))
            return true;
    return false;
}

QPoint MapGestures::zoomAnchor() const
{
    const VexviewportItem& r = map_->map.vp->viewport;
    const QPoint cursor = map_->map.picker->mapFromGlobal(QCursor::pos());
    // Strict comparisons leave out the margins; a pointer there or outside the picker gives the
    // plot centre, so key zooms work wherever the pointer is.
    if (cursor.x() > r.mleft && cursor.x() < r.w - r.mright && cursor.y() > r.mtop &&
        cursor.y() < r.h - r.mbottom)
        return cursor;
    return QPoint((r.w - r.mleft - r.mright) / 2 + r.mleft, (r.h - r.mtop - r.mbottom) / 2 + r.mtop);
}

void MapGestures::zoom(QPoint pos, double factor)
{
    // The view stays on the world: no repeated strips, no blank map.
    if (map_->zoomAbout(pos.x(), pos.y(), factor) == 0) {
        // The correction comes before the signal, so listeners see the final view. A nonzero
        // result from zoomAbout() skips both.
        map_->keepOnWorld();
        emit viewChanged();
    }
}

void MapGestures::pan(int dx, int dy)
{
    if (map_->panBy(dx, dy) == 0) {
        map_->keepOnWorld();
        emit viewChanged();
    }
}
