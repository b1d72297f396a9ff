// The grid widget: major and minor lines across the whole plot. The
// viewport is 520 x 420 with 10-pixel margins, so the plot area spans
// columns 10..510 and rows 10..410; it shows x 0..10 and y 0..4, giving
// major x lines every 125 columns, minor every 25, and major y lines every
// 100 rows, minor every 10.
#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <string>

#include "VexGrid.h"
#include "text_test_support.h"
#include "vexkit_fixture.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

// Grey levels of the lines. The lines are antialiased over two pixels at
// half cover each, so a major line over the minor line at the same value
// shows as the blend of the two.
constexpr int kNone = -1;
constexpr int kDark = 169;     // "darkgray"
constexpr int kLight = 211;    // "lightgray"
constexpr int kBoth = 183;     // darkgray at half cover over lightgray at half cover

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(view.set("margin", "10 10 10 10"), 0);
        view.setBounds(0, 10, 0, 4);
        grid = new VexGrid(view.vp);
    }

    int set(const char* name, const char* value) { return grid->configureValue(name, value); }

    // Grey level of the line at pixel column x (rows: at row y), read from
    // the two pixels it is antialiased over; kNone when there is none.
    static int lineAt(const QImage& image, int x, int y, bool vertical)
    {
        const QColor a = vertical ? image.pixelColor(x - 1, y) : image.pixelColor(x, y - 1);
        const QColor b = vertical ? image.pixelColor(x, y) : image.pixelColor(x, y);
        if (a.alpha() == 0 && b.alpha() == 0)
            return kNone;
        const QColor& c = a.alpha() >= b.alpha() ? a : b;
        EXPECT_EQ(c.red(), c.blue());
        return c.red();
    }

    TestViewport view{520, 420};
    VexGrid* grid = nullptr;
    ErrorCapture errors;
};

TEST_F(GridTest, DefaultsGiveMajorAndMinorLines)
{
    const QImage image = view.paint();
    const int row = 405;  // between horizontal lines
    for (int x : {10, 135, 260, 385, 510})
        EXPECT_NEAR(lineAt(image, x, row, true), kBoth, 2) << x;
    for (int x : {35, 60, 160, 485})
        EXPECT_NEAR(lineAt(image, x, row, true), kLight, 2) << x;
    for (int x : {22, 47, 147, 497})
        EXPECT_EQ(image.pixelColor(x, row).alpha(), 0) << x;

    const int column = 22;  // between vertical lines
    for (int y : {410, 310, 210, 110, 10})
        EXPECT_NEAR(lineAt(image, column, y, false), kBoth, 2) << y;
    for (int y : {400, 390, 220})
        EXPECT_NEAR(lineAt(image, column, y, false), kLight, 2) << y;
    EXPECT_EQ(image.pixelColor(column, 405).alpha(), 0);
    // Nothing outside the plot area.
    EXPECT_EQ(image.pixelColor(5, 200).alpha(), 0);
    EXPECT_EQ(image.pixelColor(200, 415).alpha(), 0);
}

TEST_F(GridTest, SetsSwitchOffByVisibilityOrWidth)
{
    const struct {
        const char* option;
        const char* value;
        int majorColumn;  // grey at a major x position
        int minorColumn;
        int majorRow;
        int minorRow;
    } cases[] = {
        // Without major lines the minor line at the same value shows alone.
        {"visible_x", "0", kLight, kLight, kBoth, kLight},
        {"linewidth", "-1", kLight, kLight, kLight, kLight},
        {"visible_xsmall", "0", kDark, kNone, kBoth, kLight},
        {"visible_y", "0", kBoth, kLight, kLight, kLight},
        {"visible_ysmall", "0", kBoth, kLight, kDark, kNone},
        {"linewidth_small", "-1", kDark, kNone, kDark, kNone},
        {"fill", "", kLight, kLight, kLight, kLight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        delete grid;
        grid = new VexGrid(view.vp);
        ASSERT_EQ(set(c.option, c.value), 0);
        const QImage image = view.paint();
        EXPECT_NEAR(lineAt(image, 135, 405, true), c.majorColumn, 2);
        EXPECT_NEAR(lineAt(image, 160, 405, true), c.minorColumn, 2);
        EXPECT_NEAR(lineAt(image, 22, 310, false), c.majorRow, 2);
        EXPECT_NEAR(lineAt(image, 22, 390, false), c.minorRow, 2);
    }
}

TEST_F(GridTest, PreferredIncrements)
{
    ASSERT_EQ(grid->configure("xincrement", "5", "xincrement_small", "1", nullptr), 0);
    const QImage image = view.paint();
    EXPECT_NEAR(lineAt(image, 260, 405, true), kBoth, 2);
    EXPECT_NEAR(lineAt(image, 60, 405, true), kLight, 2);
    EXPECT_EQ(lineAt(image, 135, 405, true), kNone);
    EXPECT_EQ(lineAt(image, 35, 405, true), kNone);
}

TEST_F(GridTest, OptionDefaults)
{
    const struct {
        const char* option;
        const char* want;
    } cases[] = {{"fill", "darkgray"},     {"fill_small", "lightgray"}, {"visible_x", "1"},
                 {"visible_ysmall", "1"},  {"linewidth", "1"},          {"linewidth_small", "1"},
                 {"mindx", "200"},         {"mindy", "100"},            {"xincrement", "0"},
                 {"yincrement_small", "0"}};
    for (const auto& c : cases) {
        char* text = grid->configureInfo(c.option);
        EXPECT_STREQ(text, c.want) << c.option;
        free(text);
    }
    EXPECT_EQ(set("linewidth", "thick"), -1);
    EXPECT_NE(errors.take(), "");
}

// On an equidistant map the grid is meridians and parallels.
TEST_F(GridTest, EquidistantMapShowsMeridiansAndParallels)
{
    ASSERT_EQ(view.set("wtran", "edp"), 0);
    view.setBounds(-90, 90, -90, 90);
    view.paint();
    view.vp->computeMapBB();
    ASSERT_EQ(grid->configure("visible_xsmall", "0", "visible_ysmall", "0", nullptr), 0);
    text_test::TextRecordingDevice device(520, 420);
    QPainter painter(&device);
    grid->draw(painter);
    painter.end();
    // Curved lines of many points, not straight two-point segments.
    int curves = 0;
    for (const auto& call : device.calls())
        if (call.points.size() > 20)
            ++curves;
    EXPECT_GE(curves, 6);
    const auto segs = text_test::segments(device.calls());
    EXPECT_GT(segs.size(), 300u);
}

}  // namespace
