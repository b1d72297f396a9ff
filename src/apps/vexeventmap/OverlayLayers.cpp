// Drawing the overlays through the viewport's projection.
#include "OverlayLayers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

#include "VexViewport.h"
#include "vexkit_polydraw.h"
#include "vexkit_transform.h"

namespace {

// Draws the stored overlays on a widget laid over the viewport, in the order they were added.
// paintEvent and any other caller of paintLayers share one path: all features first through
// paintFeature, then all labels, clipped to plotRect. Points and labels are placed by pixelOf,
// while lines and rings go to vexkit_poly_draw in degrees. overlayPen and paintSymbol also serve
// paintSample, so a legend sample follows the same style as the map.
QPen overlayPen(const OverlayStyle& s)
{
    QPen pen(s.color, s.width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (!s.dash.isEmpty()) {
        // Qt counts dashes in line widths; the style gives pixels.
        const double unit = std::max(s.width, 1.0);
        // With width 2, a dash of 6 and 3 pixels becomes 3 and 1.5 widths, which Qt multiplies
        // back to 6 and 3.
        QVector<qreal> pattern;
        for (qreal d : s.dash)
            pattern << d / unit;
        // Round caps would stretch each dash by half a width at both ends and eat into the gaps.
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern(pattern);
    }
    return pen;
}

QPainterPath symbolPath(QPointF c, const OverlayStyle& s)
{
    const double r = s.size / 2.0;
    QPainterPath path;
    if (s.symbol == QLatin1String("square")) {
        path.addRect(c.x() - r, c.y() - r, 2 * r, 2 * r);
    } else if (s.symbol == QLatin1String("triangle") || s.symbol == QLatin1String("star")) {
        const int tips = s.symbol == QLatin1String("star") ? 5 : 3;
        const int corners = s.symbol == QLatin1String("star") ? 10 : 3;
        for (int i = 0; i < corners; ++i) {
            // A star alternates between tips at r and notches at 0.45 r; a triangle's corners lie
            // at 1.15 r. For size 10 that is 5, 2.25 and 5.75 pixels from the centre.
            const double rr = tips == 5 && i % 2 ? r * 0.45 : r * (tips == 3 ? 1.15 : 1.0);
            // Starts at -90 degrees, which is straight up because y grows downwards, then steps
            // 120 degrees for a triangle or 36 for a star.
            const double a = -M_PI / 2 + i * 2 * M_PI / corners;
            const QPointF p(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        path.closeSubpath();
    } else {
        path.addEllipse(c, r, r);
    }
    return path;
}

}  // namespace

OverlayLayers::OverlayLayers(VexViewport* vp) : QWidget(vp), vp_(vp)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then paints no background for this widget, so the map below shows between the overlays.
    setAttribute(Qt::WA_NoSystemBackground);
    vp->registerItem(this);
}

void OverlayLayers::add(OverlayData data, OverlayStyle style)
{
    Layer layer;
    // The kinds are collected once here for paintSample, and before the move below empties data.
    for (const OverlayFeature& f : data.features) {
        layer.hasPoints = layer.hasPoints || f.kind == OverlayFeature::Point;
        layer.hasLines = layer.hasLines || f.kind == OverlayFeature::Line;
        layer.hasPolygons = layer.hasPolygons || f.kind == OverlayFeature::Polygon;
    }
    layer.data = std::move(data);
    layer.style = std::move(style);
    layers_.push_back(std::move(layer));
    update();
}

// The viewport's box less its margins. A left edge at 10 with w 500, mleft 40 and mright 20 gives
// a plot from 50 that is 440 wide.
QRectF OverlayLayers::plotRect() const
{
    const VexviewportItem& r = vp_->viewport;
    return QRectF(r.header.x1 + r.mleft, r.header.y1 + r.mtop, r.w - r.mleft - r.mright,
                  r.h - r.mtop - r.mbottom);
}

bool OverlayLayers::pixelOf(QPointF lonlat, QPointF* pixel) const
{
    VexviewportItem* r = &vp_->viewport;
    const QRectF plot = plotRect();
    // The same meridian can be written a turn apart: on a map running from 0 to 360, longitude
    // -170 is found only as 190. The value as given is tried first, and the first one inside the
    // plot wins.
    for (double turn : {0.0, 360.0, -360.0}) {
        double x = 0, y = 0;
        if (vexkit_get_pcoords(r, lonlat.x() + turn, lonlat.y(), &x, &y, 0, 0) != 0)
            return false;
        if (std::isfinite(x) && std::isfinite(y) && plot.contains(x, y)) {
            *pixel = QPointF(x, y);
            return true;
        }
        if (r->wtran == VEX_WTRAN_EDP)
            return false;  // no second longitude on the globe
    }
    return false;
}

void OverlayLayers::paintFeature(QPainter& painter, const OverlayFeature& f,
                                 const OverlayStyle& s) const
{
    VexviewportItem* r = &vp_->viewport;
    if (f.kind == OverlayFeature::Point) {
        QPointF at;
        // A point whose position is outside the plot is skipped whole, even if its symbol would
        // reach over the edge.
        if (pixelOf(f.parts.front().front(), &at))
            paintSymbol(painter, at, s);
        return;
    }
    // Declared outside the loop so that the buffers are reused from one part to the next.
    std::vector<double> x, y;
    const bool polygon = f.kind == OverlayFeature::Polygon;
    for (size_t part = 0; part < f.parts.size(); ++part) {
        const QVector<QPointF>& pts = f.parts[part];
        x.resize(pts.size());
        y.resize(pts.size());
        for (int i = 0; i < pts.size(); ++i) {
            x[i] = pts[i].x();
            y[i] = pts[i].y();
        }
        // Holes are outlined only; the outer ring carries the fill.
        if (polygon && part == 0 && s.fill.isValid()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.fill);
            vexkit_poly_draw(painter, r, pts.size(), x.data(), y.data(), 1, 0, 0);
        }
        // Width 0 means no outline. The test is needed because Qt draws a pen of width 0 as a
        // one-pixel line. Coming after the fill, the outline stays on top of it.
        if (s.width > 0.0) {
            painter.setPen(overlayPen(s));
            painter.setBrush(Qt::NoBrush);
            vexkit_poly_draw(painter, r, pts.size(), x.data(), y.data(), 0, polygon ? 1 : 0, 0);
        }
    }
}

// Gives a feature at most one label. With 5 vertices the anchor is index 2, and with a single
// point it is index 0. If that vertex is outside the plot there is no label, even when other parts
// of the feature are visible.
void OverlayLayers::paintLabel(QPainter& painter, const OverlayFeature& f,
                               const OverlayStyle& s) const
{
    if (f.label.isEmpty())
        return;
    // Points are labelled beside their symbol, lines and areas at a middle
    // vertex of their first part.
    const QVector<QPointF>& first = f.parts.front();
    QPointF at;
    if (!pixelOf(first[first.size() / 2], &at))
        return;
    QFont font = painter.font();
    font.setPointSizeF(s.fontSize);
    painter.setFont(font);
    const QFontMetricsF fm(font);
    // Beside a point of size 6 the text starts 6 pixels to the right, with its baseline lowered by
    // about half the ascent so that it sits level with the symbol.
    const QPointF base = f.kind == OverlayFeature::Point
                             ? at + QPointF(s.size / 2.0 + 3.0, fm.ascent() / 2.0 - 1.0)
                             : at + QPointF(3.0, -3.0);
    // A white halo keeps the text readable over imagery.
    QPainterPath halo;
    halo.addText(base, font, f.label);
    // The halo is stroked first; in the other order it would cover the edges of the letters.
    painter.strokePath(
        halo, QPen(QColor(255, 255, 255, 210), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(base, f.label);
}

void OverlayLayers::paintLayers(QPainter& painter) const
{
    const QRectF plot = plotRect();
    if (plot.width() < 3 || plot.height() < 3)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Intersecting keeps a clip the caller has already set on the painter. The save and restore
    // around the drawing return its clip, pen, brush and font unchanged.
    painter.setClipRect(plot, Qt::IntersectClip);
    for (const Layer& layer : layers_)
        for (const OverlayFeature& f : layer.data.features)
            paintFeature(painter, f, layer.style);
    // Labels last, over every line.
    for (const Layer& layer : layers_)
        for (const OverlayFeature& f : layer.data.features)
            paintLabel(painter, f, layer.style);
    painter.restore();
}

void OverlayLayers::paintSymbol(QPainter& painter, QPointF at, const OverlayStyle& s)
{
    // A symbol outline is at least one pixel wide and always solid; the dash pattern applies to
    // lines and polygon edges only.
    painter.setPen(s.width > 0.0 ? QPen(s.color, std::max(1.0, s.width)) : QPen(Qt::NoPen));
    painter.setBrush(s.fill.isValid() ? QBrush(s.fill) : QBrush(Qt::NoBrush));
    painter.drawPath(symbolPath(at, s));
}

// A layer of mixed kinds shows a patch in preference to a line, with the point symbol drawn over
// either.
void OverlayLayers::paintSample(QPainter& painter, const QRectF& box, const Layer& layer)
{
    const OverlayStyle& s = layer.style;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (layer.hasPolygons) {
        painter.setPen(s.width > 0.0 ? overlayPen(s) : QPen(Qt::NoPen));
        painter.setBrush(s.fill.isValid() ? QBrush(s.fill) : QBrush(Qt::NoBrush));
        painter.drawRect(box.adjusted(1, 2, -1, -2));
    } else if (layer.hasLines) {
        painter.setPen(overlayPen(s));
        painter.drawLine(QPointF(box.left(), box.center().y()),
                         QPointF(box.right(), box.center().y()));
    }
    if (layer.hasPoints) {
        // Works on a copy so that a large symbol can be cut to the height of the box without
        // touching the layer's style: size 30 in a box 12 high is drawn at 12.
        OverlayStyle small = s;
        small.size = std::min(s.size, box.height());
        paintSymbol(painter, box.center(), small);
    }
    painter.restore();
}

void OverlayLayers::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintLayers(painter);
}
