// The regional base of VexMap (option regional_base): zoomed in past a grid
// layer's imagery, whose pixels would show as blocks, the map fills land and
// water from the shorelines at the resolution the view needs and fades the
// imagery out: fully there up to 1.5 screen pixels per image pixel, gone from
// two on. The image keeps one opacity, so it stays one image in an export.
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VexMap.h"
#include "VexMapData.h"
#include "VexViewport.h"
#include "vexkit_draw.h"
#include "vexkit_polydraw.h"
#include "vexkit_transform.h"

namespace {

// Image pixels this many screen pixels wide or tall and more are not shown.
constexpr double kGoneAt = 2.0;
constexpr double kFullUpTo = 1.5;

}  // namespace

double VexMap::imageryOpacity(const VexMapData& data, double degrees_per_pixel) const
{
    const VexviewportItem* viewport = map.viewport;
    if (!map.regional_base || !viewport || data.resolution < 0 ||
        data.resolution >= data.frame.nresolutions || !(degrees_per_pixel > 0.0))
        return 1.0;
    const GxMapDataGrid* grid = gxmap_grid(&data.frame.resolutions[data.resolution]);
    if (!grid)
        return 1.0;
    // On Mercator an image pixel stands 1 / cos(latitude) times taller:
    // taken at the view's middle, where the user looks.
    double stretch = 1.0;
    if (viewport->wtran == VEX_WTRAN_MERC) {
        const double lat = vexkit_merc_y2lat((viewport->ybottom + viewport->ytop) / 2.0);
        stretch = 1.0 / std::cos(std::min(std::fabs(lat), 89.0) * M_PI / 180.0);
    }
    const double pixels =
        std::max(std::fabs(grid->dlon), std::fabs(grid->dlat) * stretch) / degrees_per_pixel;
    return std::clamp((kGoneAt - pixels) / (kGoneAt - kFullUpTo), 0.0, 1.0);
}

bool VexMap::drawRegionalFill(QPainter& painter, double degrees_per_pixel)
{
    const char* source = map.regional_base_source ? map.regional_base_source : "";
    if (regionalSource_ != source) {
        regional_.reset();
        regionalFailed_ = false;
        regionalSource_ = source;
    }
    if (!regional_ && !regionalFailed_) {
        regional_.reset(*source ? openMapData(source, 1) : nullptr);
        regionalFailed_ = !regional_;
    }
    if (!regional_ || !map.fill_water.color || !map.fill_land.color)
        return false;
    VexviewportItem* viewport = map.viewport;
    painter.save();
    // The grid layers draw without antialiasing; coasts need it.
    painter.setRenderHint(QPainter::Antialiasing, true);
    double x[5] = {viewport->xleft, viewport->xleft, viewport->xright, viewport->xright,
                   viewport->xleft};
    double y[5] = {viewport->ybottom, viewport->ytop, viewport->ytop, viewport->ybottom,
                   viewport->ybottom};
    vexkit_setup_fill(painter, *map.fill_water.color);
    const int wtran = viewport->wtran;
    viewport->wtran = VEX_WTRAN_NONE;
    vexkit_poly_draw(painter, viewport, 5, x, y, 1, 0, 0);
    viewport->wtran = wtran;
    regional_->setResolution(degrees_per_pixel);
    // With an outline colour the shorelines of every level are stroked a
    // pixel wide.
    Vex_Color outline[VEXMAPDATA_MAX_LEVELS] = {};
    int linewidth[VEXMAPDATA_MAX_LEVELS];
    std::fill(linewidth, linewidth + VEXMAPDATA_MAX_LEVELS, -1);
    unsigned int levels = 0;
    if (map.regional_base_outline.color) {
        std::fill(outline, outline + VEXMAPDATA_MAX_LEVELS, map.regional_base_outline);
        std::fill(linewidth, linewidth + VEXMAPDATA_MAX_LEVELS, 1);
        levels = (1u << VEXMAPDATA_MAX_LEVELS) - 1;
    }
    regional_->drawVector(painter, viewport, levels, outline, linewidth, nullptr, map.fill_water,
                          map.fill_land);
    painter.restore();
    return true;
}
