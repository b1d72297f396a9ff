// The viewer's figures: vector pages without images, raster layers as one
// image each, and the pictures they make matching the screen's.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PngStream.h"
#include "PtrList.h"
#include "VexMap.h"
#include "VexMapData.h"
#include "ViewerWindow.h"
#include "viewer_test_support.h"

using namespace viewer_test;

namespace {

// The image lines of `pdfimages -list` (the two header lines left out).
QStringList pdfImages(const QString& pdf)
{
    QProcess run;
    run.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    run.waitForFinished(60000);
    QStringList lines = QString::fromLocal8Bit(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return lines.mid(2);
}

QString pdfText(const QString& pdf)
{
    QProcess run;
    run.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    run.waitForFinished(60000);
    return QString::fromUtf8(run.readAllStandardOutput());
}

// The page drawn by poppler at `dpi`.
QImage pdfPicture(const QString& pdf, int dpi)
{
    const QString stem = pdf + QStringLiteral(".page");
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi),
                                                  QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, stem});
    return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

int svgElements(const QString& svg, const char* name)
{
    QFile f(svg);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QXmlStreamReader xml(&f);
    int count = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String(name))
            ++count;
    return xml.hasError() ? -1 : count;
}

// Share of the pixels of `a` and `b` whose channels differ by at most `tol`.
double sameShare(const QImage& a, const QImage& b, int tol)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    long same = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            same += std::abs(qRed(ra[x]) - qRed(rb[x])) <= tol && std::abs(qGreen(ra[x]) - qGreen(rb[x])) <= tol &&
                    std::abs(qBlue(ra[x]) - qBlue(rb[x])) <= tol;
    }
    return double(same) / (double(a.width()) * a.height());
}

#define REQUIRE_POPPLER()                                                                       \
    do {                                                                                        \
        if (!onPath("pdfimages") || !onPath("pdftotext") || !onPath("pdftoppm"))                \
            GTEST_SKIP() << "poppler-utils is not installed (apt-get install poppler-utils)";   \
    } while (0)

}  // namespace

TEST(ViewerExport, VectorMapsGoOutWithoutAnyImage)
{
    REQUIRE_POPPLER();
    ViewerArguments args = sampleArguments();
    args.vector_only = true;
    // Its hairlines and small labels differ most between page and pixels;
    // the program's own PDF below keeps it (and is checked for images too).
    args.graticule = false;
    ShownMap m(QSize(640, 480), args);
    ASSERT_TRUE(m.opened);
    QTemporaryDir dir;
    QString error;
    const QString pdf = dir.filePath("map.pdf"), svg = dir.filePath("map.svg"), png = dir.filePath("map.png");
    ASSERT_EQ(m.pane->exportTo(pdf, &error), 0) << error.toStdString();
    ASSERT_EQ(m.pane->exportTo(svg, &error), 0) << error.toStdString();
    ASSERT_EQ(m.pane->exportTo(png, &error), 0) << error.toStdString();

    EXPECT_EQ(pdfImages(pdf), QStringList()) << pdfImages(pdf).join('\n').toStdString();
    EXPECT_EQ(svgElements(svg, "image"), 0);
    EXPECT_GT(svgElements(svg, "path"), 100);  // coasts, borders, symbols
    // The title and the legend are text, not pixels.
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("1707 events"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Depth (km)"))) << text.toStdString();

    // The page shows what the PNG shows: the same layers in the same order
    // (edges and fonts differ a little: 93 % of the pixels agree; a layer
    // missing or out of order leaves far fewer).
    const QImage page = pdfPicture(pdf, 72);
    const QImage picture = QImage(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), picture.size());
    EXPECT_GT(sameShare(page, picture, 24), 0.9);
}

TEST(ViewerExport, EachRasterLayerGoesInOnceAtItsOwnResolution)
{
    REQUIRE_POPPLER();
    ShownMap m(QSize(640, 480));
    ASSERT_TRUE(m.opened);
    // The raster layers shown, and the finest pixel of their imagery.
    int rasters = 0;
    double finest = 1e300;
    for (void* name : *m.map()->map.maplayers) {
        const VexMapLayerParams* p = m.map()->maplayerParams(static_cast<const char*>(name));
        if (!p || p->type != VEXMAP_GRID || !p->visibility || p->opacity <= 0.0 || !p->mapdata)
            continue;
        ++rasters;
        const GxMapDataFrame& frame = p->mapdata->frame;
        finest = std::min(finest, std::fabs(frame.resolutions[frame.nresolutions - 1].degrees_per_pixel));
    }
    ASSERT_GT(rasters, 0) << "the imagery is not installed";
    const VexviewportItem& vp = m.vp()->viewport;
    const int plotWidth = vp.w - vp.mleft - vp.mright;
    const double screenPixel = (vp.xright - vp.xleft) / plotWidth;

    QTemporaryDir dir;
    QString error;
    const QString pdf = dir.filePath("map.pdf"), svg = dir.filePath("map.svg");
    ASSERT_EQ(m.pane->exportTo(pdf, &error), 0) << error.toStdString();
    ASSERT_EQ(m.pane->exportTo(svg, &error), 0) << error.toStdString();
    EXPECT_EQ(svgElements(svg, "image"), rasters);
    int images = 0;
    for (const QString& line : pdfImages(pdf)) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(f.size(), 5) << line.toStdString();
        if (f[2] != QLatin1String("image"))
            continue;  // a transparency mask belongs to the image before it
        ++images;
        // Not a copy of the 640-pixel screen: the imagery's own pixels.
        EXPECT_NEAR(f[3].toDouble(), plotWidth * screenPixel / finest, 2.0) << line.toStdString();
    }
    EXPECT_EQ(images, rasters);
    // The vectors over it are still vectors: text is searchable.
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Magnitude")));
}

namespace {

// Pixels of the station triangles' cyan and of the red of paths and borders.
struct ColourCounts {
    long cyan = 0, red = 0;
};

ColourCounts countColours(const QImage& image)
{
    ColourCounts n;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            n.cyan += r < 60 && g > 200 && b > 200;
            n.red += r > 200 && g < 90 && b < 90;
        }
    }
    return n;
}

QImage exportedPng(int dpi, const QString& path)
{
    ViewerArguments args = sampleArguments();
    args.vector_only = true;
    args.select = "largest";  // its stations and paths
    args.dpi = dpi;
    ShownMap m(QSize(480, 300), args);
    EXPECT_TRUE(m.opened);
    QString error;
    EXPECT_EQ(m.pane->exportTo(path, &error), 0) << error.toStdString();
    return QImage(path);
}

}  // namespace

TEST(ViewerExport, DpiGrowsSymbolsLinesAndTextWithThePixels)
{
    QTemporaryDir dir;
    const QImage screen = exportedPng(0, dir.filePath("screen.png"));
    const QImage print = exportedPng(300, dir.filePath("print.png"));
    ASSERT_EQ(screen.size(), QSize(480, 300));
    // 300/96 times the pixels each way.
    ASSERT_EQ(print.size(), QSize(1500, 938));
    const ColourCounts s = countColours(screen), p = countColours(print);
    ASSERT_GT(s.cyan, 50);
    ASSERT_GT(s.red, 200);
    // Areas grow by the square of 300/96 when sizes and widths grow with
    // the pixels; lines one pixel wide would grow by 300/96 alone.
    const double area = (300.0 / 96) * (300.0 / 96);
    EXPECT_NEAR(double(p.cyan) / s.cyan, area, 0.15 * area);
    // Lines drawn without antialiasing round their widths up to whole
    // pixels (3.125 becomes 3 or 4).
    EXPECT_GT(double(p.red) / s.red, 0.85 * area);
    EXPECT_LT(double(p.red) / s.red, 1.3 * area);
}

TEST(ViewerExport, PagesForPaperAndTheirErrors)
{
    REQUIRE_POPPLER();
    ViewerArguments args = sampleArguments();
    args.vector_only = true;
    args.page = "A4";
    args.margin_mm = 20;
    ShownMap m(QSize(640, 480), args);
    ASSERT_TRUE(m.opened);
    QTemporaryDir dir;
    QString error;
    const QString pdf = dir.filePath("a4.pdf");
    ASSERT_EQ(m.pane->exportTo(pdf, &error), 0) << error.toStdString();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(60000);
    // A wide map turns the page to landscape.
    EXPECT_TRUE(QString::fromLocal8Bit(info.readAllStandardOutput()).contains(QStringLiteral("842 x 595 pts (A4)")));
    // The map fills the height within the margins: 595 points less 2 x 20 mm,
    // centred across; the margins stay blank.
    const QImage page = pdfPicture(pdf, 72);
    ASSERT_EQ(page.size(), QSize(842, 595));
    const double inner = 595 - 2 * 20 / 25.4 * 72;
    const double left = (842 - inner * 640 / 480) / 2;
    EXPECT_EQ(page.pixel(int(left) - 3, 300), qRgb(255, 255, 255));
    EXPECT_NE(page.pixel(int(left) + 3, 300), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(421, 20), qRgb(255, 255, 255));
    EXPECT_NE(page.pixel(421, 60), qRgb(255, 255, 255));

    const std::vector<std::vector<const char*>> bad = {
        {"--render", "m.png", "--dpi", "10"},            // too few dots
        {"--render", "m.png", "--dpi", "300x"},          // not a number
        {"--dpi", "300"},                                // nothing rendered
        {"--render", "m.png", "--page", "A4"},           // pages are PDF
        {"--render", "m.pdf", "--page", "A5"},           // no such page
        {"--render", "m.pdf", "--page", "A4", "--margin", "-1"},
    };
    for (const auto& words : bad) {
        QStringList list{"vexeventmap", "--db", "q"};
        for (const char* w : words)
            list << w;
        ViewerArguments a;
        EXPECT_EQ(parseViewerArguments(list, &a), 2) << list.join(' ').toStdString();
    }
    QStringList good{"vexeventmap", "--db", "q", "--render", "m.pdf", "--page", "letter", "--dpi", "600", "--margin", "0"};
    ViewerArguments a;
    ASSERT_EQ(parseViewerArguments(good, &a), 0);
    EXPECT_EQ(a.page, "Letter");
    EXPECT_EQ(a.dpi, 600);
    EXPECT_EQ(a.margin_mm, 0.0);
}

TEST(ViewerExport, BandsMakeOnePngAndBadUseFails)
{
    QImage whole(37, 50, QImage::Format_RGB32);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            whole.setPixel(x, y, qRgb(x * 7, y * 5, (x * y) & 255));
    QTemporaryDir dir;
    const QString path = dir.filePath("bands.png");
    QString error;
    {
        PngStream png;
        ASSERT_TRUE(png.open(path, whole.width(), whole.height(), &error)) << error.toStdString();
        // Bands of uneven heights, the last one short.
        for (int top = 0; top < whole.height(); top += 17)
            ASSERT_TRUE(png.write(whole.copy(0, top, whole.width(), std::min(17, whole.height() - top))));
        ASSERT_TRUE(png.close());
    }
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), whole);

    PngStream short_;
    ASSERT_TRUE(short_.open(dir.filePath("short.png"), 37, 50, &error));
    ASSERT_TRUE(short_.write(whole.copy(0, 0, 37, 40)));
    EXPECT_FALSE(short_.write(whole.copy(0, 0, 37, 11)));  // past the last row
    EXPECT_FALSE(short_.write(whole.copy(0, 0, 36, 1)));   // not the width
    EXPECT_FALSE(short_.close());                           // ten rows missing
    PngStream nowhere;
    EXPECT_FALSE(nowhere.open(QStringLiteral("/no/such/dir/x.png"), 10, 10, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/no/such/dir/x.png")));
}

TEST(ViewerExport, APngWrittenInBandsShowsWhatTheScreenShows)
{
    QTemporaryDir dir;
    // --dpi 96 takes the band writer at the screen's own pixels.
    const QImage screen = exportedPng(0, dir.filePath("screen.png")).convertToFormat(QImage::Format_RGB32);
    const QImage bands = exportedPng(96, dir.filePath("bands.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(bands.size(), screen.size());
    EXPECT_GT(sameShare(bands, screen, 8), 0.99);
}

namespace {

// The viewer's vector map without events, legend, scale or title, rendered
// by the program on a screen of Qt scale factor `scale`.
QImage coastsAtScale(const QString& dir, int scale)
{
    const QString out = dir + QStringLiteral("/coasts%1.png").arg(scale);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral(VEXKIT_BUILD_DIR "/src/apps/vexeventmap/vexeventmap"),
              {"--db", VEXKIT_SOURCE_DIR "/data/sample/quakes", "--vector", "--select", "none", "--min-mag", "99",
               "--no-legend", "--no-scale", "--no-title", "--size", "480x300", "--render", out});
    run.waitForFinished(120000);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// The black of the coast lines, summed: a fully black pixel counts 1.
double coastInk(const QImage& image)
{
    double ink = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ink += 1.0 - std::max({qRed(row[x]), qGreen(row[x]), qBlue(row[x])}) / 255.0;
    }
    return ink;
}

}  // namespace

TEST(ViewerExport, AtDevicePixelRatioTwoCoastsAreOneDevicePixelWide)
{
    QTemporaryDir dir;
    const QImage one = coastsAtScale(dir.path(), 1), two = coastsAtScale(dir.path(), 2);
    ASSERT_EQ(one.size(), QSize(480, 300));
    ASSERT_EQ(two.size(), QSize(960, 600));
    // Twice the length in device pixels at the same one-pixel width: twice
    // the ink. The picture scaled up (lines two device pixels wide) has four
    // times as much.
    const double ratio = coastInk(two) / coastInk(one);
    EXPECT_GT(coastInk(one), 200.0);
    EXPECT_GT(ratio, 1.6);
    EXPECT_LT(ratio, 2.6);
    // What the ratio tells apart: the ratio-1 picture scaled up.
    const QImage scaledUp = one.scaled(two.size());
    EXPECT_GT(coastInk(scaledUp) / coastInk(one), 3.5);
}

TEST(ViewerExport, PrintingAVectorMapPrintsVectors)
{
    REQUIRE_POPPLER();
    ViewerArguments args = sampleArguments();
    args.vector_only = true;
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    ASSERT_EQ(pane->open(&error), 0) << error;
    ViewerWindow window(pane.release(), args);
    window.resize(1000, 700);
    window.show();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("print.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    window.printTo(printer);
    EXPECT_EQ(pdfImages(pdf), QStringList()) << pdfImages(pdf).join('\n').toStdString();
    // Text as text, at the page's scale: the title is found whole.
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("1707 events"))) << pdfText(pdf).toStdString();
}

TEST(ViewerExport, TheProgramsVectorPdfHoldsNoImageAndItsRasterPdfOnePerLayer)
{
    REQUIRE_POPPLER();
    QTemporaryDir dir;
    for (const bool vector : {true, false}) {
        SCOPED_TRACE(vector ? "--vector" : "imagery");
        const QString out = dir.filePath(vector ? "vector.pdf" : "imagery.pdf");
        QStringList words{"--db", VEXKIT_SOURCE_DIR "/data/sample/quakes", "--render", out};
        if (vector)
            words.prepend("--vector");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(VEXKIT_BUILD_DIR "/src/apps/vexeventmap/vexeventmap"), words);
        ASSERT_TRUE(run.waitForFinished(120000));
        ASSERT_TRUE(QFile::exists(out)) << run.readAllStandardError().toStdString();
        int images = 0;
        for (const QString& line : pdfImages(out))
            images += line.split(' ', Qt::SkipEmptyParts).value(2) == QLatin1String("image");
        // The raster layers: the Blue Marble, and the relief where it is installed.
        if (vector) {
            EXPECT_EQ(images, 0) << pdfImages(out).join('\n').toStdString();
            // The graticule's labels are text ("30°N").
            const QString text = pdfText(out);
            EXPECT_TRUE(text.contains(QStringLiteral("°N")) && text.contains(QStringLiteral("°E")))
                << text.toStdString();
        } else
            EXPECT_TRUE(images == 1 || images == 2) << pdfImages(out).join('\n').toStdString();
    }
}
