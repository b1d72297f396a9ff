/*
 * Converts between widget pixels and world coordinates in two stages: each axis is scaled,
 * linearly or by logarithm, between plane values and the plot area, and an optional equidistant or
 * Mercator step links plane values to longitude and latitude. vexkit_get_scales derives the
 * scaling from the bounds stored in the viewport, and both pixel conversions rely on it and fail
 * with it. vexkit_translate_and_gain rewrites those same bounds, so later conversions follow the
 * new view. The longitude unwrapper stands apart and keeps its own running state.
 */
#include "vexkit_transform.h"

#include <QPainterPath>

#include <cmath>

#include "VexViewport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct AxisScale {
    double start;
    double end;
    double scale;
    bool valid;  // false on a log axis whose bounds are not both positive
};

AxisScale axis_scale(int mode, double lo, double hi)
{
    AxisScale a{lo, hi, 0.0, true};
    if (mode == VEX_MODE_LOG) {
        // The negated tests also reject NaN bounds, which a plain lo <= 0 would let through to the
        // logarithm.
        if (!(lo > 0.0) || !(hi > 0.0)) {
            a.valid = false;
            return a;
        }
        a.start = std::log10(lo);
        a.end = std::log10(hi);
    }
    // The scale is signed: bounds 10 and 0 give -0.1, so a reversed axis needs no case of its own.
    a.scale = 1.0 / (a.end - a.start);
    return a;
}

int plot_width(const VexviewportItem* vp) { return vp->w - vp->mleft - vp->mright; }
int plot_height(const VexviewportItem* vp) { return vp->h - vp->mbottom - vp->mtop; }

// Shift in axis units for a pixel offset; 0 where the axis cannot be scaled
// (degenerate or not yet computed bounds give an infinite scale).
double axis_shift(double pixels, int size, const AxisScale& a)
{
    if (pixels == 0.0 || !a.valid)
        return 0.0;
    // With 50 pixels on a 200 pixel axis running 0 to 10, the scale is 0.1 and t = 0.25 / 0.1 =
    // 2.5 axis units.
    const double t = (pixels / size) / a.scale;
    return std::isfinite(t) ? t : 0.0;
}

// One bound: the specified one, else the fallback data bound (`widened` when
// the data bounds coincide), else the default.
double base_bound(double spc, double data, bool same, double widened, double fallback)
{
    // Each end is chosen separately, so one end may be specified while the other follows the data.
    if (spc != VEX_UNSET)
        return spc;
    if (data != VEX_UNSET)
        return same ? widened : data;
    return fallback;
}

// Bounds of one axis from the specified bounds, else the fallback data
// bounds, else a default range, shifted by t axis units.
void shifted_bounds(int mode, double t, double spc_lo, double spc_hi, double dmin, double dmax,
                    double* lo, double* hi)
{
    // This also holds when both data bounds are unset, but base_bound then takes the default and
    // ignores the widened value.
    const bool same = dmin == dmax;
    if (mode == VEX_MODE_LOG) {
        // Adding t to an exponent multiplies the value by 10^t, so t = 1 turns 1..100 into
        // 10..1000.
        const double f = t == 0.0 ? 1.0 : std::pow(10.0, t);
        *lo = base_bound(spc_lo, dmin, same, dmin * 0.1, 0.1) * f;
        *hi = base_bound(spc_hi, dmax, same, dmax * 10.0, 10.0) * f;
        return;
    }
    *lo = base_bound(spc_lo, dmin, same, dmin - 10.0, -10.0) + t;
    *hi = base_bound(spc_hi, dmax, same, dmax + 10.0, 10.0) + t;
}

// Widens (gain > 1) or narrows the range about the anchor value.
void apply_gain(int mode, double anchor, double gain, double* lo, double* hi)
{
    if (mode == VEX_MODE_LOG) {
        // Distances are measured in exponents here. Anchor 10, range 1..100 and gain 2 give
        // 0.1..1000, with the anchor keeping its place on the axis.
        const double la = std::log10(anchor);
        *lo = std::pow(10.0, la - (la - std::log10(*lo)) * gain);
        *hi = std::pow(10.0, la + (std::log10(*hi) - la) * gain);
    } else {
        *lo = anchor - (anchor - *lo) * gain;
        *hi = anchor + (*hi - anchor) * gain;
    }
}

}  // namespace

double vexkit_merc_lat2y(double lat)
{
    // The formula diverges at the poles, so both are cut off before the tangent is taken.
    if (lat >= 90.0)
        return 100000.0;
    if (lat <= -90.0)
        return -100000.0;
    return std::log(std::tan(lat * (kPi / 2.0) / 180.0 + kPi / 4.0)) * 180.0 / kPi;
}

double vexkit_merc_y2lat(double y)
{
    // The clamped pole ordinates come back as 90 and -90, because the exponential overflows to
    // infinity or underflows to 0 and atan takes both.
    return (2.0 * std::atan(std::exp(y * kPi / 180.0)) - kPi / 2.0) * 180.0 / kPi;
}

int vexkit_get_scales(VexviewportItem* vp, int* w, int* h, double* xstart, double* xend,
                      double* xscale, double* ystart, double* yend, double* yscale)
{
    const int W = plot_width(vp);
    // The sizes are stored as they are checked, so after a -1 w and h may have been written while
    // the starts, ends and scales have not.
    if (W < 3)
        return -1;
    *w = W;
    const int H = plot_height(vp);
    if (H < 3)
        return -1;
    *h = H;
    const AxisScale xa = axis_scale(vp->xmode, vp->xleft, vp->xright);
    const AxisScale ya = axis_scale(vp->ymode, vp->ybottom, vp->ytop);
    if (!xa.valid || !ya.valid)
        return -1;
    *xstart = xa.start;
    *xend = xa.end;
    *xscale = xa.scale;
    *ystart = ya.start;
    *yend = ya.end;
    *yscale = ya.scale;
    return 0;
}

int vexkit_get_wcoords(VexviewportItem* vp, double x, double y, double* xcoord, double* ycoord,
                       int no_wtran, int no_pscale)
{
    double xc = x;
    double yc = y;
    if (!no_pscale) {
        int W, H;
        double xstart, xend, xscale, ystart, yend, yscale;
        if (vexkit_get_scales(vp, &W, &H, &xstart, &xend, &xscale, &ystart, &yend, &yscale) < 0)
            return -1;
        // A pixel 50 to the right of the plot area's left edge, with W = 200 and an axis of 0..10,
        // gives 0.25 / 0.1 + 0 = 2.5.
        xc = ((x - vp->x - vp->mleft) / W) / xscale + xstart;
        // Pixel rows grow downwards, so the distance is taken up from the bottom edge of the plot
        // area.
        yc = ((vp->y + vp->mtop + H - y) / H) / yscale + ystart;
        // The scales of a log axis work on exponents, so the power must be restored before any
        // projection is undone.
        if (vp->xmode == VEX_MODE_LOG)
            xc = std::pow(10.0, xc);
        if (vp->ymode == VEX_MODE_LOG)
            yc = std::pow(10.0, yc);
    }
    if (!no_wtran) {
        if (vp->wtran == VEX_WTRAN_EDP) {
            double lat, lon;
            vexkit_edp2latlon(vp->latr, vp->lonr, xc, yc, &lat, &lon);
            xc = lon;
            yc = lat;
        } else if (vp->wtran == VEX_WTRAN_MERC) {
            yc = vexkit_merc_y2lat(yc);
        }
    }
    *xcoord = xc;
    *ycoord = yc;
    return 0;
}

int vexkit_get_pcoords(VexviewportItem* vp, double xcoord, double ycoord, double* x, double* y,
                       int no_wtran, int no_pscale)
{
    int W = 0, H = 0;
    double xstart = 0, xend = 0, xscale = 0, ystart = 0, yend = 0, yscale = 0;
    if (!no_pscale &&
        vexkit_get_scales(vp, &W, &H, &xstart, &xend, &xscale, &ystart, &yend, &yscale) < 0)
        return -1;

    double xc = xcoord;
    double yc = ycoord;
    if (!no_wtran) {
        if (vp->wtran == VEX_WTRAN_EDP)
            vexkit_latlon2edp(vp->latr, vp->lonr, ycoord, xcoord, &xc, &yc);
        else if (vp->wtran == VEX_WTRAN_MERC)
            yc = vexkit_merc_lat2y(ycoord);
    }
    // The logarithm is taken even with no_pscale, so such a call returns exponents for positive
    // values on a log axis.
    if (vp->xmode == VEX_MODE_LOG && xc > 0.0)
        xc = std::log10(xc);
    if (vp->ymode == VEX_MODE_LOG && yc > 0.0)
        yc = std::log10(yc);

    if (!no_pscale) {
        *x = vp->mleft + xscale * (xc - xstart) * W + vp->x;
        *y = (vp->y + vp->mtop + H) - H * yscale * (yc - ystart);
    } else {
        *x = xc;
        *y = yc;
    }
    return 0;
}

int vexkit_translate_and_gain(VexviewportItem* vp, double dx_translate, double dy_translate,
                              int xgain_anchor, int ygain_anchor, double xgain, double ygain)
{
    const int W = plot_width(vp);
    const int H = plot_height(vp);
    // This check precedes every write, so a plot area that is too small leaves the bounds
    // untouched.
    if (W < 3 || H < 3)
        return -1;

    // Shifts come from the bounds now in effect. Before the first draw those
    // are unset (range 0, infinite scale) and the shift is 0.
    const double tx = axis_shift(dx_translate, W, axis_scale(vp->xmode, vp->xleft, vp->xright));
    // Pixel y grows downwards and the axis upwards, hence the minus sign.
    const double ty = axis_shift(-dy_translate, H, axis_scale(vp->ymode, vp->ybottom, vp->ytop));

    // The bounds are rebuilt from the specified or data bounds, not from those in effect, so
    // repeated calls do not add up; zero translation with gains of 1 restores the unshifted view.
    // The shifts must be computed first because this overwrites the bounds they are read from.
    shifted_bounds(vp->xmode, tx, vp->spc_xleft, vp->spc_xright, vp->xmin, vp->xmax, &vp->xleft,
                   &vp->xright);
    shifted_bounds(vp->ymode, ty, vp->spc_ybottom, vp->spc_ytop, vp->ymin, vp->ymax, &vp->ybottom,
                   &vp->ytop);

    if (xgain == 1.0 && ygain == 1.0)
        return 0;
    double ax, ay;
    // The anchor is read with the shifted bounds and without the world transformation, since the
    // bounds are plane values. If this fails, the shifted bounds stay in place.
    if (vexkit_get_wcoords(vp, xgain_anchor, ygain_anchor, &ax, &ay, 1, 0) < 0)
        return -1;
    if (xgain != 1.0)
        apply_gain(vp->xmode, ax, xgain, &vp->xleft, &vp->xright);
    if (ygain != 1.0)
        apply_gain(vp->ymode, ay, ygain, &vp->ybottom, &vp->ytop);
    return 0;
}

double ViewportWrapLongitude::wrapLongitude(double lon)
{
    // A value that is not finite is handed back without touching the state, otherwise it would
    // spoil every later comparison.
    if (!std::isfinite(lon))
        return lon;
    // Whole turns at once, so a far-off value cannot spin the loop.
    const double d = offset + lon - lon_last;
    // After 170, an input of -170 gives d = -340, one turn is added to offset, and the result is
    // 190.
    if (d > 180.0)
        offset -= 360.0 * std::ceil((d - 180.0) / 360.0);
    else if (d < -180.0)
        offset += 360.0 * std::ceil((-180.0 - d) / 360.0);
    // These loops only mop up what rounding may leave after the step above, and their count is
    // bounded.
    for (int i = 0; i < 4 && offset + lon - lon_last > 180.0; ++i)
        offset -= 360.0;
    for (int i = 0; i < 4 && offset + lon - lon_last < -180.0; ++i)
        offset += 360.0;
    // The unwrapped value is kept, so the next longitude is compared with 190 in that example and
    // not with -170.
    lon_last = offset + lon;
    return lon_last;
}
