// Map drawing: grid layers in each projection, the globe's edge, filled and
// stroked vector layers, shared pixmap layers, missing map-data files and
// when layers are (not) redrawn. Pixels come from painting the viewport.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>

#include <string>

#include "test_map_support.h"

using vexkit_test::ErrorCapture;
using vexkit_test::captureOutput;
using namespace vexmap_test;

namespace {

// Each case builds a map from definition text and a list of layer names, sets projection and
// bounds, paints it to an image and compares sampled pixels with expected colours. The definitions
// say how a block is drawn and to which pixmap; the list says which blocks take part. Samples are
// taken at longitude and latitude through at(), or at raw pixels where the place on the image
// matters. An alpha of 0 stands for "nothing drawn here", which a colour comparison alone could
// not tell. Projection and bounds must be set before paint(), since the picture is made there.
const QColor kBlack(0, 0, 0);
const QColor kLand(0xff, 0xf2, 0xe5);   // default fill_land
const QColor kWater(0xe0, 0xe0, 0xff);  // default fill_water

// A map on a 360 x 180 viewport showing `list` of `defs`.
struct DrawnMap : MapView {
    // The checks are EXPECT because googletest's ASSERT macros return from the function and cannot
    // be used in a constructor. A refused setting is therefore reported, but the test body still
    // runs.
    DrawnMap(const std::string& defs, const std::vector<std::string>& list) : MapView(360, 180)
    {
        EXPECT_EQ(setMap("maplayer_definitions", definitions(defs)), 0);
        EXPECT_EQ(setMap("maplayers", layerList(list)), 0);
        set("center_yscale", "1");
    }
    // On 360 x 180 pixels these bounds give one degree per pixel, so lon -45, lat 30 lies near
    // pixel (135, 60).
    void geog()
    {
        set("wtran", "geog");
        setBounds(-180, 180, -90, 90);
    }
};

TEST(MapDraw, GridQuadrantsLandInPlaceInEachProjection)
{
    // For "edp" the bounds are degrees of arc from the centre, not longitudes. At -200..200 by
    // -100..100 a corner is about 222 degrees from the centre, well past the 180 where the globe
    // ends. The Mercator bounds stop at 80 because that projection runs to infinity at the poles.
    struct Case {
        const char* wtran;
        double xleft, xright, ybottom, ytop;
        bool black_corners;
    } cases[] = {
        {"geog", -180, 180, -90, 90, false},
        {"merc", -180, 180, -80, 80, false},
        {"edp", -200, 200, -100, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wtran);
        DrawnMap view(gridBlock("world", MapFiles::get().grid()), {"world"});
        view.set("wtran", c.wtran);
        view.setBounds(c.xleft, c.xright, c.ybottom, c.ytop);
        const QImage image = view.paint();
        EXPECT_TRUE(sameRgb(view.at(image, -45, 30), kNorthWest));
        EXPECT_TRUE(sameRgb(view.at(image, 45, 30), kNorthEast));
        EXPECT_TRUE(sameRgb(view.at(image, -45, -30), kSouthWest));
        EXPECT_TRUE(sameRgb(view.at(image, 45, -30), kSouthEast));
        // This point is about 104 degrees of arc from 0, 0, so under edp it also covers the half
        // of the globe facing away from the centre.
        EXPECT_TRUE(sameRgb(view.at(image, 120, 60), kNorthEast));
        // Beyond 180 degrees of arc the equidistant map is black.
        for (const QPoint corner : {QPoint(1, 1), QPoint(358, 1), QPoint(1, 178), QPoint(358, 178)})
            EXPECT_EQ(sameRgb(image.pixelColor(corner), kBlack), c.black_corners) << corner.x();
    }
}

TEST(MapDraw, EquidistantMapFollowsItsCentre)
{
    DrawnMap view(gridBlock("world", MapFiles::get().grid()), {"world"});
    view.set("wtran", "edp");
    view.set("latr", "-60");
    view.set("lonr", "100");
    // The bounds are relative to latr and lonr, so this view spans 40 degrees of arc to either
    // side of lat -60, lon 100.
    view.setBounds(-40, 40, -20, 20);
    const QImage image = view.paint();
    // The centre lies in the south-east quadrant; 70 degrees west of it too.
    EXPECT_TRUE(sameRgb(image.pixelColor(180, 90), kSouthEast));
    // The pixel check before this reads the middle of the image directly; these go through the
    // coordinate conversion, so picture and conversion must agree on the moved centre.
    EXPECT_TRUE(sameRgb(view.at(image, 100, -60), kSouthEast));
    EXPECT_TRUE(sameRgb(view.at(image, 60, -45), kSouthEast));
    EXPECT_TRUE(sameRgb(view.at(image, 120, -45), kSouthEast));
}

TEST(MapDraw, FilledVectorLayerLaysWaterThenLand)
{
    // The two names stand for map colours that a layer may refer to; the expected kLand and kWater
    // are their defaults, so a test that changed those settings would need other constants.
    const std::string fill = "\t\tfill_color $FILL_LAND\n\t\tbackground_color $FILL_WATER\n";
    struct Case {
        const char* what;
        std::string extra;
        QColor inside;  // in the land square
        QColor outside;
    } cases[] = {
        {"land and water", fill, kLand, kWater},
        // Land made transparent shows the grid below: a water mask.
        {"water mask", fill + "\t\ttransparent_color $FILL_LAND\n", kNorthEast, kWater},
        {"no background", "\t\tfill_color $FILL_LAND\n", kLand, kNorthWest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pixmap layers stack in the key order of the definitions: "base" lowest.
        DrawnMap view(gridBlock("base", MapFiles::get().grid(), "t_image") +
                          vectorFillBlock("land", MapFiles::get().square(), "t_water", c.extra),
                      {"base", "land"});
        view.geog();
        const QImage image = view.paint();
        // The two points are in different grid quadrants, (20, 20) north-east and (-100, 50)
        // north-west. When the vector layer lets the grid through, the colour seen therefore also
        // tells which spot was sampled.
        EXPECT_TRUE(sameRgb(view.at(image, 20, 20), c.inside))
            << view.at(image, 20, 20).name().toStdString();
        EXPECT_TRUE(sameRgb(view.at(image, -100, 50), c.outside))
            << view.at(image, -100, 50).name().toStdString();
    }
}

TEST(MapDraw, VectorLevelsChooseWhatIsStroked)
{
    // Each line of `levels` belongs to one level by its position. A negative first number or a
    // missing colour drops that level alone: with the first line uncoloured, the second still
    // strokes level 2 and does not move up to level 1.
    struct Case {
        const char* what;
        std::string levels;
        bool meridian;  // level 1 along lon -90
        bool parallel;  // level 2 along lat -45
    } cases[] = {
        {"both", "\t\t\t3 \\#0000ff\n\t\t\t3 \\#0000ff\n", true, true},
        {"second hidden", "\t\t\t3 \\#0000ff\n\t\t\t-1 \\#0000ff\n", true, false},
        {"first without colour", "\t\t\t3\n\t\t\t3 \\#0000ff\n", false, true},
        {"second from a finer resolution", "\t\t\t3 \\#0000ff\n\t\t\t3 \\#0000ff 1\n", true, false},
        {"no levels", "", false, false},
    };
    const QColor blue(0, 0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawnMap view(vectorBlock("lines", MapFiles::get().lines(), "t_vector", c.levels),
                      {"lines"});
        view.geog();
        const QImage image = view.paint();
        // Each sample lies on one line only: (-90, 30) is off the parallel and (45, -45) is off
        // the meridian, so one level cannot pass for the other.
        EXPECT_EQ(sameRgb(view.at(image, -90, 30), blue), c.meridian);
        EXPECT_EQ(sameRgb(view.at(image, 45, -45), blue), c.parallel);
        // Away from both lines the pixmap must stay transparent in every case, as a stroked layer
        // brings no background of its own.
        EXPECT_EQ(qAlpha(view.at(image, 45, 45).rgba()), 0);
    }
}

TEST(MapDraw, LayersSharingAPixmapDrawInListOrder)
{
    // Both blocks draw into t_shared. "sea" has a background but no fill colour, so it covers the
    // sampled point outside the square with blue. The definitions are the same in both cases, so
    // only the list order can decide which colour ends on top.
    const std::string defs = gridBlock("world", MapFiles::get().grid(), "t_shared") +
                             vectorFillBlock("sea", MapFiles::get().square(), "t_shared",
                                             "\t\tbackground_color \\#0000ff\n");
    struct Case {
        std::vector<std::string> list;
        QColor seen;
    } cases[] = {
        {{"world", "sea"}, QColor(0, 0, 255)},
        {{"sea", "world"}, kNorthWest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.front());
        DrawnMap view(defs, c.list);
        view.geog();
        const QImage image = view.paint();
        EXPECT_TRUE(sameRgb(view.at(image, -100, 50), c.seen));
    }
}

TEST(MapDraw, HiddenLayerClearsItsPixmapAndKeptLayersAreNotRedrawn)
{
    DrawnMap view(gridBlock("world", MapFiles::get().grid()), {"world"});
    view.geog();
    // With debug on, the map prints a line to standard output (descriptor 1) for each layer it
    // paints. The captured text thus counts redraws, which the pixels cannot show.
    view.map->debug = 1;
    std::string first = captureOutput(1, [&] { view.paint(); });
    EXPECT_EQ(first, "Painting map world to layer image.\n");
    // Nothing stale: the pixmap is only shown again.
    QImage image;
    EXPECT_EQ(captureOutput(1, [&] { image = view.paint(); }), "");
    EXPECT_TRUE(sameRgb(view.at(image, -45, 30), kNorthWest));

    ASSERT_EQ(view.setMap("maplayer_hide", "world"), 0);
    // Hiding prints nothing, yet the pixel turns transparent: the pixmap is cleared without any
    // layer being painted.
    EXPECT_EQ(captureOutput(1, [&] { image = view.paint(); }), "");
    EXPECT_EQ(qAlpha(view.at(image, -45, 30).rgba()), 0);

    // The "draw" setting adds a second line with the drawn size, 360 180, after the layer's own
    // line. Showing the layer again must repaint it, because its pixmap was cleared.
    ASSERT_EQ(view.setMap("debug", "draw"), 0);
    ASSERT_EQ(view.setMap("maplayer_show", "world"), 0);
    EXPECT_EQ(captureOutput(1, [&] { image = view.paint(); }),
              "Painting map world to layer image.\nmap: draw: 360 180\n");
    EXPECT_TRUE(sameRgb(view.at(image, -45, 30), kNorthWest));
}

TEST(MapDraw, DataResolutionFollowsTheScale)
{
    struct Case {
        int width;  // pixels across 360 degrees
        QColor seen;
    } cases[] = {
        {90, QColor(255, 0, 0)},   // 4 degrees per pixel: the 2-degree grid suffices
        {360, QColor(0, 0, 255)},  // 1 degree per pixel: the finer grid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // MapView is used directly because DrawnMap fixes the size at 360 x 180, and here the size
        // is what changes the scale.
        MapView view(c.width, c.width / 2);
        ASSERT_EQ(view.setMap("maplayer_definitions",
                              definitions(gridBlock("world", MapFiles::get().levels()))), 0);
        ASSERT_EQ(view.setMap("maplayers", layerList({"world"})), 0);
        view.set("wtran", "geog");
        view.setBounds(-180, 180, -90, 90);
        const QImage image = view.paint();
        // The height is half the width, so this is a quarter of the way in from the left and from
        // the top at either size: (22, 11) at width 90 and (90, 45) at width 360. The file's
        // levels differ in colour, so the colour names the level that was read.
        EXPECT_TRUE(sameRgb(image.pixelColor(c.width / 4, c.width / 8), c.seen));
    }
}

TEST(MapDraw, OpacityZeroOrLessIsNotDrawnAndOtherValuesDrawInFull)
{
    const struct {
        const char* opacity;
        bool drawn;
    } cases[] = {{"0", false}, {"-0.5", false}, {"0.25", true}, {"1.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        // The pixmap name "image" is passed only to reach the argument after it, which carries the
        // opacity line.
        DrawnMap view(gridBlock("world", MapFiles::get().grid(), "image",
                                std::string("\t\topacity ") + c.opacity + "\n"),
                      {"world"});
        view.geog();
        const QImage image = view.paint();
        const QColor at = view.at(image, -45, 30);
        if (c.drawn)
            EXPECT_TRUE(sameRgb(at, kNorthWest)) << at.name(QColor::HexArgb).toStdString();
        else
            EXPECT_EQ(at.alpha(), 0);
        // A layer that is not drawn for its opacity must also not count as used by the map.
        EXPECT_EQ(view.map->usesLayer(view.map->maplayerParams("world")->vex_layer), c.drawn);
    }
}

TEST(MapDraw, GlobeEdgeFollowsLayersThatDrawNothing)
{
    // The area beyond the globe is blacked out after every layer draw under
    // edp, also when the layer itself has nothing to draw.
    const struct {
        const char* what;
        const char* layer;
        std::string block;
    } cases[] = {
        {"vector layer without levels", "empty",
         vectorBlock("empty", MapFiles::get().lines(), "t_edge", "")},
        {"layer whose file is missing", "gone",
         gridBlock("gone", MapFiles::get().missing(), "t_edge")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The missing-file case makes the reader complain, so the capture has to exist before the
        // map is painted.
        ErrorCapture errors;
        DrawnMap view(c.block, {c.layer});
        view.set("wtran", "edp");
        view.setBounds(-200, 200, -100, 100);
        const QImage image = view.paint();
        for (const QPoint corner : {QPoint(1, 1), QPoint(358, 178)})
            EXPECT_TRUE(sameRgb(image.pixelColor(corner), kBlack)) << corner.x();
        // Inside the globe nothing was drawn.
        EXPECT_EQ(image.pixelColor(180, 90).alpha(), 0);
    }
}

TEST(MapDraw, PlotAreaTooSmallDrawsNothing)
{
    DrawnMap view(gridBlock("world", MapFiles::get().grid()), {"world"});
    view.set("wtran", "edp");
    view.setBounds(-200, 200, -100, 100);
    view.set("margin", "179 179 0 0");
    const QImage image = view.paint();
    // Even the black beyond the globe, which these bounds would show in the corners, has to be
    // absent. ASSERT ends the test at the first painted sample instead of reporting each one.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

TEST(MapDraw, MissingFileTellsOnceAndSwitchesTheLayerOff)
{
    ErrorCapture errors;
    const std::string file = MapFiles::get().missing();
    DrawnMap view(gridBlock("world", file) + gridBlock("other", MapFiles::get().grid(), "t_other"),
                  {"world", "other"});
    view.geog();
    QImage image = view.paint();
    // The box is a child of the map and still exists after paint() returns, so counting children
    // counts the boxes made so far. That is why a count of 1 after the second paint means no new
    // box.
    QList<QMessageBox*> boxes = view.map->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.front()->text().toStdString(),
              "Cannot find layer world map file " + file + "\nDownload using ...");
    EXPECT_EQ(view.map->maplayerParams("world")->visibility, 0);
    EXPECT_EQ(view.map->maplayerParams("world")->nodata, 1);
    // The rest of the map draws; the reader's message is reported, not left pending.
    EXPECT_TRUE(sameRgb(view.at(image, -45, 30), kNorthWest));
    EXPECT_EQ(errors.text(), "");
    EXPECT_FALSE(errors.complaints().empty());

    // Shown again, it is switched off again without a second box.
    ASSERT_EQ(view.setMap("maplayer_show", "world"), 0);
    image = view.paint();
    EXPECT_EQ(view.map->findChildren<QMessageBox*>().size(), 1);
    EXPECT_EQ(view.map->maplayerParams("world")->visibility, 0);
}

TEST(MapDraw, MapAboveItsPixmapLayerStillFillsIt)
{
    // MapView brings its own map, so a second one is created here to get the stacking order under
    // test. It is configured directly, as the view's map is a different object.
    MapView view(360, 180);
    // The layer exists before the map, so it lies below it.
    auto* below = new VexLayer(view.vp);
    // The name is what ties the existing layer to the definition: the block asks for pixmap
    // t_below, and usesLayer(below) later confirms that this object was taken.
    Gx_SetName("t_below", "VexLayer", below);
    auto* map = new VexMap(view.vp);
    ASSERT_EQ(map->configureValue(
                  "maplayer_definitions",
                  definitions(gridBlock("world", MapFiles::get().grid(), "t_below")).c_str()),
              0);
    ASSERT_EQ(map->configureValue("maplayers", layerList({"world"}).c_str()), 0);
    // The view's own map gets an empty list, so the colour sampled below can only come from the
    // second map.
    ASSERT_EQ(view.map->configureValue("maplayers", layerList({}).c_str()), 0);
    view.set("wtran", "geog");
    view.setBounds(-180, 180, -90, 90);
    EXPECT_TRUE(map->usesLayer(below));
    // The layer lies below the map that fills it, so the result is judged on the second paint, by
    // which time the layer must hold the grid and no longer be stale.
    view.paint();
    const QImage image = view.paint();
    EXPECT_TRUE(sameRgb(view.at(image, -45, 30), kNorthWest));
    EXPECT_FALSE(below->isStale());
}

}  // namespace
