// Path builder: runs world points through a VexScalemap and appends them to a
// QPainterPath in plot-area pixels (origin at the plot area's top-left
// corner; the caller translates the painter by the left and top margins).
// Points off the plot area are left out wherever that cannot change what is
// visible, which keeps paths of long or densified outlines short on
// zoomed-in maps; the painter does the exact clipping.
#pragma once

#include <QPointF>

#include <vector>

class QPainterPath;
class VexScalemap;
struct VexviewportItem;

// The sub-paths addPoints appends to a QPainterPath, as plain points, element
// for element as the path keeps them (a moveTo right after a moveTo moves
// it, a lineTo to the current point is dropped, a path starts at (0, 0)).
// Drawn with drawPolyline and drawPolygon they make the path's picture
// without the converted copy the painter makes of every changed path.
struct VexPointRuns {
    std::vector<QPointF> points;
    std::vector<int> starts;  // index in `points` of each sub-path's first point
    size_t path_first = 0;    // sub-paths before this one belong to earlier paths

    // Drops every path; the memory is kept.
    void clear()
    {
        points.clear();
        starts.clear();
        path_first = 0;
    }
    // Begins a new path after the ones already held.
    void newPath() { path_first = starts.size(); }
    // Sub-paths of the current path, and one sub-path's points.
    size_t runs() const { return starts.size() - path_first; }
    int runSize(size_t run) const
    {
        const size_t next = run + 1;
        return (next < starts.size() ? starts[next] : int(points.size())) - starts[run];
    }
    void moveTo(double x, double y);
    void lineTo(double x, double y);
};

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
    // The same elements appended to the current path of `runs`.
    void addPoints(VexPointRuns* runs, int npts, const double* xpts, const double* ypts,
                   int start);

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
    // Appends the points to `target` (a QPainterPath or VexPointRuns).
    template <class Target>
    void append(Target* target, int npts, const double* xpts, const double* ypts, int start);
    // Runs one point through the pipeline and the cell rule.
    template <class Target>
    void feed(Target* target, double lon, double lat, int& start);
    // Skips the point when it provably continues a hidden run.
    bool skipHidden(double lon, double lat);
    double hiddenBudget() const;
    void settleLast();

    // Degrees of lon/lat path length the current run of hidden points may
    // still travel before it could leave its cell; negative when no run.
    double run_left;
    bool last_unprojected;  // x_last, y_last await the pipeline's settle()
};
