/*
 * Measures UTF-8 text and places it on a viewport by a justification code, either at plot pixels
 * or at a world point. World points are projected, scaled to fractions of the plot area and passed
 * on as plot pixels; those become painter pixels, and the justification's shares of the measured
 * size then shift the baseline start away from the anchor. Sizes come from the font as given,
 * while the font set on the painter is rescaled to match them on the device. vexkit_draw_text
 * relies on the painter's current font and pen, so vexkit_setup_text has to run before it with the
 * same font.
 */
#include "vexkit_text.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QScreen>
#include <QString>

#include <cmath>
#include <cstring>

#include "VexViewport.h"
#include "vexkit_draw.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"
#include "vexkit_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;


QString toQString(const char* text)
{
    return QString::fromUtf8(text);
}

// The resolution by which a font without a device turns its points into
// pixels; texts are measured at it.
int measuringDpi()
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchY());
    // Reached when no primary screen exists.
    return 100;
}

// `font` resized so that on `device` it has the pixel size it was measured
// at. A painter turns points into pixels by its device's resolution, and
// boxes, shifts and margins are laid out in measured pixels: on an image
// or pixmap of another resolution the text would otherwise outgrow them.
QFont fontAsMeasured(const QFont& font, const QPaintDevice* device)
{
    const double points = font.pointSizeF();
    if (!device || points <= 0.0)
        return font;  // pixel-sized fonts are the same everywhere
    const int deviceDpi = device->logicalDpiY();
    const int dpi = measuringDpi();
    // A device reporting no resolution keeps the font as it is, which also keeps the division
    // below away from zero.
    if (deviceDpi <= 0 || deviceDpi == dpi)
        return font;
    QFont resized(font);
    // With 12 points measured at 96 dpi and a device of 192 dpi this gives 6 points, and both come
    // to 16 pixels.
    resized.setPointSizeF(points * dpi / deviceDpi);
    return resized;
}

// Painter pixel of a plot pixel position.
void painterPosition(const VexviewportItem* vp, double x, double y, double* cx, double* cy)
{
    *cx = vp->header.x1 + vp->mleft + x;
    *cy = vp->header.y2 - vp->mbottom - y;
}

// Draws `text` turned by `angle` degrees so that the point (shiftx, shifty)
// left of and below its baseline start lands on (cx, cy).
void drawRotated(QPainter& painter, double cx, double cy, double shiftx, double shifty,
                 double angle, const QString& text)
{
    // The shift from baseline start to anchor has to turn with the text, so the start is found by
    // turning it first and stepping back from the anchor. At 90 degrees with shiftx 20 and shifty
    // 0, s is -1 and c is 0: the start lies 20 pixels above the anchor and the text runs down
    // through it.
    const double s = std::sin(-angle * kPi / 180.0);
    const double c = std::cos(-angle * kPi / 180.0);
    const int ix = vexkit_round(cx + shifty * s - shiftx * c);
    const int iy = vexkit_round(cy + shifty * c + shiftx * s);
    painter.save();
    painter.translate(ix, iy);
    painter.rotate(angle);
    painter.drawText(0, 0, text);
    painter.restore();
}

}  // namespace

int vexkit_parse_justification(const char* just, double* jx, double* jy)
{
    *jx = 0.0;
    *jy = 0.0;
    if (!just)
        return 0;
    // For a one-letter code such as "n" this reads the terminating zero and yields 0.5, the middle
    // of that side; "ne" gives (1, 1).
    auto corner = [](char c) { return c == 'e' ? 1.0 : c == 'w' ? 0.0 : 0.5; };
    switch (just[0]) {
    case 'n':
        *jx = corner(just[1]);
        *jy = 1.0;
        break;
    case 's':
        *jx = corner(just[1]);
        *jy = 0.0;
        break;
    case 'e':
        *jx = 1.0;
        *jy = 0.5;
        break;
    case 'w':
        *jx = 0.0;
        *jy = 0.5;
        break;
    case 'c':
        *jx = 0.5;
        *jy = 0.5;
        break;
    default:
        break;
    }
    return 0;
}

int vexkit_setup_text(QPainter& painter, const QColor& color, const QFont& font)
{
    painter.setFont(fontAsMeasured(font, painter.device()));
    painter.setPen(QPen(color));
    return 0;
}

int vexkit_get_metrics(const QFont& font, const char* text, int* w, int* h)
{
    // Measured with the font as passed, not the painter's rescaled one; a null text counts as
    // empty.
    const QFontMetrics metrics(font);
    *w = metrics.boundingRect(toQString(text ? text : "")).width();
    *h = metrics.ascent();
    return 0;
}

int vexkit_fontmetrics(const QFont& font, const char* string, int* str_w, int* str_h, int* ascent,
                       int* descent)
{
    const QFontMetrics metrics(font);
    const QRect box = metrics.boundingRect(toQString(string ? string : ""));
    *str_w = box.width();
    *str_h = box.height();
    *ascent = metrics.ascent();
    *descent = metrics.descent();
    return 0;
}

void vexkit_draw_text(QPainter& painter, VexviewportItem* vp, const QFont& font, double x, double y,
                      const char* just, double angle, const char* text)
{
    if (!vp || !text || !*text)
        return;
    int w, h;
    vexkit_get_metrics(font, text, &w, &h);
    double cx, cy;
    painterPosition(vp, x, y, &cx, &cy);
    double jx, jy;
    vexkit_parse_justification(just, &jx, &jy);
    const double shiftx = jx * w;
    const double shifty = jy * h;
    const QString qtext = toQString(text);
    if (angle == 0.0) {
        // Painter y grows downwards, so adding shifty lowers the baseline: with jy 1 it drops by
        // the full ascent and the text hangs below the anchor.
        painter.drawText(vexkit_round(cx - shiftx), vexkit_round(cy + shifty), qtext);
        return;
    }
    drawRotated(painter, cx, cy, shiftx, shifty, angle, qtext);
}

void vexkit_draw_text2(QPainter& painter, VexviewportItem* vp, const QFont& font,
                       const QColor& text_color, const QColor* background, const QColor* outline,
                       double x, double y, int width, int height, const char* just, double angle,
                       const char* text, int show_not_symbol, QPainterPath** path, double* xbb,
                       double* ybb, int* wbb, int* hbb)
{
    if (!vp || !text || !*text)
        return;
    const QString qtext = toQString(text);
    const QFontMetrics metrics(font);
    const int w = metrics.boundingRect(qtext).width();
    const int wb = width > 0 ? width : w + 10;
    const int hb = height > 0 ? height : metrics.ascent() + 10;
    const int h = metrics.tightBoundingRect(qtext).height();
    // The text sits centred in the box; shifty runs from the box top to the
    // baseline.
    const double shiftx = (wb - w) / 2.0;
    // With a box height of 22 and a tight text height of 10 the baseline is 16 below the box top,
    // leaving 6 pixels above and below the text.
    const double shifty = (hb + h) / 2.0;

    double cx, cy;
    painterPosition(vp, x, y, &cx, &cy);
    double jx, jy;
    vexkit_parse_justification(just, &jx, &jy);

    // The box placement and the third justification letter play no part here; the text's own width
    // and tight height set the shift.
    if (angle != 0.0) {
        vexkit_setup_text(painter, text_color, font);
        drawRotated(painter, cx, cy, jx * w, jy * h, angle, qtext);
        return;
    }

    // The length test comes first so that just[2] is not read beyond a shorter code.
    const bool boxJustified = just && strlen(just) >= 3 && just[2] == 'b';
    int ix, iy, ixb, iyb;
    if (boxJustified) {
        ixb = vexkit_round(cx - jx * wb);
        // With jy 1 the box top is at the anchor, with jy 0 its bottom is.
        iyb = vexkit_round(cy - (1.0 - jy) * hb);
        ix = static_cast<int>(ixb + shiftx);
        iy = static_cast<int>(iyb + shifty);
    } else {
        // Here the text is placed first and the box is laid around it. With jy 0, cy 100 and
        // shifty 16 the baseline is at 100 and the box top at 84.
        ix = vexkit_round(cx - jx * w);
        iy = vexkit_round(cy + jy * h);
        ixb = static_cast<int>(ix - shiftx);
        iyb = static_cast<int>(iy - shifty);
    }

    if (background || outline) {
        // Allocated on the heap because a caller passing `path` keeps it after the return;
        // otherwise it is deleted once drawn.
        auto* box = new QPainterPath();
        box->addRect(ixb, iyb, wb, hb);
        if (background)
            vexkit_setup_fill(painter, *background);
        else
            painter.setBrush(Qt::NoBrush);
        if (outline)
            painter.setPen(QPen(*outline, 1));
        else
            painter.setPen(Qt::NoPen);
        painter.drawPath(*box);
        if (path)
            *path = box;
        else
            delete box;
    }

    // Has to follow the box, which leaves the painter with the outline's pen or with none; text
    // drawn with that pen would take the wrong colour or not show.
    vexkit_setup_text(painter, text_color, font);
    painter.drawText(ix, iy, qtext);

    if (show_not_symbol) {
        // Drawn after the text so that the stroke lies over it, from the box's top left to its
        // bottom right corner. The save and restore keep the antialiasing and the wide pen from
        // affecting later drawing.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen strike(QColor("#c0ff0000"));
        strike.setWidthF(2.0);
        painter.setPen(strike);
        painter.drawLine(QPointF(ixb, iyb), QPointF(ixb + wb, iyb + hb));
        painter.restore();
    }

    // The position returned is the anchor as passed in, not a corner of the box. The size is
    // reported even when neither background nor outline caused a box to be drawn.
    if (xbb)
        *xbb = x;
    if (ybb)
        *ybb = y;
    if (wbb)
        *wbb = wb;
    if (hbb)
        *hbb = hb;
}

void vexkit_scaletext_draw(QPainter& painter, VexviewportItem* viewport, double xpt, double ypt,
                           double xsh, double ysh, const QFont& font, const char* justification,
                           double angle, const char* text)
{
    int w, h;
    double xstart, xend, xscale, ystart, yend, yscale;
    if (!viewport || vexkit_get_scales(viewport, &w, &h, &xstart, &xend, &xscale, &ystart, &yend,
                                       &yscale) != 0)
        return;
    // Tested before the projection, which would change the marker value and let an unset point
    // through.
    if (xpt == VEX_UNSET || ypt == VEX_UNSET)
        return;
    switch (viewport->wtran) {
    case VEX_WTRAN_EDP: {
        // Copied because xpt and ypt receive the projected result.
        const double lon = xpt, lat = ypt;
        vexkit_latlon2edp(viewport->latr, viewport->lonr, lat, lon, &xpt, &ypt);
        break;
    }
    case VEX_WTRAN_MERC:
        ypt = vexkit_merc_lat2y(ypt);
        break;
    default:
        break;
    }
    // On a log axis start is in powers of ten: v 100, start 1 and scale 0.5 give 0.5. Values of
    // zero or less have no logarithm and get a fraction far outside 0 to 1, so the range test
    // below rejects them.
    auto fraction = [](double v, bool log, double start, double scale) {
        if (log)
            return v > 0.0 ? (std::log10(v) - start) * scale : -1e10;
        return (v - start) * scale;
    };
    const double fx = fraction(xpt, viewport->xmode == VEX_MODE_LOG, xstart, xscale);
    const double fy = fraction(ypt, viewport->ymode == VEX_MODE_LOG, ystart, yscale);
    // The point alone is tested, before the pixel shift, so a shifted or long text may still reach
    // beyond the plot area.
    if (fx >= 0.0 && fx <= 1.0 && fy >= 0.0 && fy <= 1.0)
        vexkit_draw_text(painter, viewport, font, w * fx + xsh, h * fy + ysh, justification,
                         angle, text);
}
