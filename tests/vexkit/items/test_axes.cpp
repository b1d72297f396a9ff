// The axes widget: options, the box, ticks, numbers and labels. The
// viewport is 500 x 400 with margins 60 (left), 40, 50 (bottom), 30, so the
// plot area spans columns 60..460 and rows 30..350, showing x 0..10 and
// y 0..100.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "VexAxes.h"
#include "VexGrid.h"
#include "VexPolyline.h"
#include "text_test_support.h"
#include "vexkit_fixture.h"

using text_test::DrawnText;
using text_test::TextRecordingDevice;
using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

// Drives a VexAxes attached to a test viewport and checks it in three ways: by the option text it
// reports back, by pixels of the painted image, and by the texts it sends to a recording device.
// Most tests share a fixture that sets margins and bounds before it creates the axes; they then
// change options, paint and compare with positions worked out by hand from the plot area. Options
// persist within a test, so the order of the cases in a table matters. The last part measures ink
// in a complete plot with grid and curve, using a viewport of its own.
constexpr int kLeft = 60, kRight = 460, kTop = 30, kBottom = 350;

// Rounds to the nearest integer with halves going away from zero, since the cast alone cuts
// towards zero: 56.5 gives 57 and -2.5 gives -3. The expected text positions are compared exactly,
// so a different rule for halves would put them one pixel off whenever a text has an odd width.
int roundHalfAway(double v)
{
    return v >= 0.0 ? static_cast<int>(v + 0.5) : static_cast<int>(v - 0.5);
}

// Gives each test a fresh viewport and axes with default options. A test changes options through
// set(), then looks at either view.paint() for pixels or texts() for text and its position.
class AxesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The margins are left, right, bottom, top: 500 - 40 = 460 and 400 - 50 = 350 give the
        // right and bottom edges. If this assertion fails, googletest skips the test body, so axes
        // is not used while still null.
        ASSERT_EQ(view.set("margin", "60 40 50 30"), 0);
        view.setBounds(0, 10, 0, 100);
        axes = new VexAxes(view.vp);
    }

    // Returns 0 when the value is accepted and -1 when it is refused.
    int set(const char* name, const char* value) { return axes->configureValue(name, value); }

    std::string get(const char* name) { return vexkit_test::optionText(*axes, name); }

    // The texts the axes draw, after a paint has set the bounds in effect.
    std::vector<DrawnText> texts()
    {
        // This paint comes first because the direct draw below relies on the bounds it puts into
        // effect. It also means that the axes are drawn twice per call, so a complaint made while
        // drawing can turn up more than once.
        view.paint();
        // Has the size of the viewport, so recorded positions can be compared with the same pixel
        // coordinates as the image.
        TextRecordingDevice device(500, 400);
        QPainter painter(&device);
        axes->draw(painter);
        painter.end();
        return device.texts();
    }

    // Tests opacity, not colour: unpainted pixels are expected to be transparent. It would be true
    // everywhere on a viewport with an opaque background, which is why the full plot at the end
    // uses darkBox() instead.
    static bool dark(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) > 128; }

    TestViewport view{500, 400};
    VexAxes* axes = nullptr;
    ErrorCapture errors;
    // Must be the font the axes use for their numbers, as widths and ascents measured with it go
    // into exact positions. It also has to stay declared before numberMetrics, which is
    // initialized from it.
    QFont numbers{"Helvetica", 12};
    QFontMetrics numberMetrics{numbers};
};

// Drops positions and angles but keeps the drawing order, so a comparison also checks which text
// comes first.
std::vector<std::string> textsOf(const std::vector<DrawnText>& drawn)
{
    std::vector<std::string> out;
    for (const DrawnText& t : drawn)
        out.push_back(t.text);
    return out;
}

TEST_F(AxesTest, LineWidthAndTickLengthOptions)
{
    EXPECT_EQ(get("linewidth"), "1 1");
    EXPECT_EQ(get("linewidth_small"), "0 0");
    EXPECT_EQ(get("ticlength"), "10.000000 10.000000");
    EXPECT_EQ(get("ticlength_small"), "5.000000 5.000000");
    EXPECT_EQ(get("xlinewidth"), "1");

    // The cases build on each other. After linewidth 3 the pair is "3 3"; xlinewidth 0x10 is read
    // as hexadecimal and makes it "16 3"; ylinewidth 010 is read as octal and makes it "16 8".
    // Reading the pair back after setting one axis shows that the other axis kept its value.
    const struct {
        const char* option;
        const char* value;
        const char* readOption;
        const char* want;
    } cases[] = {
        {"linewidth", "3", "linewidth", "3 3"},
        {"linewidth_small", "2", "linewidth_small", "2 2"},
        {"xlinewidth", "0x10", "linewidth", "16 3"},
        {"ylinewidth", "010", "linewidth", "16 8"},
        {"xlinewidth_small", "-1", "xlinewidth_small", "-1"},
        {"ylinewidth_small", "4", "linewidth_small", "-1 4"},
        {"ticlength", "7.5", "ticlength", "7.500000 7.500000"},
        {"ticlength_small", "2", "ticlength_small", "2.000000 2.000000"},
        {"xticlength", "12", "ticlength", "12.000000 7.500000"},
        {"xticlength_small", "1e1", "xticlength_small", "10.000000"},
        {"yticlength", "-3", "yticlength", "-3.000000"},
        {"yticlength_small", "0.5", "ticlength_small", "10.000000 0.500000"},
        {"linewidth", "", "linewidth", "16 8"},  // empty: unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set(c.option, c.value), 0) << c.option << " " << c.value;
        EXPECT_EQ(get(c.readOption), c.want) << c.option << " " << c.value;
    }
    EXPECT_EQ(errors.take(), "");
}

TEST_F(AxesTest, BadLineWidthsAndTickLengthsAreRefusedAndChangeNothing)
{
    // Values other than the defaults 1 and 10, so a refusal that fell back to the default would
    // show at the end as well.
    ASSERT_EQ(set("linewidth", "2"), 0);
    ASSERT_EQ(set("ticlength", "8"), 0);
    // The whole text must be one number. A line width has to be an integer that fits an int, so
    // 1.5 and 99999999999 fail; a tick length may have a fraction, but a second number, an
    // unfinished exponent or nan is refused.
    const struct {
        const char* option;
        const char* value;
        const char* message;
    } cases[] = {
        {"xlinewidth", "2x", "axes_parse_linewidth: Illegal linewidth value 2x\n"},
        {"linewidth", "x", "axes_parse_linewidth: Illegal linewidth value x\n"},
        {"ylinewidth_small", "1.5", "axes_parse_linewidth: Illegal linewidth value 1.5\n"},
        {"linewidth", "99999999999", "axes_parse_linewidth: Illegal linewidth value 99999999999\n"},
        {"ticlength", "3 4", "Illegal ticlength value 3 4\n"},
        {"xticlength", "1e", "Illegal ticlength value 1e\n"},
        {"ticlength_small", "x", "Illegal ticlengthidth value x\n"},
        {"yticlength", "nan", "Illegal ticlength value nan\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set(c.option, c.value), -1) << c.option << " " << c.value;
        EXPECT_EQ(errors.take(), c.message);
    }
    EXPECT_EQ(get("linewidth"), "2 2");
    EXPECT_EQ(get("linewidth_small"), "0 0");
    EXPECT_EQ(get("ticlength"), "8.000000 8.000000");
    EXPECT_EQ(get("ticlength_small"), "5.000000 5.000000");
}

TEST_F(AxesTest, OtherOptionsHaveTheirDefaults)
{
    // Other tests build on these defaults without setting them: tic_style nisieiwi puts inward
    // ticks on all four sides, and axis_style nsew draws the whole box.
    const struct {
        const char* option;
        const char* want;
    } cases[] = {
        {"mindx", "200"},        {"mindy", "100"},          {"xformat", "auto"},
        {"yformat", "auto"},     {"axis_style", "nsew"},    {"tic_style", "nisieiwi"},
        {"xtime_format", "%T"},  {"xdate_format", "%G"},    {"xlabel", ""},
        {"xvisible", "1"},       {"linewidth_box", "1"},    {"xincrement", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(c.option), c.want) << c.option;
}

// Black pixels in the middle of each side of the plot area.
TEST_F(AxesTest, BoxSidesFollowTheAxisStyle)
{
    // Letters count in any order, and one that names no side is passed over: "xen" still draws the
    // top and right sides. A box width of -1 draws nothing even with all four sides named.
    const struct {
        const char* style;
        const char* boxwidth;
        bool n, s, e, w;
    } cases[] = {
        {"nsew", "1", true, true, true, true},
        {"sw", "1", false, true, false, true},
        {"xen", "1", true, false, true, false},
        {"", "1", false, false, false, false},
        {"nsew", "-1", false, false, false, false},
    };
    // Without ticks, any ink found comes from the box.
    ASSERT_EQ(set("tic_style", ""), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ASSERT_EQ(set("axis_style", c.style), 0);
        ASSERT_EQ(set("linewidth_box", c.boxwidth), 0);
        const QImage image = view.paint();
        EXPECT_EQ(dark(image, 255, kTop), c.n);
        EXPECT_EQ(dark(image, 255, kBottom), c.s);
        EXPECT_EQ(dark(image, kRight, 190), c.e);
        EXPECT_EQ(dark(image, kLeft, 190), c.w);
        // Nothing else inside the plot area.
        EXPECT_FALSE(dark(image, 255, 190));
    }
}

TEST_F(AxesTest, ThickBoxClosesItsCorners)
{
    // Width 5 covers two pixels either side of the line's centre. At the top left corner (60, 30)
    // the ink must therefore fill columns 58 to 62 on row 28; lines ending exactly at the corner
    // would leave columns 58 and 59 of that row empty.
    ASSERT_EQ(set("linewidth_box", "5"), 0);
    ASSERT_EQ(set("tic_style", ""), 0);
    const QImage image = view.paint();
    // The lines run on by half their width past each corner.
    for (int d = -2; d <= 2; ++d) {
        EXPECT_TRUE(dark(image, kLeft + d, kTop - 2)) << d;
        EXPECT_TRUE(dark(image, kRight + d, kBottom + 2)) << d;
    }
    // Four pixels out is beyond the half width, so the lines must not run on too far either.
    EXPECT_FALSE(dark(image, kLeft - 4, kTop - 4));
}

// Default ticks point inwards: big ones 10 px at 0, 2.5, ..., 10 (every 100
// columns), small ones 5 px every 0.5 (20 columns).
TEST_F(AxesTest, TicksStandAtTheNiceValues)
{
    // Takes the box away, which would otherwise darken the sides where the ticks start.
    ASSERT_EQ(set("axis_style", ""), 0);
    const QImage image = view.paint();
    for (int x : {60, 160, 260, 360, 460}) {
        EXPECT_TRUE(dark(image, x, kBottom - 8)) << x;  // bottom, big
        EXPECT_TRUE(dark(image, x, kTop + 8)) << x;     // top, big
        EXPECT_FALSE(dark(image, x, kBottom - 11)) << x;
        EXPECT_FALSE(dark(image, x, kBottom + 2)) << x;  // nothing outside
    }
    // These columns stand for x = 0.5, 3, 4.5 and 9.5, multiples of 0.5 that are not multiples of
    // 2.5. Three pixels in lies within a small tick of 5, seven pixels lies past it.
    for (int x : {80, 180, 240, 440}) {
        EXPECT_TRUE(dark(image, x, kBottom - 3)) << x;  // small
        EXPECT_FALSE(dark(image, x, kBottom - 7)) << x;
    }
    // Column 170 is x = 2.75, halfway between two small ticks.
    EXPECT_FALSE(dark(image, 170, kBottom - 3));
    // Left ticks: y 0..100 over 320 rows, big every 25 (80 rows), small every 5.
    for (int y : {350, 270, 190, 110, 30}) {
        EXPECT_TRUE(dark(image, kLeft + 8, y)) << y;
        EXPECT_TRUE(dark(image, kRight - 8, y)) << y;
    }
    // Row 334 is y = 5, since 5 of 100 over 320 rows is 16 rows above 350.
    EXPECT_TRUE(dark(image, kLeft + 3, 334));
    EXPECT_FALSE(dark(image, kLeft + 7, 334));
}

TEST_F(AxesTest, TickDirectionsAndScanEnd)
{
    ASSERT_EQ(set("axis_style", ""), 0);
    // The style is read in pairs of side and direction: i inwards, o outwards, c centred. A side
    // may appear twice, as in "wiwo", which gives ticks both ways. A pair without a valid
    // direction ("nx") draws nothing, and a stray letter after a good pair ("niq") leaves that
    // pair in force.
    const struct {
        const char* style;
        bool topIn, bottomIn, bottomOut, leftIn, leftOut;
    } cases[] = {
        {"sonoeowo", false, false, true, false, true},
        {"nisc", true, true, true, false, false},  // centred bottom ticks straddle the side
        {"nx", false, false, false, false, false},
        {"niq", true, false, false, false, false},
        {"wiwo", false, false, false, true, true},
        {"", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ASSERT_EQ(set("tic_style", c.style), 0);
        const QImage image = view.paint();
        // Column 160 (x = 2.5) and row 190 (y = 50) both carry big ticks. Three pixels from the
        // side hits a 10 px tick in its own direction, and a centred one, reaching 5 px each way,
        // on both sides.
        EXPECT_EQ(dark(image, 160, kTop + 3), c.topIn);
        EXPECT_EQ(dark(image, 160, kBottom - 3), c.bottomIn);
        EXPECT_EQ(dark(image, 160, kBottom + 3), c.bottomOut);
        EXPECT_EQ(dark(image, kLeft + 3, 190), c.leftIn);
        EXPECT_EQ(dark(image, kLeft - 3, 190), c.leftOut);
    }
}

// Numbers hang from 8 px below the plot, or clear outward and centred ticks.
TEST_F(AxesTest, NumbersSitUnderTheirTicksClearOfThem)
{
    const int ascent = numberMetrics.ascent();
    // The gaps fit 5 px of air beyond the tick's outer end, but never less than 8: an outward tick
    // gives 10 + 5 = 15, a centred one 5 + 5 = 10, an inward one or none gives 8. With "nisc" the
    // left side has no ticks, so ygap stays 8 while the bottom gap is 10.
    const struct {
        const char* style;
        int gap;
        int ygap;
    } cases[] = {{"nisieiwi", 8, 8}, {"sonoeowo", 15, 15}, {"nisc", 10, 8}, {"scwc", 10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ASSERT_EQ(set("tic_style", c.style), 0);
        const std::vector<DrawnText> drawn = texts();
        const std::vector<std::string> want = {"0", "2.5", "5", "7.5", "10",
                                               "0", "25",  "50", "75", "100"};
        ASSERT_EQ(textsOf(drawn), want);
        for (int i = 0; i < 5; ++i) {
            const int w = numberMetrics.boundingRect(drawn[i].text.c_str()).width();
            EXPECT_EQ(drawn[i].x, roundHalfAway(kLeft + 100 * i - 0.5 * w)) << i;
            // The y of a text is its baseline, so adding the ascent puts the top of the digits at
            // the gap.
            EXPECT_EQ(drawn[i].y, kBottom + c.gap + ascent) << i;
        }
        // The y numbers follow the five x numbers, from the bottom up. They are right aligned, so
        // x plus width is the same for all, and the baseline lies half an ascent below the tick's
        // row to centre the digits on it.
        for (int i = 5; i < 10; ++i) {
            const int w = numberMetrics.boundingRect(drawn[i].text.c_str()).width();
            EXPECT_EQ(drawn[i].x, kLeft - c.ygap - w) << i;
            EXPECT_EQ(drawn[i].y, roundHalfAway(kBottom - 80 * (i - 5) + 0.5 * ascent)) << i;
        }
    }
}

TEST_F(AxesTest, NumberFormats)
{
    // With %d the value is rounded to an integer, halves away from zero: 2.5 prints as 3 and 7.5
    // as 8. "none" drops the numbers of that axis alone, and %% prints one percent sign.
    const struct {
        const char* xformat;
        const char* yformat;
        std::vector<std::string> want;
    } cases[] = {
        {"%.1f", "%d", {"0.0", "2.5", "5.0", "7.5", "10.0", "0", "25", "50", "75", "100"}},
        {"%d", "none", {"0", "3", "5", "8", "10"}},
        {"none", "%g%%", {"0%", "25%", "50%", "75%", "100%"}},
        {"none", "none", {}},
        {"|", "none", {"|", "|", "|", "|", "|"}},  // no conversion: printed as it stands
        {"none", "val", {"val", "val", "val", "val", "val"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(set("xformat", c.xformat), 0);
        ASSERT_EQ(set("yformat", c.yformat), 0);
        EXPECT_EQ(textsOf(texts()), c.want) << c.xformat << " / " << c.yformat;
    }
}

TEST_F(AxesTest, UnusableFormatDrawsNoNumbersAndComplains)
{
    // Setting the option succeeds; the format is turned down when the numbers are drawn.
    ASSERT_EQ(set("xformat", "%s"), 0);
    ASSERT_EQ(set("yformat", "none"), 0);
    EXPECT_TRUE(texts().empty());
    const auto complaints = errors.complaints();
    ASSERT_FALSE(complaints.empty());
    for (const std::string& complaint : complaints)
        EXPECT_EQ(complaint, "VexAxes: unusable xformat '%s'\n");
}

TEST_F(AxesTest, CallersIncrementsAndZeroWithoutSign)
{
    // Zero lies in the middle of the range here. Stepping from -0.3 by 0.1 in floating point may
    // end on a tiny remainder instead of 0, which must still print as "0", neither "-0" nor a long
    // fraction.
    view.setBounds(-0.3, 0.3, 0, 100);
    ASSERT_EQ(set("xincrement", "0.1"), 0);
    ASSERT_EQ(set("mindx", "50"), 0);  // automatic step 0.05: the caller's 0.1 wins
    ASSERT_EQ(set("yformat", "none"), 0);
    EXPECT_EQ(textsOf(texts()),
              (std::vector<std::string>{"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}));
}

TEST_F(AxesTest, LabelsUnderAndBesideThePlot)
{
    ASSERT_EQ(set("xlabel", "Time (s)"), 0);
    ASSERT_EQ(set("ylabel", "Amplitude"), 0);
    ASSERT_EQ(set("xformat", "none"), 0);
    ASSERT_EQ(set("yformat", "none"), 0);
    const std::vector<DrawnText> drawn = texts();
    ASSERT_EQ(drawn.size(), 2u);
    // Labels are measured at size 16, not the 12 of the numbers.
    const QFontMetrics labels(QFont("Helvetica", 16));
    // x label: centred, baseline 10 px above the bottom of the viewport.
    EXPECT_EQ(drawn[0].text, "Time (s)");
    // Column 260 is the middle of the plot area, (60 + 460) / 2, not of the viewport, which would
    // be 250.
    EXPECT_EQ(drawn[0].x, roundHalfAway(260 - 0.5 * labels.boundingRect("Time (s)").width()));
    EXPECT_EQ(drawn[0].y, 390);
    EXPECT_EQ(drawn[0].angle, 0);
    // y label: reading upwards, its top 10 px right of the viewport's left.
    EXPECT_EQ(drawn[1].text, "Amplitude");
    EXPECT_NEAR(drawn[1].angle, -90, 1e-9);
    // Turned by -90 degrees, the text has its baseline vertical and its ascent pointing left, so
    // the baseline stands one ascent right of column 10. The text runs upwards from its start,
    // which is why half its width is added to the middle row 190 below.
    EXPECT_EQ(drawn[1].x, 10 + labels.ascent());
    EXPECT_EQ(drawn[1].y, roundHalfAway(190 + 0.5 * labels.boundingRect("Amplitude").width()));

    // Hiding the x axis takes its label along and leaves the y label alone.
    ASSERT_EQ(set("xvisible", "0"), 0);
    EXPECT_EQ(textsOf(texts()), (std::vector<std::string>{"Amplitude"}));
}

TEST_F(AxesTest, XFormatNoneKeepsTicksAndLabel)
{
    ASSERT_EQ(set("xformat", "none"), 0);
    ASSERT_EQ(set("xlabel", "Distance"), 0);
    // The x axis is finished, label included, before the y numbers are drawn.
    EXPECT_EQ(textsOf(texts()),
              (std::vector<std::string>{"Distance", "0", "25", "50", "75", "100"}));
    const QImage image = view.paint();
    EXPECT_TRUE(dark(image, 160, kBottom - 8));
}

TEST_F(AxesTest, LogarithmicAxisShowsPowersOfTen)
{
    ASSERT_EQ(view.set("xmode", "log"), 0);
    // Three decades over 400 columns put the powers at columns 60, 193.3, 326.7 and 460.
    view.setBounds(1, 1000, 0, 100);
    ASSERT_EQ(set("yformat", "none"), 0);
    const std::vector<DrawnText> drawn = texts();
    // The four "10" bases are drawn first and the exponents after them, so base i belongs to
    // exponent 4 + i.
    EXPECT_EQ(textsOf(drawn),
              (std::vector<std::string>{"10", "10", "10", "10", "0", "1", "2", "3"}));
    const int w10 = numberMetrics.boundingRect("10").width();
    const int a10 = numberMetrics.ascent();
    for (int i = 0; i < 4; ++i) {
        const double column = kLeft + 400.0 * i / 3.0;
        EXPECT_NEAR(drawn[i].x, column - 0.5 * w10, 1.0) << i;
        EXPECT_EQ(drawn[i].y, kBottom + 10 + a10);
        // The exponent starts right of the "10", its baseline above the
        // baseline of the "10".
        EXPECT_GT(drawn[4 + i].x, drawn[i].x + w10 - 1);
        EXPECT_LT(drawn[4 + i].y, drawn[i].y);
    }
}

TEST_F(AxesTest, LogarithmicYAxisShowsPowersOfTen)
{
    ASSERT_EQ(view.set("ymode", "log"), 0);
    // From 0.01 to 100 gives exponents -2 to 2, so five bases and then five exponents, negative
    // ones with their sign.
    view.setBounds(0, 10, 0.01, 100);
    ASSERT_EQ(set("xformat", "none"), 0);
    EXPECT_EQ(textsOf(texts()), (std::vector<std::string>{"10", "10", "10", "10", "10", "-2", "-1",
                                                          "0", "1", "2"}));
}

TEST_F(AxesTest, EquidistantMapGetsOnlyTheBoxAndLabels)
{
    ASSERT_EQ(view.set("wtran", "edp"), 0);
    view.setBounds(-90, 90, -90, 90);
    ASSERT_EQ(set("xlabel", "East"), 0);
    // No numbers appear although both formats are still "auto".
    EXPECT_EQ(textsOf(texts()), (std::vector<std::string>{"East"}));
    const QImage image = view.paint();
    EXPECT_TRUE(dark(image, 255, kBottom));
    EXPECT_FALSE(dark(image, 260, kBottom - 8));  // no tick at the centre
}

TEST_F(AxesTest, TimeFormatDrawsATimeAxis)
{
    // The list starts and ends with a number followed by a text holding one blank; what lies
    // between is left open.
    view.setBounds(0, 3600, 0, 100);
    ASSERT_EQ(set("xformat", "time"), 0);
    ASSERT_EQ(set("yformat", "none"), 0);
    const std::vector<std::string> got = textsOf(texts());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "0.000");
    EXPECT_EQ(got[1], " ");
    EXPECT_EQ(got.back(), " ");
    EXPECT_EQ(got[got.size() - 2], "3600.000");
}

TEST_F(AxesTest, NothingAtAllWhenBothAxesAreHidden)
{
    // Hiding both axes also removes the box and ticks, although their styles still name all four
    // sides.
    ASSERT_EQ(set("xvisible", "0"), 0);
    ASSERT_EQ(set("yvisible", "0"), 0);
    const QImage image = view.paint();
    EXPECT_TRUE(text_test::inkBox(image).isEmpty());
}

TEST_F(AxesTest, DebugPrintsTheBox)
{
    view.paint();
    // Switched on after the paint, so the captured output comes from the direct draw alone.
    axes->debug = 1;
    const std::string out = vexkit_test::captureOutput(1, [&] {
        TextRecordingDevice device(500, 400);
        QPainter painter(&device);
        axes->draw(painter);
    });
    // After the device size come the box corners as fractions of the plot area. They lie half the
    // box width of 1 px outside it: 0.5 / 400 = 0.00125 across and 0.5 / 320 = 0.0015625 down.
    EXPECT_NE(out.find("VexAxes::draw_box: 500 400 -0.001250 -0.001563 1.001250 1.001562\n"),
              std::string::npos)
        << out;
}

// Bounding box of the dark pixels inside `area`.
QRect darkBox(const QImage& image, QRect area)
{
    // Keeps the loops inside the image, where pixel() is valid; an area wholly outside becomes
    // empty and is not scanned.
    area &= image.rect();
    // Start values that any hit replaces; x2 still at -1 afterwards means that nothing was found.
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x);
                y2 = std::max(y2, y);
            }
    return x2 < 0 ? QRect() : QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// Runs of consecutive rows (or columns) of `area` that hold dark pixels.
std::vector<std::pair<int, int>> darkRuns(const QImage& image, QRect area, bool rows)
{
    std::vector<std::pair<int, int>> runs;
    const int from = rows ? area.top() : area.left();
    const int to = rows ? area.bottom() : area.right();
    for (int i = from; i <= to; ++i) {
        const QRect line = rows ? QRect(area.left(), i, area.width(), 1)
                                : QRect(i, area.top(), 1, area.height());
        if (darkBox(image, line).isEmpty())
            continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.push_back({i, i});
    }
    return runs;
}

// A plot as a scientist would see it: the test curve on 0..10 at 800 x 600
// with default axes and grid. VEXKIT_PLOT_PNG names a file to keep it in.
TEST(AxesPlot, TestCurveReadsAsAPlot)
{
    TestViewport view(800, 600);
    ASSERT_EQ(view.set("margin", "90 30 70 30"), 0);
    // The opaque background that darkBox() needs.
    ASSERT_EQ(view.set("fill_frame", "white"), 0);
    view.setBounds(0, 10, -1, 1);
    new VexGrid(view.vp);
    auto* curve = new VexPolyline(view.vp);
    ASSERT_EQ(curve->configure("test", "1", "outline", "blue", "linewidth", "2", nullptr), 0);
    auto* axes = new VexAxes(view.vp);
    ASSERT_EQ(axes->configure("xlabel", "Time (s)", "ylabel", "Amplitude", nullptr), 0);
    const QImage image = view.paint();
    if (const char* path = std::getenv("VEXKIT_PLOT_PNG"))
        image.save(path);

    // Plot area columns 90..770, rows 30..530. Below it lie two separate
    // bands: the x numbers, clear of the frame, and the x label.
    const auto bands = darkRuns(image, QRect(100, 532, 660, 68), true);
    ASSERT_EQ(bands.size(), 2u) << "numbers and label must not touch";
    EXPECT_GE(bands[0].first, 530 + 8);
    EXPECT_LE(bands[1].second, 599);

    // Each x number is centred under its tick (0, 2.5, ..., 10 every 170
    // columns).
    for (int i = 0; i < 5; ++i) {
        const int column = 90 + 170 * i;
        // The window of 80 columns around the tick holds one number, as the ticks are 170 columns
        // apart.
        const QRect ink = darkBox(image, QRect(column - 40, bands[0].first, 80,
                                               bands[0].second - bands[0].first + 1));
        ASSERT_FALSE(ink.isEmpty()) << i;
        EXPECT_NEAR((ink.left() + ink.right()) / 2.0, column, 1.5) << i;
    }

    // Left of the plot: the y label, upright and centred on the plot's
    // height, then, clear of it, the y numbers.
    const QRect left(0, 35, 89, 490);
    // The label is the first run. Digits may form several runs, so there can be more than two, and
    // the last one ends the numbers.
    const auto columns = darkRuns(image, left, false);
    ASSERT_GE(columns.size(), 2u) << "label and numbers must not touch";
    const QRect ylabel = darkBox(image, QRect(columns[0].first, 35, columns[0].second - columns[0].first + 1, 490));
    // Much taller than wide, so the text is really turned.
    EXPECT_GT(ylabel.height(), 3 * ylabel.width());
    EXPECT_NEAR((ylabel.top() + ylabel.bottom()) / 2.0, 280, 3.0);
    EXPECT_GE(columns[1].first - columns[0].second, 5);
    EXPECT_LE(columns.back().second, 90 - 8);

    // The curve is there.
    bool blue = false;
    // Strong blue with little red rules out the white background and black axes; the flag in both
    // loop conditions ends the search at the first hit.
    for (int x = 90; x < 770 && !blue; ++x)
        for (int y = 30; y < 530 && !blue; ++y)
            blue = qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 60;
    EXPECT_TRUE(blue);
}

}  // namespace
