// The profile over the map.
#include "ProfileOverlay.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

#include "VexViewport.h"
#include "gx_sphere.h"

namespace {

// Draws a profile's centre line and the swath around it on a transparent widget over the map.
// setProfile stores the profile and shows the widget, clearProfile hides it, and the event filter
// keeps it as large as the map. Each paint calls line() three times, for the centre and both
// edges, so the shape follows the current projection. The sphere functions work in radians and the
// map in degrees, hence kDegree.
constexpr double kDegree = M_PI / 180.0;
constexpr int kSteps = 64;  // vertices along the great circle

}  // namespace

ProfileOverlay::ProfileOverlay(VexViewport* map) : QWidget(map), map_(map)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    map->installEventFilter(this);
    setGeometry(map->rect());
    hide();
}

void ProfileOverlay::setProfile(const VexProfile& profile)
{
    profile_ = profile;
    shown_ = true;
    // Fits the size again before showing, and raise() puts the profile above its sibling widgets.
    setGeometry(map_->rect());
    show();
    raise();
    update();
}

void ProfileOverlay::clearProfile()
{
    shown_ = false;
    hide();
}

bool ProfileOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == map_ && event->type() == QEvent::Resize)
        setGeometry(map_->rect());
    // The map must still handle its own resize, so no event is swallowed.
    return false;
}

// Points along the profile, each moved `offset_km` at right angles to it.
QPolygonF ProfileOverlay::line(double offset_km) const
{
    QPolygonF out;
    const double length = vex_profile_length_km(profile_);
    double az = 0.0;
    gx_sphere_dist_az(profile_.lat1 * kDegree, profile_.lon1 * kDegree, profile_.lat2 * kDegree,
                      profile_.lon2 * kDegree, nullptr, &az);
    // 64 steps give 65 points, both ends included. On a profile of 640 km, i = 32 lies 320 km from
    // the start; dividing by the radius makes that an angle.
    for (int i = 0; i <= kSteps; ++i) {
        double lat, lon, back;
        gx_sphere_destination(profile_.lat1 * kDegree, profile_.lon1 * kDegree,
                              length * i / kSteps / VEX_EARTH_RADIUS_KM, az, &lat, &lon);
        // The local direction of the great circle: towards the end, or at
        // the end away from the start.
        if (i < kSteps) {
            gx_sphere_dist_az(lat, lon, profile_.lat2 * kDegree, profile_.lon2 * kDegree, nullptr, &back);
        } else {
            // At the last point the distance to the end is zero and has no direction, so the
            // bearing to the start is turned by half a circle.
            gx_sphere_dist_az(lat, lon, profile_.lat1 * kDegree, profile_.lon1 * kDegree, nullptr, &back);
            back += M_PI;
        }
        double plat = lat, plon = lon;
        // The bearing changes along a great circle, so the quarter turn is taken from the local
        // one. The sign of the offset picks the side.
        if (offset_km != 0.0)
            gx_sphere_destination(lat, lon, std::fabs(offset_km) / VEX_EARTH_RADIUS_KM,
                                  back + (offset_km > 0 ? M_PI / 2 : -M_PI / 2), &plat, &plon);
        double x, y;
        // Points the projection refuses are left out, so the result can be shorter than 65 points
        // or empty.
        if (map_->pcoords(plon / kDegree, plat / kDegree, &x, &y, 0) == 0)
            out << QPointF(x, y);
    }
    return out;
}

void ProfileOverlay::paintEvent(QPaintEvent*)
{
    if (!shown_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPolygonF centre = line(0.0);
    QPolygonF swath = line(profile_.half_width_km);
    const QPolygonF left = line(-profile_.half_width_km);
    // The second edge is appended backwards so that the outline runs up one side and down the
    // other; in forward order the polygon would cross itself.
    for (int i = left.size() - 1; i >= 0; --i)
        swath << left[i];
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1.0, Qt::DashLine));
    painter.setBrush(QColor(255, 255, 255, 50));
    painter.drawPolygon(swath);
    painter.setPen(QPen(Qt::black, 2.0));
    painter.drawPolyline(centre);
    // first() and last() below need at least one projected point.
    if (centre.isEmpty())
        return;
    painter.setFont(QFont(QStringLiteral("Helvetica"), 11, QFont::Bold));
    painter.drawText(centre.first() + QPointF(-14, -6), QStringLiteral("A"));
    painter.drawText(centre.last() + QPointF(6, -6), QStringLiteral("A'"));
}
