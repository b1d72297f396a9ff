// Hit tests on drawn point symbols.
#include <gtest/gtest.h>

#include <QList>
#include <QPainterPath>

#include <memory>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "polypoint_test_support.h"
#include "vexkit_hittest.h"

using polypoint_test::Scene;
using polypoint_test::Vectors;

namespace {

// A list of circular entries (centre, radius), owning its paths.
class Entries {
public:
    // Each circle is {centre x, centre y, radius}. Point numbers start at 100 so that they differ
    // from list positions: the third circle has number 102 but position 2, and the closest-entry
    // test expects 2.
    explicit Entries(const std::vector<std::vector<int>>& circles)
    {
        int ipt = 100;
        for (const auto& c : circles) {
            auto* path = new QPainterPath();
            path->addEllipse(QPointF(c[0], c[1]), c[2], c[2]);
            list.append({ipt++, c[0], c[1], path});
        }
    }
    ~Entries()
    {
        for (VexpolypointPointPath& e : list)
            delete e.path;
    }
    // A copied QList would hold the same path pointers, and both destructors would then delete
    // them.
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;

    QList<VexpolypointPointPath> list;
};

// The pointer is dereferenced unchecked, so a query that finds nothing has to return an empty
// list, not null.
std::vector<int> to_vector(const QList<int>* list)
{
    return std::vector<int>(list->begin(), list->end());
}

TEST(HitTest, ClosestEntry)
{
    struct Case {
        const char* what;
        std::vector<std::vector<int>> circles;
        int x, y;
        int imin;
        double dmin;
        int inside;
    };
    // Distances run to the centre, not to the outline: (33, 34) is 3 and 4 pixels away from (30,
    // 30), so dmin is 5, and a pixel inside its circle is measured the same way. The inside flag
    // depends on the outline: with radius 8, distance 7 is in and 9 is out.
    const Case cases[] = {
        {"nearest of three", {{10, 10, 3}, {50, 50, 3}, {30, 30, 3}}, 33, 34, 2, 5.0, 0},
        {"inside its outline", {{10, 10, 3}, {50, 50, 8}}, 53, 54, 1, 5.0, 1},
        {"equal distances: the first drawn", {{0, 10, 2}, {20, 10, 2}}, 10, 10, 0, 10.0, 0},
        {"a pixel nearer the second: the second", {{0, 10, 2}, {20, 10, 2}}, 11, 10, 1, 9.0, 0},
        {"a pixel within the radius is inside", {{50, 50, 8}}, 57, 50, 0, 7.0, 1},
        {"a pixel past the radius is not", {{50, 50, 8}}, 59, 50, 0, 9.0, 0},
    };
    for (const Case& c : cases) {
        Entries e(c.circles);
        // No case expects these starting values, so an output that is left unwritten fails its
        // check.
        int imin = 7, inside = 7;
        double dmin = -1;
        EXPECT_EQ(vexkit_findclosest_polypoint(&e.list, c.x, c.y, &imin, &dmin, &inside), 0);
        EXPECT_EQ(imin, c.imin) << c.what;
        EXPECT_DOUBLE_EQ(dmin, c.dmin) << c.what;
        EXPECT_EQ(inside, c.inside) << c.what;
        // inside may be null
        EXPECT_EQ(vexkit_findclosest_polypoint(&e.list, c.x, c.y, &imin, &dmin, nullptr), 0);
        EXPECT_EQ(imin, c.imin);
    }
    // Without entries imin becomes -1 and inside 0, but dmin keeps the caller's 42, so imin has to
    // be looked at before dmin is used.
    Entries none({});
    int imin = 7, inside = 7;
    double dmin = 42;
    vexkit_findclosest_polypoint(&none.list, 1, 1, &imin, &dmin, &inside);
    EXPECT_EQ(imin, -1);
    EXPECT_EQ(dmin, 42);
    EXPECT_EQ(inside, 0);
}

TEST(HitTest, InsideEntriesNearestLast)
{
    // Three nested circles around the pixel at distances 5, 1 and 3, and
    // one that does not hold it.
    Entries e({{105, 100, 20}, {101, 100, 20}, {300, 300, 4}, {103, 100, 20}});
    // The caller owns the returned list. Positions come farthest first: 0 at distance 5, 3 at
    // distance 3, 1 at distance 1.
    std::unique_ptr<QList<int>> found(vexkit_findinside_polypoint(&e.list, 100, 100));
    EXPECT_EQ(to_vector(found.get()), (std::vector<int>{0, 3, 1}));
    std::unique_ptr<QList<int>> empty(vexkit_findinside_polypoint(&e.list, 0, 0));
    EXPECT_TRUE(empty->isEmpty());
}

TEST(HitTest, WidgetQueriesReturnPointIndices)
{
    // The view is one pixel per degree, so longitude lon falls on x = lon + 180 and the equator on
    // y = 90. Point 1 shows at x = 190 and, one turn further, at 550; the beachball shows at 80
    // and 440.
    Scene s(720, 180);
    ASSERT_EQ(s.t.set("wtran", "geog"), 0);
    s.t.setBounds(-180, 540, -90, 90);
    Vectors v;
    // Point 0 beachball, 1 circle drawn twice (10 and 370), 2 hidden.
    const std::string h = v.points({-100, 10, 50}, {0, 0, 0}, {"{sy=bb,1,-1,0,0,0,0 sz=10}", "", ""});
    ASSERT_EQ(s.points->configure("vector", h.c_str(), "symbol", "circle", "size", "6", "fill",
                                  "#0000ff", nullptr),
              0);
    s.points->polypoint.point[2].visibility = 0;

    int imin = 9;
    double dmin = 3;
    s.points->findClosest(190, 90, &imin, &dmin, nullptr);
    EXPECT_EQ(imin, -1);  // before the first paint
    EXPECT_EQ(dmin, 3);
    std::unique_ptr<QList<int>> before(s.points->findInside(190, 90));
    EXPECT_TRUE(before->isEmpty());

    // A path point is drawn but never found.
    QList<Vex_XY> square{{0, -20}, {20, -20}, {20, 20}, {0, 20}, {0, -20}};
    ASSERT_EQ(s.points->configure("fill_path", "#ff0000", "path_add<QList>", &square, nullptr), 0);
    s.paint();
    // Neither the hidden point nor the path adds an entry here, which is why the queries below
    // cannot return them.
    ASSERT_EQ(s.points->polypoint.paths->size(), 4);  // beachball twice, circle twice

    struct Case {
        int x, y;
        int imin;
        int inside;
        std::vector<int> found;
    };
    // Results are point indices, not entry positions, so both copies of the circle give 1. Pixel
    // (215, 90) is 15 pixels from hidden point 2 and 25 from point 1, yet point 1 is the closest:
    // hidden points take no part.
    const Case cases[] = {
        {553, 92, 1, 1, {1}},   // the repeated copy
        {190, 90, 1, 1, {1}},
        {85, 88, 0, 1, {0}},    // the beachball's circle
        {215, 90, 1, 0, {}},    // near the circle, outside it
        {190, 70, 1, 0, {}},    // the path square's inside: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        int inside = -1;
        s.points->findClosest(c.x, c.y, &imin, &dmin, &inside);
        EXPECT_EQ(imin, c.imin);
        EXPECT_EQ(inside, c.inside);
        std::unique_ptr<QList<int>> found(s.points->findInside(c.x, c.y));
        EXPECT_EQ(to_vector(found.get()), c.found);
    }
}

}  // namespace
