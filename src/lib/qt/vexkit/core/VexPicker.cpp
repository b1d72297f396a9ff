/*
 * Turns Qt input events into calls on a table of bound callbacks and paints crosshairs at the last
 * stored mouse position. The input handlers pass their event and a VEX_ code to dispatch, which
 * runs the table and then eventCallback unless a callback returned 2. Move and wheel store the
 * position before dispatching, so callbacks find the new one in picker. Move, enter and leave then
 * ask for a repaint when crosshairs are on; paintEvent decides whether the lines may show, and
 * draw puts them on the painter. init has to build the table before bind or an event can use it.
 */
#include "VexPicker.h"

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QWheelEvent>

#include <cstddef>

namespace {

Gx_ConfigureSpec pickerTable[] = {
    {"boolean", "crosshairs", "0", offsetof(VexpickerItem, crosshairs), 0, nullptr},
    {"color", "crosshairs_color", "black", offsetof(VexpickerItem, crosshairs_color), 0, nullptr},
    {"color", "crosshairs2_color", "#80ffff00", offsetof(VexpickerItem, crosshairs2_color), 0,
     nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame pickerFrame = {
    "VexPicker", "picker", true, true, VEX_ITEM_REGISTER,
    "VexPicker::VexPicker: init() error.", "VexPicker::init: setParent() error.",
};

// A 31 x 31 cross: a half-transparent black cross one pixel wide, edged on
// both sides by half-transparent white so it shows on any background. Built
// on first use and shared by every picker for the rest of the process.
const QCursor& sharedCursor()
{
    static const QCursor* cursor = [] {
        QPixmap pixmap(31, 31);
        // A new pixmap holds undefined pixels, so it is made transparent before the
        // half-transparent lines are blended in.
        pixmap.fill(QColor(0, 0, 0, 0));
        {
            // The inner block ends the painter before the pixmap is handed to QCursor.
            QPainter painter(&pixmap);
            painter.setPen(QColor("#80000000"));
            painter.drawLine(0, 15, 30, 15);
            painter.drawLine(15, 0, 15, 30);
            painter.setPen(QColor("#80ffffff"));
            painter.drawLine(0, 14, 14, 14);
            painter.drawLine(16, 14, 30, 14);
            painter.drawLine(0, 16, 14, 16);
            painter.drawLine(16, 16, 30, 16);
            // The vertical edges stop at rows 13 and 17 because the horizontal edges already cover
            // the corners at rows 14 and 16; painting those twice would make them more opaque than
            // the rest.
            painter.drawLine(14, 0, 14, 13);
            painter.drawLine(14, 17, 14, 30);
            painter.drawLine(16, 0, 16, 13);
            painter.drawLine(16, 17, 16, 30);
        }
        // The hot spot 15, 15 is the middle of the 0 to 30 pixel range, where the black arms
        // cross.
        return new QCursor(pixmap, 15, 15);
    }();
    return *cursor;
}

}  // namespace

VexPicker::VexPicker(VexViewport* vp) : VexItem(pickerFrame)
{
    construct([&] { init(vp); });
}

VexPicker::~VexPicker()
{
    Vex_free_bindings(bindings);
    delete picker.crosshairs_pen;
    VexConfigure::freeRecord(pickerTable, &picker);
}

void VexPicker::init(VexViewport* vp)
{
    // A repeated init starts over.
    delete picker.crosshairs_pen;
    VexConfigure::freeRecord(pickerTable, &picker);
    Vex_free_bindings(bindings);
    // Cleared at once, so that if initItem throws before a new table exists the destructor does
    // not free the old one a second time.
    bindings = nullptr;
    initItem(
        vp, picker, pickerTable,
        [&] {
            picker.crosshairs_pen = new QPen(QColor("#000000"));
            bindings = Vex_new_bindings();
            if (!bindings)
                throw "VexPicker::VexPicker: Vex_new_bindings() error.";
        },
        [&] {
            // Without tracking, Qt sends move events only while a button is held, and the
            // crosshairs would not follow a free mouse.
            setMouseTracking(true);
            setDefaultCursor();
        });
}

void VexPicker::bind(const char* event_name, Vex_EventCallbackProc proc, Gx_ClientData clientData)
{
    if (Vex_bind(bindings, event_name, proc, clientData) != 0)
        throw "VexPicker::bind: Vex_bind() error.";
}

void VexPicker::unbind(const char* event_name, Vex_EventCallbackProc proc, Gx_ClientData clientData)
{
    Vex_unbind(bindings, event_name, proc, clientData);
}

int VexPicker::eventCallback(QEvent*)
{
    return 0;
}

void VexPicker::setDefaultCursor()
{
    activateWindow();
    setFocus();
    setCursor(sharedCursor());
}

// The result of eventCallback is dropped, so an override cannot change whether wheelEvent accepts
// its event.
int VexPicker::dispatch(int code, QEvent* event)
{
    const int result = Vex_process_event(bindings, code, event);
    if (result != 2)
        eventCallback(event);
    return result;
}

void VexPicker::mousePressEvent(QMouseEvent* event)
{
    dispatch(VEX_MOUSE_PRESS, event);
}

void VexPicker::mouseReleaseEvent(QMouseEvent* event)
{
    dispatch(VEX_MOUSE_RELEASE, event);
}

void VexPicker::mouseMoveEvent(QMouseEvent* event)
{
    picker.last_mouse_x = event->x();
    picker.last_mouse_y = event->y();
    dispatch(VEX_MOUSE_MOVE, event);
    if (picker.crosshairs)
        update();
}

void VexPicker::wheelEvent(QWheelEvent* event)
{
    const QPoint pos = event->position().toPoint();
    picker.last_mouse_x = pos.x();
    picker.last_mouse_y = pos.y();
    // Only a handled wheel stays here; otherwise it goes on to the parent
    // (a scroll area, say). Qt delivers wheel events ignored.
    if (dispatch(VEX_WHEEL, event) == 1)
        event->accept();
    else
        event->ignore();
}

void VexPicker::keyPressEvent(QKeyEvent* event)
{
    dispatch(VEX_KEY_PRESS, event);
}

void VexPicker::keyReleaseEvent(QKeyEvent* event)
{
    dispatch(VEX_KEY_RELEASE, event);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
void VexPicker::enterEvent(QEnterEvent* event)
#else
void VexPicker::enterEvent(QEvent* event)
#endif
{
    setDefaultCursor();
    picker.left_window = 0;
    dispatch(VEX_ENTER, event);
    if (picker.crosshairs)
        update();
}

void VexPicker::leaveEvent(QEvent* event)
{
    releaseKeyboard();
    // Set before the repaint is requested, so that paintEvent returns early and the lines vanish.
    picker.left_window = 1;
    dispatch(VEX_LEAVE, event);
    if (picker.crosshairs)
        update();
}

void VexPicker::paintEvent(QPaintEvent*)
{
    const VexviewportItem* vp = picker.viewport;
    if (!vp || !picker.crosshairs || picker.left_window == 1)
        return;
    const int x = picker.last_mouse_x;
    const int y = picker.last_mouse_y;
    // The borders themselves are excluded: with w 200, mleft 10 and mright 20 the lines show for x
    // from 11 to 179.
    if (!(vp->mleft < x && x < vp->w - vp->mright && vp->mtop < y && y < vp->h - vp->mbottom))
        return;
    QPainter painter(this);
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, true);
    draw(painter);
}

// Checks neither the crosshairs option nor left_window; paintEvent does that, so a direct caller
// gets the lines regardless.
void VexPicker::draw(QPainter& painter)
{
    const VexviewportItem* vp = picker.viewport;
    if (!vp || !picker.crosshairs_color.color)
        return;
    const int x = picker.last_mouse_x;
    const int y = picker.last_mouse_y;
    const QLine horizontal(vp->mleft, y, vp->w - vp->mright, y);
    const QLine vertical(x, vp->mtop, x, vp->h - vp->mbottom);
    for (const Vex_Color* color : {&picker.crosshairs_color, &picker.crosshairs2_color}) {
        // The first colour was checked above, so this ends the loop after one pass when there is
        // no second colour.
        if (!color->color)
            break;
        painter.setPen(QPen(*color->color));
        painter.drawLine(horizontal);
        painter.drawLine(vertical);
    }
}
