/*
 * Turns a press, drag and release on the map's picker widget into a longitude and latitude box in
 * the map's events window. The checkable action is the switch: toggling it runs setMode, and
 * eventFilter takes mouse events only while it is checked. A finished drag goes through
 * selectPixels, which copies the current window, replaces its four sides and sets it again, so its
 * other limits stay. clear works the same way, with the sides of a default window.
 */
#include "RegionTool.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRubberBand>

#include <algorithm>
#include <cmath>

#include "GxEventWindow.h"
#include "MapPane.h"
#include "VexMapEvents.h"
#include "VexViewport.h"
#include "gx_error.h"

RegionTool::RegionTool(MapPane* pane, QMainWindow* window)
    : QObject(window), pane_(pane),
      band_(new QRubberBand(QRubberBand::Rectangle, pane->viewport()))
{
    action_ = new QAction(QStringLiteral("Select &region"), this);
    action_->setCheckable(true);
    action_->setShortcut(Qt::Key_R);
    auto* whole = new QAction(QStringLiteral("&Whole world"), this);
    whole->setShortcut(Qt::SHIFT | Qt::Key_R);
    // Added to the window as well as to the menu, so the shortcuts work even when no menu titled
    // "&View" is found. The menu has to exist before this constructor runs.
    window->addAction(action_);
    window->addAction(whole);
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
        if (menu->title() == QLatin1String("&View")) {
            menu->addSeparator();
            menu->addAction(action_);
            menu->addAction(whole);
        }
    connect(action_, &QAction::toggled, this, [this](bool on) { setMode(on); });
    connect(whole, &QAction::triggered, this, &RegionTool::clear);
    // Installed after the map's gestures, so in region mode it sees the
    // picker's presses first.
    if (QWidget* picker = pane_->map()->map.picker)
        picker->installEventFilter(this);
}

bool RegionTool::selectPixels(QPoint a, QPoint b)
{
    VexViewport* vp = pane_->viewport();
    // Only x counts in these two points; the y of 0 is never read.
    const QPoint left(std::min(a.x(), b.x()), 0), right(std::max(a.x(), b.x()), 0);
    const int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    double west = 0, east = 0, north = 0, south = 0, lon = 0, lat = 0;
    // The corners, and the middle of each side, for a box on a curved grid.
    if (vp->wcoords(left.x(), top, &west, &north, 0) != 0 ||
        vp->wcoords(right.x(), bottom, &east, &south, 0) != 0) {
        gx_clear_register(0);
        return false;
    }
    // On a curved grid a side's middle can lie beyond its corners: corners at 50 N with a top
    // middle at 55 N give north 55. West and east come from the two corners alone.
    for (const QPoint p : {QPoint(left.x(), bottom), QPoint(right.x(), top),
                           QPoint((left.x() + right.x()) / 2, top),
                           QPoint((left.x() + right.x()) / 2, bottom)}) {
        if (vp->wcoords(p.x(), p.y(), &lon, &lat, 0) != 0) {
            gx_clear_register(0);
            return false;
        }
        north = std::max(north, lat);
        south = std::min(south, lat);
    }
    // Brings a longitude into -180 to 180: a view from 170 to 190 gives west 170 and east -170,
    // and west above east means the box crosses the date line.
    auto wrap = [](double x) { return std::remainder(x, 360.0); };
    GxEventWindow window = pane_->map()->eventsWindow();
    window.west = wrap(west);
    window.east = wrap(east);
    window.south = std::max(-90.0, south);
    window.north = std::min(90.0, north);
    if (pane_->map()->setEventsWindow(window) != 0) {
        gx_clear_register(0);
        return false;
    }
    pane_->viewport()->update();
    emit regionChanged();
    return true;
}

void RegionTool::clear()
{
    GxEventWindow window = pane_->map()->eventsWindow();
    const GxEventWindow whole;
    window.west = whole.west;
    window.east = whole.east;
    window.south = whole.south;
    window.north = whole.north;
    if (pane_->map()->setEventsWindow(window) != 0)
        gx_clear_register(0);
    pane_->viewport()->update();
    emit regionChanged();
}

void RegionTool::setMode(bool on)
{
    // Runs for both directions of the toggle, so pressing R in mid-drag leaves no half-drawn box
    // behind.
    drag_.cancel();
    band_->hide();
    if (QWidget* picker = pane_->map()->map.picker)
        picker->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
}

bool RegionTool::eventFilter(QObject* watched, QEvent* event)
{
    if (!action_->isChecked() || watched != pane_->map()->map.picker)
        return false;
    // The picker covers the viewport: its pixels are the viewport's.
    QPoint at;
    switch (drag_.step(event, &at)) {
    case PickerDrag::Step::Ignored:
        return false;
    case PickerDrag::Step::Started:
        band_->setGeometry(QRect(at, QSize()));
        band_->show();
        break;
    case PickerDrag::Step::Moved:
        // A drag up or to the left gives a negative size, which normalized() turns round.
        band_->setGeometry(QRect(drag_.start(), at).normalized());
        break;
    case PickerDrag::Step::Ended:
        band_->hide();
        if (drag_.farFromStart(at))
            selectPixels(drag_.start(), at);
        // Even a click too short to be a box ends the mode; unchecking runs setMode(false), which
        // restores the cursor.
        action_->setChecked(false);
        break;
    case PickerDrag::Step::Taken:
        break;
    }
    return true;
}
