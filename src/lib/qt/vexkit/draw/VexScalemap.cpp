/*
 * Turns a stream of world points into positions normalised to the plot area, 0 to 1 from left to
 * right and from top to bottom. The caller supplies one input point, then calls popPoint until it
 * reports that no input is left or that the point was a gap. Under the equidistant projection a
 * long segment yields interpolated points before its own end, so one input can give many outputs.
 * A caller may also record a point without projecting it; settle or the next popPoint makes up for
 * that when the projected position is needed.
 */
#include "VexScalemap.h"

#include <cmath>

#include "VexViewport.h"
#include "vexkit_projection.h"
#include "vexkit_transform.h"

VexScalemap::VexScalemap(VexviewportItem* viewport, int ignoretran)
    : vp(viewport),
      wtran(ignoretran ? VEX_WTRAN_NONE : viewport->wtran),
      w(0), h(0),
      xstart(0.0), xend(0.0), xscale(0.0),
      ystart(0.0), yend(0.0), yscale(0.0),
      tran(nullptr),
      xp_last(no_point), yp_last(no_point),
      xpt(0.0), ypt(0.0), xptp(0.0), yptp(0.0),
      xinput(no_point), yinput(no_point),
      xpts_last(0.0), ypts_last(0.0),
      start(1), ndelta(0), idelta(0), delx(0.0), dely(0.0)
{
    // The viewport's y start is the bottom edge; swapping start and end and
    // negating the scale makes y run from 0 at the top to 1 at the bottom.
    if (vexkit_get_scales(viewport, &w, &h, &xstart, &xend, &xscale, &yend, &ystart, &yscale) == 0)
        yscale = -yscale;
    if (wtran == VEX_WTRAN_EDP)
        tran = new GxMapTransform(viewport->latr, viewport->lonr);
    // Kept because reset has no such argument and must choose the transformation the same way.
    ignore_tran = ignoretran;
}

VexScalemap::~VexScalemap()
{
    delete tran;
}

void VexScalemap::reset(VexviewportItem* viewport)
{
    GxMapTransform* kept = tran;
    vp = viewport;
    wtran = ignore_tran ? VEX_WTRAN_NONE : vp->wtran;
    w = h = 0;
    xstart = xend = xscale = ystart = yend = yscale = 0.0;
    xp_last = yp_last = no_point;
    xpt = ypt = xptp = yptp = 0.0;
    xinput = yinput = no_point;
    xpts_last = ypts_last = 0.0;
    start = 1;
    ndelta = idelta = 0;
    delx = dely = 0.0;
    last_unprojected = false;
    if (vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &yend, &ystart, &yscale) == 0)
        yscale = -yscale;
    tran = nullptr;
    if (wtran == VEX_WTRAN_EDP) {
        // An existing transform is overwritten in place, so repeated resets on equidistant
        // viewports allocate nothing.
        tran = kept ? kept : new GxMapTransform(vp->latr, vp->lonr);
        *tran = GxMapTransform(vp->latr, vp->lonr);
    } else {
        delete kept;
    }
}

void VexScalemap::project(double lon, double lat, double* x, double* y) const
{
    switch (wtran) {
    case VEX_WTRAN_EDP:
        tran->edpLatlon2delxy(lat, lon, x, y);
        break;
    case VEX_WTRAN_MERC:
        *x = lon;
        *y = vexkit_merc_lat2y(lat);
        break;
    default:
        *x = lon;
        *y = lat;
        break;
    }
}

void VexScalemap::projectCurrent(double lon, double lat)
{
    project(lon, lat, &xptp, &yptp);
    xpt = (xptp - xstart) * xscale;
    // With ystart 10 and yscale -0.1, plane y 10 gives 0 and plane y 0 gives 1.
    ypt = (yptp - ystart) * yscale;
}

// Upper bound, in degrees, on the arc length of the step from the last accepted point. The sum of
// both differences cannot fall below the true length, and the longitude takes the short way as
// popPoint does: 179 to -179 counts as 2.
double VexScalemap::stepLength(double lon, double lat) const
{
    double dlon = lon - xpts_last;
    if (dlon > 180.0)
        dlon -= 360.0;
    if (dlon < -180.0)
        dlon += 360.0;
    return std::fabs(dlon) + std::fabs(lat - ypts_last);
}

// Leaves xp_last and yp_last stale; last_unprojected marks that until the point is projected.
void VexScalemap::acceptUnprojected(double lon, double lat)
{
    xpts_last = lon;
    ypts_last = lat;
    last_unprojected = true;
}

void VexScalemap::settle()
{
    if (!last_unprojected)
        return;
    // This also fills xpt and ypt, which VexPolyDraw::settleLast copies as its last position.
    projectCurrent(xpts_last, ypts_last);
    xp_last = xptp;
    yp_last = yptp;
    last_unprojected = false;
}

// Makes the current input the previous point and frees the input slot. projectCurrent must have
// run for that input, since its stored results are what is returned and remembered.
int VexScalemap::accept(int disposition, double* xscaled, double* yscaled)
{
    last_unprojected = false;
    *xscaled = xpt;
    *yscaled = ypt;
    start = 0;
    xp_last = xptp;
    yp_last = yptp;
    xpts_last = xinput;
    ypts_last = yinput;
    xinput = yinput = no_point;
    return disposition;
}

int VexScalemap::popPoint(double* xscaled, double* yscaled)
{
    // A segment is in progress. With ndelta 3, two interpolated points come out for idelta 1 and
    // 2, then the end point.
    if (ndelta > 1) {
        if (idelta < ndelta) {
            // Locals are used so that xpt and xptp still hold the end point's projection for
            // accept.
            double x, y;
            project(xpts_last + idelta * delx, ypts_last + idelta * dely, &x, &y);
            ++idelta;
            *xscaled = (x - xstart) * xscale;
            *yscaled = (y - ystart) * yscale;
            return disposition_lineTo;
        }
        // The segment's own end point comes last.
        ndelta = idelta = 0;
        return accept(disposition_lineTo, xscaled, yscaled);
    }

    if (xinput == no_point && yinput == no_point)
        return disposition_noInput;

    if (xinput == gap_marker || yinput == gap_marker) {
        // The next real point starts a new sub-path, with no line across the gap.
        start = 1;
        xinput = yinput = no_point;
        return disposition_notUsed;
    }

    projectCurrent(xinput, yinput);

    // Only the equidistant projection interpolates; the other modes emit the point directly and
    // leave the previous-point fields alone.
    if (wtran != VEX_WTRAN_EDP) {
        const int disposition = start ? disposition_moveTo : disposition_lineTo;
        *xscaled = xpt;
        *yscaled = ypt;
        start = 0;
        xinput = yinput = no_point;
        return disposition;
    }

    if (last_unprojected) {
        // The segment length below needs the projected start, which was put off when this point
        // was accepted unprojected.
        project(xpts_last, ypts_last, &xp_last, &yp_last);
        last_unprojected = false;
    }

    // No interpolation towards the first point or across a gap.
    if (xp_last == no_point || start)
        return accept(disposition_moveTo, xscaled, yscaled);

    const double dx = xptp - xp_last;
    const double dy = yptp - yp_last;
    const double d2 = dx * dx + dy * dy;
    const double dpp = (xend - xstart) / w;  // projected width of one pixel
    // Written as a negation so that NaN distances also end in a single plain line.
    if (!(d2 > dpp * dpp))
        return accept(disposition_lineTo, xscaled, yscaled);

    // Rounds to the nearest pixel count: 2.7 pixels give 3 steps, 1.3 give 1 and so no
    // interpolation. The absolute value allows for a reversed x axis.
    const double steps = std::sqrt(d2) / std::fabs(dpp) + 0.5;
    // The limit is tested before the cast, so a huge or infinite count never reaches the int
    // conversion.
    ndelta = steps < max_steps ? static_cast<int>(steps) : max_steps;
    if (ndelta < 2) {
        ndelta = 0;
        return accept(disposition_lineTo, xscaled, yscaled);
    }

    // Interpolate the short way across the date line.
    delx = xinput - xpts_last;
    if (delx > 180.0)
        delx -= 360.0;
    if (delx < -180.0)
        delx += 360.0;
    dely = yinput - ypts_last;
    delx /= ndelta;
    dely /= ndelta;
    // Step 0 is the previous point, already emitted. As ndelta is now at least 2, the call below
    // takes the branch at the top and does not recurse further.
    idelta = 1;
    return popPoint(xscaled, yscaled);
}
