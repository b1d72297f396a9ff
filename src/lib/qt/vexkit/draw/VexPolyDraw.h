// Path builder: runs world points through a VexScalemap and appends them to a
// QPainterPath in plot-area pixels (origin at the plot area's top-left
// corner; the caller translates the painter by the left and top margins).
// Points off the plot area are left out wherever that cannot change what is
// visible, which keeps paths of long or densified outlines short on
// zoomed-in maps; the painter does the exact clipping.
#pragma once

class QPainterPath;
class VexScalemap;
struct VexviewportItem;

class VexPolyDraw {
public:
    // The viewport's scales must be valid (plot area at least 3 x 3 pixels).
    VexPolyDraw(VexviewportItem* viewport, int ignoretran);
    ~VexPolyDraw();

    VexPolyDraw(const VexPolyDraw&) = delete;
    VexPolyDraw& operator=(const VexPolyDraw&) = delete;

    // Starts again as if newly made on `viewport` as it is now, without
    // allocating: one builder can then draw many separate paths.
    void reset(VexviewportItem* viewport);

    // Appends npts points to `path` and returns it. start non-zero begins a
    // new sub-path with the first point this call emits, wherever it lies.
    // subtract non-zero cuts the points' polygon out of `path` instead.
    // Consecutive calls continue one path. A coordinate equal to 2e30, or
    // not finite, breaks the line.
    QPainterPath* addPoints(QPainterPath* path, int npts, double* xpts, double* ypts, int start,
                            int subtract);

    // Cell of a normalised point: 0..8 row by row from the top, 4 the plot area.
    static int zone(double x, double y);

    VexScalemap* smap;
    int w, h;
    double x_last, y_last;
    int ret_last;
    int zone_last;
    int first;

    // Under the equidistant projection, points whose segments provably stay
    // in the outside cell of the point before them skip projection and
    // densification: they would add nothing to the path, so the path is the
    // same either way. Non-zero (the default) enables it.
    int skip_hidden;
    long skipped;  // input points skipped that way

private:
    // Runs one point through the pipeline and the cell rule.
    void feed(QPainterPath* target, double lon, double lat, int& start);
    // Skips the point when it provably continues a hidden run.
    bool skipHidden(double lon, double lat);
    double hiddenBudget() const;
    void settleLast();

    // Degrees of lon/lat path length the current run of hidden points may
    // still travel before it could leave its cell; negative when no run.
    double run_left;
    bool last_unprojected;  // x_last, y_last await the pipeline's settle()
};
