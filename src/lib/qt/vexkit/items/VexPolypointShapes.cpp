// The outlines of the point symbols, in pixels for drawing and from
// plot-world vertices for callers that build them on any axis mode, and the
// pen they are outlined with.
#include "VexPolypoint_p.h"

#include <cmath>

#include "vexkit_transform.h"

namespace {

// Unit vertex tables, x right and y up, first vertex repeated at the end.
const double kTriangle[][2] = {{0, 1}, {0.866025403, -0.5}, {-0.866025403, -0.5}, {0, 1}};
// Corners lie at 1 and -1 on both axes, so size is half the side: size 5 spans 10 pixels. No
// coordinate in these tables passes 1, which lets SymbolSprites::origin_of() take the size as the
// symbol's extent.
const double kSquare[][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
const double kDiamond[][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}};
const double kStar[][2] = {{0, 1},           {0.22451, 0.30902},   {0.95106, 0.30902},
                           {0.36327, -0.11803}, {0.58779, -0.80902}, {0, -0.38197},
                           {-0.58779, -0.80902}, {-0.36327, -0.11803}, {-0.95106, 0.30902},
                           {-0.22451, 0.30902}, {0, 1}};

}  // namespace

namespace vexkit_polypoint {

// A negative width leaves the pen's own default. Zero is passed on and gives Qt's cosmetic pen,
// one pixel wide at any scale.
void setOutlineWidth(QPen& pen, int width)
{
    if (width >= 0)
        pen.setWidth(width);
}

QPen symbol_pen(const QColor& colour, int width)
{
    QPen pen(colour);
    setOutlineWidth(pen, width);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

// Four cubic quarter arcs run from the rightmost point round to it again, so the outline meets
// itself without closeSubpath().
void add_ellipse(QPainterPath* path, double cx, double cy, double rx, double ry)
{
    constexpr double k = 0.5522847498307936;  // 4/3 (sqrt(2) - 1)
    const double kx = k * rx, ky = k * ry;
    path->moveTo(cx + rx, cy);
    path->cubicTo(cx + rx, cy - ky, cx + kx, cy - ry, cx, cy - ry);
    path->cubicTo(cx - kx, cy - ry, cx - rx, cy - ky, cx - rx, cy);
    path->cubicTo(cx - rx, cy + ky, cx - kx, cy + ry, cx, cy + ry);
    path->cubicTo(cx + kx, cy + ry, cx + rx, cy + ky, cx + rx, cy);
}

void append_symbol(QPainterPath* path, int symbol, int size, double cx, double cy)
{
    // y is subtracted because the tables point up while pixels count down: with size 10 and cy 50
    // the star's tip {0, 1} lands at 40.
    auto polygon = [&](const double(*v)[2], int n, int s) {
        path->moveTo(cx + s * v[0][0], cy - s * v[0][1]);
        for (int i = 1; i < n; ++i)
            path->lineTo(cx + s * v[i][0], cy - s * v[i][1]);
        path->closeSubpath();
    };
    switch (symbol) {
    case VEX_SYMBOL_TRIANGLE:
        polygon(kTriangle, 4, size);
        break;
    case VEX_SYMBOL_SQUARE:
        polygon(kSquare, 5, size);
        break;
    case VEX_SYMBOL_CIRCLE:
        add_ellipse(path, cx, cy, size, size);
        break;
    case VEX_SYMBOL_STAR:
        polygon(kStar, 11, size);
        break;
    case VEX_SYMBOL_DIAMOND:
        polygon(kDiamond, 5, size);
        break;
    default:  // point, cross, x and unknown codes: a small diamond
        // The size is ignored and the corners lie 2 pixels out; SymbolSprites::origin_of() counts
        // on the same 2.
        polygon(kDiamond, 5, 2);
        break;
    }
}

}  // namespace vexkit_polypoint

using vexkit_polypoint::add_ellipse;

// On a log axis x or y is the base-10 exponent, and the vertex offset is added before pow(), so
// the symbol keeps its shape there: x 2, size 5, vertex 1 and xonepixel 0.01 give 10^2.05, about
// 112.2.
void vexkit_polypoint_shape(VexviewportItem* vp, QPainterPath* path, int npts,
                            const double (*vertices)[2], int size, double x, double y,
                            double xonepixel, double yonepixel)
{
    for (int i = 0; i < npts; ++i) {
        double cx = x + size * vertices[i][0] * xonepixel;
        double cy = y + size * vertices[i][1] * yonepixel;
        if (vp->xmode == VEX_MODE_LOG)
            cx = std::pow(10.0, cx);
        if (vp->ymode == VEX_MODE_LOG)
            cy = std::pow(10.0, cy);
        double px = 0.0, py = 0.0;
        vexkit_get_pcoords(vp, cx, cy, &px, &py, 1, 0);
        if (i == 0)
            path->moveTo(px, py);
        else
            path->lineTo(px, py);
    }
    path->closeSubpath();
}

// Converts two opposite corners of the circle's bounding box and takes centre and radii from their
// pixels. Each of the four result pointers may be null.
void vexkit_polypoint_circle(VexviewportItem* vp, QPainterPath* path, int size, double x, double y,
                             double xonepixel, double yonepixel, double* xc, double* yc,
                             double* xsc, double* ysc)
{
    double xp = x + size * xonepixel, yp = y + size * yonepixel;
    double xm = x - size * xonepixel, ym = y - size * yonepixel;
    if (vp->xmode == VEX_MODE_LOG) {
        xp = std::pow(10.0, xp);
        xm = std::pow(10.0, xm);
    }
    if (vp->ymode == VEX_MODE_LOG) {
        yp = std::pow(10.0, yp);
        ym = std::pow(10.0, ym);
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    vexkit_get_pcoords(vp, xp, yp, &x1, &y1, 1, 0);
    vexkit_get_pcoords(vp, xm, ym, &x2, &y2, 1, 0);
    if (xc)
        *xc = 0.5 * (x1 + x2);
    if (yc)
        *yc = 0.5 * (y1 + y2);
    // The second corner is the low side, so this is negative where pixels grow with x: x1 110 and
    // x2 90 give -10. The radii below take fabs() and come out as 10 either way.
    if (xsc)
        *xsc = 0.5 * (x2 - x1);
    if (ysc)
        *ysc = 0.5 * (y2 - y1);
    add_ellipse(path, 0.5 * (x1 + x2), 0.5 * (y1 + y2), 0.5 * std::fabs(x2 - x1),
                0.5 * std::fabs(y2 - y1));
}
