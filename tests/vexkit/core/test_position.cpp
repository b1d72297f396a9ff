// Position expressions resolved against a painted viewport: a 500 x 400 box
// with margins 60 (left), 40 (right), 40 (bottom), 60 (top), so the plot area
// is 400 x 300 pixels, showing x 0..10 and y 0..100.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>

#include <cmath>
#include <string>

#include "VexText.h"
#include "vexkit_fixture.h"
#include "vexkit_position.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

class PositionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(view.set("margin", "60 40 40 60"), 0);
        view.setBounds(0, 10, 0, 100);
        view.paint();
    }

    VexviewportItem* vp() { return &view.record(); }

    TestViewport view{500, 400};
    ErrorCapture errors;
};

struct ExprCase {
    const char* x;
    const char* y;
    double want_x;
    double want_y;
};

TEST_F(PositionTest, ExpressionsResolveToPlotPixels)
{
    const ExprCase cases[] = {
        {"", "", 0, 0},
        {"left", "bottom", 0, 0},
        {"right", "top", 400, 300},
        {"0.5v", "0.5v", 200, 150},
        {"1.0v-2", "1.0v-30", 398, 270},
        {"left-18", "bottom-10", -18, -10},
        // The box edges: the far edge of the whole box and minus the margin.
        {"fright", "ftop", 440, 360},
        {"fleft+10", "fbottom+10", -50, -30},
        // World values on the axes.
        {"5d", "50d", 200, 150},
        {"2.5d+3", "100d-1", 103, 299},
        // Pixel counts round half away from zero; blanks are dropped.
        {"2.5", "-2.5", 3, -3},
        {" 1 0 + 0.4 ", "-0.5-0.5", 10, -2},
        {"+7", "0.25v+0.25v", 7, 150},
    };
    for (const ExprCase& c : cases) {
        double x = -1, y = -1;
        EXPECT_EQ(vexkit_get_pixels(vp(), c.x, c.y, &x, &y, nullptr), 0) << c.x << " / " << c.y;
        EXPECT_NEAR(x, c.want_x, 1e-9) << "x expression '" << c.x << "'";
        EXPECT_NEAR(y, c.want_y, 1e-9) << "y expression '" << c.y << "'";
    }
    EXPECT_TRUE(errors.complaints().empty());
}

TEST_F(PositionTest, SingleTermsAddToTheResult)
{
    double x = 5, y = 5;
    EXPECT_EQ(vexkit_get_xpixel(vp(), "right", &x, nullptr), 0);
    EXPECT_EQ(vexkit_get_ypixel(vp(), "0.5v", &y, nullptr), 0);
    EXPECT_DOUBLE_EQ(x, 405);
    EXPECT_DOUBLE_EQ(y, 155);
}

struct FailCase {
    const char* x;
    const char* complaint;  // null: fails silently
    double partial_x;       // what the terms before the failing one gave
};

TEST_F(PositionTest, FailingTermsStopTheEvaluation)
{
    const FailCase cases[] = {
        {"10c", "vexkit_GetPixels: 10c not implemented\n", 0},
        {"10i", "vexkit_GetPixels: 10i not implemented\n", 0},
        {"5+10m", "vexkit_GetPixels: +10m not implemented\n", 5},
        {"3-2p", "vexkit_GetPixels: -2p not implemented\n", 3},
        {"10x", "vexkit_GetPixels: Cannot recognize 10x\n", 0},
        {"right+abz", "vexkit_GetPixels: Cannot recognize +abz\n", 400},
        // Words never carry a sign.
        {"-left", "vexkit_GetPixels: Cannot recognize -left\n", 0},
        // A negative exponent is split at its '-', leaving "1e".
        {"1e-5", "vexkit_GetPixels: Cannot recognize 1e\n", 0},
        // Numbers that give no pixel an int can hold.
        {"1e300v", "vexkit_get_pixels: 1e300v gives no usable pixel position\n", 0},
        {"nand", "vexkit_get_pixels: nand gives no usable pixel position\n", 0},
        {"5+infv", "vexkit_get_pixels: +infv gives no usable pixel position\n", 5},
    };
    for (const FailCase& c : cases) {
        double x = -1, y = -1;
        EXPECT_EQ(vexkit_get_pixels(vp(), c.x, "0", &x, &y, nullptr), -1) << c.x;
        EXPECT_DOUBLE_EQ(x, c.partial_x) << c.x;
        const auto complaints = errors.complaints();
        ASSERT_EQ(complaints.size(), 1u) << c.x;
        EXPECT_EQ(complaints[0], c.complaint);
    }
    // A failing y expression keeps the x result.
    double x = 0, y = 0;
    EXPECT_EQ(vexkit_get_pixels(vp(), "0.5v", "top+1q", &x, &y, nullptr), -1);
    EXPECT_DOUBLE_EQ(x, 200);
    EXPECT_DOUBLE_EQ(y, 300);
    errors.complaints();
}

TEST_F(PositionTest, OverlongTermIsRefused)
{
    const std::string longTerm(VEXKIT_POSITION_TERM_MAX + 1, '1');
    double x = -1, y = -1;
    EXPECT_EQ(vexkit_get_pixels(vp(), longTerm.c_str(), "", &x, &y, nullptr), -1);
    EXPECT_EQ(errors.complaints().size(), 1u);
    // The longest term that fits still reads.
    const std::string longest = "0.5" + std::string(VEXKIT_POSITION_TERM_MAX - 4, '0') + "v";
    EXPECT_EQ(vexkit_get_pixels(vp(), longest.c_str(), "", &x, &y, nullptr), 0);
    EXPECT_DOUBLE_EQ(x, 200);
}

TEST_F(PositionTest, LogAxisWorldValues)
{
    ASSERT_EQ(view.set("xmode", "log"), 0);
    view.setBounds(1, 100, 0, 100);
    view.paint();
    double x = 0, y = 0;
    EXPECT_EQ(vexkit_get_pixels(vp(), "5d", "", &x, &y, nullptr), 0);
    EXPECT_NEAR(x, 400 * std::log10(5.0) / 2, 1e-9);
    EXPECT_EQ(vexkit_get_pixels(vp(), "100d", "", &x, &y, nullptr), 0);
    EXPECT_NEAR(x, 400, 1e-9);
    // A non-positive value cannot be placed on a log axis; no report.
    EXPECT_EQ(vexkit_get_pixels(vp(), "0d", "", &x, &y, nullptr), -1);
    EXPECT_EQ(vexkit_get_pixels(vp(), "10d-5d", "", &x, &y, nullptr), -1);
    EXPECT_NEAR(x, 200, 1e-9);
    EXPECT_TRUE(errors.complaints().empty());
}

TEST(PositionTinyPlot, TermsFailWhenThePlotIsTooSmall)
{
    TestViewport view(50, 40);
    ASSERT_EQ(view.set("margin", "24 24 0 0"), 0);  // plot 2 pixels wide
    view.paint();
    double x = -1, y = -1;
    EXPECT_EQ(vexkit_get_pixels(&view.record(), "0.5v", "0", &x, &y, nullptr), -1);
    EXPECT_EQ(vexkit_get_pixels(&view.record(), "3", "", &x, &y, nullptr), -1);
    // Nothing to evaluate needs no scales.
    EXPECT_EQ(vexkit_get_pixels(&view.record(), "", " ", &x, &y, nullptr), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// The "r" unit against a real text box: a 16-point Helvetica (Nimbus Sans
// where URW fonts stand in) text drawn at plot pixel (300, 100).
TEST_F(PositionTest, RelativeUnitUsesTheDrawnTextBox)
{
    auto* ref = new VexText(view.vp, "Reference", "300", "100");
    view.paint();

    const QFont font("Helvetica", 16);
    const QFontMetrics metrics(font);
    const int wantW = metrics.boundingRect("Reference").width() + 10;
    const int wantH = metrics.ascent() + 10;
    double fx, fy;
    int w, h;
    ref->getBB(&fx, &fy, &w, &h);
    EXPECT_DOUBLE_EQ(fx, 300);
    EXPECT_DOUBLE_EQ(fy, 100);
    EXPECT_EQ(w, wantW);
    EXPECT_EQ(h, wantH);
    EXPECT_GT(w, 60);   // a real text, not an empty box
    EXPECT_LT(w, 140);

    const ExprCase cases[] = {
        {"-1r-1", "0r", 300.0 - w - 1, 100},
        {"0r", "1r", 300, 100.0 + h},
        {"1r+4", "-0.5r", 300.0 + w + 4, 100 - 0.5 * h},
        // "r" sets the result: what came before is dropped.
        {"50+0r", "top+0r+2", 300, 102},
    };
    for (const ExprCase& c : cases) {
        double x = 0, y = 0;
        EXPECT_EQ(vexkit_get_pixels(vp(), c.x, c.y, &x, &y, ref), 0);
        EXPECT_DOUBLE_EQ(x, c.want_x) << c.x;
        EXPECT_DOUBLE_EQ(y, c.want_y) << c.y;
    }

    // Without a reference text the term does nothing.
    double x = 0, y = 0;
    EXPECT_EQ(vexkit_get_pixels(vp(), "5+1r", "1r", &x, &y, nullptr), 0);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(y, 0);
}

TEST_F(PositionTest, TextPlacedRelativeToAnotherText)
{
    auto* ref = new VexText(view.vp, "Anchor", "0.5v", "0.5v");
    auto* next = new VexText(view.vp, "Next", "1r+8", "0r");
    ASSERT_EQ(next->configurePointer("relative", ref), 0);
    view.paint();
    double rx, ry, nx, ny;
    int rw, rh, nw, nh;
    ref->getBB(&rx, &ry, &rw, &rh);
    next->getBB(&nx, &ny, &nw, &nh);
    EXPECT_DOUBLE_EQ(rx, 200);
    EXPECT_DOUBLE_EQ(ry, 150);
    EXPECT_DOUBLE_EQ(nx, 200.0 + rw + 8);
    EXPECT_DOUBLE_EQ(ny, 150);
}

struct PixelCase {
    const char* text;
    int rc;
    int pixels;
};

TEST(GetPixels, ReadsRoundedCounts)
{
    ErrorCapture errors;
    const PixelCase cases[] = {
        {"", 0, 0},          {"0", 0, 0},           {"7", 0, 7},
        {"2.5", 0, 3},       {"-2.5", 0, -3},       {"2.49", 0, 2},
        {"-0.4", 0, 0},      {"1e2", 0, 100},       {"+3.5", 0, 4},
        {"10c", -1, 0},      {"10p", -1, 0},        {"10x", -1, 0},
        {"abc", -1, 0},      {"1.5.5", -1, 0},      {"nan", -1, 0},
        {"inf", -1, 0},      {"1e30", -1, 0},       {"5 ", -1, 0},
    };
    for (const PixelCase& c : cases) {
        int pixels = 99;
        EXPECT_EQ(vexkit_GetPixels(c.text, &pixels), c.rc) << c.text;
        EXPECT_EQ(pixels, c.pixels) << c.text;
    }
    int pixels = 99;
    EXPECT_EQ(vexkit_GetPixels(nullptr, &pixels), 0);
    EXPECT_EQ(pixels, 0);
}

}  // namespace
