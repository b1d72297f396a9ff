// The map graticule item: see VexGraticule.h.
#include "VexGraticule.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "vexkit_draw.h"
#include "vexkit_polydraw.h"
#include "vexkit_text.h"
#include "vexkit_ticks.h"
#include "vexkit_transform.h"

namespace {

#define GRATICULE_FIELD(f) static_cast<int>(offsetof(VexgraticuleItem, f))

// The three colour rows may be unset, and the drawing code tests each colour pointer before use.
// The same table serves init and the destructor, which releases the record's values by it.
Gx_ConfigureSpec graticuleTable[] = {
    {"boolean", "visible", "yes", GRATICULE_FIELD(visible), 0, nullptr},
    {"boolean", "labels", "yes", GRATICULE_FIELD(labels), 0, nullptr},
    {"color", "fill", "#a0607888", GRATICULE_FIELD(foreground), GX_CONFIGURE_NULL_OK, nullptr},
    {"color", "fill_labels", "#202830", GRATICULE_FIELD(foreground_labels), GX_CONFIGURE_NULL_OK,
     nullptr},
    {"color", "fill_labels_background", "#c0ffffff", GRATICULE_FIELD(background_labels),
     GX_CONFIGURE_NULL_OK, nullptr},
    {"font", "font_labels", "Helvetica 9", GRATICULE_FIELD(font_labels), 0, nullptr},
    {"int", "linewidth", "1", GRATICULE_FIELD(width), 0, nullptr},
    {"int", "linestyle", "1", GRATICULE_FIELD(style), 0, nullptr},
    {"int", "mindx", "90", GRATICULE_FIELD(mindx), 0, nullptr},
    {"double", "increment", "0.0", GRATICULE_FIELD(increment), 0, nullptr},
    {"double", "azimuth_increment", "30.0", GRATICULE_FIELD(azimuth_increment), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

#undef GRATICULE_FIELD

const VexItemFrame graticuleFrame = {
    "VexGraticule", "graticule", true, true, VEX_ITEM_REGISTER,
    "VexGraticule::VexGraticule: init() error.", "VexGraticule::init: setParent() error.",
};

// Most lines or rings one view draws: a tiny preferred increment is widened.
constexpr int kMostLines = 400;
// Gap between a label and the frame, pixels.
constexpr double kPad = 3.0;

// Values k * step within [lo, hi] (a ten-millionth of a step of slack).
std::vector<double> multiplesIn(double lo, double hi, double step)
{
    // Counts in whole steps from the first multiple at or above lo, so rounding errors do not add
    // up as they would by adding the step. From -12 to 31 with a step of 10, k starts at
    // ceil(-1.2) = -1 and the result is -10, 0, 10, 20, 30.
    std::vector<double> out;
    // Written as !(step > 0.0) so that a NaN step is turned away as well. An infinite bound would
    // keep the loop from ending sensibly.
    if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo)
        return out;
    const double eps = step * 1e-7;
    for (double k = std::ceil((lo - eps) / step); k * step <= hi + eps; k += 1.0) {
        out.push_back(k * step);
        // Stops once 401 values are held: a span of exactly 400 steps has 401 multiples when both
        // ends count.
        if (out.size() > static_cast<size_t>(kMostLines))
            break;
    }
    return out;
}

QFont labelFont(const VexgraticuleItem& g)
{
    // Layout measures the label boxes with this font and drawLabels paints with it. Both have to
    // ask here, or the text would not fit its box.
    return g.font_labels.font ? *g.font_labels.font : QFont();
}

// A label box of `text` whose anchor point (ax, ay) sits at fractions
// (jx, jy) of the box (0, 0 top left).
QRectF labelBox(const QFontMetricsF& fm, const QString& text, double x, double y, double jx,
                double jy)
{
    // With jx 0.5 and jy 1.0, a box 40 wide and 12 high at (100, 200) starts at (80, 188): centred
    // on the anchor and standing on it.
    const double w = fm.horizontalAdvance(text) + 2.0, h = fm.height();
    return QRectF(x - jx * w, y - jy * h, w, h);
}

// Adds a label unless it leaves the plot or overlaps one already placed.
void placeLabel(std::vector<VexGraticuleLabel>& labels, const QRectF& plot, VexGraticuleLabel label)
{
    // The whole box has to lie in the plot. Among labels closer than two pixels the one placed
    // first stays, so the order in which the layout adds labels is their priority.
    if (!plot.contains(label.box))
        return;
    for (const VexGraticuleLabel& other : labels)
        if (other.box.adjusted(-2, -2, 2, 2).intersects(label.box))
            return;
    labels.push_back(std::move(label));
}

// Widget pixel of a plane point.
QPointF planePixel(VexviewportItem* vp, double x, double y)
{
    double px = 0.0, py = 0.0;
    vexkit_get_pcoords(vp, x, y, &px, &py, 1, 0);
    return QPointF(px, py);
}

}  // namespace

VexGraticule::VexGraticule(VexViewport* vp) : VexItem(graticuleFrame)
{
    construct([&] { init(vp); });
}

VexGraticule::~VexGraticule()
{
    // Must use the table that filled the record, since its rows tell which fields hold something
    // to release.
    VexConfigure::freeRecord(graticuleTable, &graticule);
}

void VexGraticule::init(VexViewport* vp)
{
    initItem(vp, graticule, graticuleTable);
    // The graticule never takes the mouse: the picker under it keeps it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double VexGraticule::niceStep(double minDegrees, bool rings)
{
    static const double lines[] = {90, 60, 45, 30, 20, 15, 10, 5, 2, 1};
    static const double ringSteps[] = {30, 10, 5, 2, 1};
    static const double minutes[] = {30, 20, 15, 10, 5, 2, 1};
    static const double seconds[] = {30, 15, 10, 5, 2, 1};
    if (!(minDegrees > 0.0) || !std::isfinite(minDegrees))
        return 0.0;
    // The values are added from largest to smallest, and the search below relies on that order. A
    // new interval has to go in its place.
    std::vector<double> steps;
    if (rings)
        steps.assign(std::begin(ringSteps), std::end(ringSteps));
    else
        steps.assign(std::begin(lines), std::end(lines));
    for (double m : minutes)
        steps.push_back(m / 60.0);
    for (double s : seconds)
        steps.push_back(s / 3600.0);
    // Each interval that is still large enough replaces the one before, so the last match is the
    // smallest. A minimum of 0.3 degrees passes 30 minutes and 20 minutes (0.333) but not 15
    // (0.25), and gives 20 minutes. A minimum above the largest interval gives that largest one:
    // 90, or 30 for rings.
    double best = steps.front();
    for (double s : steps)
        if (s >= minDegrees * (1.0 - 1e-9))
            best = s;
    return best;
}

QString VexGraticule::angleText(double degrees, bool latitude, bool hemisphere)
{
    double value = degrees;
    // Longitudes in the plane may pass 180: 190 becomes -170 and is written as 170 west, and -190
    // becomes 170 east. The slack keeps 180 itself from changing sides through rounding.
    if (!latitude && hemisphere) {
        value = std::fmod(value, 360.0);
        if (value > 180.0 + 1e-9)
            value -= 360.0;
        if (value < -180.0 - 1e-9)
            value += 360.0;
    }
    // Rounded to whole seconds before it is split, so the carry comes out right: 29.99999 degrees
    // is 108000 seconds and gives 30 degrees, not 29 degrees 59 minutes 60 seconds. The sign is
    // dropped here and returns below as a letter or a minus.
    const long total = std::lround(std::fabs(value) * 3600.0);
    const long d = total / 3600, m = (total / 60) % 60, s = total % 60;
    QString text = QString::number(d) + QChar(0x00b0);
    // Zero minutes are still written when seconds follow, as in 10°00'30".
    if (m != 0 || s != 0)
        text += QString::asprintf("%02ld'", m);
    if (s != 0)
        text += QString::asprintf("%02ld\"", s);
    // The equator, the zero meridian and the 180 degree meridian get no letter, as they belong to
    // neither side. Plain degrees get a minus only if the rounded value is not zero.
    if (!hemisphere || total == 0 || (!latitude && total == 180 * 3600))
        return (!hemisphere && value < 0.0 && total != 0 ? QStringLiteral("-") : QString()) + text;
    if (latitude)
        return text + (value > 0.0 ? "N" : "S");
    return text + (value > 0.0 ? "E" : "W");
}

VexGraticuleLayout VexGraticule::layout() const
{
    VexGraticuleLayout out;
    VexviewportItem* vp = graticule.viewport;
    int w, h;
    double xstart, xend, xscale, ystart, yend, yscale;
    // Without a viewport or usable scales the layout stays empty and draw() paints nothing from
    // it.
    if (!vp || vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) != 0)
        return out;
    // The plot area inside the margins, in widget pixels, the same units as the label boxes.
    const QRectF plot(vp->header.x1 + vp->mleft, vp->header.y1 + vp->mtop, w, h);
    if (vp->wtran == VEX_WTRAN_EDP)
        layoutRings(out, plot);
    else if (vp->wtran == VEX_WTRAN_GEOG || vp->wtran == VEX_WTRAN_MERC)
        layoutLines(out, plot);
    return out;
}

// The step of the axis tick rule, kept at least mindx pixels apart along x
// (the rule may go below) and widened to the next degree, minute or second
// interval.
static double stepFor(const VexgraticuleItem& g, double span, double pixels, bool rings)
{
    double start_big = 0, incr_big = 0, start_sml = 0, incr_sml = 0;
    int n_big = 0, n_sml = 0;
    const double minbig = std::max(10, g.mindx);
    // The degrees that minbig pixels cover. A span of 360 over 800 pixels with mindx 90 gives
    // 40.5, which niceStep widens to 45 if the tick rule asks for no more. A mindx below 10 counts
    // as 10.
    double least = span * minbig / std::max(1.0, pixels);
    if (vexkit_get_nice_fvals(0.0, span, pixels, minbig, &start_big, &n_big, &incr_big, &start_sml,
                              &n_sml, &incr_sml) == 1)
        least = std::max(least, std::fabs(incr_big));
    least = std::max(least, span / kMostLines);
    // The preferred increment is taken only when it is wide enough for this view: 10 degrees is
    // passed over where 40.5 is the least, and comes into use once the view is zoomed in.
    if (g.increment > 0.0 && g.increment >= least)
        return g.increment;
    return VexGraticule::niceStep(least, rings);
}

void VexGraticule::layoutLines(VexGraticuleLayout& out, const QRectF& plot) const
{
    VexviewportItem* vp = graticule.viewport;
    const bool merc = vp->wtran == VEX_WTRAN_MERC;
    // The viewport's edges may run either way, so they are put in order before the search for
    // multiples.
    const double x0 = std::min(vp->xleft, vp->xright), x1 = std::max(vp->xleft, vp->xright);
    const double y0 = std::min(vp->ybottom, vp->ytop), y1 = std::max(vp->ybottom, vp->ytop);
    // Under merc the plane's y is not a latitude and is converted first; under geog it already is
    // one.
    const double lat0 = std::max(-90.0, merc ? vexkit_merc_y2lat(y0) : y0);
    const double lat1 = std::min(90.0, merc ? vexkit_merc_y2lat(y1) : y1);
    // The step comes from the x axis alone and serves both families of lines.
    out.step = stepFor(graticule, x1 - x0, plot.width(), false);
    if (!(out.step > 0.0))
        return;
    out.meridians = multiplesIn(x0, x1, out.step);
    // Under merc the poles lie at infinity.
    out.parallels = multiplesIn(std::max(lat0, merc ? -89.0 : -90.0),
                                std::min(lat1, merc ? 89.0 : 90.0), out.step);
    if (!graticule.labels)
        return;
    const QFontMetricsF fm(labelFont(graticule));
    // Parallels are labelled first, so in the bottom left corner their labels win over those of
    // the meridians.
    for (double lat : out.parallels) {
        const QPointF p = planePixel(vp, x0, merc ? vexkit_merc_lat2y(lat) : lat);
        VexGraticuleLabel label{angleText(lat, true), {}, lat, VEXGRATICULE_PARALLEL};
        label.box = labelBox(fm, label.text, plot.left() + kPad, p.y(), 0.0, 0.5);
        placeLabel(out.labels, plot, label);
    }
    for (double lon : out.meridians) {
        const QPointF p = planePixel(vp, lon, y0);
        VexGraticuleLabel label{angleText(lon, false), {}, lon, VEXGRATICULE_MERIDIAN};
        label.box = labelBox(fm, label.text, p.x(), plot.bottom() - kPad, 0.5, 1.0);
        placeLabel(out.labels, plot, label);
    }
}

void VexGraticule::layoutRings(VexGraticuleLayout& out, const QRectF& plot) const
{
    VexviewportItem* vp = graticule.viewport;
    const double x0 = std::min(vp->xleft, vp->xright), x1 = std::max(vp->xleft, vp->xright);
    const double y0 = std::min(vp->ybottom, vp->ytop), y1 = std::max(vp->ybottom, vp->ytop);
    // Distances from the centre the plot reaches, nearest and farthest.
    const double nx = std::clamp(0.0, x0, x1), ny = std::clamp(0.0, y0, y1);
    const double near = std::hypot(nx, ny);
    const double far = std::max(std::hypot(x0, y0),
                                std::max(std::hypot(x0, y1), std::max(std::hypot(x1, y0),
                                                                      std::hypot(x1, y1))));
    out.step = stepFor(graticule, x1 - x0, plot.width(), true);
    if (!(out.step > 0.0))
        return;
    // Starting no lower than one step leaves out the ring of radius zero, and 180 degrees is the
    // edge of the globe.
    for (double r : multiplesIn(std::max(near, out.step), std::min(far, 180.0), out.step))
        out.rings.push_back(r);
    const double az = graticule.azimuth_increment > 0.0 ? graticule.azimuth_increment : 30.0;
    // The upper end stops half an interval short of 360, so that north is not listed twice: 30
    // gives 0 to 330. Intervals below one degree are drawn as one.
    out.spokes = multiplesIn(0.0, 360.0 - az * 0.5, std::max(az, 1.0));
    if (!graticule.labels)
        return;
    const QFontMetricsF fm(labelFont(graticule));
    // Ring distances along the line from the centre through the middle of
    // the view, or along azimuth 45 when the centre is in the middle.
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    double dx = cx, dy = cy;
    const double dn = std::hypot(dx, dy);
    // The middle of the view is too close to the centre to give a direction, and dividing by dn
    // would blow up.
    if (dn < 1e-9 * std::max(1.0, x1 - x0)) {
        dx = dy = M_SQRT1_2;
    } else {
        dx /= dn;
        dy /= dn;
    }
    for (double r : out.rings) {
        const QPointF p = planePixel(vp, r * dx, r * dy);
        VexGraticuleLabel label{angleText(r, true, false), {}, r, VEXGRATICULE_RING};
        label.box = labelBox(fm, label.text, p.x() + kPad, p.y() - kPad, 0.0, 1.0);
        placeLabel(out.labels, plot, label);
    }
    // Azimuths where the spokes leave the plot (or the globe's edge).
    for (double a : out.spokes) {
        // Azimuths run clockwise from north, so x takes the sine and y the cosine: 90 degrees
        // points along positive x.
        const double sx = std::sin(a * M_PI / 180.0), sy = std::cos(a * M_PI / 180.0);
        // The spoke's length up to the first plot edge it meets, at most 180. With x1 = 60, y1 =
        // 40 and azimuth 30 the limits are 60 / 0.5 = 120 and 40 / 0.866 = 46.2, so t is 46.2. The
        // 1e-12 tests keep near-zero components out of the divisions.
        double t = 180.0;
        if (sx > 1e-12)
            t = std::min(t, x1 / sx);
        if (sx < -1e-12)
            t = std::min(t, x0 / sx);
        if (sy > 1e-12)
            t = std::min(t, y1 / sy);
        if (sy < -1e-12)
            t = std::min(t, y0 / sy);
        // The edge in this direction lies at or behind the centre, so the spoke has no end to
        // label.
        if (!(t > 0.0))
            continue;
        const QPointF end = planePixel(vp, t * sx, t * sy);
        const QPointF centre = planePixel(vp, 0.0, 0.0);
        const QPointF dir = centre - end;
        const double len = std::hypot(dir.x(), dir.y());
        if (len < 1.0)
            continue;
        // Moves the label 1.2 text heights back toward the centre. Centred on the edge itself, its
        // box would stick out of the plot and placeLabel would drop it.
        const double inset = fm.height() * 1.2;
        const QPointF at = end + dir * (inset / len);
        VexGraticuleLabel label{angleText(a, true, false), {}, a, VEXGRATICULE_SPOKE};
        label.box = labelBox(fm, label.text, at.x(), at.y(), 0.5, 0.5);
        placeLabel(out.labels, plot, label);
    }
}

void VexGraticule::draw(QPainter& painter)
{
    if (!graticule.visible || !graticule.viewport)
        return;
    const VexGraticuleLayout lay = layout();
    // A negative width or an unset colour turns off the lines alone; the labels, painted
    // afterwards so that they lie on top, have their own switch.
    if (graticule.width >= 0 && graticule.foreground.color) {
        vexkit_setup_line(painter, *graticule.foreground.color, graticule.width, graticule.style,
                          0);
        if (graticule.viewport->wtran == VEX_WTRAN_EDP)
            drawRings(painter, lay);
        else
            drawLines(painter, lay);
    }
    if (graticule.labels)
        drawLabels(painter, lay);
}

void VexGraticule::drawLines(QPainter& painter, const VexGraticuleLayout& lay) const
{
    VexviewportItem* vp = graticule.viewport;
    const bool merc = vp->wtran == VEX_WTRAN_MERC;
    // Straight in the plane under both projections: drawn as plane lines.
    for (double lon : lay.meridians) {
        double x[2] = {lon, lon}, y[2] = {vp->ybottom, vp->ytop};
        vexkit_poly_draw(painter, vp, 2, x, y, 0, 0, 1);
    }
    for (double lat : lay.parallels) {
        const double py = merc ? vexkit_merc_lat2y(lat) : lat;
        double x[2] = {vp->xleft, vp->xright}, y[2] = {py, py};
        vexkit_poly_draw(painter, vp, 2, x, y, 0, 0, 1);
    }
}

void VexGraticule::drawRings(QPainter& painter, const VexGraticuleLayout& lay) const
{
    VexviewportItem* vp = graticule.viewport;
    const double x0 = std::min(vp->xleft, vp->xright), x1 = std::max(vp->xleft, vp->xright);
    const double pixelsPerDegree =
        std::fabs(planePixel(vp, x1, 0).x() - planePixel(vp, x0, 0).x()) /
        std::max(1e-12, x1 - x0);
    std::vector<double> xs, ys;
    for (double r : lay.rings) {
        // About two pixels per chord, at most 20,000 points a ring.
        const int n = static_cast<int>(
            std::clamp(2.0 * M_PI * r * pixelsPerDegree / 2.0, 90.0, 20000.0));
        // A ring of 30 degrees at 4 pixels a degree is 754 pixels round and gets 376 chords. One
        // point more than chords is stored, so that the last falls on the first and closes the
        // ring.
        xs.resize(static_cast<size_t>(n) + 1);
        ys.resize(xs.size());
        for (int i = 0; i <= n; ++i) {
            const double a = 2.0 * M_PI * i / n;
            xs[static_cast<size_t>(i)] = r * std::sin(a);
            ys[static_cast<size_t>(i)] = r * std::cos(a);
        }
        vexkit_poly_draw(painter, vp, n + 1, xs.data(), ys.data(), 0, 0, 1);
    }
    // The last ring is as a rule the largest multiple the plot reaches, so one step further
    // carries the spokes past the farthest corner. Rings up to 60 with a step of 10 give 70.
    const double reach = lay.rings.empty() ? 180.0 : std::min(180.0, lay.rings.back() + lay.step);
    for (double a : lay.spokes) {
        const double sx = std::sin(a * M_PI / 180.0), sy = std::cos(a * M_PI / 180.0);
        double x[2] = {0.0, reach * sx}, y[2] = {0.0, reach * sy};
        vexkit_poly_draw(painter, vp, 2, x, y, 0, 0, 1);
    }
}

void VexGraticule::drawLabels(QPainter& painter, const VexGraticuleLayout& lay) const
{
    // Without a text colour the background boxes are left out too.
    if (!graticule.foreground_labels.color)
        return;
    painter.save();
    painter.setFont(labelFont(graticule));
    for (const VexGraticuleLabel& label : lay.labels) {
        if (graticule.background_labels.color) {
            // The box is filled without an outline, which switches the pen off. The text colour
            // therefore has to be set again for each label.
            painter.setPen(Qt::NoPen);
            painter.setBrush(*graticule.background_labels.color);
            painter.drawRect(label.box);
        }
        painter.setPen(*graticule.foreground_labels.color);
        painter.drawText(label.box, Qt::AlignCenter, label.text);
    }
    painter.restore();
}
