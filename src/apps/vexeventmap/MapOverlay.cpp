// The viewer's legend, scale bar, title and map message.
#include "MapOverlay.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "OverlayLayers.h"
#include "VexMapEvents.h"
#include "VexPolypoint.h"
#include "VexTaskbar.h"
#include "VexText.h"
#include "VexViewport.h"
#include "vexkit_density.h"
#include "vexkit_ticks.h"

namespace {

// Draws the legend, scale bar, title, overlay key and centred message over the map. The setters
// store a value and ask for a repaint; paintEvent() passes its painter and size to paintOverlay(),
// which calls the part painters in a fixed order. Each painted part except the title and message
// records its rectangle, and the overlay key reads the legend's to place itself above it. Colours
// and sizes come from the map's current coding, so the samples follow what the events use.
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kDegToRad = M_PI / 180.0;
const QColor kPanel(255, 255, 255, 215);
const QColor kInk(20, 20, 20);

// Uses the haversine formula, which stays accurate for the short distances the scale bar measures.
// The longitude difference needs no wrapping, since a full turn leaves the squared sine unchanged.
double greatCircleKm(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
    const double dp = p2 - p1, dl = (lon2 - lon1) * kDegToRad;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Rounding can lift the root slightly above 1 for nearly opposite points, where asin() would
    // give NaN.
    return 2.0 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

// Takes the largest unit that fits, so the table must stay in descending order: 90000 seconds
// gives "1.04 d" and 45 days gives "1.5 mo". A month counts as 30 days and a year as 365.
QString fadeSpan(double seconds)
{
    const struct {
        double seconds;
        const char* unit;
    } units[] = {{31536000, "yr"}, {2592000, "mo"}, {604800, "wk"}, {86400, "d"}, {3600, "h"}};
    for (const auto& u : units)
        if (seconds >= u.seconds)
            return QStringLiteral("%1 %2").arg(seconds / u.seconds, 0, 'g', 3).arg(u.unit);
    return QStringLiteral("%1 s").arg(seconds, 0, 'g', 3);
}

}  // namespace

MapOverlay::MapOverlay(VexMapEvents* map, VexViewport* vp) : QWidget(vp), map_(map), vp_(vp)
{
    // The overlay lies over the viewport, so mouse events must pass through it to the widgets
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    vp->registerItem(this);
}

void MapOverlay::setShowLegend(bool on)
{
    legend_ = on;
    update();
}

void MapOverlay::setShowScale(bool on)
{
    scale_ = on;
    update();
}

void MapOverlay::setShowTitle(bool on)
{
    title_ = on;
    update();
}

void MapOverlay::setTitle(const QString& title)
{
    titleText_ = title;
    update();
}

void MapOverlay::setAgeReference(double offset, bool live)
{
    ageOffset_ = offset;
    live_ = live;
    update();
}

void MapOverlay::setMessage(const QString& message)
{
    message_ = message;
    update();
}

void MapOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOverlay(painter, size());
}

// Takes the painter and size as arguments instead of using the widget's own, so the same drawing
// works on another target.
void MapOverlay::paintOverlay(QPainter& painter, QSize size) const
{
    // Cleared on each paint, so the rectangle of a part that is not drawn is null and never left
    // from an earlier paint.
    legendRect_ = rampRect_ = scaleBarRect_ = densityRampRect_ = overlayKeyRect_ = QRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // One font on every machine: Nimbus Sans (fonts-urw-base35, which
    // scripts/install-deps brings), not whatever sans serif is installed.
    QFont font(QStringLiteral("Nimbus Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    if (!message_.isEmpty())
        paintMessage(painter, size);
    // Has to run before the overlay key, which stands above legendRect_.
    if (legend_)
        paintLegend(painter, size);
    if (legend_ && overlays_)
        paintOverlayKey(painter, size);
    if (scale_)
        paintScale(painter, size);
    if (title_)
        paintTitle(painter, size);
    painter.restore();
}

// Without a coding, a zero-initialised one is passed to the colour function.
QColor MapOverlay::depthColor(double depth, const VexpolypointCoding* coding)
{
    VexpolypointCoding classic{};
    return vexkit_coding_depth_color(coding ? coding : &classic, depth);
}

std::vector<double> MapOverlay::legendDepths(const VexpolypointCoding* coding)
{
    // Written as a negation so that a NaN limit, like an empty or reversed range, also ends in the
    // fixed 0 to 600 list.
    if (!coding || !(coding->depth_max > coding->depth_min))
        return {0, 100, 200, 300, 400, 500, 600};
    const double lo = coding->depth_min, hi = coding->depth_max;
    double start = 0, incr = 0, start_sml = 0, incr_sml = 0;
    int n = 0, n_sml = 0;
    std::vector<double> depths{lo};
    // A few bands are labelled at their edges, else the axis rule picks values.
    if (coding->depth_step > 0.0 && (hi - lo) / coding->depth_step <= 8.0) {
        // For 0 to 600 in steps of 100 there are 6 bands, so n is 7 and the candidates are 0, 100
        // and so on to 600. The loop below drops both ends, which are added separately.
        start = lo;
        incr = coding->depth_step;
        n = static_cast<int>(std::ceil((hi - lo) / incr)) + 1;
    } else if (vexkit_get_nice_fvals(lo, hi, 200.0, 45.0, &start, &n, &incr, &start_sml, &n_sml,
                                     &incr_sml) != 1) {
        // With no values from the axis rule the legend shows the two limits alone.
        n = 0;
    }
    if (n > 0)
        for (int i = 0; i < n; ++i) {
            const double d = start + i * incr;
            // Values within 0.3 of a step from either limit are dropped so labels do not run
            // together: for 0 to 620 in steps of 100, 600 is not below 590 and goes.
            if (d > lo + 0.3 * incr && d < hi - 0.3 * incr)
                depths.push_back(d);
        }
    // The first entry is the lower limit and the last the upper one; paintLegend() relies on this
    // for its range and divides by their difference, which is above zero here.
    depths.push_back(hi);
    return depths;
}

std::vector<double> MapOverlay::legendMagnitudes()
{
    return {3, 5, 7, 9};
}

// Works in two passes: the first adds up the height and width of the sections in use, the second
// draws them from top to bottom. Each section must advance y by exactly what it added to the
// height, or the later ones leave the box.
void MapOverlay::paintLegend(QPainter& painter, QSize size) const
{
    const VexpolypointCoding& coding = map_->mapevents.events_coding;
    const bool depth = coding.color == VEX_COLOR_DEPTH;
    const bool mags = coding.size == VEX_CODING_MAG;
    const bool fade = coding.fader == VEX_CODING_AGE || coding.fader == VEX_CODING_AGEREL;
    const VexDensityGrid* density = map_->densityShown();
    if (!depth && !mags && !fade && !density)
        return;
    const QFontMetrics fm = painter.fontMetrics();
    const int pad = 6, rampW = 180, rampH = 10, line = fm.height();
    const int labelRoom = fm.horizontalAdvance(QStringLiteral("600")) / 2 + 2;
    std::vector<int> radii;
    int maxR = 0;
    if (mags)
        for (double m : legendMagnitudes()) {
            // The coded size serves as a radius throughout this method, hence the doubling
            // wherever a diameter is needed.
            radii.push_back(vexkit_coded_size(&coding, m));
            maxR = std::max(maxR, radii.back());
        }
    int height = pad;
    if (depth)
        height += line + rampH + line + pad;
    if (mags)
        height += line + 2 * maxR + line + pad;
    if (fade)
        height += line + rampH + line + pad;
    if (density)
        height += line + rampH + line + pad;
    // The extra room is for the end labels of a ramp, which are centred on its ends and stick out
    // on both sides.
    int width = rampW + 2 * pad + labelRoom;
    if (mags) {
        int w = pad;
        for (int r : radii)
            w += std::max(2 * r, fm.horizontalAdvance("M9")) + 12;
        width = std::max(width, w + pad);
    }
    // The box grows upwards from the bottom left corner, keeping 8 pixels from the edges.
    const QRect box(8, size.height() - height - 8, width, height);
    legendRect_ = box;
    painter.setPen(QColor(0, 0, 0, 90));
    painter.setBrush(kPanel);
    painter.drawRoundedRect(box, 4, 4);

    int y = box.top() + pad;
    const int x0 = box.left() + pad + labelRoom / 2;
    painter.setPen(kInk);
    if (depth) {
        painter.drawText(x0, y + fm.ascent(), QStringLiteral("Depth (km)"));
        y += line;
        rampRect_ = QRect(x0, y, rampW, rampH);
        QLinearGradient gradient(rampRect_.topLeft(), rampRect_.topRight());
        const std::vector<double> depths = legendDepths(&coding);
        const double minDepth = depths.front(), span = depths.back() - depths.front();
        // Fine enough for the bands of a stepped range to show as bands.
        for (int i = 0; i <= 240; ++i)
            gradient.setColorAt(i / 240.0, depthColor(minDepth + span * i / 240.0, &coding));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRect(rampRect_);
        painter.setPen(kInk);
        for (double d : depths) {
            // Maps a depth linearly onto the ramp: 300 in a range of 0 to 600 falls at 90 of 180
            // pixels.
            const int x = x0 + static_cast<int>(std::lround(rampW * (d - minDepth) / span));
            painter.drawLine(x, y + rampH, x, y + rampH + 3);
            const QString label = QString::number(d, 'g', 6);
            painter.drawText(x - fm.horizontalAdvance(label) / 2, y + rampH + 2 + fm.ascent(), label);
        }
        y += rampH + line + pad;
    }
    if (mags) {
        painter.drawText(x0, y + fm.ascent(), QStringLiteral("Magnitude"));
        y += line;
        // All circles share one centre line set by the largest, so their labels line up below it.
        const int cy = y + maxR;
        int x = x0;
        const std::vector<double> values = legendMagnitudes();
        for (size_t i = 0; i < radii.size(); ++i) {
            // A cell is at least as wide as a label, so the labels of small circles do not
            // overlap. The width pass uses the same rule and the same gap of 12.
            const int cell = std::max(2 * radii[i], fm.horizontalAdvance("M9"));
            const QPointF centre(x + cell / 2.0, cy);
            painter.setPen(QColor(0, 0, 0, 160));
            painter.setBrush(QColor(160, 160, 160));
            painter.drawEllipse(centre, radii[i], radii[i]);
            painter.setPen(kInk);
            const QString label = QStringLiteral("M%1").arg(values[i], 0, 'f', 0);
            painter.drawText(static_cast<int>(centre.x()) - fm.horizontalAdvance(label) / 2,
                             cy + maxR + fm.ascent(), label);
            x += cell + 12;
        }
        y += 2 * maxR + line + pad;
    }
    if (density) {
        // The rectangle starts one text line below y because paintDensityKey() writes its heading
        // above the ramp it is given.
        paintDensityKey(painter, *density, QRect(x0, y + line, rampW, rampH));
        y += line + rampH + line + pad;
    }
    if (fade) {
        // The anchors count from the same origin as ageOffset_, so subtracting it gives the span
        // from the newest end of the ramp. With anchors 0 and 604800 and an offset of 86400 the
        // span is 518400 seconds, shown as "6 d". Anchors no more than 1 apart count as a step.
        const VexpolypointCodingScaling& s = coding.fader_scaling;
        // A ramp fades out at the far anchor, a step at the near one.
        const double span = (std::fabs(s.value2 - s.value1) > 1.0 ? std::max(s.value1, s.value2)
                                                                  : s.value2) -
                            ageOffset_;
        painter.drawText(x0, y + fm.ascent(), QStringLiteral("Age fade"));
        y += line;
        const QRect ramp(x0, y, rampW, rampH);
        QLinearGradient gradient(ramp.topLeft(), ramp.topRight());
        gradient.setColorAt(0.0, QColor(60, 60, 60, 255));
        gradient.setColorAt(1.0, QColor(60, 60, 60, 0));
        painter.setPen(QColor(0, 0, 0, 90));
        painter.setBrush(gradient);
        painter.drawRect(ramp);
        painter.setPen(kInk);
        // The opaque end is labelled "now" when the map is live or the offset is zero; otherwise
        // ages count from another reference and it reads "newest".
        painter.drawText(x0, y + rampH + 2 + fm.ascent(),
                         live_ || ageOffset_ == 0.0 ? QStringLiteral("now") : QStringLiteral("newest"));
        const QString right = fadeSpan(span);
        painter.drawText(x0 + rampW - fm.horizontalAdvance(right), y + rampH + 2 + fm.ascent(), right);
    }
}

// The density view's ramp, from one event per cell to the most in one
// cell, labelled at the ends and at the powers of ten between that fit.
void MapOverlay::paintDensityKey(QPainter& painter, const VexDensityGrid& grid, QRect ramp) const
{
    const QFontMetrics fm = painter.fontMetrics();
    painter.setPen(kInk);
    painter.drawText(ramp.left(), ramp.top() - fm.height() + fm.ascent(),
                     QStringLiteral("Events per cell (%1 px)").arg(grid.cell));
    densityRampRect_ = ramp;
    QLinearGradient gradient(ramp.topLeft(), ramp.topRight());
    for (int i = 0; i <= 16; ++i)
        gradient.setColorAt(i / 16.0, vexkit_density_color(i / 16.0));
    painter.setPen(QColor(0, 0, 0, 90));
    painter.setBrush(gradient);
    painter.drawRect(ramp);
    painter.setPen(kInk);
    // Held to at least 1, so a grid with a smaller maximum still gives a valid range with the
    // single label "1".
    const double most = std::max<double>(grid.max, 1.0);
    std::vector<std::pair<double, QString>> labels{{1.0, QStringLiteral("1")}};
    // Stops below the maximum, which is added on its own: 250 gives 1, 10, 100, 250, and 100 gives
    // 1, 10, 100 without a repeat.
    for (double v = 10.0; v < most; v *= 10.0)
        labels.emplace_back(v, QString::number(v, 'f', 0));
    if (most > 1.0)
        labels.emplace_back(most, QString::number(most, 'f', 0));
    int lastRight = INT_MIN;
    for (size_t i = 0; i < labels.size(); ++i) {
        const int x = ramp.left() + static_cast<int>(std::lround(
                                        ramp.width() * vexkit_density_fraction(labels[i].first, most)));
        const int w = fm.horizontalAdvance(labels[i].second);
        // Centres the label on its tick but lets it reach no more than 4 pixels past the ramp.
        // std::clamp() needs its lower bound not above the upper, so labels have to be narrower
        // than the ramp.
        const int left = std::clamp(x - w / 2, ramp.left() - 4, ramp.right() + 4 - w);
        // The ends always; a power of ten only with room beside its neighbours.
        const bool end = i == 0 || i + 1 == labels.size();
        // For a label between the ends this is where the final label begins, not the next one,
        // since the final label is drawn in any case and must keep its room.
        const int nextLeft = i + 1 < labels.size() ? ramp.right() - fm.horizontalAdvance(labels.back().second) : INT_MAX;
        if (!end && (left < lastRight + 6 || left + w + 6 > nextLeft))
            continue;
        painter.drawLine(x, ramp.bottom() + 1, x, ramp.bottom() + 3);
        painter.drawText(left, ramp.bottom() + 3 + fm.ascent(), labels[i].second);
        // Skipped labels do not get here, so the next candidate is measured against the last one
        // drawn.
        lastRight = left + w;
    }
}

// Measures the ground distance over 20 pixels along the middle row of the plot, so the value holds
// at the centre and may differ elsewhere in the projection. Gives -1 when the plot has no area or
// either point has no valid place on the globe.
double MapOverlay::kmPerPixelAtCentre(VexViewport* vp)
{
    const VexviewportItem& r = vp->viewport;
    const int pw = r.w - r.mleft - r.mright, ph = r.h - r.mtop - r.mbottom;
    if (pw <= 0 || ph <= 0)
        return -1.0;
    const double cx = r.mleft + pw / 2.0, cy = r.mtop + ph / 2.0, half = 10.0;
    double lon1, lat1, lon2, lat2;
    if (vp->wcoords(cx - half, cy, &lon1, &lat1, 0) != 0 ||
        vp->wcoords(cx + half, cy, &lon2, &lat2, 0) != 0 || !std::isfinite(lat1) ||
        !std::isfinite(lat2) || std::fabs(lat1) > 90.0 || std::fabs(lat2) > 90.0)
        return -1.0;
    // If the two points lie 100 km apart, 100 / 20 gives 5 km per pixel.
    return greatCircleKm(lat1, lon1, lat2, lon2) / (2.0 * half);
}

double MapOverlay::niceScaleLength(double kmPerPixel, int maxPixels)
{
    // Also catches NaN and the -1 of kmPerPixelAtCentre(); the 0 returned makes paintScale() draw
    // nothing.
    if (!(kmPerPixel > 0.0) || maxPixels <= 0)
        return 0.0;
    // Finds the largest of 1, 2 or 5 times a power of ten that fits: 5 km per pixel over 180
    // pixels allows 900 km, the power is 100, and 5 x 100 fits, giving 500. A limit of 300 km
    // would give 200.
    const double most = kmPerPixel * maxPixels;
    double step = std::pow(10.0, std::floor(std::log10(most)));
    for (double f : {5.0, 2.0, 1.0})
        if (f * step <= most)
            return f * step;
    // Reached when rounding in the logarithm leaves the power of ten slightly above the limit.
    return step;
}

void MapOverlay::paintScale(QPainter& painter, QSize size) const
{
    const double kmpp = kmPerPixelAtCentre(vp_);
    // The bar may take a fifth of the view's width, but is allowed 40 pixels in a narrow one.
    const double km = niceScaleLength(kmpp, std::max(40, size.width() / 5));
    if (km <= 0.0)
        return;
    // The length is rounded first and the pixels follow from it, so the label is exact: 500 km at
    // 5 km per pixel is 100 pixels.
    const int bar = static_cast<int>(std::lround(km / kmpp));
    const QFontMetrics fm = painter.fontMetrics();
    const QString label =
        (km >= 1.0 ? QString::number(km, 'f', 0) : QString::number(km, 'g', 2)) + " km";
    const int pad = 6;
    const int width = std::max(bar, fm.horizontalAdvance(label)) + 2 * pad;
    const int height = fm.height() + 10 + 2 * pad;
    const QRect box(size.width() - width - 8, size.height() - height - 8, width, height);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.setBrush(kPanel);
    painter.drawRoundedRect(box, 4, 4);
    // The bar is aligned to the right of the box, as is the label, whichever of them is wider.
    const int x = box.right() - pad - bar, y = box.bottom() - pad - 4;
    scaleBarRect_ = QRect(x, y - 4, bar, 8);
    painter.setPen(QPen(kInk, 2));
    painter.drawLine(x, y, x + bar, y);
    painter.drawLine(x, y - 4, x, y + 4);
    painter.drawLine(x + bar, y - 4, x + bar, y + 4);
    painter.setPen(kInk);
    painter.drawText(box.right() - pad - fm.horizontalAdvance(label), box.top() + pad + fm.ascent(),
                     label);
}

void MapOverlay::paintTitle(QPainter& painter, QSize size) const
{
    if (titleText_.isEmpty())
        return;
    QFont font = painter.font();
    font.setBold(true);
    // The bold font has to be set before the metrics are read, or the title would be measured too
    // narrow.
    painter.setFont(font);
    const QFontMetrics fm = painter.fontMetrics();
    // Between the navigator (top left) and the buttons (top right).
    int left = 8, right = size.width() - 8;
    const VexmapeventsItem& me = map_->mapevents;
    // Shown in the view, also while an export renders the view hidden.
    if (me.nav_vp && me.nav_vp->isVisibleTo(me.nav_vp->window()))
        left = me.nav_vp->geometry().right() + 8;
    // Either taskbar may be absent, and a button without a text path has no extent to avoid. The
    // leftmost remaining button sets the right limit.
    for (const VexTaskbar* bar : {me.map_taskbar, me.events_taskbar})
        if (bar)
            for (const VexText* button : bar->buttonTexts())
                if (button->text.path)
                    right = std::min(right, static_cast<int>(button->text.path->boundingRect().left()) - 8);
    // With less than 60 pixels free the title is left out instead of being cut to a few letters.
    if (right - left < 60)
        return;
    // The 12 pixels held back here are the box's side padding, added again to the width below.
    const QString text = fm.elidedText(titleText_, Qt::ElideMiddle, right - left - 12);
    const int w = fm.horizontalAdvance(text) + 12, h = fm.height() + 6;
    const QRect box((left + right) / 2 - w / 2, 4, w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPanel);
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(kInk);
    painter.drawText(box, Qt::AlignCenter, text);
    // Puts the normal weight back for anything painted after the title with this painter.
    font.setBold(false);
    painter.setFont(font);
}

void MapOverlay::paintMessage(QPainter& painter, QSize size) const
{
    const QFontMetrics fm = painter.fontMetrics();
    // Measures the text wrapped to at most 560 pixels, or to the view less 40; the flags must
    // match those of the drawText() call for the lines to break alike.
    const QRect text = fm.boundingRect(QRect(0, 0, std::min(560, size.width() - 40), 400),
                                       Qt::TextWordWrap | Qt::AlignCenter, message_);
    QRect box = text.adjusted(-12, -10, 12, 10);
    box.moveCenter(QPoint(size.width() / 2, size.height() / 2));
    painter.setPen(QColor(0, 0, 0, 120));
    painter.setBrush(QColor(255, 250, 235, 235));
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(kInk);
    // Takes off the same padding that was added around the measured text, so the text gets back
    // the area it was measured for.
    painter.drawText(box.adjusted(12, 10, -12, -10), Qt::TextWordWrap | Qt::AlignCenter, message_);
}

// The overlays by name with their samples, above the legend (or in its
// place when it shows nothing).
void MapOverlay::paintOverlayKey(QPainter& painter, QSize size) const
{
    const std::vector<OverlayLayers::Layer>& layers = overlays_->layers();
    if (layers.empty())
        return;
    const QFontMetrics fm = painter.fontMetrics();
    const int pad = 6, sample = 24, line = std::max(fm.height(), 14);
    int width = 0;
    std::vector<QString> names;
    for (const OverlayLayers::Layer& layer : layers) {
        // A layer without a name of its own goes by the last part of its path: "maps/faults.txt"
        // shows as "faults.txt".
        const QString name = layer.style.name.isEmpty()
                                 ? QString::fromStdString(layer.data.path).section('/', -1)
                                 : layer.style.name;
        names.push_back(name);
        width = std::max(width, fm.horizontalAdvance(name));
    }
    // Three paddings: left of the sample, between sample and name, and right of the name.
    width += sample + 3 * pad;
    const int height = static_cast<int>(layers.size()) * line + 2 * pad;
    // legendRect_ is null when paintLegend() had nothing to show in this paint; the key then takes
    // the legend's place at the bottom.
    const int bottom = legendRect_.isNull() ? size.height() - 8 : legendRect_.top() - 6;
    const QRect box(8, bottom - height, width, height);
    overlayKeyRect_ = box;
    painter.setPen(QColor(0, 0, 0, 90));
    painter.setBrush(kPanel);
    painter.drawRoundedRect(box, 4, 4);
    int y = box.top() + pad;
    // names was filled in the order of layers, so one index serves both.
    for (size_t i = 0; i < layers.size(); ++i, y += line) {
        OverlayLayers::paintSample(painter, QRectF(box.left() + pad, y, sample, line), layers[i]);
        painter.setPen(kInk);
        // Centres the text in its row by ascent and descent, since drawText() takes the baseline,
        // not the top.
        painter.drawText(box.left() + 2 * pad + sample, y + (line + fm.ascent() - fm.descent()) / 2,
                         names[i]);
    }
}
