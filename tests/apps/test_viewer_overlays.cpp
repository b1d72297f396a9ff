// Overlays (--overlay): GeoJSON, Shapefile and KML files written here through OGR,
// read back and drawn at their places on the map, in their styles, listed
// in the legend; the style text and the reader's errors.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "MapOverlay.h"
#include "MapPane.h"
#include "OverlayFile.h"
#include "OverlayLayers.h"
#include "VexViewport.h"
#include "vexkit_transform.h"
#include "viewer_test_support.h"

#ifdef VEXKIT_TEST_HAVE_GDAL
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#endif

using namespace viewer_test;

TEST(OverlayStyleText, WordsAndTheirErrors)
{
    OverlayStyle s;
    std::string error;
    // Words are key=value pairs parted by commas. Spaces belong to the value, as in the two dash
    // lengths and the name "Active faults".
    ASSERT_EQ(parseOverlayStyle("color=#c00,width=1.5,dash=4 2,label=name,fill=#4000ff00,"
                                "name=Active faults,symbol=star,size=10,font=11",
                                &s, &error),
              0)
        << error;
    // The short form doubles each digit: #c00 is #cc0000.
    EXPECT_EQ(s.color, QColor("#cc0000"));
    EXPECT_DOUBLE_EQ(s.width, 1.5);
    EXPECT_EQ(s.dash, (QVector<qreal>{4, 2}));
    EXPECT_EQ(s.label, "name");
    // Eight digits are read as alpha, red, green, blue: 40 00 ff 00 is green with an opacity of 64
    // out of 255.
    EXPECT_EQ(s.fill, QColor(0, 255, 0, 0x40));
    EXPECT_EQ(s.name, "Active faults");
    EXPECT_EQ(s.symbol, "star");
    EXPECT_DOUBLE_EQ(s.size, 10.0);
    EXPECT_DOUBLE_EQ(s.fontSize, 11.0);

    // A bad word leaves the style as it was and is named.
    for (const char* bad : {"colour=red", "width=-1", "width=abc", "dash=4", "dash=4 x",
                            "color=notacolour", "symbol=hexagon", "width", "size=0"}) {
        // A fresh copy for each bad word, so that a change made by one cannot hide behind the
        // next.
        OverlayStyle kept = s;
        EXPECT_EQ(parseOverlayStyle(bad, &kept, &error), -1) << bad;
        // Four characters are enough to recognise the word in the message: "colour=red" is looked
        // for as "colo" and "width=abc" as "widt".
        EXPECT_NE(error.find(std::string(bad).substr(0, 4)), std::string::npos) << error;
        EXPECT_EQ(kept.color, s.color);
        EXPECT_DOUBLE_EQ(kept.width, s.width);
    }
    // "none" clears a fill and a dash.
    ASSERT_EQ(parseOverlayStyle("fill=none,dash=none", &s, &error), 0);
    EXPECT_FALSE(s.fill.isValid());
    EXPECT_TRUE(s.dash.isEmpty());
}

TEST(OverlayStyleText, FileAndStyleSplit)
{
    QTemporaryDir dir;
    const std::string withColon = dir.filePath("a:b.geojson").toStdString();
    // An empty file is enough: the split depends on the name being there on disk, not on what the
    // file holds.
    FILE* f = fopen(withColon.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const struct {
        std::string argument, file, style;
    } cases[] = {
        {"faults.shp", "faults.shp", ""},
        {"faults.shp:color=red,width=2", "faults.shp", "color=red,width=2"},
        {"/d/x.kml:label=name", "/d/x.kml", "label=name"},
        {withColon, withColon, ""},  // an existing file keeps its colon
        {withColon + ":color=blue", withColon, "color=blue"},
    };
    for (const auto& c : cases) {
        std::string file, style;
        // A colon normally starts the style. When the whole argument names an existing file there
        // is no style, and in the last row the split comes at the second colon, after the existing
        // name.
        splitOverlayArgument(c.argument, &file, &style);
        EXPECT_EQ(file, c.file) << c.argument;
        EXPECT_EQ(style, c.style) << c.argument;
    }
    ViewerArguments args;
    const QStringList good{"vexeventmap",         "--db",      "q",    "--overlay",
                           "a.geojson:color=red", "--overlay", "b.shp"};
    ASSERT_EQ(parseViewerArguments(good, &args), 0);
    // The arguments are kept whole and in the order given; file and style are not yet separated
    // here.
    EXPECT_EQ(args.overlays, (std::vector<std::string>{"a.geojson:color=red", "b.shp"}));
    ViewerArguments refused;
    // The style is checked while the arguments are parsed, so a bad width is refused with 2 before
    // a pane is opened.
    EXPECT_EQ(parseViewerArguments({"vexeventmap", "--db", "q", "--overlay", "a.geojson:width=x"},
                                   &refused),
              2);
}

#ifdef VEXKIT_TEST_HAVE_GDAL

namespace {

struct Shape {
    const char* wkt;
    const char* name;
};

// Writes one layer of `shapes` with a "name" attribute through an OGR driver.
void writeLayer(const char* driver, const std::string& path, int epsg, OGRwkbGeometryType type,
                const std::vector<Shape>& shapes)
{
    // Registering the drivers again on each call does no harm.
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName(driver);
    ASSERT_NE(drv, nullptr) << driver;
    // The zeros are width, height and band count: a vector dataset has no raster.
    GDALDatasetH ds = GDALCreate(drv, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr) << path;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, epsg);
    // EPSG:4326 puts latitude first by definition. This makes the coordinates longitude, latitude,
    // as the WKT texts write them; without it GDAL 3 would take the two the other way round.
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "shapes", srs, type, nullptr);
    ASSERT_NE(layer, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create("name", OFTString);
    OGR_L_CreateField(layer, field, 1);
    OGR_Fld_Destroy(field);
    for (const Shape& s : shapes) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, s.name);
        // OGR moves this pointer past the text it has read, so it gets a local copy and the shape
        // keeps its own.
        char* wkt = const_cast<char*>(s.wkt);
        OGRGeometryH g = nullptr;
        ASSERT_EQ(OGR_G_CreateFromWkt(&wkt, srs, &g), OGRERR_NONE) << s.wkt;
        // The feature takes over the geometry and frees it in OGR_F_Destroy(), so `g` must not be
        // destroyed here.
        OGR_F_SetGeometryDirectly(feature, g);
        ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    OSRDestroySpatialReference(srs);
    // Closing writes out what the driver still holds. Until then the file on disk may be
    // incomplete, and the viewer could not read it back.
    GDALClose(ds);
}

// The widget pixel of a longitude and latitude, by the library's transform.
QPoint pixelOf(VexViewport* vp, double lon, double lat)
{
    // Pixel n covers n up to n + 1, hence floor() and not rounding: 10.7 lies in pixel 10. A cast
    // alone would move -0.5 to pixel 0 instead of -1.
    double x = 0, y = 0;
    vexkit_get_pcoords(&vp->viewport, lon, lat, &x, &y, 0, 0);
    return QPoint(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// Compares each channel on its own, and leaves alpha out. The default of 40 lets antialiased edges
// pass while the pure colours used here, which differ by 255 in some channel, stay apart.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The four overlay files in a temporary directory that is removed with this object, so it must
// outlive the panes that read them. `dir` has to stay the first member: the paths below are
// initialised from it, in order of declaration.
struct OverlayFiles {
    QTemporaryDir dir;
    std::string geojson = dir.filePath("places.geojson").toStdString();
    std::string shp = dir.filePath("areas.shp").toStdString();
    std::string mercator = dir.filePath("mercator.shp").toStdString();
    std::string kml = dir.filePath("volcano.kml").toStdString();
    OverlayFiles()
    {
        // wkbUnknown lets a point and a line share one layer. The Shapefile format holds one
        // geometry type per file, so those layers name theirs.
        writeLayer("GeoJSON", geojson, 4326, wkbUnknown,
                   {{"POINT (121.5 23.5)", "Hualien"}, {"LINESTRING (-150 -30,-90 -30)", "Ridge"}});
        writeLayer("ESRI Shapefile", shp, 4326, wkbPolygon,
                   {{"POLYGON ((10 -10,30 -10,30 10,10 10,10 -10))", "Box"}});
        // (-60, 40) in web Mercator metres, worked by hand: x = R lon, y = R ln tan(45 + lat/2).
        writeLayer("ESRI Shapefile", mercator, 3857, wkbPoint,
                   {{"POINT (-6679169.45 4865942.28)", "Atlantic"}});
        writeLayer("KML", kml, 4326, wkbPoint, {{"POINT (-100 -40)", "Volcano"}});
    }
};

}  // namespace

TEST(ViewerOverlays, GeoJsonShapefileAndKmlDrawnAtTheirPlaces)
{
    OverlayFiles files;
    ViewerArguments args = sampleArguments();
    // Events drawn fully transparent: only the map and the overlays show.
    args.options.emplace_back("events_coding", "fd=0.0");
    // One style per file, with colours that differ between fills and outlines, so that a pixel
    // tells which layer drew it. The layers come out in this order, and the indices below rely on
    // it.
    args.overlays = {files.geojson + ":color=#ff00ff,width=5,fill=#00ff00,symbol=square,size=14,"
                                     "label=name,name=Places",
                     files.shp + ":color=#0000ff,width=4,fill=#ffff00",
                     files.mercator + ":color=#000000,width=1,fill=#ff0000,size=16",
                     files.kml + ":color=#000000,width=1,fill=#00ffff,symbol=triangle,size=16"};
    ShownMap m(QSize(900, 600), args);
    ASSERT_TRUE(m.opened);
    const auto& layers = m.pane->overlays()->layers();
    ASSERT_EQ(layers.size(), 4u);
    ASSERT_EQ(layers[0].data.features.size(), 2u);
    EXPECT_EQ(layers[0].data.features[0].label, "Hualien");
    EXPECT_TRUE(layers[0].hasPoints && layers[0].hasLines && !layers[0].hasPolygons);
    EXPECT_TRUE(layers[1].hasPolygons);
    // The Mercator file was read back in degrees.
    const QPointF atlantic = layers[2].data.features[0].parts[0][0];
    EXPECT_NEAR(atlantic.x(), -60.0, 1e-6);
    EXPECT_NEAR(atlantic.y(), 40.0, 1e-6);

    const QImage image = m.pane->renderImage();
    VexViewport* vp = m.vp();
    // Hand-worked longitude of the point: the plot spans xleft..xright.
    const VexviewportItem& r = vp->viewport;
    const double plotW = r.w - r.mleft - r.mright;
    const QPoint hualien = pixelOf(vp, 121.5, 23.5);
    // Longitude runs linearly across the plot, so this checks pixelOf() by separate arithmetic
    // before the other points rely on it.
    EXPECT_NEAR(hualien.x(), r.mleft + (121.5 - r.xleft) / (r.xright - r.xleft) * plotW, 1.0);
    EXPECT_TRUE(near(image.pixelColor(hualien), QColor(0, 255, 0)))
        << image.pixelColor(hualien).name().toStdString();
    // The square's outline 7 pixels out is magenta, and 12 pixels out is map.
    EXPECT_TRUE(near(image.pixelColor(hualien + QPoint(-7, 0)), QColor(255, 0, 255)));
    // A pen 5 wide on an outline 7 pixels out reaches to about 9.5, so 14 pixels out is well clear
    // of it.
    EXPECT_FALSE(near(image.pixelColor(hualien + QPoint(-14, 0)), QColor(255, 0, 255)));
    // The line along 30 S, a third of the way.
    const QPoint ridge = pixelOf(vp, -130.0, -30.0);
    EXPECT_TRUE(near(image.pixelColor(ridge), QColor(255, 0, 255)))
        << image.pixelColor(ridge).name().toStdString();
    // The shapefile's box: yellow inside, blue on its western edge.
    EXPECT_TRUE(near(image.pixelColor(pixelOf(vp, 20.0, 0.0)), QColor(255, 255, 0)));
    // Longitude 10 is the box's western edge, and latitude 5 keeps the sample away from the
    // corners at 10 north and south.
    EXPECT_TRUE(near(image.pixelColor(pixelOf(vp, 10.0, 5.0)), QColor(0, 0, 255)))
        << image.pixelColor(pixelOf(vp, 10.0, 5.0)).name().toStdString();
    // Five degrees west of the box: the fill must not spill over the edge.
    EXPECT_FALSE(near(image.pixelColor(pixelOf(vp, 5.0, 0.0)), QColor(255, 255, 0)));
    // The reprojected point lands at (-60, 40).
    EXPECT_TRUE(near(image.pixelColor(pixelOf(vp, -60.0, 40.0)), QColor(255, 0, 0)))
        << image.pixelColor(pixelOf(vp, -60.0, 40.0)).name().toStdString();

    // The KML point.
    EXPECT_TRUE(near(image.pixelColor(pixelOf(vp, -100.0, -40.0)), QColor(0, 255, 255)))
        << image.pixelColor(pixelOf(vp, -100.0, -40.0)).name().toStdString();

    // The legend lists the four, by the given name or the file's.
    const QRect key = m.pane->overlay()->overlayKeyRect();
    ASSERT_FALSE(key.isEmpty());
    // Four rows of at least 14 pixels each, 56 in all.
    EXPECT_GE(key.height(), 4 * 14);
    // Pixel rows count downwards, so the key ends above the legend's top and the two do not
    // overlap.
    EXPECT_LT(key.bottom(), m.pane->overlay()->legendRect().top());
}

TEST(ViewerOverlays, FollowTheProjection)
{
    OverlayFiles files;
    ViewerArguments args = sampleArguments();
    args.options.emplace_back("events_coding", "fd=0.0");
    args.options.emplace_back("wtran", "edp");
    args.overlays = {files.geojson + ":color=#ff00ff,fill=#00ff00,symbol=square,size=14"};
    ShownMap m(QSize(700, 700), args);
    ASSERT_TRUE(m.opened);
    // The centre moves after the pane has opened, so the overlay has to be projected anew;
    // positions kept from opening would miss the point. Marking the map layers stale next makes
    // them be drawn again for the new view.
    m.vp()->configure("center", "121.5 23.5", nullptr);
    m.map()->setMaplayersStale();
    const QImage image = m.pane->renderImage();
    // Taken after the move, so that the pixel belongs to the view just rendered.
    const QPoint at = pixelOf(m.vp(), 121.5, 23.5);
    EXPECT_TRUE(near(image.pixelColor(at), QColor(0, 255, 0)))
        << image.pixelColor(at).name().toStdString();
}

TEST(ViewerOverlays, UnreadableFilesAndAttributesRefuseToOpen)
{
    OverlayFiles files;
    QTemporaryDir dir;
    const std::string junk = dir.filePath("junk.geojson").toStdString();
    FILE* f = fopen(junk.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("{ this is not json", f);
    fclose(f);
    // Three kinds of failure: a path that does not exist, a file whose content is not what its
    // extension says, and a readable file without the attribute that the style asks for as a
    // label.
    const struct {
        std::string argument, message;
    } cases[] = {
        {"/no/such/file.shp", "cannot read it as vector data"},
        {junk, "cannot read it as vector data"},
        {files.shp + ":label=population", "no attribute 'population'"},
    };
    for (const auto& c : cases) {
        ViewerArguments args = sampleArguments();
        args.overlays = {c.argument};
        MapPane pane(args);
        std::string error;
        EXPECT_EQ(pane.open(&error), 2) << c.argument;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refused overlay leaves no layer behind, not even in the third case, where the file
        // itself can be read.
        EXPECT_TRUE(pane.overlays()->layers().empty());
    }
}

#endif
