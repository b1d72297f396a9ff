/*
 * Turns a table of options into a record and, at paint time, into two calls that rule the plot
 * area, one for each axis. The constructor runs init, which hands record and table to initItem;
 * draw then reads the record and stores nothing in it. Where the lines fall is left to the shared
 * axis routines, which receive the preferred increments and the smallest spacing.
 */
#include "VexGrid.h"

#include <QColor>
#include <QPainter>

#include <cstddef>

#include "vexkit_axis.h"
#include "vexkit_transform.h"

namespace {

// Rows address fields by byte offset into VexgridItem, so a field may move within the struct, but
// its type must keep matching the row's type word.
#define GRID_FIELD(f) static_cast<int>(offsetof(VexgridItem, f))

Gx_ConfigureSpec gridTable[] = {
    {"color", "fill", "darkgray", GRID_FIELD(foreground), 0, nullptr},
    {"color", "fill_small", "lightgray", GRID_FIELD(foreground_small), 0, nullptr},
    {"int", "visible_xsmall", "1", GRID_FIELD(xsml_visible), 0, nullptr},
    {"int", "visible_x", "1", GRID_FIELD(xbig_visible), 0, nullptr},
    {"int", "visible_ysmall", "1", GRID_FIELD(ysml_visible), 0, nullptr},
    {"int", "visible_y", "1", GRID_FIELD(ybig_visible), 0, nullptr},
    {"int", "linewidth", "1", GRID_FIELD(width), 0, nullptr},
    {"int", "linewidth_small", "1", GRID_FIELD(width_small), 0, nullptr},
    {"int", "mindx", "200", GRID_FIELD(mindx), 0, nullptr},
    {"int", "mindy", "100", GRID_FIELD(mindy), 0, nullptr},
    {"double", "xincrement", "0.0", GRID_FIELD(xincr_big), 0, nullptr},
    {"double", "xincrement_small", "0.0", GRID_FIELD(xincr_sml), 0, nullptr},
    {"double", "yincrement", "0.0", GRID_FIELD(yincr_big), 0, nullptr},
    {"double", "yincrement_small", "0.0", GRID_FIELD(yincr_sml), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

#undef GRID_FIELD

const VexItemFrame gridFrame = {
    "VexGrid", "grid", true, true, VEX_ITEM_REGISTER,
    "VexGrid::VexGrid: init() error.", "VexGrid::init: setParent() error.",
};

}  // namespace

VexGrid::VexGrid(VexViewport* vp) : VexItem(gridFrame)
{
    construct([&] { init(vp); });
}

VexGrid::~VexGrid()
{
    VexConfigure::freeRecord(gridTable, &grid);
}

void VexGrid::init(VexViewport* vp)
{
    // The callback fills fields that have no option row. Without it both pen styles would stay 0,
    // which is Qt::NoPen.
    initItem(vp, grid, gridTable, [&] {
        grid.header = {0, 0, 5000, 5000};
        grid.style = grid.style_small = 1;
    });
}

void VexGrid::draw(QPainter& painter)
{
    VexviewportItem* vp = grid.viewport;
    int w, h;
    double xstart, xend, xscale, ystart, yend, yscale;
    // The scales go unused here: the call serves as a test, and a nonzero result skips the paint.
    if (!vp || vexkit_get_scales(vp, &w, &h, &xstart, &xend, &xscale, &ystart, &yend, &yscale) != 0)
        return;
    const QColor* big = grid.foreground.color;
    const QColor* small = grid.foreground_small.color;
    // A hidden set is drawn with width -1, which switches it off.
    auto width = [](int visible, int w) { return visible ? w : -1; };
    // With visible_x 0 and linewidth 3, the major width passed is -1 while the minor lines keep
    // their own width.
    vexkit_draw_xaxis_stuff(painter, vp, big, width(grid.xbig_visible, grid.width), grid.style,
                            grid.xincr_big, 0.0, 1.0, small,
                            width(grid.xsml_visible, grid.width_small), grid.style_small,
                            grid.xincr_sml, 0.0, 1.0, grid.mindx);
    vexkit_draw_yaxis_stuff(painter, vp, big, width(grid.ybig_visible, grid.width), grid.style,
                            grid.yincr_big, 0.0, 1.0, small,
                            width(grid.ysml_visible, grid.width_small), grid.style_small,
                            grid.yincr_sml, 0.0, 1.0, grid.mindy);
}
