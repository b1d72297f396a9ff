// The map's distance and azimuth tool: see MeasureTool.h.
#include "MeasureTool.h"

#include <QAction>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "MapPane.h"
#include "VexMapEvents.h"
#include "VexViewport.h"
#include "gx_error.h"
#include "gx_sphere.h"

namespace {

// Turns an arc in radians into kilometres on a sphere: one degree comes to about 111.2 km.
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kDeg = M_PI / 180.0;

// Adds a full turn before the modulo because fmod keeps the sign of its input: -90 degrees becomes
// 270, while 90 becomes 450 and then 90 again.
double positiveDegrees(double radians)
{
    const double d = std::fmod(radians / kDeg + 360.0, 360.0);
    return d >= 360.0 ? 0.0 : d;
}

}  // namespace

MeasureTool::MeasureTool(MapPane* pane, QMainWindow* window)
    : QWidget(pane->viewport()), pane_(pane), viewport_(pane->viewport()),
      picker_(pane->map()->map.picker)
{
    // The widget covers the whole viewport, so without this it would take the mouse events meant
    // for the widgets beneath. Input arrives through the event filters below instead.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(pane->viewport()->rect());
    action_ = new QAction(QStringLiteral("Measure &distance"), this);
    action_->setCheckable(true);
    action_->setShortcut(Qt::Key_D);
    window->addAction(action_);
    // The title must match exactly, ampersand included. Without a match the action still works by
    // its shortcut, since the window holds it too.
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
        if (menu->title() == QLatin1String("&View"))
            menu->addAction(action_);
    connect(action_, &QAction::toggled, this, [this](bool on) { setMode(on); });
    viewport_->installEventFilter(this);
    if (picker_)
        picker_->installEventFilter(this);
    show();
    raise();
}

// Takes degrees. On a sphere the back azimuth is in general not the azimuth plus 180, so a second
// call with the points swapped finds it. From 0,0 to latitude 0, longitude 90: 90 degrees, about
// 10008 km, azimuth 90, back 270.
GreatCircleMeasure MeasureTool::measure(double lat1, double lon1, double lat2, double lon2)
{
    double delta = 0, az = 0, back = 0;
    gx_sphere_dist_az(lat1 * kDeg, lon1 * kDeg, lat2 * kDeg, lon2 * kDeg, &delta, &az);
    gx_sphere_dist_az(lat2 * kDeg, lon2 * kDeg, lat1 * kDeg, lon1 * kDeg, nullptr, &back);
    GreatCircleMeasure m;
    m.km = delta * kEarthRadiusKm;
    m.degrees = delta / kDeg;
    m.azimuth = positiveDegrees(az);
    m.back_azimuth = positiveDegrees(back);
    return m;
}

QString MeasureTool::text(const GreatCircleMeasure& m)
{
    // The test precedes rounding: 99.96 prints as 100.0, 100.4 as 100.
    const QString km = m.km >= 100.0 ? QString::number(m.km, 'f', 0) : QString::number(m.km, 'f', 1);
    return QStringLiteral("%1 km (%2°), azimuth %3°, back %4°")
        .arg(km)
        .arg(m.degrees, 0, 'f', 2)
        .arg(m.azimuth, 0, 'f', 1)
        .arg(m.back_azimuth, 0, 'f', 1);
}

// Stores and announces a measurement only when both pixels lie in the viewport and convert to
// finite coordinates. Otherwise it returns false and the previous line stays, as when a drag
// leaves the globe. Note that wcoords gives longitude before latitude.
bool MeasureTool::measurePixels(QPoint a, QPoint b)
{
    VexViewport* vp = pane_->viewport();
    double lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0;
    const bool ok = vp->isInsideViewport(a.x(), a.y()) && vp->isInsideViewport(b.x(), b.y()) &&
                    vp->wcoords(a.x(), a.y(), &lon1, &lat1, 0) == 0 &&
                    vp->wcoords(b.x(), b.y(), &lon2, &lat2, 0) == 0 && std::isfinite(lat1) &&
                    std::isfinite(lat2) && std::isfinite(lon1) && std::isfinite(lon2) &&
                    std::fabs(lat1) <= 90.0 && std::fabs(lat2) <= 90.0;
    if (!ok) {
        gx_clear_register(0);
        return false;
    }
    lat1_ = lat1;
    lon1_ = lon1;
    lat2_ = lat2;
    lon2_ = lon2;
    last_ = measure(lat1, lon1, lat2, lon2);
    shown_ = true;
    update();
    emit measured(text(last_));
    return true;
}

void MeasureTool::clear()
{
    // The end points keep their values, but paintEvent reads them only while shown_ is set.
    shown_ = false;
    update();
}

// Runs on every change of the action, whether by menu, shortcut or setChecked. It leaves shown_
// alone, so a finished line outlives the mode.
void MeasureTool::setMode(bool on)
{
    drag_.cancel();
    if (QWidget* picker = pane_->map()->map.picker)
        picker->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
}

// The end points are kept as latitude and longitude and projected at each paint, so the line is
// drawn for the view of that moment.
void MeasureTool::paintEvent(QPaintEvent*)
{
    if (!shown_)
        return;
    VexViewport* vp = pane_->viewport();
    // About one segment per degree, so the line bends with the projection: 57.3 degrees gives 58
    // steps, 0.4 gives the minimum of 2.
    const int steps = std::max(2, static_cast<int>(std::ceil(last_.degrees)));
    double delta = 0, az = 0;
    gx_sphere_dist_az(lat1_ * kDeg, lon1_ * kDeg, lat2_ * kDeg, lon2_ * kDeg, &delta, &az);
    QPainterPath path;
    QPointF previous;
    for (int i = 0; i <= steps; ++i) {
        double lat = 0, lon = 0, x = 0, y = 0;
        gx_sphere_destination(lat1_ * kDeg, lon1_ * kDeg, delta * i / steps, az, &lat, &lon);
        if (vp->pcoords(lon / kDeg, lat / kDeg, &x, &y, 0) != 0 || !std::isfinite(x) ||
            !std::isfinite(y)) {
            gx_clear_register(0);
            continue;
        }
        const QPointF p(x, y);
        // A jump of half the map is the line leaving one edge for the other.
        if (i == 0 || std::fabs(p.x() - previous.x()) > width() / 2.0)
            path.moveTo(p);
        else
            path.lineTo(p);
        previous = p;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The wider pale stroke goes first and leaves a one-pixel rim on each side of the red one.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 4));
    painter.drawPath(path);
    painter.setPen(QPen(QColor(200, 30, 30), 2));
    painter.drawPath(path);
    const QString label = text(last_);
    const QFontMetrics fm = painter.fontMetrics();
    const QRect box(8, height() / 2 - fm.height(), fm.horizontalAdvance(label) + 12, fm.height() + 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 215));
    painter.drawRoundedRect(box.translated(0, 0), 4, 4);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(box, Qt::AlignCenter, label);
}

// Returning true keeps an event from the picker. Viewport events are only watched for resizing and
// always passed on.
bool MeasureTool::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport_) {
        if (event->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget*>(viewport_)->rect());
        return false;
    }
    if (!picker_ || watched != picker_)
        return false;
    // Checked before the mode, so Escape also removes a line left from a finished drag. With
    // neither line nor mode, the key goes on to the picker.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && (shown_ || action_->isChecked())) {
        clear();
        action_->setChecked(false);
        return true;
    }
    if (!action_->isChecked())
        return false;
    QPoint at;
    switch (drag_.step(event, &at)) {
    case PickerDrag::Step::Ignored:
        return false;
    case PickerDrag::Step::Moved:
        // Measuring at each move keeps the line and the emitted text current during the drag.
        if (drag_.farFromStart(at))
            measurePixels(drag_.start(), at);
        break;
    case PickerDrag::Step::Ended:
        if (drag_.farFromStart(at))
            measurePixels(drag_.start(), at);
        // One drag per activation, even when it was too short to measure. Unchecking runs
        // setMode(false), which restores the arrow cursor.
        action_->setChecked(false);
        break;
    default:
        break;
    }
    return true;
}
