// The regional base (option regional_base): zoomed in past a grid layer's
// imagery, land and water are filled from shorelines and the imagery fades
// out, so no image pixel ever shows wider or taller than two screen pixels;
// off by default, and a picture the imagery resolves is left as it was.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <string>

#include "GxMapData.h"
#include "VexMapData.h"
#include "VexViewport.h"
#include "test_map_support.h"
#include "vexkit_transform.h"

using namespace vexmap_test;

namespace {

const QColor kLand(0xff, 0xf2, 0xe5);   // default fill_land
const QColor kWater(0xe0, 0xe0, 0xff);  // default fill_water

// Distance in RGB of `c` from the segment between land and water: zero for
// the fills and the antialiased mixes at their shores.
double offFills(const QColor& c)
{
    const double d[3] = {double(kLand.red() - kWater.red()), double(kLand.green() - kWater.green()),
                         double(kLand.blue() - kWater.blue())};
    const double v[3] = {double(c.red() - kWater.red()), double(c.green() - kWater.green()),
                         double(c.blue() - kWater.blue())};
    const double t = std::clamp((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) /
                                    (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]),
                                0.0, 1.0);
    return std::sqrt(std::pow(v[0] - t * d[0], 2) + std::pow(v[1] - t * d[1], 2) +
                     std::pow(v[2] - t * d[2], 2));
}

// Pixels of the image that are neither fill nor a mix of the two.
int imageryPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += offFills(image.pixelColor(x, y)) > 6.0;
    return n;
}

struct RegionalMap : MapView {
    RegionalMap(const std::string& grid, const std::string& coasts, int w, int h) : MapView(w, h)
    {
        EXPECT_EQ(setMap("maplayer_definitions", definitions(gridBlock("base", grid))), 0);
        EXPECT_EQ(setMap("maplayers", layerList({"base"})), 0);
        EXPECT_EQ(setMap("regional_base_source", coasts), 0);
        set("center_yscale", "1");
    }
};

}  // namespace

TEST(MapRegionalBase, OffByDefaultAndFadesByTheImagerysPixelSize)
{
    // The test image has 1-degree pixels; the shoreline file one land square
    // at lon 10..30, lat 10..30. 360 screen pixels across.
    const struct {
        const char* what;
        bool on;
        double width;       // degrees across
        double imageShare;  // of the NE quadrant's colour outside the square
    } cases[] = {
        {"off, zoomed in: the image as before", false, 45, 1.0},
        {"on, a screen pixel per image pixel: unchanged", true, 360, 1.0},
        {"on, 1.5 screen pixels per image pixel: unchanged", true, 240, 1.0},
        {"on, 1.75 screen pixels per image pixel: half faded", true, 360 / 1.75, 0.5},
        {"on, 2 screen pixels per image pixel: gone", true, 180, 0.0},
        {"on, zoomed in far: shorelines only", true, 45, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegionalMap view(MapFiles::get().grid(), MapFiles::get().square(), 360, 180);
        EXPECT_EQ(view.getMap("regional_base"), "0");  // off by default
        if (c.on) {
            EXPECT_EQ(view.setMap("regional_base", "yes"), 0);
        }
        view.set("wtran", "geog");
        view.setBounds(20 - c.width / 2, 20 + c.width / 2, 20 - c.width / 4, 20 + c.width / 4);
        const QImage image = view.paint();
        // Outside the square, in the north-east quadrant.
        const QColor sea = view.at(image, 20 + c.width * 0.3, 20 + c.width * 0.1);
        const auto mix = [&](int image_part, int water_part) {
            return static_cast<int>(
                std::lround(c.imageShare * image_part + (1 - c.imageShare) * water_part));
        };
        EXPECT_TRUE(sameRgb(sea,
                            QColor(mix(kNorthEast.red(), kWater.red()),
                                   mix(kNorthEast.green(), kWater.green()),
                                   mix(kNorthEast.blue(), kWater.blue())),
                            3))
            << sea.name().toStdString();
        if (c.on && c.imageShare == 0.0) {
            EXPECT_TRUE(sameRgb(view.at(image, 20, 20), kLand));
            EXPECT_EQ(imageryPixels(image), 0);
        }
    }
}

TEST(MapRegionalBase, ShorelinesOutlinedWhenAColourIsGiven)
{
    for (const bool outlined : {false, true}) {
        SCOPED_TRACE(outlined);
        RegionalMap view(MapFiles::get().grid(), MapFiles::get().square(), 360, 180);
        EXPECT_EQ(view.setMap("regional_base", "yes"), 0);
        if (outlined) {
            EXPECT_EQ(view.setMap("regional_base_outline", "black"), 0);
        }
        view.set("wtran", "geog");
        view.setBounds(0, 45, 10, 32.5);
        const QImage image = view.paint();
        // The square's western edge at lon 10, and its inside.
        const QPoint edge = view.pixelOf(10, 20);
        int darkest = 255;
        for (int dx = -1; dx <= 1; ++dx)
            darkest = std::min(darkest, image.pixelColor(edge + QPoint(dx, 0)).lightness());
        EXPECT_EQ(darkest < 150, outlined) << darkest;
        EXPECT_TRUE(sameRgb(view.at(image, 20, 20), kLand));
    }
}

TEST(MapRegionalBase, MissingShorelinesLeaveTheImage)
{
    RegionalMap view(MapFiles::get().grid(), MapFiles::get().missing(), 360, 180);
    EXPECT_EQ(view.setMap("regional_base", "yes"), 0);
    view.set("wtran", "geog");
    view.setBounds(0, 45, 10, 32.5);
    vexkit_test::captureOutput(2, [&] {
        const QImage image = view.paint();
        EXPECT_TRUE(sameRgb(view.at(image, 20, 20), kNorthEast));
    });
}

// The bundled world image over the bundled shorelines (the build's regional
// ones where it made them), on Mercator as the viewer shows it, zoomed from
// the whole world to Taiwan, 200 km across: wherever the imagery shows, its
// pixels in the middle of the view, measured by the library's own
// transform, are less than two screen pixels wide and tall.
TEST(MapRegionalBase, NoImagePixelLargerThanTwoScreenPixelsAtAnyZoom)
{
    const std::string grid = GxMapData::resolvePath("bluemarble.grid.gxm");
    std::string coasts = GxMapData::resolvePath("coasts-regional.vector.gxm");
    if (coasts.empty())
        coasts = GxMapData::resolvePath("coasts.vector.gxm");
    if (grid.empty() || coasts.empty())
        GTEST_SKIP() << "the bundled map data is not there";
    const int w = 800, h = 600;
    int imageRows = 0, zoomsChecked = 0;
    for (double width = 360.0; width >= 1.9; width /= 1.6) {
        SCOPED_TRACE(width);
        RegionalMap view(grid, coasts, w, h);
        EXPECT_EQ(view.setMap("regional_base", "yes"), 0);
        view.set("wtran", "merc");
        const double lat = width < 300 ? 23.6 : 0.0, lon = width < 300 ? 121.0 : 0.0;
        // Mercator bounds are given as latitudes; the aspect sets their span.
        const double half = std::min(width * h / w / 2, 60.0);
        view.setBounds(lon - width / 2, lon + width / 2, lat - half, lat + half);
        const QImage image = view.paint();
        const VexMapLayerParams* params = view.map->maplayerParams("base");
        ASSERT_TRUE(params && params->mapdata);
        const VexMapData& data = *params->mapdata;
        const GxMapDataGrid* g = gxmap_grid(&data.frame.resolutions[data.resolution]);
        ASSERT_NE(g, nullptr);
        const VexviewportItem& r = view.record();
        const double wide = g->dlon / ((r.xright - r.xleft) / w);
        int rows = 0;
        for (int y = 0; y < h; ++y) {
            bool imagery = false;
            for (int x = 0; x < w && !imagery; ++x)
                imagery = offFills(image.pixelColor(x, y)) > 6.0;
            rows += imagery;
        }
        if (rows > 0) {
            double midLon = 0, midLat = 0;
            view.vp->wcoords(w / 2, h / 2, &midLon, &midLat, 0);
            const double tall = std::fabs(view.pixelOf(midLon, midLat + g->dlat * 5).y() -
                                          view.pixelOf(midLon, midLat - g->dlat * 5).y()) /
                                10.0;
            EXPECT_LT(std::max(wide, tall), 2.0 + 0.05) << "image pixels " << wide << " x " << tall;
        }
        imageRows += rows;
        zoomsChecked += rows > 0;
        if (width < 2.5) {
            // Taiwan, 200 km across: no imagery; the island's middle is land,
            // the sea east of it water.
            EXPECT_EQ(rows, 0);
            EXPECT_TRUE(sameRgb(view.at(image, 121.0, 23.8), kLand, 2));
            ASSERT_TRUE(image.rect().contains(view.pixelOf(121.9, 23.2)));
            EXPECT_TRUE(sameRgb(view.at(image, 121.9, 23.2), kWater, 2));
        }
    }
    EXPECT_GT(imageRows, 0) << "the world views show the image";
    EXPECT_GT(zoomsChecked, 2);
}
