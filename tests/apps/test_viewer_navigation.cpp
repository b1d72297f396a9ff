// The viewer's navigation helpers under a real X server: the graticule's
// key and its text in exports, the reset key, zoom and pan held to the
// world, the distance and azimuth tool, and the go-to field.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QStatusBar>

#include <cmath>
#include <memory>
#include <string>

#include "GoToField.h"
#include "GxEventView.h"
#include "MapGestures.h"
#include "MapOverlay.h"
#include "MeasureTool.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "VexGraticule.h"
#include "VexMapEvents.h"
#include "ViewerWindow.h"
#include "viewer_test_support.h"
#include "vexkit_transform.h"

using namespace viewer_test;

namespace {

// Opens a map pane on the sample arguments, puts it in a viewer window at the screen's corner and
// returns once that window is exposed and active. Any step that fails gives nullptr, and the text
// in `error` is dropped, so callers must check the pointer before they use it.
std::unique_ptr<ViewerWindow> showWindow(QSize size = QSize(1400, 800))
{
    ViewerArguments args = sampleArguments();
    args.width = size.width();
    args.height = size.height();
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    if (pane->open(&error) != 0)
        return nullptr;
    // Until this line an early return deletes the pane; release() gives up that ownership and the
    // window gets the raw pointer. Opening the pane first means that no window is built around one
    // that failed.
    auto window = std::make_unique<ViewerWindow>(pane.release(), args);
    window->setWindowFlags(Qt::FramelessWindowHint);
    window->setGeometry(QRect(QPoint(0, 0), size));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 5000))
        return nullptr;
    window->activateWindow();
    // Shortcuts reach an active window only.
    if (!QTest::qWaitForWindowActive(window.get(), 5000))
        return nullptr;
    return window;
}

// Four rounds of event handling and a 30 ms wait, at least 120 ms in all. Handling the queue once
// would miss work that a repaint or a short timer posts later, and the checks that follow would
// read the old state.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QTest::qWait(30);
    }
}

// Width of the view in world x units, which are degrees of longitude in Mercator: the whole world
// is 360.
double xspan(VexViewport* vp) { return vp->viewport.xright - vp->viewport.xleft; }

}  // namespace

// The expected lengths follow from a sphere of radius 6371 km: a quarter circle is 6371 * pi / 2 =
// 10007.54 km and one degree is 6371 * pi / 180 = 111.19 km.
TEST(ViewerNavigation, GreatCircleMeasures)
{
    const struct {
        double lat1, lon1, lat2, lon2;
        // `back` is the azimuth from the second point to the first. Both azimuths run clockwise
        // from north in 0 to 360, so due west is 270 and not -90.
        double km, degrees, azimuth, back;
    } cases[] = {
        // A quarter of the equator eastward, and back westward.
        {0, 0, 0, 90, 10007.54, 90.0, 90.0, 270.0},
        // Pole to equator: due south from the pole's meridian.
        {90, 0, 0, 0, 10007.54, 90.0, 180.0, 0.0},
        // One degree north.
        {10, 20, 11, 20, 111.19, 1.0, 0.0, 180.0},
        // Across the date line: 2 degrees, not 358.
        {0, 179, 0, -179, 222.39, 2.0, 90.0, 270.0},
        // The same point.
        {35, 139, 35, 139, 0.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat1) + "," + std::to_string(c.lon1));
        const GreatCircleMeasure m = MeasureTool::measure(c.lat1, c.lon1, c.lat2, c.lon2);
        // The table's lengths are rounded to two decimals, hence the wider tolerance here than for
        // the angles.
        EXPECT_NEAR(m.km, c.km, 0.01);
        EXPECT_NEAR(m.degrees, c.degrees, 1e-9);
        EXPECT_NEAR(m.azimuth, c.azimuth, 1e-9);
        EXPECT_NEAR(m.back_azimuth, c.back, 1e-9);
    }
    EXPECT_EQ(MeasureTool::text(MeasureTool::measure(0, 0, 0, 90)).toStdString(),
              "10008 km (90.00°), azimuth 90.0°, back 270.0°");
    // Half a degree is 55.597 km and shows one decimal, while the 10007.54 km above are rounded to
    // a whole number.
    EXPECT_EQ(MeasureTool::text(MeasureTool::measure(10, 20, 10.5, 20)).toStdString(),
              "55.6 km (0.50°), azimuth 0.0°, back 180.0°");
}

TEST(ViewerNavigation, GoToTexts)
{
    // One whole number is an event id; two numbers are latitude, then longitude, parted by a
    // space, a comma or a slash. A longitude past 180 is wrapped, so 200 becomes 200 - 360 = -160,
    // but a latitude of 95 is refused. A lone 12.5 or -4 is neither an id nor a place.
    const struct {
        const char* text;
        GoToTarget::Kind kind;
        long evid;
        double lat, lon;
    } cases[] = {
        {"1234", GoToTarget::Event, 1234, 0, 0},
        {" 35.7 139.7 ", GoToTarget::Place, -1, 35.7, 139.7},
        {"35.7, 139.7", GoToTarget::Place, -1, 35.7, 139.7},
        {"-33.9/151.2", GoToTarget::Place, -1, -33.9, 151.2},
        {"10 200", GoToTarget::Place, -1, 10, -160},
        {"", GoToTarget::Invalid, -1, 0, 0},
        {"tokyo", GoToTarget::Invalid, -1, 0, 0},
        {"12.5", GoToTarget::Invalid, -1, 0, 0},
        {"-4", GoToTarget::Invalid, -1, 0, 0},
        {"95 10", GoToTarget::Invalid, -1, 0, 0},
        {"10 20 30", GoToTarget::Invalid, -1, 0, 0},
        {"10 east", GoToTarget::Invalid, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const GoToTarget t = GoToField::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(t.kind, c.kind);
        // An error text is set for invalid input and is empty for both valid kinds.
        EXPECT_EQ(t.error.isEmpty(), c.kind != GoToTarget::Invalid);
        // The id is compared for events and the coordinates for places; in the other rows those
        // columns are only filler.
        if (c.kind == GoToTarget::Event) {
            EXPECT_EQ(t.evid, c.evid);
        }
        if (c.kind == GoToTarget::Place) {
            EXPECT_NEAR(t.lat, c.lat, 1e-9);
            EXPECT_NEAR(t.lon, c.lon, 1e-9);
        }
    }
}

TEST(ViewerNavigation, GraticuleKeyAndResetKey)
{
    REQUIRE_X();
    const std::unique_ptr<ViewerWindow> window = showWindow();
    ASSERT_NE(window, nullptr);
    MapPane* pane = window->pane();
    VexViewport* vp = pane->viewport();
    ASSERT_TRUE(pane->showsGraticule());  // on in the viewer
    QWidget* picker = pane->map()->map.picker;
    QTest::keyClick(picker, Qt::Key_G);
    settle();
    EXPECT_FALSE(pane->showsGraticule());
    QTest::keyClick(picker, Qt::Key_G);
    settle();
    EXPECT_TRUE(pane->showsGraticule());

    // A copy, not a reference: the keys below change the viewport in place, and a reference would
    // compare it with itself.
    const VexviewportItem home = vp->viewport;
    QTest::keyClick(picker, Qt::Key_Plus);
    QTest::keyClick(picker, Qt::Key_Plus);
    QTest::keyClick(picker, Qt::Key_Left);
    QTest::keyClick(picker, Qt::Key_Up);
    settle();
    // Proves that the keys moved the view. If they did nothing, the comparisons after the reset
    // would hold without any reset.
    ASSERT_NE(vp->viewport.xleft, home.xleft);
    QTest::keyClick(picker, Qt::Key_0);
    settle();
    EXPECT_DOUBLE_EQ(vp->viewport.xleft, home.xleft);
    EXPECT_DOUBLE_EQ(vp->viewport.xright, home.xright);
    EXPECT_DOUBLE_EQ(vp->viewport.ytop, home.ytop);
    EXPECT_DOUBLE_EQ(vp->viewport.ybottom, home.ybottom);
}

// Zooming out stops at the whole world, and 120 drags north stop at the
// map's edge: the map is not blank and the scale bar stays sensible.
TEST(ViewerNavigation, ZoomAndPanStayOnTheWorld)
{
    REQUIRE_X();
    ShownMap m;
    ASSERT_TRUE(m.opened && m.exposed);
    // More presses than are needed to reach the whole world, so that the last ones run into the
    // limit.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(m.picker(), Qt::Key_Minus);
    m.settle();
    EXPECT_NEAR(xspan(m.vp()), 360.0, 1e-6);
    // The equator is about 40030 km long, so with the whole world in view and the centre on the
    // equator these bounds fit plots of roughly 400 to 4000 pixels.
    const double kmpp = MapOverlay::kmPerPixelAtCentre(m.vp());
    EXPECT_GT(kmpp, 10.0);
    EXPECT_LT(kmpp, 100.0);

    // Zoomed in again, the view is smaller than the world and has room to be dragged.
    QTest::keyClick(m.picker(), Qt::Key_Plus);
    QTest::keyClick(m.picker(), Qt::Key_Plus);
    const QPoint centre(m.vp()->width() / 2, m.vp()->height() / 2);
    // Dragging the map down brings the north into view. Each drag covers 60 pixels, 7200 in all.
    // The move is made in two steps so that the picker sees motion before the button is released.
    for (int i = 0; i < 120; ++i) {
        QTest::mousePress(m.picker(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseMove(m.picker(), centre + QPoint(0, 30));
        QTest::mouseMove(m.picker(), centre + QPoint(0, 60));
        QTest::mouseRelease(m.picker(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(0, 60));
    }
    m.settle();
    const VexviewportItem& r = m.vp()->viewport;
    // `ytop` is in projected units, so the limit of 85 degrees north has to go through the
    // Mercator transform before the two can be compared.
    EXPECT_NEAR(r.ytop, vexkit_merc_lat2y(85.0), 0.01);
    EXPECT_GT(MapOverlay::kmPerPixelAtCentre(m.vp()), 1.0);  // the centre is on the map
}

TEST(ViewerNavigation, MeasureToolAndGoToField)
{
    REQUIRE_X();
    const std::unique_ptr<ViewerWindow> window = showWindow();
    ASSERT_NE(window, nullptr);
    MapPane* pane = window->pane();
    VexViewport* vp = pane->viewport();
    MeasureTool* tool = window->measureTool();
    ASSERT_NE(tool, nullptr);

    // Two points of known position: the tool measures between them.
    double ax = 0, ay = 0, bx = 0, by = 0;
    // pcoords() takes longitude before latitude and returns 0 on success. The two points lie on
    // the equator 30 degrees apart, which gives the 30 degrees and the azimuth of 90 expected
    // below.
    ASSERT_EQ(vp->pcoords(0.0, 0.0, &ax, &ay, 0), 0);
    ASSERT_EQ(vp->pcoords(30.0, 0.0, &bx, &by, 0), 0);
    QWidget* picker = pane->map()->map.picker;
    QTest::keyClick(picker, Qt::Key_D);
    ASSERT_TRUE(tool->action()->isChecked());
    // Mouse events carry whole pixels, so each end may be off by up to half a pixel; the
    // tolerances on the measured angle and azimuth allow for that.
    const QPoint a(std::lround(ax), std::lround(ay)), b(std::lround(bx), std::lround(by));
    QTest::mousePress(picker, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(picker, (a + b) / 2);
    QTest::mouseMove(picker, b);
    QTest::mouseRelease(picker, Qt::LeftButton, Qt::NoModifier, b);
    settle();
    ASSERT_TRUE(tool->shown());
    // The tool is good for one drag: it switches itself off on release, while the measured line
    // stays until Escape.
    EXPECT_FALSE(tool->action()->isChecked());
    EXPECT_NEAR(tool->last().degrees, 30.0, 0.5);
    EXPECT_NEAR(tool->last().azimuth, 90.0, 1.0);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains("km"));
    // Off the map nothing changes.
    const GreatCircleMeasure before = tool->last();
    // A start outside the map makes the call return false, and the last measure must survive it.
    EXPECT_FALSE(tool->measurePixels(QPoint(-500, -500), b));
    EXPECT_DOUBLE_EQ(tool->last().km, before.km);
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(tool->shown());

    // Go to a place: the map centres there (zoomed in, so that the view
    // need not stop at the map's edge).
    GoToField* field = window->goToField();
    ASSERT_NE(field, nullptr);
    QTest::keyClick(picker, Qt::Key_Plus);
    QTest::keyClick(picker, Qt::Key_Plus);
    ASSERT_TRUE(field->go("35.7 139.7"));
    settle();
    const VexviewportItem& r = vp->viewport;
    double lon = 0, lat = 0;
    // The centre of the plot area, not of the widget: the margins are taken off on both sides.
    // wcoords() gives longitude first, whereas the text typed above has latitude first.
    vp->wcoords(r.mleft + (r.w - r.mleft - r.mright) / 2.0, r.mtop + (r.h - r.mtop - r.mbottom) / 2.0,
                &lon, &lat, 0);
    EXPECT_NEAR(lon, 139.7, 0.5);
    EXPECT_NEAR(lat, 35.7, 0.5);
    // Go to an event id: it is selected.
    const GXEVEvent* ev = pane->eventAt(pane->eventCount() / 2);
    ASSERT_NE(ev, nullptr);
    ASSERT_TRUE(field->go(QString::number(ev->evid)));
    settle();
    EXPECT_EQ(pane->eventAt(pane->selectedIndex())->evid, ev->evid);
    // A bad text or an unknown event: refused, the view and selection stay.
    const VexviewportItem kept = vp->viewport;
    // Two ways to be refused: this one reads as an event id that the sample does not hold, the
    // next is no number at all.
    EXPECT_FALSE(field->go("999999999"));
    EXPECT_FALSE(field->go("north"));
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Go to: "));
    EXPECT_DOUBLE_EQ(vp->viewport.xleft, kept.xleft);
    EXPECT_EQ(pane->eventAt(pane->selectedIndex())->evid, ev->evid);
}

// SVG and PDF exports hold the graticule's labels as text.
TEST(ViewerNavigation, ExportsHoldTheGraticuleLabelsAsText)
{
    REQUIRE_X();
    ViewerArguments args = sampleArguments();
    args.vector_only = true;
    ShownMap m(QSize(1000, 600), args);
    ASSERT_TRUE(m.opened && m.exposed);
    // The text to search for comes from the live layout, so the check does not depend on which
    // meridians and parallels the sample view happens to label.
    const VexGraticuleLayout lay = m.map()->graticule()->layout();
    ASSERT_FALSE(lay.labels.empty());
    const std::string label = lay.labels.front().text.toStdString();
    QTemporaryDir dir;
    const QString svg = dir.filePath("map.svg"), pdf = dir.filePath("map.pdf");
    QString error;
    ASSERT_EQ(m.pane->exportTo(svg, &error), 0) << error.toStdString();
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll().toStdString().find(label), std::string::npos) << label;
    ASSERT_EQ(m.pane->exportTo(pdf, &error), 0) << error.toStdString();
    // Text in a PDF may be compressed, so the bytes can't be searched as they are for SVG. This
    // part runs only where pdftotext is installed; the argument "-" sends its result to standard
    // output.
    if (onPath("pdftotext")) {
        QProcess text;
        text.start("pdftotext", {pdf, "-"});
        ASSERT_TRUE(text.waitForFinished(30000));
        EXPECT_NE(QString::fromUtf8(text.readAllStandardOutput()).toStdString().find(label),
                  std::string::npos)
            << label;
    }
    // Switched off, the labels are gone from the export.
    m.pane->setShowGraticule(false);
    m.settle();
    ASSERT_EQ(m.pane->exportTo(svg, &error), 0);
    // The second SVG export went to the same path as the first, so the file is opened anew to read
    // the new content.
    QFile off(svg);
    ASSERT_TRUE(off.open(QIODevice::ReadOnly));
    EXPECT_EQ(off.readAll().toStdString().find(label), std::string::npos) << label;
}

// The graticule lies over every base map the buttons switch to, and under
// the events.
TEST(ViewerNavigation, GraticuleStaysOverTheBaseMaps)
{
    REQUIRE_X();
    ShownMap m(QSize(1000, 600));
    ASSERT_TRUE(m.opened && m.exposed);
    QWidget* graticule = m.map()->graticule();
    ASSERT_NE(graticule, nullptr);
    // Qt paints sibling widgets in the order of their parent's child list, so a higher index lies
    // on top. A widget that is not a direct child of the viewport gives -1.
    auto order = [&](const QWidget* w) { return m.vp()->children().indexOf(const_cast<QWidget*>(w)); };
    // "bluemarble" comes twice, so that going back to a base map used before is covered as well as
    // a first switch.
    for (const char* base : {"vector", "bluemarble", "dem", "demw", "bluemarble"}) {
        SCOPED_TRACE(base);
        m.map()->configure("maplayers_template", base, nullptr);
        m.settle();
        const PtrList* names = m.map()->map.maplayers;
        ASSERT_NE(names, nullptr);
        for (void* name : *names) {
            const VexMapLayerParams* params = m.map()->maplayerParams(static_cast<const char*>(name));
            // A name may have no parameters or no layer widget yet; such entries have no place in
            // the stack to compare.
            if (params && params->vex_layer) {
                EXPECT_LT(order(params->vex_layer), order(graticule)) << static_cast<const char*>(name);
            }
        }
        EXPECT_GT(order(m.map()->mapevents.ppe), order(graticule));
    }
}
