// Image layers blended as premultiplied pixels give the same picture as
// blending the stored image with Qt's conversion, in each projection, with
// the globe's transparent surroundings on edp.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "VexMapData.h"
#include "gx_reference_p.h"
#include "test_map_support.h"

using namespace vexmap_test;

namespace {

// Paints twice in a fresh view and returns the second picture; only that one is drawn under the
// chosen blend, since the first is there to set up the renderer.
QImage paintWorld(const char* wtran, double left, double right, double bottom, double top,
                  bool reference)
{
    MapView view(360, 180);
    EXPECT_EQ(view.setMap("maplayer_definitions",
                          definitions(gridBlock("world", MapFiles::get().grid(), "t_blend"))),
              0);
    EXPECT_EQ(view.setMap("maplayers", layerList({"world"})), 0);
    view.set("fill_frame", "#406080");
    view.set("wtran", wtran);
    view.setBounds(left, right, bottom, top);
    view.paint();  // makes the renderer
    VexMapLayerParams* params = view.map->maplayerParams("world");
    EXPECT_TRUE(params && params->mapdata);
    // The scope lasts until the return, so it covers the final paint. Marking the layers stale
    // makes that paint draw them again instead of showing what the first one left.
    const GxReferenceScope blend(GxReference::MapImageBlend, reference);
    view.map->setMaplayersStale();
    return view.paint();
}

TEST(MapImageBlend, PremultipliedBlendPaintsTheSamePicture)
{
    // The wide edp view reaches 200, past the disc's edge at 180, so transparent surroundings get
    // blended; the one to 40 lies inside the disc.
    const struct {
        const char* wtran;
        double left, right, bottom, top;
    } cases[] = {
        {"geog", -180, 180, -90, 90},
        {"merc", -100, 60, -50, 40},
        {"edp", -200, 200, -100, 100},
        {"edp", -40, 40, -20, 20},
    };
    for (const auto& c : cases) {
        // The right bound tells the two edp cases apart.
        SCOPED_TRACE(std::string(c.wtran) + " " + std::to_string(c.right));
        const QImage reference = paintWorld(c.wtran, c.left, c.right, c.bottom, c.top, true);
        const QImage fast = paintWorld(c.wtran, c.left, c.right, c.bottom, c.top, false);
        EXPECT_TRUE(fast == reference);
        // The centre pixel must differ from the frame fill, or two pictures without the image
        // would pass as equal.
        EXPECT_NE(reference.pixel(180, 90), QColor("#406080").rgba());
    }
}

}  // namespace
