// A density view of point sets too large to read as symbols: the points of
// a viewport's plot area counted per cell of a screen-space grid, on the
// worker pool, with the first points in view (in the order the points were
// given) noted for drawing as symbols on top, and a colour ramp for the
// counts.
#pragma once

#include <QColor>
#include <QImage>
#include <QRgb>

#include <cstdint>
#include <vector>

class QPainter;
struct VexviewportItem;

// One count of a plot area.
struct VexDensityGrid {
    int cell = 0;            // pixels per side of a cell
    int cols = 0, rows = 0;  // cells; the last column and row may reach past the plot
    int left = 0, top = 0;   // widget pixel of the grid's top-left corner
    std::vector<uint32_t> counts;  // rows * cols, row by row from the top
    uint32_t max = 0;        // the largest count
    long long total = 0;     // points in view (a point shown twice across the seam twice)
    std::vector<int> first;  // the first points in view, in point order
};

class VexDensityCounter {
public:
    // The points in world coordinates (longitude and latitude in degrees on
    // maps), in their order of preference for the symbols on top.
    void setPoints(std::vector<float> x, std::vector<float> y);
    size_t size() const { return x_.size(); }

    // Counts the points that fall in the plot area of `vp` on cells of
    // `cell` pixels and notes the first `want` of them. False (grid left
    // alone) when the viewport cannot be counted: no scales, a log axis.
    bool count(VexviewportItem* vp, int cell, int want, VexDensityGrid* grid);

    // Marks the points whose pixel lies in the plot area of `vp` or within
    // `margin` pixels of it (copies across the seam included): bit ids[i]
    // of `marks` for point i (bit i without ids), in words of 64 bits that
    // the caller sized and cleared. The number of points marked, or -1 when
    // the viewport cannot be counted.
    long long mark(VexviewportItem* vp, double margin, const int* ids, uint64_t* marks);

private:
    struct Frame;
    bool frameFor(VexviewportItem* vp, int cell, Frame* frame) const;
    // Calls project(i, &x, &y) with the plane coordinates of point i under
    // the viewport's projection (made ready by prepare).
    template <class Body>
    void withProjection(const VexviewportItem* vp, const Body& body);
    void prepare(int wtran);
    template <class Project>
    void countWith(const Frame& frame, int want, const Project& project);
    void reduce(VexDensityGrid* grid, int want);

    std::vector<float> x_, y_;
    std::vector<float> merc_;          // Mercator ordinates of y_, made on first use
    std::vector<float> ux_, uy_, uz_;  // unit vectors, for the equidistant projection
    std::vector<std::vector<uint32_t>> partial_;  // a grid per worker
    std::vector<std::vector<int>> firsts_;        // per chunk of points
    size_t chunks_ = 0;
};

// The ramp colour at t in 0..1 (dark and faint for few points, bright for
// many), with its opacity.
QColor vexkit_density_color(double t);
// Where a count sits on the ramp: logarithmic from 1 (0.0) to `max` (1.0).
double vexkit_density_fraction(double count, double max);
// The cells as an image of one pixel per cell, empty cells clear, faded by
// `opacity` (premultiplied ARGB).
QImage vexkit_density_image(const VexDensityGrid& grid, double opacity);
// Draws the cells over the plot area (clipped to it).
void vexkit_density_draw(QPainter& painter, const VexviewportItem* vp, const VexDensityGrid& grid,
                         double opacity);
