// Point-symbol item: shapes, colours, culling, label offsets, repetition on
// world maps and the drawn-symbol list.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "polypoint_test_support.h"
#include "vexkit_transform.h"

using polypoint_test::count_colour;
using polypoint_test::near_colour;
using polypoint_test::Scene;
using polypoint_test::Vectors;

namespace {

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);

TEST(PolypointDraw, ShapesSizesAndLabelOffsets)
{
    struct Case {
        const char* symbol;
        double width, height;  // outline box in pixels
        int xshift, yshift;
    };
    // All for size 10. The square is twice the size wide; the triangle has its corners on a circle
    // of that radius, so it is 2 * 8.66 = 17.32 wide and 10 + 5 = 15 high; the star reaches
    // 0.95106 * 10 to each side, 19.02 in all. Point, cross and x stay at 4 pixels although the
    // size is 10. The square's label shift is the size plus 5.
    const Case cases[] = {
        {"point", 4, 4, 1, 1},   {"cross", 4, 4, 1, 1},     {"x", 4, 4, 1, 1},
        {"triangle", 17.32, 15, 5, 5}, {"square", 20, 20, 0, 15}, {"circle", 20, 20, 8, 8},
        {"star", 19.02, 18.09, 5, 5},  {"diamond", 20, 20, 5, 5},
    };
    Vectors v;
    const std::string h = v.points({100}, {100});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        Scene s;
        // The outline is switched off so that blue is the only colour painted, which the pixel
        // count below relies on.
        ASSERT_EQ(s.points->configure("vector", h.c_str(), "symbol", c.symbol, "size", "10", "fill",
                                      "#0000ff", "outline", "", nullptr),
                  0);
        // The list of outlines and the label shifts are results of drawing, so nothing of them can
        // be read before this call.
        const QImage image = s.paint();
        const QList<VexpolypointPointPath>& paths = *s.points->polypoint.paths;
        ASSERT_EQ(paths.size(), 1);
        EXPECT_EQ(paths[0].ipt, 0);
        EXPECT_EQ(paths[0].xpixel, 100);
        EXPECT_EQ(paths[0].ypixel, 100);
        const QRectF box = paths[0].path->boundingRect();
        EXPECT_NEAR(box.width(), c.width, 0.05);
        EXPECT_NEAR(box.height(), c.height, 0.05);
        EXPECT_TRUE(near_colour(image.pixelColor(100, 100), kBlue, 10));
        // The painted area matches the outline (within the antialiased rim).
        const int blue = count_colour(image, kBlue, 100);
        // The area of the box is an upper bound, widened by one pixel along each side and the
        // corners for the antialiased rim. For the square that is 400 + 80 + 4 = 484.
        const double area = c.width * c.height;
        EXPECT_GT(blue, 0);
        EXPECT_LT(blue, area + 2 * (c.width + c.height) + 4);
        const VexpolypointPoint& p = s.points->polypoint.point[0];
        EXPECT_EQ(p.xshift, c.xshift);
        EXPECT_EQ(p.yshift, c.yshift);
    }
}

TEST(PolypointDraw, ShapeOrientationAndVertices)
{
    // A triangle points up; a star's top point lies on the unit circle.
    Vectors v;
    const std::string h = v.points({100}, {100});
    Scene s;
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "symbol", "triangle", "size", "20", "fill",
                                  "#0000ff", nullptr),
              0);
    s.paint();
    const QPainterPath* tri = (*s.points->polypoint.paths)[0].path;
    EXPECT_NEAR(tri->elementAt(0).x, 100, 1e-6);
    // Pixel rows count downwards, so the tip of a symbol of size 20 at row 100 lies at row 80.
    EXPECT_NEAR(tri->elementAt(0).y, 80, 1e-6);  // 20 pixels up
    // The lower corners lie 30 degrees below the horizontal: 20 * cos 30 = 17.32 to the side and
    // 20 * sin 30 = 10 down, which gives row 110.
    EXPECT_NEAR(tri->elementAt(1).x, 100 + 17.32050806, 1e-4);
    EXPECT_NEAR(tri->elementAt(1).y, 110, 1e-6);
}

TEST(PolypointDraw, ColoursOpacityAndVisibility)
{
    Vectors v;
    // Point 0 plain, 1 with its own colours, 2 hidden, 3 transparent, 4 half opaque.
    const std::string h = v.points({20, 60, 100, 140, 180}, {100, 100, 100, 100, 100},
                                   {"a", "b {f=#ff0000}", "c", "d", "e"});
    Scene s;
    // Size 8 makes squares 16 pixels wide on points 40 pixels apart, so no symbol covers another
    // one's centre.
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "symbol", "square", "size", "8", "fill",
                                  "#0000ff", "outline", "", nullptr),
                  0);
    // This points into the item's own array, so the changes below take effect at the next paint.
    // Loading the vector again would replace the array and lose them.
    VexpolypointPoint* p = s.points->polypoint.point;
    p[2].visibility = 0;
    p[3].fader = 1;
    p[3].opacity = 0.0;
    p[4].fader = 1;
    p[4].opacity = 0.5;
    const QImage image = s.paint();
    EXPECT_TRUE(near_colour(image.pixelColor(20, 100), kBlue, 10));
    EXPECT_TRUE(near_colour(image.pixelColor(60, 100), kRed, 10));
    EXPECT_TRUE(near_colour(image.pixelColor(100, 100), kWhite, 0));
    EXPECT_TRUE(near_colour(image.pixelColor(140, 100), kWhite, 0));
    // Half of blue over white: red and green come out at about 255 * 0.5 = 127, and blue stays at
    // 255.
    EXPECT_TRUE(near_colour(image.pixelColor(180, 100), QColor(127, 127, 255), 8));
    // Points 0, 1 and 4. A hidden or fully transparent point gets no entry, so it cannot be hit
    // either.
    EXPECT_EQ(s.points->polypoint.paths->size(), 3);
    EXPECT_DOUBLE_EQ(s.points->getOpacity(4), 0.5);
    EXPECT_DOUBLE_EQ(s.points->getOpacity(0), 1.0);
    // An index beyond the five points is answered with full opacity rather than read out of
    // bounds.
    EXPECT_DOUBLE_EQ(s.points->getOpacity(99), 1.0);

    // Labels of hidden and transparent points are still drawn.
    ASSERT_EQ(s.points->configure("showtext", "1", "textforeground", "#ff0000", nullptr), 0);
    const QImage labelled = s.paint();
    // Counts red text in the rows above the points. The two column ranges, 100 to 129 and 140 to
    // 169, avoid point 1, whose red square covers about 52 to 68 and would be counted too.
    auto reddish = [&](int x0, int x1) {
        int n = 0;
        for (int y = 60; y < 100; ++y)
            for (int x = x0; x < x1; ++x) {
                const QColor c = labelled.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 120)
                    ++n;
            }
        return n;
    };
    EXPECT_GT(reddish(100, 130), 0);
    EXPECT_GT(reddish(140, 170), 0);
}

TEST(PolypointDraw, NoItemColoursMeansNoSymbols)
{
    Vectors v;
    const std::string h = v.points({50, 120}, {50, 120}, {"A {f=red}", "B"});
    Scene s;
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "fill", "#0000ff", nullptr), 0);
    // The first paint gives the points a real label shift; without it the zeros checked at the end
    // could just be the initial values.
    s.paint();
    ASSERT_EQ(s.points->polypoint.point[1].yshift, 10);  // square of 5: size + 5
    // With neither a fill nor an outline the item draws no symbols at all, and that outranks the
    // colours in a point's own label.
    ASSERT_EQ(s.points->configure("fill", "", "outline", "", nullptr), 0);
    const QImage image = s.paint();
    EXPECT_EQ(s.points->polypoint.paths->size(), 0);
    EXPECT_EQ(count_colour(image, kRed, 60), 0);  // even the point with its own colour
    for (int i = 0; i < 2; ++i) {
        // The shifts have to go back to zero with the symbols, or labels would keep their distance
        // from something that is no longer drawn.
        EXPECT_EQ(s.points->polypoint.point[i].xshift, 0);
        EXPECT_EQ(s.points->polypoint.point[i].yshift, 0);
    }
}

TEST(PolypointDraw, LabelSitsAboveASquare)
{
    Vectors v;
    const std::string h = v.points({100}, {100}, {"HH"});
    Scene s;
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "symbol", "square", "size", "5", "fill", "",
                                  "outline", "", "showtext", "1", "textforeground", "#ff0000",
                                  nullptr),
              0);
    // Without symbols the label's lower left corner is the point itself.
    QImage image = s.paint();
    // Gives the smallest box around the reddish pixels. Uniting with a null box yields the other
    // one, so the first hit starts it. White fails on green and the black outline on red, so only
    // text counts.
    auto text_box = [](const QImage& im) {
        QRect box;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x) {
                const QColor c = im.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 150)
                    box = box.united(QRect(x, y, 1, 1));
            }
        return box;
    };
    const QRect plain = text_box(image);
    ASSERT_FALSE(plain.isNull());
    EXPECT_NEAR(plain.left(), 100, 2);
    // "HH" has flat feet and nothing below the baseline, so its lowest row is the one just above
    // the point's row, 100.
    EXPECT_NEAR(plain.bottom(), 99, 1);
    ASSERT_EQ(s.points->configure("outline", "#000000", nullptr), 0);
    image = s.paint();
    const QRect shifted = text_box(image);
    EXPECT_EQ(shifted.left(), plain.left());
    // An outline alone is enough to turn the symbols on. The square of size 5 then lifts the label
    // by 5 + 5 = 10 pixels and leaves its left edge alone.
    EXPECT_EQ(shifted.bottom(), plain.bottom() - 10);
}

TEST(PolypointDraw, CullingAtThePlotEdge)
{
    struct Case {
        int size;
        int drawn;
    };
    // The point lies 6 pixels left of the plot. A symbol of size 5 reaches pixel 19 and is
    // skipped, one of size 6 reaches the edge at 20 and is drawn.
    for (const Case& c : {Case{5, 0}, Case{6, 1}}) {
        Vectors v;
        // With a left margin of 20 the plot starts at pixel 20; the point lies at 14.
        Scene s;
        ASSERT_EQ(s.t.set("mleft", "20"), 0);
        // The plot is 200 - 20 = 180 pixels wide, so 180 units make one pixel per unit, and -6
        // falls on 20 - 6 = 14.
        s.t.setBounds(0, 180, 0, 200);
        const std::string h = v.points({-6}, {100});
        // The string from to_string is a temporary that lives until the end of the full statement,
        // which is long enough for the call to read it.
        ASSERT_EQ(s.points->configure("vector", h.c_str(), "size", std::to_string(c.size).c_str(),
                                      "fill", "#0000ff", nullptr),
                  0);
        const QImage image = s.paint();
        EXPECT_EQ(s.points->polypoint.paths->size(), c.drawn) << c.size;
        // Clipped to the plot area: nothing in the margin.
        for (int x = 0; x < 20; ++x)
            EXPECT_TRUE(near_colour(image.pixelColor(x, 100), kWhite, 0)) << x;
    }
}

TEST(PolypointDraw, WorldMapRepeatsAcrossTheDateLine)
{
    struct Case {
        double lon;
        int nwrap;
        std::vector<int> xpixels;
    };
    // geog view of longitudes -180..540 on 720 pixels: 1 pixel per degree.
    const Case cases[] = {
        {10, 1, {190, 550}},
        {-170, 1, {10, 370}},
        {370, 1, {190, 550}},
        {-530, 1, {10, 370}},
        {200, 1, {20, 380}},
        {-180, 2, {0, 360, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lon);
        Scene s(720, 180);
        ASSERT_EQ(s.t.set("wtran", "geog"), 0);
        s.t.setBounds(-180, 540, -90, 90);
        Vectors v;
        const std::string h = v.points({c.lon}, {0}, {"L"});
        ASSERT_EQ(s.points->configure("vector", h.c_str(), "symbol", "circle", "fill", "#0000ff",
                                      "showtext", "1", nullptr),
                  0);
        s.paint();
        const QList<VexpolypointPointPath>& paths = *s.points->polypoint.paths;
        EXPECT_EQ(s.points->polypoint.point[0].nwrap, c.nwrap);
        ASSERT_EQ(paths.size(), static_cast<int>(c.xpixels.size()));
        for (int i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(paths[i].xpixel, c.xpixels[i]);
            // Each copy names the same source point, so a hit on any of them leads back to index
            // 0.
            EXPECT_EQ(paths[i].ipt, 0);
        }
    }
}

TEST(PolypointDraw, LogarithmicAxesKeepPixelSizes)
{
    Scene s;
    ASSERT_EQ(s.t.set("xmode", "log"), 0);
    ASSERT_EQ(s.t.set("ymode", "log"), 0);
    // Three decades on 200 pixels, so 10 falls near pixel 66.7 and 100 near 133.3.
    s.t.setBounds(1, 1000, 1, 1000);
    Vectors v;
    const std::string h = v.points({10, 100}, {10, 100});
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "symbol", "circle", "size", "6", "fill",
                                  "#0000ff", nullptr),
              0);
    const QImage image = s.paint();
    const QList<VexpolypointPointPath>& paths = *s.points->polypoint.paths;
    ASSERT_EQ(paths.size(), 2);
    for (const VexpolypointPointPath& e : paths) {
        const QRectF box = e.path->boundingRect();
        // Twice the size in both directions: a symbol is measured in pixels, and the logarithmic
        // scale moves only its centre.
        EXPECT_NEAR(box.width(), 12, 1e-6);
        EXPECT_NEAR(box.height(), 12, 1e-6);
        // The stored pixel position is a whole number while the outline keeps fractions, hence the
        // tolerance of one pixel.
        EXPECT_NEAR(box.center().x(), e.xpixel, 1.0);
    }
    // 10 lies a third of the way across.
    EXPECT_NEAR(paths[0].xpixel, 200.0 / 3.0, 1.0);
    // The outline from plot-world vertices is the drawn one.
    int pw, ph;
    double xs, xe, xsc, ys, ye, ysc;
    ASSERT_EQ(vexkit_get_scales(&s.t.record(), &pw, &ph, &xs, &xe, &xsc, &ys, &ye, &ysc), 0);
    // The first three star vertices, relative to the centre, for a size of one and with y pointing
    // up.
    const double star[][2] = {{0, 1}, {0.22451, 0.30902}, {0.95106, 0.30902}};
    QPainterPath fromWorld;
    // The centre is given in plot-world units, which on these axes are logarithms: log10(10) = 1
    // for both x and y. The last two arguments, taken from the plot size and scales, turn the
    // pixel size 6 into the same units.
    vexkit_polypoint_shape(&s.t.record(), &fromWorld, 3, star, 6, 1.0, 1.0, 1.0 / (pw * xsc),
                           1.0 / (ph * ysc));
    double px, py;
    vexkit_get_pcoords(&s.t.record(), 10, 10, &px, &py, 0, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(fromWorld.elementAt(i).x, px + 6 * star[i][0], 1e-9);
        // The sign differs from the x check because vertices count upwards and pixel rows
        // downwards.
        EXPECT_NEAR(fromWorld.elementAt(i).y, py - 6 * star[i][1], 1e-9);
    }
    EXPECT_TRUE(near_colour(image.pixelColor(paths[1].xpixel, paths[1].ypixel), kBlue, 10));
}

TEST(PolypointDraw, PathPointsFillTheirOutline)
{
    struct Case {
        const char* wtran;
        double xleft, xright;
    };
    // The last view starts at 360 degrees, so the path's longitudes 20 to 160 show up there only
    // if they are shifted by a full turn.
    for (const Case& c : {Case{"none", 0, 200}, Case{"geog", 0, 200}, Case{"geog", 360, 560}}) {
        SCOPED_TRACE(std::string(c.wtran) + " " + std::to_string(c.xleft));
        Scene s;
        ASSERT_EQ(s.t.set("wtran", c.wtran), 0);
        s.t.setBounds(c.xleft, c.xright, 0, 200);
        ASSERT_EQ(s.points->configure("fill_path", "#ff0000", "outline_path", "", nullptr), 0);
        // Two squares in one world path: each sub-path is its own outline.
        VexPolypointPath given{VEX_WTRAN_GEOG, 0, 0, new QPainterPath()};
        // addRect starts a new closed sub-path, so the two squares share one path without a line
        // between them.
        given.path->addRect(20, 20, 40, 40);
        given.path->addRect(120, 120, 40, 40);
        ASSERT_EQ(s.points->configure("path", &given, nullptr), 0);
        const QImage image = s.paint();
        // The first square is centred on world (40, 40), which is row 200 - 40 = 160. The second,
        // centred on (140, 140), is at row 60, and the point halfway between them at (90, 110).
        EXPECT_TRUE(near_colour(image.pixelColor(40, 160), kRed, 10));
        EXPECT_TRUE(near_colour(image.pixelColor(140, 60), kRed, 10));
        EXPECT_TRUE(near_colour(image.pixelColor(90, 110), kWhite, 0));  // no bridge between them
        EXPECT_EQ(s.points->polypoint.paths->size(), 0);  // path points are not hit-tested
    }
}

TEST(PolypointDraw, LargeLabelledSetLoadsAndDraws)
{
    constexpr int n = 100000;
    std::vector<double> x(n), y(n);
    std::vector<std::string> texts(n);
    std::vector<const char*> labels(n);
    const char* symbols[] = {"circle", "triangle", "star", "square"};
    for (int i = 0; i < n; ++i) {
        x[i] = (i * 37) % 400;
        y[i] = (i * 101) % 300;
        texts[i] = "E" + std::to_string(i) + " {sz=" + std::to_string(2 + i % 5) + " sy=" +
                   symbols[i % 4] + (i % 3 == 0 ? " f=#ff0000" : "") + "}";
        // The pointers stay valid because texts got its full length at the start and never
        // reallocates, and each string is finished before its address is taken.
        labels[i] = texts[i].c_str();
    }
    Vectors v;
    const std::string h = v.points(x, y, labels);
    Scene s(400, 300);
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "fill", "#0000ff", nullptr), 0);
    ASSERT_EQ(s.points->polypoint.npts, n);
    const VexpolypointPoint& last = s.points->polypoint.point[n - 1];
    EXPECT_STREQ(last.label, ("E" + std::to_string(n - 1)).c_str());
    // The last index is 99999: 99999 % 5 = 4 gives size 6, and 99999 % 4 = 3 picks "square".
    EXPECT_EQ(last.size, 2 + (n - 1) % 5);
    EXPECT_EQ(last.symbol, VEX_SYMBOL_SQUARE);
    // Every third label names a fill, starting with 0, so point 3 has its own colours.
    EXPECT_EQ(s.points->polypoint.point[3].color, 1);
    const QImage image = s.paint();
    EXPECT_GT(s.points->polypoint.paths->size(), n * 9 / 10);
    // Positions repeat after 1200 points, so the symbols are heavily stacked; both colours still
    // have to show.
    EXPECT_GT(count_colour(image, kRed, 40), 1000);
    EXPECT_GT(count_colour(image, kBlue, 40), 1000);
}

// Symbols drawn through the widget look like their outlines drawn with the
// same pen and brush: exactly at half-pixel positions, and within a quarter
// pixel's shift elsewhere.
TEST(PolypointDraw, DrawnSymbolsMatchTheirOutlines)
{
    struct Case {
        const char* symbol;
        double step;  // position increment: 4.5 keeps half pixels
        double mean, worst;
    };
    // Steps of 4.5 put the symbols on whole and half pixels, where both ways of drawing must agree
    // almost exactly. Steps of 4.37 fall between them, so single rim pixels may differ by up to
    // 160 as long as the mean stays within 4.
    const Case cases[] = {
        {"circle", 4.5, 0.01, 6},   {"star", 4.5, 0.01, 6},      {"triangle", 4.5, 0.01, 6},
        {"x", 4.5, 0.01, 6},        {"square", 4.5, 0.01, 6},    {"circle", 4.37, 4, 160},
        {"star", 4.37, 4, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + std::to_string(c.step));
        Vectors v;
        std::vector<double> x, y;
        for (int i = 0; i < 40; ++i) {
            x.push_back(10 + i * c.step);
            // The rows stay between 20 and 188 and the columns between 10 and 185.5, so no symbol
            // is cut off by the image edge.
            y.push_back(20 + (i * 13) % 160 + c.step * (i % 3));
        }
        const std::string h = v.points(x, y);
        Scene s;
        ASSERT_EQ(s.points->configure("vector", h.c_str(), "symbol", c.symbol, "size", "7", "fill",
                                      "#0000ff", "outline", "#000000", nullptr),
                  0);
        QImage direct(200, 200, QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::white);
        {
            QPainter painter(&direct);
            // This call also rebuilds the list of outlines that the second image is painted from,
            // so it has to come first.
            s.points->draw(painter);
        }
        QImage outlined(200, 200, QImage::Format_ARGB32_Premultiplied);
        outlined.fill(Qt::white);
        {
            QPainter painter(&outlined);
            // Hint, width, cap, join and colours must match what the item uses for this
            // configuration, or the comparison would measure the pen instead of the symbol.
            painter.setRenderHint(QPainter::Antialiasing, true);
            QPen pen(Qt::black);
            pen.setWidth(1);
            pen.setCapStyle(Qt::SquareCap);
            pen.setJoinStyle(Qt::BevelJoin);
            painter.setPen(pen);
            painter.setBrush(QColor(0, 0, 255));
            for (const VexpolypointPointPath& e : *s.points->polypoint.paths)
                painter.drawPath(*e.path);
        }
        int worst = 0;
        long total = 0;
        for (int yy = 0; yy < 200; ++yy)
            for (int xx = 0; xx < 200; ++xx) {
                const QColor a = direct.pixelColor(xx, yy), b = outlined.pixelColor(xx, yy);
                // The largest difference of the three channels, so that an error in one colour is
                // not averaged away.
                const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue())});
                worst = std::max(worst, d);
                total += d;
            }
        EXPECT_EQ(s.points->polypoint.paths->size(), 40);
        EXPECT_LE(total / (200.0 * 200.0), c.mean);
        EXPECT_LE(worst, c.worst);
    }
}

}  // namespace
