// The viewer without input: its command line and help, the settings it
// chooses over the library's defaults, missing map files, and export.
#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QPrinter>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GxEventView.h"
#include "GxMapData.h"
#include "MapOverlay.h"
#include "PtrList.h"
#include "VexPolypoint.h"
#include "VexTaskbar.h"
#include "VexText.h"
#include "ViewerWindow.h"
#include "vexkit_fixture.h"
#include "viewer_test_support.h"

using namespace viewer_test;

namespace {

// Checks the option parser as a plain function, then opens maps on the sample database and
// compares their state and their exported files with what the viewer promises. This helper puts
// the program's name in front, so tests list just the words that follow it, and returns the
// parser's status: 0 for good, 2 for refused. The map tests assert `opened` before they touch the
// pane, because what they read exists only after a successful open. Where behaviour depends on
// time passing, they run the event loop through waitFor.
int parse(std::vector<const char*> words, ViewerArguments* args)
{
    QStringList list{"vexeventmap"};
    for (const char* w : words)
        list << w;
    return parseViewerArguments(list, args);
}

}  // namespace

TEST(ViewerOptions, HelpNamesEveryOption)
{
    for (const char* option : {"--db", "--vector", "--select", "--live", "--render", "--screenshot", "--size", "--no-legend",
                               "--no-scale", "--no-title", "--no-list", "--option", "--help", "--from", "--to",
                               "--min-mag", "--region", "--palette", "--depth-range", "--no-graticule", "--overlay", "--dpi", "--page", "--margin"})
        EXPECT_NE(std::string(kViewerHelp).find(option), std::string::npos) << option;
}

TEST(ViewerOptions, ArgumentsAndTheirErrors)
{
    ViewerArguments args;
    ASSERT_EQ(parse({"--db", "x/quakes", "--live", "--no-legend", "--render", "out.SVG", "--size", "640x480",
                     "--option", "wtran=edp", "--select", "newest"},
                    &args),
              0);
    EXPECT_EQ(args.db, "x/quakes");
    EXPECT_TRUE(args.live);
    EXPECT_FALSE(args.legend);
    EXPECT_TRUE(args.scale);
    EXPECT_EQ(args.render, "out.SVG");
    EXPECT_EQ(args.width, 640);
    EXPECT_EQ(args.height, 480);
    ASSERT_EQ(args.options.size(), 1u);
    EXPECT_EQ(args.options[0].second, "edp");
    EXPECT_EQ(args.select, "newest");
    EXPECT_FALSE(args.background);

    ViewerArguments windowed;
    ASSERT_EQ(parse({"--db", "q", "--from", "2018-02-01", "--to", "2018-02-10 12:00:00",
                     "--min-mag", "4.5", "--region", "170/-170/-60/-10"},
                    &windowed),
              0);
    EXPECT_EQ(windowed.from, "2018-02-01");
    EXPECT_EQ(windowed.to, "2018-02-10 12:00:00");
    EXPECT_EQ(windowed.min_mag, "4.5");
    EXPECT_EQ(windowed.region, "170/-170/-60/-10");

    ViewerArguments coloured;
    ASSERT_EQ(parse({"--db", "q", "--palette", "cividis", "--depth-range", "0/300/50", "--no-graticule"},
                    &coloured),
              0);
    EXPECT_EQ(viewerDepthCoding(coloured), ",pal=cividis,dr=0:300:50");
    EXPECT_FALSE(coloured.graticule);
    ViewerArguments ranged;
    ASSERT_EQ(parse({"--db", "q", "--depth-range", "-5/70.5"}, &ranged), 0);
    EXPECT_EQ(viewerDepthCoding(ranged), ",dr=-5:70.5:0");
    EXPECT_TRUE(ranged.graticule);
    EXPECT_EQ(viewerDepthCoding(ViewerArguments{}), "");

    const std::vector<std::vector<const char*>> bad = {
        {},                                       // no database
        {"--db", "q", "--size", "10x10"},         // too small
        {"--db", "q", "--size", "800x600x"},      // trailing text
        {"--db", "q", "--render", "out.jpg"},     // no such format
        {"--db", "q", "--select", "biggest"},     // no such choice
        {"--db", "q", "--option", "=value"},      // no name
        {"--db", "q", "--option", "novalue"},     // no '='
        {"--db", "q", "--frobnicate"},            // unknown
        {"--db"},                                 // value missing
        {"--db", "q", "--screenshot", "w.svg"},   // screenshots are PNG
        {"--db", "q", "--screenshot", "w.png", "--render", "m.png"},
        {"--db", "q", "--from", "yesterday"},     // not a time
        {"--db", "q", "--from", "2018-02-10", "--to", "2018-02-01"},  // empty span
        {"--db", "q", "--min-mag", "big"},        // not a number
        {"--db", "q", "--region", "0/10/20"},     // three numbers
        {"--db", "q", "--region", "0/10/30/20"},  // S above N
        {"--db", "q", "--region"},                // value missing
        {"--db", "q", "--palette", "rainbow"},    // no such palette
        {"--db", "q", "--depth-range", "300/0"},  // MIN above MAX
        {"--db", "q", "--depth-range", "0/300/0"},     // no step
        {"--db", "q", "--depth-range", "0/300/50/2"},  // four numbers
        {"--db", "q", "--depth-range", "0//300"},      // empty field
        {"--db", "q", "--depth-range", "0/deep"},      // not a number
    };
    for (const auto& words : bad) {
        ViewerArguments a;
        EXPECT_EQ(parse(words, &a), 2) << (words.empty() ? "(none)" : words.back());
    }
    EXPECT_EQ(exportFormat("a/b.Pdf"), "pdf");
    EXPECT_EQ(exportFormat("noext"), "");
}

TEST(ViewerDefaults, SizesFollowMagnitudeWhileTheLibraryKeepsItsDefaults)
{
    ShownMap m(QSize(800, 500));
    ASSERT_TRUE(m.opened);
    const VexmapeventsItem& me = m.map()->mapevents;
    ASSERT_NE(me.ppe, nullptr);
    // Symbol i and event i are compared below, which makes sense only if there are as many points
    // as events.
    ASSERT_EQ(me.ppe->polypoint.npts, m.pane->eventCount());
    int withMagnitude = 0;
    for (int i = 0; i < m.pane->eventCount(); ++i) {
        const GXEVEvent* ev = m.pane->eventAt(i);
        // An event without a magnitude is passed on as NAN, so the loop also covers the size such
        // events are given.
        const double mag = ev->pref_magnitude ? ev->pref_magnitude->magnitude : NAN;
        withMagnitude += ev->pref_magnitude != nullptr;
        // The expected size is computed from the coding the map itself holds. The test thus checks
        // that the coding was applied to the symbols, not which sizes were chosen.
        EXPECT_EQ(me.ppe->polypoint.point[i].size, vexkit_coded_size(&me.events_coding, mag)) << i;
    }
    // Guards against a loop that proves nothing: with few magnitudes, nearly all comparisons would
    // be about the size for NAN.
    EXPECT_GT(withMagnitude, 1000);

    // A plain event map keeps the library's coding: circles of 5 pixels.
    vexkit_test::TestViewport t(400, 300);
    // Built straight on a viewport, without a MapPane, so the viewer's own settings are not
    // applied to it.
    VexMapEvents plain(t.vp, 1);
    EXPECT_EQ(plain.mapevents.events_coding.size, VEX_CODING_CONSTANT);
    EXPECT_EQ(plain.mapevents.events_coding.size_constant, 5);
}

// Zoomed to Taiwan, 200 km across, the viewer shows shorelines, not the
// world image's blocks; the library's own map keeps the image.
TEST(ViewerDefaults, RegionalViewsShowShorelinesInsteadOfTheImage)
{
    ViewerArguments args = sampleArguments();
    args.options = {{"events_coding", "fd=0.0"}, {"show_nav", "off"}, {"xleft", "120.4"},
                    {"xright", "122.4"},         {"ybottom", "23"},   {"ytop", "25.2"}};
    args.graticule = false;  // its lines cross the pixels read below
    ShownMap m(QSize(600, 720), args);
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.map()->map.regional_base, 1);
    if (!GxMapData::resolvePath("coasts-regional.vector.gxm").empty()) {
        EXPECT_STREQ(m.map()->map.regional_base_source, "coasts-regional.vector.gxm");
    }
    const QImage image = m.pane->renderImage();
    double x = 0, y = 0;
    const auto at = [&](double lon, double lat) {
        m.vp()->pcoords(lon, lat, &x, &y, 0);
        return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
    };
    // Land in the island's middle, water in the Pacific east of it: the
    // map's fills, not the image's greens and dark blues.
    EXPECT_EQ(at(121.0, 23.8), QColor(0xff, 0xf2, 0xe5)) << at(121.0, 23.8).name().toStdString();
    EXPECT_EQ(at(122.2, 23.3), QColor(0xe0, 0xe0, 0xff)) << at(122.2, 23.3).name().toStdString();

    vexkit_test::TestViewport t(400, 300);
    VexMapEvents plain(t.vp, 0);
    EXPECT_EQ(plain.map.regional_base, 0);
}

TEST(ViewerDefaults, MissingMapFilesAreReportedWithoutABox)
{
    ShownMap m(QSize(800, 500));
    ASSERT_TRUE(m.opened);
    const QStringList missing = m.pane->missingFiles();
    bool dem = false;
    for (const QString& f : missing)
        dem = dem || f.endsWith("srtm30.dem.world.v01.grid.gxm");
    if (!dem)
        GTEST_SKIP() << "the relief map file is installed here";
    // One line names the file and the command that builds it.
    bool named = false;
    for (const QString& line : m.pane->missingFileLines())
        named = named || (line.contains("srtm30.dem.world.v01.grid.gxm") &&
                          line.contains("gxmconvert elevation -o srtm30.dem.world.v01.grid.gxm"));
    EXPECT_TRUE(named) << m.pane->missingFileLines().join('\n').toStdString();
    // The image base map needs no relief: the status line stays quiet about it
    // until a relief base map is chosen.
    EXPECT_FALSE(m.pane->shownMissingFileLines().join('\n').contains("srtm30"))
        << m.pane->shownMissingFileLines().join('\n').toStdString();
    QStringList status;
    QObject::connect(m.pane.get(), &MapPane::statusMessage,
                     [&](const QString& text) { status << text; });
    m.map()->configure("maplayers_template", "dem", nullptr);
    m.map()->setMaplayersStale();
    m.vp()->update();
    waitFor([&] { return false; }, 600);  // a poll of the shown layers
    EXPECT_TRUE(m.pane->shownMissingFileLines().join('\n').contains("srtm30"));
    EXPECT_TRUE(status.join('\n').contains("gxmconvert elevation -o srtm30.dem.world.v01.grid.gxm"))
        << status.join('\n').toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr) << "a message box popped up";
    // The overlay names the file and the way to build it.
    QImage image(m.vp()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        m.pane->overlay()->paintOverlay(painter, image.size());
    }
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_NE(middle, QColor(Qt::white)) << "no message over the map";
}

TEST(ViewerExport, WritesValidSvgPdfAndPngWithoutTheButtons)
{
    ShownMap m(QSize(640, 480));
    ASSERT_TRUE(m.opened);
    QTemporaryDir dir;
    QString error;
    const QString svg = dir.filePath("map.svg"), pdf = dir.filePath("map.pdf"), png = dir.filePath("map.png");
    // exportTo returns 0 on success, and the format follows from the file name's ending. The two
    // calls further down must fail: one for an unsupported ending, one for a directory that does
    // not exist.
    ASSERT_EQ(m.pane->exportTo(svg, &error), 0) << error.toStdString();
    ASSERT_EQ(m.pane->exportTo(pdf, &error), 0) << error.toStdString();
    ASSERT_EQ(m.pane->exportTo(png, &error), 0) << error.toStdString();
    EXPECT_NE(m.pane->exportTo(dir.filePath("map.gif"), &error), 0);
    EXPECT_NE(m.pane->exportTo("/no/such/dir/map.png", &error), 0);

    // SVG: well-formed XML with an <svg> root of the view's box and the
    // map inside.
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QString root, viewBox;
    int images = 0;
    // atEnd is also true after a parse error, so the loop ends on broken XML as well; hasError
    // afterwards tells the two apart.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            // The first start element of a document is its root, so later elements leave these two
            // values alone.
            if (root.isEmpty()) {
                root = xml.name().toString();
                viewBox = xml.attributes().value("viewBox").toString();
            }
            images += xml.name() == QLatin1String("image");
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "svg");
    EXPECT_EQ(viewBox, "0 0 640 480");
    EXPECT_GT(images, 0);

    // PDF: the header, one page, the end marker.
    QFile p(pdf);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    const QByteArray bytes = p.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-1."));
    // "/Type /Page" also matches the start of "/Type /Pages", so the page tree nodes are taken off
    // again. One page and one tree node give 2 - 1 = 1.
    EXPECT_EQ(bytes.count("/Type /Page") - bytes.count("/Type /Pages"), 1);
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));

    // PNG: the view's size, and no buttons where the window shows them.
    const QImage exported(png);
    // Equal sizes are needed before the pixels are compared, as the same point must mean the same
    // place in both images.
    ASSERT_EQ(exported.size(), QSize(640, 480));
    const QImage shown = m.pane->grab().toImage();
    const VexText* zoomin = m.map()->mapevents.map_taskbar->buttonTexts().at(0);
    // The centre of the first map button. The grabbed window shows the button there and the export
    // must not, so the two colours have to differ.
    const QPoint c = zoomin->text.path->boundingRect().center().toPoint();
    EXPECT_NE(exported.pixelColor(c).rgb(), shown.pixelColor(c).rgb());
}

namespace {

// The action of a state of the events bar's fader button.
std::string faderAction(MapPane& pane, int state)
{
    // Walks from the bar to the button by name, to the state by index and to the first entry of
    // its action list. The lists hold untyped pointers, so each cast has to match what was stored.
    const VexTaskbar* bar = pane.map()->mapevents.events_taskbar;
    const auto* fader = static_cast<const VexTaskbarButtonParams*>(bar->taskbar.buttons_definitions->get("fader"));
    const auto* s = static_cast<const VexTaskbarButtonStateParams*>(fader->states->get(state));
    return static_cast<const char*>(s->action->get(0));
}

}  // namespace

TEST(ViewerDefaults, AgeFadeCountsFromTheNewestEventUnlessLive)
{
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "catalogue");
        ViewerArguments args = sampleArguments();
        args.live = live;
        ShownMap m(QSize(640, 480), args);
        ASSERT_TRUE(m.opened);
        // State 1 fades over one year.
        const std::string action = faderAction(*m.pane, 1);
        char coding[256] = "";
        // The width 255 leaves room for the terminating zero in the array of 256. The coding
        // contains no blanks, so %s takes all of it.
        ASSERT_EQ(sscanf(action.c_str(), "configure events_coding %255s", coding), 1) << action;
        // Applies the button's coding by hand, so the test needs no click and no X server.
        m.map()->configure("events_coding", coding, nullptr);
        const VexmapeventsItem& me = m.map()->mapevents;
        double newest = -1e300;
        int inewest = -1;
        for (int i = 0; i < m.pane->eventCount(); ++i)
            if (m.pane->eventAt(i)->pref_origin->time > newest) {
                newest = m.pane->eventAt(i)->pref_origin->time;
                inewest = i;
            }
        // Read after the loop has found the newest event, whose age is zero when ages count from
        // it.
        const double opacity = me.ppe->polypoint.point[inewest].opacity;
        if (live) {
            // From now the 2018 sample is years old: gone.
            EXPECT_EQ(action, "configure events_coding fd=age:0:1:31536000:0:0:1");
            EXPECT_NEAR(opacity, 0.0, 1e-9);
        } else {
            // The bound of 0.97 below follows from a fade over 365 days: at a steady rate a week
            // takes off 7 / 365, about 0.019, which leaves 0.981.
            EXPECT_NEAR(opacity, 1.0, 1e-3);
            // A week older than the newest is still nearly opaque.
            for (int i = 0; i < m.pane->eventCount(); ++i)
                EXPECT_GT(me.ppe->polypoint.point[i].opacity, 0.97) << i;
        }
    }
}

TEST(ViewerExport, PrintsOnePageOfTheView)
{
    const ViewerArguments args = sampleArguments();
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    ASSERT_EQ(pane->open(&error), 0) << error;
    // The pane is opened first and then handed over with release(), so the unique_ptr no longer
    // deletes it.
    ViewerWindow window(pane.release(), args);
    window.resize(1000, 700);
    window.show();
    QTemporaryDir dir;
    QPrinter printer(QPrinter::ScreenResolution);
    // PDF output goes to the named file, so the test needs no printer on the machine.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("print.pdf"));
    window.printTo(printer);
    QFile f(dir.filePath("print.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-1."));
    EXPECT_EQ(bytes.count("/Type /Page") - bytes.count("/Type /Pages"), 1);
}

TEST(ViewerDefaults, AnUpdateIntervalOptionSwitchesLiveRefreshOn)
{
    ViewerArguments args = sampleArguments();
    args.options = {{"update_interval", "30"}};
    ShownMap m(QSize(640, 480), args);
    ASSERT_TRUE(m.opened);
    const VexTaskbar* bar = m.map()->mapevents.events_taskbar;
    const auto* rt = static_cast<const VexTaskbarButtonParams*>(bar->taskbar.buttons_definitions->get("rt"));
    // State 1 of this button is the one that stands for live refresh; the option has to select it,
    // so that the button agrees with the interval in force.
    EXPECT_EQ(rt->current, 1);
    EXPECT_EQ(m.map()->mapevents.update_interval, 30.0);
    // Ages then count from now.
    EXPECT_EQ(faderAction(*m.pane, 1), "configure events_coding fd=age:0:1:31536000:0:0:1");
}
