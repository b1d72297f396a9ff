/*
 * Checks a polyline item from its options through to the pixels it leaves. Points come in through
 * data vector handles, a pointer to a list or the built-in test curve, and land in the item's
 * polyline struct, where the loading tests read npts, xpts and ypts directly. The drawing tests
 * load their points through paintPoints and probe the returned image with inked and inkInColumn.
 * Each table case builds a new viewport and item, so nothing carries over from one case to the
 * next. Failed loads have to return -1 and leave both the points and the read-back text as they
 * were.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QList>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "VexPolyline.h"
#include "gxvector.h"
#include "vexkit_fixture.h"
#include "vexkit_transform.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

// Data vectors made for one test and released after it.
class Vectors {
public:
    // The tests declare their Vectors before any Fixture, so the handles are freed only after the
    // items that loaded from them are gone from scope.
    ~Vectors()
    {
        for (const std::string& h : handles_)
            gxvector_free(h.c_str());
    }

    std::string vector1(const std::vector<double>& x, const std::vector<double>& y)
    {
        char handle[GXVECTOR_HANDLE_SIZE] = "";
        gxvector_create(nullptr, 1, nullptr, handle);
        // Only the length of x is passed on, so y must hold at least as many values.
        gxvector_set_points(handle, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
        handles_.push_back(handle);
        return handle;
    }

    // Makes one handle that holds several series, added in the order given. A ":1" after the
    // handle therefore picks the second of them.
    std::string vector2(const std::vector<std::vector<double>>& series)
    {
        char handle[GXVECTOR_HANDLE_SIZE] = "";
        gxvector_create(nullptr, 2, nullptr, handle);
        for (const auto& s : series) {
            std::vector<double> x(s.size());
            // The x values are just the indices: the series {7, 8, 9} gets x = {0, 1, 2}.
            for (size_t i = 0; i < s.size(); ++i)
                x[i] = static_cast<double>(i);
            gxvector2_add_series(handle, static_cast<int>(s.size()), x.data(), s.data(), nullptr);
        }
        handles_.push_back(handle);
        return handle;
    }

    // Each sample is a pair of time and value, and the pairs are appended in the order given.
    std::string history(const std::vector<std::pair<double, double>>& samples)
    {
        char handle[GXVECTOR_HANDLE_SIZE] = "";
        gxhistory_create(nullptr, handle);
        for (const auto& s : samples)
            gxhistory_append(handle, s.first, s.second);
        handles_.push_back(handle);
        return handle;
    }

private:
    std::vector<std::string> handles_;
};

std::string info(VexPolyline* line, const char* name)
{
    return vexkit_test::optionText(*line, name);
}

// Copies the first npts values, so a whole curve can be compared in one expectation. An item
// without points gives an empty vector.
std::vector<double> ys(const VexpolylineItem& p)
{
    return std::vector<double>(p.ypts, p.ypts + p.npts);
}

struct Fixture {
    // One world unit is 40 pixels across and 30 pixels down. The viewport must stay declared
    // before the line, whose initializer uses t.vp.
    TestViewport t{400, 300, 0, 10, 0, 10};
    VexPolyline* line = new VexPolyline(t.vp);
};

TEST(Polyline, DefaultsAndReadBack)
{
    Fixture f;
    // A reference, not a copy, so it shows the item's current state; the defaults have to be
    // checked before configure changes them.
    const VexpolylineItem& p = f.line->polyline;
    EXPECT_EQ(p.npts, 0);
    EXPECT_EQ(p.linewidth, 1);
    EXPECT_EQ(p.linestyle, 1);
    EXPECT_EQ(p.tr, DbRef::invalid());
    EXPECT_EQ(p.viewport, &f.t.vp->viewport);
    EXPECT_EQ(p.outline.color, nullptr);
    EXPECT_STREQ(f.line->class_name, "VexPolyline");
    ASSERT_EQ(f.line->configure("label", "quake trace", "linewidth", "3", "outline", "red", nullptr),
              0);
    EXPECT_EQ(info(f.line, "label"), "quake trace");
    EXPECT_EQ(info(f.line, "linewidth"), "3");
    EXPECT_EQ(info(f.line, "outline"), "red");
    // This option reads back its own name although no test curve has been loaded here.
    EXPECT_EQ(info(f.line, "test"), "test");
    EXPECT_EQ(info(f.line, "vector"), "");
    // A list cannot be printed: its read-back is null, not a text.
    EXPECT_EQ(f.line->configureInfo("qlist"), nullptr);
}

TEST(Polyline, SourcesLoadPoints)
{
    Vectors v;
    const std::string h1 = v.vector1({1, 2, 3}, {10, 20, 30});
    const std::string h2 = v.vector2({{5, 6}, {7, 8, 9}, {1, 2, 3, 4}});
    const std::string th = v.history({{100, 1}, {101, 2}, {103, 4}});
    struct Case {
        const char* option;
        std::string value;
        std::vector<double> y;
        const char* readBack;
        std::string printed;
    };
    // A handle without a suffix means its first series, so h2 alone gives {5, 6} and h2 with ":2"
    // gives the third series. The read-back is the value exactly as it was given, suffix included,
    // and under the option that was set even when the handle is two-dimensional.
    const Case cases[] = {
        {"vector", h1, {10, 20, 30}, "vector", h1},
        {"vector", h1 + ":0", {10, 20, 30}, "vector", h1 + ":0"},
        {"vector2", h2, {5, 6}, "vector2", h2},
        {"vector2", h2 + ":2", {1, 2, 3, 4}, "vector2", h2 + ":2"},
        // A two-dimensional handle given to "vector" is read as "vector2".
        {"vector", h2 + ":1", {7, 8, 9}, "vector", h2 + ":1"},
        {"thistory", th, {1, 2, 4}, "thistory", th},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        Fixture f;
        ErrorCapture errors;
        ASSERT_EQ(f.line->configureValue(c.option, c.value.c_str()), 0) << errors.text();
        EXPECT_EQ(errors.text(), "");
        EXPECT_EQ(ys(f.line->polyline), c.y);
        // The allocated size may exceed the number of points but must never fall below it.
        EXPECT_GE(f.line->polyline.xpts_size, f.line->polyline.npts);
        EXPECT_EQ(info(f.line, c.readBack), c.printed);
    }
    // The loop compares y values only; this load checks that the sample times arrive unchanged as
    // x.
    Fixture f;
    ASSERT_EQ(f.line->configureValue("thistory", th.c_str()), 0);
    EXPECT_EQ(std::vector<double>(f.line->polyline.xpts, f.line->polyline.xpts + 3),
              (std::vector<double>{100, 101, 103}));
}

TEST(Polyline, SourceErrorsKeepThePoints)
{
    Vectors v;
    const std::string h1 = v.vector1({1, 2}, {10, 20});
    const std::string h2 = v.vector2({{5, 6}});
    struct Case {
        const char* option;
        std::string value;
        std::string message;  // the last message registered
    };
    // Both handles hold a single series, so the suffixes ":2" and ":3" point past the end. The
    // messages name the handle without its suffix.
    const Case cases[] = {
        {"vector", "nosuch",
         "polyline_parse_vector: Cannot find gxvector or gxvector2 corresponding to handle 'nosuch'."},
        {"vector", h1 + ":2", "polyline_parse_vector: gxvector_get_points(" + h1 + ") error."},
        {"vector2", h2 + ":3", "polyline_parse_vector2: gxvector2_get_points(" + h2 + ") error."},
        {"vector2", "nosuch", "polyline_parse_vector2: gxvector2_get_points(nosuch) error."},
        {"thistory", "nosuch", "polyline_parse_thistory: gxhistory_get_points(nosuch) error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Fixture f;
        // A good load comes first, so that the failing one has points and a read-back value it
        // could damage.
        ASSERT_EQ(f.line->configureValue("vector", h1.c_str()), 0);
        ErrorCapture errors;
        EXPECT_EQ(f.line->configureValue(c.option, c.value.c_str()), -1);
        ASSERT_FALSE(gx_pending_errors().empty());
        // Only the last message is compared, so others may be registered before it.
        EXPECT_EQ(gx_pending_errors().back().text, c.message);
        EXPECT_EQ(ys(f.line->polyline), (std::vector<double>{10, 20}));
        // The earlier source is still reported, also when the load that failed went through
        // "vector2" or "thistory".
        EXPECT_EQ(info(f.line, "vector"), h1);
    }
}

TEST(Polyline, EmptySourceValuesDoNothing)
{
    Fixture f;
    // The curve's 1000 points give the empty and null values below something they could wrongly
    // clear.
    ASSERT_EQ(f.line->configureValue("test", "yes"), 0);
    for (const char* option : {"vector", "vector2", "thistory", "test"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(f.line->configureValue(option, ""), 0);
        EXPECT_EQ(f.line->configureValue(option, nullptr), 0);
        EXPECT_EQ(f.line->polyline.npts, 1000);
    }
    // A null list pointer is ignored as well, unlike a pointer to an empty list, which clears the
    // points.
    EXPECT_EQ(f.line->configurePointer("qlist", nullptr), 0);
    EXPECT_EQ(f.line->polyline.npts, 1000);
}

TEST(Polyline, QlistCopiesTheList)
{
    Fixture f;
    QList<Vex_XY> list{{1, 2}, {3, 4}, {5, 6}};
    ASSERT_EQ(f.line->configure("qlist", &list, nullptr), 0);
    list.clear();  // not kept
    EXPECT_EQ(f.line->polyline.npts, 3);
    EXPECT_EQ(ys(f.line->polyline), (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(f.line->polyline.xpts[2], 5);

    // Text is never taken for a list.
    ErrorCapture errors;
    // Both routes that carry text, a single value and a command string, have to refuse an address
    // written as text and leave the three points in place.
    EXPECT_EQ(f.line->configureValue("qlist", "0x1234"), -1);
    EXPECT_EQ(f.line->configureCommand("configure qlist 0x1234"), -1);
    EXPECT_EQ(f.line->polyline.npts, 3);

    EXPECT_EQ(f.line->configureInfo("qlist"), nullptr);  // after a list as before

    // An empty list is a real value: it is accepted, the count drops to zero and both arrays
    // become null.
    QList<Vex_XY> empty;
    ASSERT_EQ(f.line->configurePointer("qlist", &empty), 0);
    EXPECT_EQ(f.line->polyline.npts, 0);
    EXPECT_EQ(f.line->polyline.xpts, nullptr);
    EXPECT_EQ(f.line->polyline.ypts, nullptr);
}

TEST(Polyline, TestCurve)
{
    Fixture f;
    ASSERT_EQ(f.line->configureValue("test", "on"), 0);
    const VexpolylineItem& p = f.line->polyline;
    ASSERT_EQ(p.npts, 1000);
    EXPECT_EQ(p.xpts[0], 0.0);
    // The points are 0.01 apart in x, so the last one lies at 999 * 0.01 = 9.99.
    EXPECT_NEAR(p.xpts[999], 9.99, 1e-12);
    // The curve is exactly zero from x = 0 up to and including x = 1, which is index 100.
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(p.ypts[i], 0.0) << i;
    // Index 125 is x = 1.25, where the sine is 1 and y = 1 / 1.25 = 0.8. Index 175 is x = 1.75,
    // where the sine is -1 and y is about -0.571.
    EXPECT_NEAR(p.ypts[125], std::sin(2 * M_PI * 0.25) / 1.25, 1e-12);
    EXPECT_NEAR(p.ypts[175], std::sin(2 * M_PI * 0.75) / 1.75, 1e-12);
}

// Is the pixel (or one next to it) painted in the outline colour?
bool inked(const QImage& image, double px, double py, QRgb color = qRgb(255, 0, 0))
{
    const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
    // Trying nine pixels allows for a pixel of rounding in the line's position. The bounds test
    // has to come first, since a position at the image edge has neighbours outside it. Alpha is
    // masked out of the comparison, but the other three channels must match exactly, so a pixel
    // blended with another colour does not count.
    for (int y = y0 - 1; y <= y0 + 1; ++y)
        for (int x = x0 - 1; x <= x0 + 1; ++x)
            if (image.rect().contains(x, y) && qAlpha(image.pixel(x, y)) > 0 &&
                (image.pixel(x, y) & 0xffffff) == (color & 0xffffff))
                return true;
    return false;
}

// Counts pixels of whatever colour that are not fully transparent, so it relies on the unpainted
// background staying transparent. The column x must lie inside the image.
int inkInColumn(const QImage& image, int x)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

// The cast is there because configurePointer takes a non-const pointer. The item copies the list,
// so a temporary may be passed for pts.
QImage paintPoints(TestViewport& t, VexPolyline* line, const QList<Vex_XY>& pts)
{
    line->configurePointer("qlist", const_cast<QList<Vex_XY>*>(&pts));
    return t.paint();
}

TEST(Polyline, DrawsOnLinearAndLogAxes)
{
    struct Case {
        const char* name;
        const char* xmode;
        const char* ymode;
        double left, right, bottom, top;
        QList<Vex_XY> pts;
        Vex_XY mid;  // a world point on the line
        // Both are fractions of the plot area, with fy counted from the bottom. On a log axis from
        // 1 to 100 the value 10 lies at 1/2, and on one from 1 to 10000 the value 100 lies at 2/4.
        double fx, fy;  // where it lies in the plot area
    };
    const Case cases[] = {
        {"linear", "lin", "lin", 0, 10, 0, 10, {{0, 0}, {10, 10}}, {5, 5}, 0.5, 0.5},
        {"log x", "log", "lin", 1, 100, 0, 10, {{1, 5}, {100, 5}}, {10, 5}, 0.5, 0.5},
        {"log both", "log", "log", 1, 100, 1, 10000, {{1, 1}, {100, 10000}}, {10, 100}, 0.5, 0.5},
        {"time", "time", "lin", 1e9, 1e9 + 100, 0, 10, {{1e9, 0}, {1e9 + 100, 10}}, {1e9 + 50, 5},
         0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestViewport t(400, 300);
        ASSERT_EQ(t.set("xmode", c.xmode), 0);
        ASSERT_EQ(t.set("ymode", c.ymode), 0);
        t.setBounds(c.left, c.right, c.bottom, c.top);
        auto* line = new VexPolyline(t.vp);
        line->configure("outline", "red", nullptr);
        const QImage image = paintPoints(t, line, c.pts);
        // Image rows count downwards, hence 1 - fy; each case here probes pixel (200, 150).
        EXPECT_TRUE(inked(image, c.fx * 400, (1 - c.fy) * 300));
        // A control point at (360, 270), which is off the line in each case, so an image flooded
        // with red would fail.
        EXPECT_FALSE(inked(image, 0.9 * 400, 0.9 * 300));
    }
}

TEST(Polyline, LogAxisBreaksAtNonPositiveValues)
{
    TestViewport t(400, 300);
    t.set("xmode", "log");
    t.setBounds(1, 100, 0, 10);
    auto* line = new VexPolyline(t.vp);
    line->configure("outline", "red", nullptr);
    // The third point has x = 0, which has no logarithm, so the line falls into two pieces: one at
    // y = 2 from x = 1 to 10 and one at y = 8 from x = 10 to 100.
    const QImage image = paintPoints(t, line, {{1, 2}, {10, 2}, {0, 5}, {10, 8}, {100, 8}});
    // Column 100 is a quarter of the way along two decades, x = 10^0.5 or about 3.16, on the first
    // piece. Column 300 is about 31.6, on the second.
    EXPECT_TRUE(inked(image, 100, 300 - 0.2 * 300));
    EXPECT_TRUE(inked(image, 300, 300 - 0.8 * 300));
    // Nothing towards the point that has no place on the axis.
    EXPECT_FALSE(inked(image, 150, 300 - 0.5 * 300));
}

TEST(Polyline, OutlineDecidesWhetherAnythingIsDrawn)
{
    // The first point is repeated to close the outline. In pixels the square spans columns 80 to
    // 320 and rows 60 to 240.
    const QList<Vex_XY> square{{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
    struct Case {
        const char* name;
        const char* fill;
        const char* outline;
        bool edge, inside;
    };
    // The outline colour switches the whole item on or off: a fill colour on its own leaves no
    // ink.
    const Case cases[] = {
        {"outline only", "", "red", true, false},
        {"fill without outline draws nothing", "blue", "", false, false},
        {"fill and outline", "blue", "red", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.line->configure("fill", c.fill, "outline", c.outline, nullptr);
        const QImage image = paintPoints(f.t, f.line, square);
        // Pixel (80, 150) is the middle of the left edge, and (200, 150) below is the centre of
        // the square.
        EXPECT_EQ(inked(image, 0.2 * 400, 0.5 * 300), c.edge);
        EXPECT_EQ(inked(image, 0.5 * 400, 0.5 * 300, qRgb(0, 0, 255)), c.inside);
    }
}

TEST(Polyline, EmptyListDrawsNothing)
{
    Fixture f;
    f.line->configure("outline", "red", "linewidth", "3", nullptr);
    // This first painting puts a wide line across the full width, so a path kept by mistake would
    // show in the columns counted after the empty list is loaded.
    paintPoints(f.t, f.line, {{0, 5}, {10, 5}});
    const QImage image = paintPoints(f.t, f.line, {});
    for (int x = 0; x < 400; x += 20)
        EXPECT_EQ(inkInColumn(image, x), 0);
}

TEST(Polyline, DateLineCrossingOnCylindricalMaps)
{
    // An outline around the date line shows at both map edges, with nothing
    // drawn across the map between them.
    for (const char* wtran : {"geog", "merc"}) {
        SCOPED_TRACE(wtran);
        TestViewport t(360, 180);
        ASSERT_EQ(t.set("wtran", wtran), 0);
        // With 360 columns for 360 degrees, a longitude lies at column lon + 180: 175 is column
        // 355 and -175 is column 5.
        t.setBounds(-180, 180, -60, 60);
        auto* line = new VexPolyline(t.vp);
        line->configure("outline", "red", nullptr);
        const QImage image =
            paintPoints(t, line, {{170, -10}, {175, 10}, {-175, 10}, {-170, -10}, {170, -10}});
        EXPECT_GT(inkInColumn(image, 355), 0);
        EXPECT_GT(inkInColumn(image, 5), 0);
        // Joining 175 straight to -175 would put ink in each of these columns.
        for (int x = 20; x < 340; x += 10)
            EXPECT_EQ(inkInColumn(image, x), 0) << x;
    }
}

TEST(Polyline, MapProjectionsPlaceTheLine)
{
    struct Case {
        const char* name;
        const char* wtran;
        double left, right, bottom, top;  // y bounds as latitudes
        QList<Vex_XY> pts;
        double px, py;  // a pixel on the line
    };
    // At one pixel per degree, latitude 45 is row 45. Mercator rows follow the projected y, so
    // latitude 60 lands near row 41 rather than at 90 - 90 * 60 / 80 = 22.5. The equidistant map
    // has two pixels per degree, which puts 50 degrees east at column 280.
    const Case cases[] = {
        {"geog parallel", "geog", -180, 180, -90, 90, {{-90, 45}, {90, 45}}, 180, 45},
        {"merc parallel", "merc", -180, 180, -80, 80, {{-90, 60}, {90, 60}}, 180,
         90 - 90 * vexkit_merc_lat2y(60) / vexkit_merc_lat2y(80)},
        // Along the equator of an equidistant map about (0, 0).
        {"edp equator", "edp", -90, 90, -45, 45, {{-60, 0}, {60, 0}}, 180 + 50 * 2, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestViewport t(360, 180);
        ASSERT_EQ(t.set("wtran", c.wtran), 0);
        t.setBounds(c.left, c.right, c.bottom, c.top);
        auto* line = new VexPolyline(t.vp);
        line->configure("outline", "red", nullptr);
        const QImage image = paintPoints(t, line, c.pts);
        EXPECT_TRUE(inked(image, c.px, c.py));
    }
}

TEST(Polyline, MarginsOffsetThePath)
{
    Fixture f;
    ASSERT_EQ(f.t.set("margin", "40 20 30 10"), 0);
    f.line->configure("outline", "red", nullptr);
    // The line runs along y = 0, the lower bound, so it marks the bottom edge of the plot area at
    // row 270.
    const QImage image = paintPoints(f.t, f.line, {{0, 0}, {10, 0}});
    // The bottom edge of the plot area lies 30 pixels above the widget's.
    EXPECT_TRUE(inked(image, 200, 300 - 30));
    // Column 20 falls in the left margin, where a line starting at x = 0 must not reach.
    EXPECT_FALSE(inked(image, 20, 300 - 30));
}

}  // namespace
