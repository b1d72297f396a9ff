// Point pipeline of the path builder: turns world points one at a time into
// normalised plot-area coordinates (x 0..1 left to right, y 0..1 top to
// bottom), applying the viewport's map projection, breaking lines at gap
// markers and, under the equidistant projection, densifying segments to about
// one point per pixel so that straight lon/lat segments come out as curves.
#pragma once

class GxMapTransform;
struct VexviewportItem;

class VexScalemap {
public:
    // What popPoint produced.
    static constexpr int disposition_noInput = -1;  // nothing pending: push the next point
    static constexpr int disposition_notUsed = 0;   // a gap marker was consumed
    static constexpr int disposition_moveTo = 1;    // the point starts a sub-path
    static constexpr int disposition_lineTo = 2;    // the point continues the sub-path

    // Marks an empty input slot and "no point accepted yet".
    static constexpr double no_point = -900000000.0;
    // A coordinate equal to this ends the current line.
    static constexpr double gap_marker = 2e30;
    // Densification never splits one segment into more steps than this, so
    // that an extreme zoom cannot stall a paint.
    static constexpr int max_steps = 16384;

    // The viewport's scales must be valid (plot area at least 3 x 3 pixels).
    // ignoretran non-zero ignores the viewport's projection.
    VexScalemap(VexviewportItem* viewport, int ignoretran);
    ~VexScalemap();

    VexScalemap(const VexScalemap&) = delete;
    VexScalemap& operator=(const VexScalemap&) = delete;

    // Starts again as if newly made on `viewport` as it is now, without
    // allocating: for callers that run many lines through one pipeline.
    void reset(VexviewportItem* viewport);

    // Makes the point the pending input (replacing any pending one). Returns 0.
    int pushPoint(double xpt, double ypt)
    {
        xinput = xpt;
        yinput = ypt;
        return 0;
    }

    // One output step: writes a normalised point on disposition_moveTo and
    // disposition_lineTo, nothing otherwise. Call after every push until it
    // returns disposition_noInput or disposition_notUsed.
    int popPoint(double* xscaled, double* yscaled);

    // Length in degrees of longitude plus latitude of the segment from the
    // last accepted point to (lon, lat), taken the short way across the date
    // line as densification does. It bounds the length on the sphere of the
    // curve that densification would trace.
    double stepLength(double lon, double lat) const;
    // Accepts (lon, lat) as the next line point without projecting it or
    // densifying the segment to it, for a caller that has proved that none of
    // those points could show. Needs a point accepted before, nothing pending.
    void acceptUnprojected(double lon, double lat);
    // Projects a point accepted unprojected, so that every field is as if it
    // had gone through popPoint. popPoint does this itself when needed.
    void settle();

    VexviewportItem* vp;
    int wtran;
    int w, h;
    double xstart, xend, xscale;
    double ystart, yend, yscale;  // ystart is the TOP edge, yscale negative
    GxMapTransform* tran;
    double xp_last, yp_last;
    double xpt, ypt;
    double xptp, yptp;
    double xinput, yinput;
    double xpts_last, ypts_last;
    int start;
    int ndelta;
    int idelta;
    double delx, dely;

private:
    bool last_unprojected = false;  // the last accepted point awaits projection
    int ignore_tran = 0;            // as given to the constructor

    void project(double lon, double lat, double* x, double* y) const;
    void projectCurrent(double lon, double lat);  // into xptp, yptp and xpt, ypt
    int accept(int disposition, double* xscaled, double* yscaled);
};
