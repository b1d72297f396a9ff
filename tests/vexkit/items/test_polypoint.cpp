// Point-symbol item: options, loading from data vectors, label syntax,
// path points and freeing.
#include <gtest/gtest.h>

#include <QColor>
#include <QList>
#include <QPainterPath>

#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "gx_error.h"
#include "polypoint_test_support.h"
#include "vexkit_fixture.h"

using polypoint_test::info;
using polypoint_test::Scene;
using polypoint_test::Vectors;
using vexkit_test::ErrorCapture;

namespace {

// An unset colour has a null name; turning it into an empty string lets the tables write "" for no
// colour.
std::string colour_name(const Vex_Color& c)
{
    return c.color_name ? c.color_name : "";
}

TEST(Polypoint, DefaultsAndReadBack)
{
    Scene s;
    const VexpolypointItem& p = s.points->polypoint;
    EXPECT_STREQ(s.points->class_name, "VexPolypoint");
    EXPECT_EQ(p.symbol, VEX_SYMBOL_SQUARE);
    EXPECT_EQ(p.size, 5);
    EXPECT_EQ(p.show_symbols, 1);
    EXPECT_EQ(p.show_text, 0);
    EXPECT_EQ(p.linewidth, 1);
    EXPECT_EQ(p.linewidth_path, 1);
    EXPECT_EQ(p.linestyle, 1);
    EXPECT_DOUBLE_EQ(p.opacity, 1.0);
    EXPECT_EQ(p.fill.color, nullptr);
    EXPECT_EQ(p.viewport, &s.t.vp->viewport);
    struct Case {
        const char* option;
        const char* printed;
    };
    // Default colours read back in "#rrggbb" form. Colours that are not set and sources that were
    // never loaded read back as empty text.
    for (const Case& c : {Case{"symbol", "square"}, Case{"fill_nodes", "#ff0000"},
                          Case{"outline", "#000000"}, Case{"textforeground", "#000000"},
                          Case{"fill", ""}, Case{"outline_DC", ""}, Case{"vector", ""},
                          Case{"path", ""}, Case{"path_add<QList>", ""}})
        EXPECT_EQ(info(s.points, c.option), c.printed) << c.option;

    // Each name has to survive the round trip through the stored symbol and back to the same text.
    for (const char* name : {"point", "cross", "x", "triangle", "square", "circle", "star", "diamond"}) {
        ASSERT_EQ(s.points->configureValue("symbol", name), 0);
        EXPECT_EQ(info(s.points, "symbol"), name);
    }
    ErrorCapture errors;
    // Names are case sensitive and an empty one is an error here. "bb" is refused too, because a
    // beachball needs components that only a point's label can supply.
    for (const char* bad : {"Square", "beachball", "", "bb"}) {
        EXPECT_EQ(s.points->configureValue("symbol", bad), -1) << bad;
        // take also empties the capture, so each pass compares its own message alone.
        EXPECT_EQ(errors.take(),
                  std::string("polypoint_parse_symbol: Unrecognized symbol '") + bad + "'.\n");
    }
    // The last good symbol from the loop above survives all four failures.
    EXPECT_EQ(info(s.points, "symbol"), "diamond");
}

TEST(Polypoint, LoadsVectors)
{
    Vectors v;
    const std::string h1 = v.points({1, 2, 3}, {10, 20, 30});
    // Six series of different content, so that suffix ":5" reaches the last one and a wrong index
    // shows up in the count or the values.
    const std::string h2 = v.series({{5}, {6, 7}, {1}, {1}, {1}, {8, 9, 10}});
    struct Case {
        const char* option;
        std::string value;
        std::vector<float> y;
    };
    const Case cases[] = {
        {"vector", h1, {10, 20, 30}},
        {"vector2", h2 + ":1", {6, 7}},
        {"vector2", h2, {5}},
        // A two-dimensional handle given to "vector" is read as "vector2".
        {"vector", h2 + ":5", {8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Scene s;
        ErrorCapture errors;
        ASSERT_EQ(s.points->configureValue(c.option, c.value.c_str()), 0) << errors.text();
        EXPECT_EQ(errors.text(), "");
        const VexpolypointItem& p = s.points->polypoint;
        // A fatal check, because the loop below indexes c.y by the item's own count.
        ASSERT_EQ(p.npts, static_cast<int>(c.y.size()));
        // Points loaded without labels start out visible and fully opaque, with symbol 0, which
        // stands for no symbol of their own, and a null label.
        for (int i = 0; i < p.npts; ++i) {
            EXPECT_EQ(p.point[i].y, c.y[i]);
            EXPECT_EQ(p.point[i].visibility, 1);
            EXPECT_EQ(p.point[i].opacity, 1.0);
            EXPECT_EQ(p.point[i].symbol, 0);
            EXPECT_EQ(p.point[i].label, nullptr);
        }
        EXPECT_EQ(info(s.points, c.option), c.value);
    }
}

TEST(Polypoint, LoadErrorsKeepThePoints)
{
    Vectors v;
    const std::string h1 = v.points({1, 2}, {10, 20});
    const std::string h2 = v.series({{5, 6}});
    struct Case {
        const char* option;
        std::string value;
        std::string message;
    };
    // Each handle holds one series, so ":2" and ":3" ask for series that are not there; the
    // messages name the handle without the suffix.
    const Case cases[] = {
        {"vector", "nosuch",
         "polypoint_parse_vector: Cannot find gxvector or gxvector2 corresponding to handle 'nosuch'."},
        {"vector", h1 + ":2", "polypoint_parse_vector: gxvector_get_points(" + h1 + ") error."},
        {"vector2", h2 + ":3", "polypoint_parse_vector2: gxvector2_get_points(" + h2 + ") error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Scene s;
        // Loaded before the capture starts, so there are two points to keep and only the failing
        // call's messages are collected.
        ASSERT_EQ(s.points->configureValue("vector", h1.c_str()), 0);
        ErrorCapture errors;
        EXPECT_EQ(s.points->configureValue(c.option, c.value.c_str()), -1);
        ASSERT_FALSE(gx_pending_errors().empty());
        EXPECT_EQ(gx_pending_errors().back().text, c.message);
        EXPECT_EQ(s.points->polypoint.npts, 2);
        EXPECT_EQ(info(s.points, "vector"), h1);
    }
    // Absent values do nothing.
    Scene s;
    ASSERT_EQ(s.points->configureValue("vector", h1.c_str()), 0);
    // Even "points_free" needs a value before it acts: empty text and null both succeed and leave
    // the two points alone.
    for (const char* option : {"vector", "vector2", "points_free"}) {
        EXPECT_EQ(s.points->configureValue(option, ""), 0);
        EXPECT_EQ(s.points->configureValue(option, nullptr), 0);
    }
    EXPECT_EQ(s.points->polypoint.npts, 2);
    EXPECT_EQ(s.points->configureValue("points_free", "1"), 0);
    // After freeing, the count and the pointer are reset together, so the item holds no pointer to
    // released points.
    EXPECT_EQ(s.points->polypoint.npts, 0);
    EXPECT_EQ(s.points->polypoint.point, nullptr);
}

TEST(Polypoint, LabelSyntax)
{
    struct Case {
        const char* text;
        const char* label;  // null: none
        // Zero in these fields means that the label set nothing, and so does an empty string in
        // the three colours below.
        int symbol, size, color;
        const char* fill;
        const char* outline;
        const char* nodes;
    };
    // Text before the brace becomes the label without its trailing blank, and what follows the
    // closing brace is ignored, including a second pair of braces. Without a closing brace the
    // whole text is the label. Sizes that are negative or not numbers become 0, and huge ones stop
    // at 10000. Unknown keys and words without a key are skipped. Three components are too few for
    // a beachball, so that point keeps symbol 0.
    const Case cases[] = {
        {"P01 {sz=10 sy=triangle}", "P01", 4, 10, 0, "", "", ""},
        {"P02", "P02", 0, 0, 0, "", "", ""},
        {"P02 {", "P02 {", 0, 0, 0, "", "", ""},
        {"{sz=3}", nullptr, 0, 3, 0, "", "", ""},
        {"A{sz=4}\ttail", "A", 0, 4, 0, "", "", ""},
        {"B {sz=4} ignored {sz=9}", "B", 0, 4, 0, "", "", ""},
        {"X {sy=bb,1,2,3}", "X", 0, 0, 0, "", "", ""},
        {"{sz= sy=Square}", nullptr, 0, 0, 0, "", "", ""},
        {"{sz=abc sy=circle nokey =5 zz=1}", nullptr, 6, 0, 0, "", "", ""},
        {"{sz=-7}", nullptr, 0, 0, 0, "", "", ""},
        {"{sz=99999999999}", nullptr, 0, 10000, 0, "", "", ""},
        // Colours switch the point to its own colours, the other one from the item.
        {"C {f=red}", "C", 0, 0, 1, "red", "#000000", ""},
        {"{o=blue n=#00ff00}", nullptr, 0, 0, 1, "", "blue", "#00ff00"},
        {"{n=#00ff00}", nullptr, 0, 0, 0, "", "", "#00ff00"},
        // An unreadable colour keeps what the point had.
        {"{f=x,2,2}", nullptr, 0, 0, 1, "", "#000000", ""},
        {"{n=#00ff00 n=1,2}", nullptr, 0, 0, 0, "", "", "#00ff00"},
        // HSL parts out of range are read; Qt makes the colour what it makes it.
        {"{f=400,2,2}", nullptr, 0, 0, 1, "400,2,2", "#000000", ""},
        {"{n=#00ff00 n=400,2,2}", nullptr, 0, 0, 0, "", "", "400,2,2"},
    };
    std::vector<const char*> labels;
    std::vector<double> x, y;
    for (const Case& c : cases) {
        labels.push_back(c.text);
        // The x value is the case's index, and all labels go into one vector in table order, so
        // point i belongs to case i.
        x.push_back(static_cast<double>(x.size()));
        y.push_back(1);
    }
    Vectors v;
    const std::string h = v.points(x, y, labels);
    Scene s;
    ErrorCapture errors;
    vexkit_test::QtMessageCapture qt;  // Qt's warnings about the out-of-range parts
    // The load as a whole succeeds although several labels hold parts that cannot be read.
    ASSERT_EQ(s.points->configureValue("vector", h.c_str()), 0);
    EXPECT_EQ(errors.text(), "");  // unreadable colours are dropped quietly
    ASSERT_EQ(s.points->polypoint.npts, static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const VexpolypointPoint& p = s.points->polypoint.point[i];
        SCOPED_TRACE(c.text);
        // A label with nothing before the brace is null, not an empty string.
        if (c.label)
            EXPECT_STREQ(p.label, c.label);
        else
            EXPECT_EQ(p.label, nullptr);
        EXPECT_EQ(p.symbol, c.symbol);
        EXPECT_EQ(p.size, c.size);
        // Either "f" or "o" sets this flag, even when its colour is unreadable, while "n" alone
        // does not. With "f=red" the outline comes from the item, whose default is "#000000"; with
        // "o=blue" the fill comes from the item, which has none.
        EXPECT_EQ(p.color, c.color);
        EXPECT_EQ(colour_name(p.fill), c.fill);
        EXPECT_EQ(colour_name(p.outline), c.outline);
        EXPECT_EQ(colour_name(p.fill_nodes), c.nodes);
    }
}

TEST(Polypoint, BeachballLabels)
{
    Vectors v;
    // The first label has exactly six components, the second has a seventh, and the third has text
    // in place of its sixth.
    const std::string h =
        v.points({1, 2, 3}, {1, 1, 1},
                 {"{sy=bb,1,-1,0,0,0,0}", "E {sy=bb,1,1,1,0,0,0,99}", "{sy=bb,1,-1,0,0,0,x}"});
    Scene s;
    ASSERT_EQ(s.points->configureValue("vector", h.c_str()), 0);
    const VexpolypointPoint* p = s.points->polypoint.point;
    EXPECT_EQ(p[0].symbol, VEX_SYMBOL_BEACHBALL);
    EXPECT_NE(p[0].P_nodes, nullptr);
    // The components are stored in the order they are written, so m[1] is the -1 of the label.
    EXPECT_EQ(p[0].m[0], 1);
    EXPECT_EQ(p[0].m[1], -1);
    // Numbers after the sixth are ignored.
    EXPECT_EQ(p[1].symbol, VEX_SYMBOL_BEACHBALL);
    EXPECT_EQ(p[1].m[2], 1);
    // Six components are needed.
    EXPECT_EQ(p[2].symbol, 0);
    EXPECT_EQ(p[2].P_nodes, nullptr);
}

TEST(Polypoint, PathPoints)
{
    Scene s;
    // The points added below carry these two item colours as their own fill and outline.
    ASSERT_EQ(s.points->configure("fill_path", "#20ff0000", "outline_path", "#40000000", nullptr), 0);
    QList<Vex_XY> list{{10, 10}, {50, 10}, {50, 50}};
    // Both spellings of the option take the same kind of list, and each call appends one point,
    // which makes two.
    ASSERT_EQ(s.points->configure("path_add<QList<Vex_XY>>", &list, nullptr), 0);
    ASSERT_EQ(s.points->configure("path_add<QList>", &list, nullptr), 0);
    ASSERT_EQ(s.points->polypoint.npts, 2);
    const VexpolypointPoint& p = s.points->polypoint.point[1];
    EXPECT_EQ(p.symbol, VEX_SYMBOL_PATH);
    EXPECT_EQ(p.visibility, 1);
    EXPECT_EQ(p.opacity, 1.0);
    // The point's own x stays zero; its coordinates are held in the painter path.
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(colour_name(p.fill), "#20ff0000");
    EXPECT_EQ(colour_name(p.outline), "#40000000");
    ASSERT_NE(p.ppath.path, nullptr);
    // One move and two lines make three elements: the list is not closed automatically.
    EXPECT_EQ(p.ppath.path->elementCount(), 3);
    EXPECT_EQ(p.ppath.path->elementAt(2).x, 50);
    EXPECT_EQ(p.ppath.np, 0);

    // "path" replaces everything by one point that takes the given path over.
    VexPolypointPath given{VEX_WTRAN_NONE, 0, 0, new QPainterPath()};
    given.path->addRect(5, 5, 20, 20);
    ASSERT_EQ(s.points->configure("path", &given, nullptr), 0);
    ASSERT_EQ(s.points->polypoint.npts, 1);
    // It is the very same QPainterPath object, not a copy, so the test must not delete it.
    EXPECT_EQ(s.points->polypoint.point[0].ppath.path, given.path);
    // The 1 in the second field differs from the first path's 0, which lets the check below tell
    // which path was appended.
    VexPolypointPath another{VEX_WTRAN_NONE, 1, 0, new QPainterPath()};
    ASSERT_EQ(s.points->configure("path_add<VexPolypointPath>", &another, nullptr), 0);
    EXPECT_EQ(s.points->polypoint.npts, 2);
    EXPECT_EQ(s.points->polypoint.point[1].ppath.np, 1);
    // The first null is the option's value and the second ends the argument list. A null path is
    // accepted and adds nothing.
    EXPECT_EQ(s.points->configure("path_add<VexPolypointPath>", nullptr, nullptr), 0);
    EXPECT_EQ(s.points->polypoint.npts, 2);

    // Pointers never come from text.
    ErrorCapture errors;
    EXPECT_EQ(s.points->configureCommand("configure path 0x1234"), -1);
    EXPECT_EQ(errors.take(), "GxConfigure: Option path takes a pointer, not text.\n");
    // The list options refuse text just as "path" does, and the two points stay.
    EXPECT_EQ(s.points->configureValue("path_add<QList>", "12345"), -1);
    EXPECT_EQ(s.points->polypoint.npts, 2);
}

TEST(Polypoint, ReloadReleasesEverything)
{
    // Run under the sanitizers this shows leaks and double frees.
    Vectors v;
    // The first label brings a text, a colour and a beachball, so a reload has several kinds of
    // per-point data to release.
    const std::string h = v.points({1, 2}, {1, 2}, {"A {f=red sy=bb,1,-1,0,0,0,0}", "B"});
    Scene s;
    // Each load replaces all points by two and the list adds a path as the third. From the second
    // round on, the load therefore has to release a label, a colour, a beachball and a path from
    // the round before.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(s.points->configureValue("vector", h.c_str()), 0);
        QList<Vex_XY> list{{1, 1}, {2, 2}};
        ASSERT_EQ(s.points->configure("path_add<QList>", &list, nullptr), 0);
        EXPECT_EQ(s.points->polypoint.npts, 3);
        // Painting between the loads means that points are also released after they have been
        // drawn.
        s.paint();
    }
    // The last round's three points are released by the option rather than by another load.
    ASSERT_EQ(s.points->configureValue("points_free", "yes"), 0);
    EXPECT_EQ(s.points->polypoint.npts, 0);
}

}  // namespace
