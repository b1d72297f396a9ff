// Text placement on a viewport: justification codes, plain and boxed texts,
// rotation, and labels at world points. The viewport record has a plot area
// of 400 x 300 pixels with margins 50 (left), 20, 40 (bottom), 30, so plot
// pixel (x, y) is painter pixel (50 + x, 330 - y).
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <string>

#include "text_test_support.h"
#include "vexkit_text.h"
#include "vexkit_transform.h"

using text_test::TextRecordingDevice;

namespace {

int roundHalfAway(double v)
{
    return v >= 0.0 ? static_cast<int>(v + 0.5) : static_cast<int>(v - 0.5);
}

// GoogleTest builds a new fixture object for each test, so a change a test makes to the record
// cannot reach another. Both world axes run from 0 to 10, and plot plus margins take 470 x 370
// pixels, which is why the images below have that size.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vp = engine_test::makeViewport(400, 300, 0, 10, 0, 10);
        engine_test::setMargins(vp, 50, 20, 40, 30);
    }

    // Painter pixel of plot pixel (x, y).
    double cx(double x) const { return 50 + x; }
    // Plot y grows upwards and painter y downwards. The bottom edge, y = 0, is at 330 and the top
    // edge, y = 300, is at 30, which is the top margin.
    double cy(double y) const { return 330 - y; }

    VexviewportItem vp;
    // Members are initialised in the order they are declared, so the font has to stay above the
    // metrics that are built from it.
    QFont font{"Helvetica", 16};
    QFontMetrics metrics{font};
};

// The fractions say which share of the text lies left of the anchor (jx) and how far the baseline
// drops below it (jy). The table also fixes the fallbacks: an unknown letter, an empty code or a
// capital gives 0, 0, "ew" counts as "e", and a third letter leaves the fractions as they are.
// Exact comparison works because 0, 0.5 and 1 have exact binary forms.
TEST(Justification, CodesGiveAnchorFractions)
{
    const struct {
        const char* code;
        double jx, jy;
    } cases[] = {
        {"ne", 1, 1}, {"nw", 0, 1}, {"n", 0.5, 1},   {"nx", 0.5, 1}, {"se", 1, 0},
        {"sw", 0, 0}, {"s", 0.5, 0}, {"sq", 0.5, 0}, {"e", 1, 0.5},  {"ew", 1, 0.5},
        {"w", 0, 0.5}, {"c", 0.5, 0.5}, {"cw", 0.5, 0.5}, {"neb", 1, 1}, {"x", 0, 0},
        {"", 0, 0},   {"N", 0, 0},
    };
    for (const auto& c : cases) {
        // No code yields -1, so an output the parser left unwritten would fail the comparison.
        double jx = -1, jy = -1;
        EXPECT_EQ(vexkit_parse_justification(c.code, &jx, &jy), 0);
        EXPECT_EQ(jx, c.jx) << "'" << c.code << "'";
        EXPECT_EQ(jy, c.jy) << "'" << c.code << "'";
    }
    double jx = -1, jy = -1;
    // A null code is not an error: it returns 0 and gives the same fractions as an empty one.
    EXPECT_EQ(vexkit_parse_justification(nullptr, &jx, &jy), 0);
    EXPECT_EQ(jx, 0);
    EXPECT_EQ(jy, 0);
}

// The two functions mean different things by height. vexkit_get_metrics gives the ascent, while
// vexkit_fontmetrics gives the height of the bounding rectangle and reports ascent and descent
// separately. Placement code that mixes them up shifts the text vertically.
TEST_F(TextTest, MetricsAreTheBoundingWidthAndTheAscent)
{
    int w = 0, h = 0;
    vexkit_get_metrics(font, "Amplitude", &w, &h);
    EXPECT_EQ(w, metrics.boundingRect("Amplitude").width());
    EXPECT_EQ(h, metrics.ascent());
    int sw, sh, asc, desc;
    vexkit_fontmetrics(font, "Amplitude", &sw, &sh, &asc, &desc);
    EXPECT_EQ(sw, w);
    EXPECT_EQ(sh, metrics.boundingRect("Amplitude").height());
    EXPECT_EQ(asc, metrics.ascent());
    EXPECT_EQ(desc, metrics.descent());
}

// The baseline start is the anchor less the justified share of the width,
// plus the justified share of the ascent.
TEST_F(TextTest, PlainTextIsPlacedByItsJustification)
{
    const char* text = "Hg 25";
    const int w = metrics.boundingRect(text).width();
    const int a = metrics.ascent();
    // The "?" row shows that an unknown code places text like "sw", with the baseline start on the
    // anchor.
    const struct {
        const char* code;
        double jx, jy;
    } cases[] = {{"ne", 1, 1}, {"n", 0.5, 1}, {"nw", 0, 1}, {"e", 1, 0.5}, {"c", 0.5, 0.5},
                 {"w", 0, 0.5}, {"se", 1, 0}, {"s", 0.5, 0}, {"sw", 0, 0}, {"?", 0, 0}};
    for (const auto& c : cases) {
        TextRecordingDevice device;
        QPainter painter(&device);
        vexkit_draw_text(painter, &vp, font, 120.4, 80.6, c.code, 0.0, text);
        painter.end();
        // An assertion, not an expectation, because the next line indexes the first text and must
        // not run on an empty list.
        ASSERT_EQ(device.texts().size(), 1u) << c.code;
        const auto& drawn = device.texts()[0];
        EXPECT_EQ(drawn.text, text);
        // The anchor is painter pixel (170.4, 249.4), so "sw" starts at (170, 249). Rounding comes
        // after the shift: with "n" and a width of 41 the sum is 170.4 - 20.5 = 149.9, which gives
        // 150, where plain truncation would give 149.
        EXPECT_EQ(drawn.x, roundHalfAway(cx(120.4) - c.jx * w)) << c.code;
        EXPECT_EQ(drawn.y, roundHalfAway(cy(80.6) + c.jy * a)) << c.code;
        EXPECT_EQ(drawn.angle, 0.0);
    }
}

TEST_F(TextTest, CentredTextCoversTheAnchor)
{
    QImage image = text_test::transparentImage(470, 370);
    QPainter painter(&image);
    // vexkit_draw_text has no colour argument, so the painter must be given its colour before the
    // call.
    vexkit_setup_text(painter, Qt::black, font);
    vexkit_draw_text(painter, &vp, font, 200, 150, "c", 0.0, "HHHH");
    painter.end();
    const QRect ink = text_test::inkBox(image);
    // Without ink the box has no meaningful edges, and the position checks below would say nothing
    // about the text.
    ASSERT_FALSE(ink.isEmpty());
    // Glyphs have blank space at their sides, so the ink is not exactly as wide as the measured
    // text. The two pixels of tolerance allow for that.
    EXPECT_NEAR((ink.left() + ink.right()) / 2.0, cx(200), 2.0);
    // Capital letters stand on the baseline, half the ascent below the anchor.
    EXPECT_NEAR(ink.bottom() + 1, cy(150) + metrics.ascent() / 2.0, 1.0);
    EXPECT_EQ(qRed(image.pixel(ink.center())) + qGreen(image.pixel(ink.center())), 0);
}

// Empty and null texts are both accepted and treated alike by the plain function. The boxed call
// also passes null for every output, so those pointers are optional.
TEST_F(TextTest, NoTextDrawsNothing)
{
    TextRecordingDevice device;
    QPainter painter(&device);
    vexkit_draw_text(painter, &vp, font, 10, 10, "c", 0.0, "");
    vexkit_draw_text(painter, &vp, font, 10, 10, "c", 0.0, nullptr);
    vexkit_draw_text2(painter, &vp, font, Qt::black, nullptr, nullptr, 10, 10, 0, 0, "c", 0.0, "",
                      0, nullptr, nullptr, nullptr, nullptr, nullptr);
    painter.end();
    EXPECT_TRUE(device.texts().empty());
}

// Turned by -90 degrees the text reads upwards; with "n" its top lies on
// the anchor and it is centred on it along its length.
TEST_F(TextTest, RotatedTextTurnsAboutTheAnchor)
{
    const char* text = "Amplitude";
    const int w = metrics.boundingRect(text).width();
    const int a = metrics.ascent();
    TextRecordingDevice device;
    QPainter painter(&device);
    vexkit_draw_text(painter, &vp, font, 30, 150, "n", -90.0, text);
    painter.end();
    ASSERT_EQ(device.texts().size(), 1u);
    const auto& drawn = device.texts()[0];
    EXPECT_NEAR(drawn.angle, -90.0, 1e-9);
    // The unrotated offset from the anchor to the baseline start is (-w/2, +a). A turn by -90
    // degrees maps (x, y) to (y, -x), which makes it (+a, +w/2). With w = 80 and a = 15 the start
    // is (80 + 15, 180 + 40) = (95, 220).
    EXPECT_NEAR(drawn.x, roundHalfAway(cx(30) + a), 1e-9);
    EXPECT_NEAR(drawn.y, roundHalfAway(cy(150) + 0.5 * w), 1e-9);

    QImage image = text_test::transparentImage(470, 370);
    QPainter p2(&image);
    vexkit_setup_text(p2, Qt::black, font);
    vexkit_draw_text(p2, &vp, font, 30, 150, "n", -90.0, text);
    p2.end();
    const QRect ink = text_test::inkBox(image);
    // The recorded angle alone does not show what reaches the pixels, so the drawn ink is checked
    // as well: it must be clearly taller than wide, begin at the anchor column and be centred on
    // the anchor row.
    EXPECT_GT(ink.height(), 3 * ink.width());
    EXPECT_GE(ink.left(), cx(30) - 1);
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, cy(150), 3.0);
}

// A width or height of 0 asks for a box fitted to the text, which is the text width or the ascent
// plus 10 pixels. A positive value is used as it is.
struct BoxCase {
    const char* code;
    int width, height;
};

// Box justification puts the box's corner on the anchor; text
// justification puts the text there and centres the box around it.
TEST_F(TextTest, BoxesFollowTheirJustification)
{
    const char* text = "Station";
    const int w = metrics.boundingRect(text).width();
    const int a = metrics.ascent();
    // The tight height covers just the inked part of this text. It centres the text vertically in
    // its box, while the automatic box height comes from the ascent, so the two must be kept
    // apart.
    const int h = metrics.tightBoundingRect(text).height();
    const BoxCase cases[] = {{"neb", 0, 0}, {"swb", 0, 0}, {"ceb", 0, 0}, {"cwb", 0, 0},
                             {"c", 0, 0},   {"ne", 0, 0},  {"sw", 0, 0},  {"nwb", 120, 0},
                             {"c", 120, 40}};
    const QColor background(10, 200, 10);
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.code);
        const int wb = c.width > 0 ? c.width : w + 10;
        const int hb = c.height > 0 ? c.height : a + 10;
        double jx, jy;
        vexkit_parse_justification(c.code, &jx, &jy);
        // A third letter 'b' selects box justification. The length is tested first so that short
        // codes are not read past their end.
        const bool boxed = std::strlen(c.code) >= 3 && c.code[2] == 'b';
        double ax = cx(100), ay = cy(100);
        int ixb, iyb, ix, iy;
        if (boxed) {
            ixb = roundHalfAway(ax - jx * wb);
            // The box's y is its top edge, hence 1 - jy: with jy = 1 the top is on the anchor row
            // 230, and with jy = 0 the box starts hb pixels higher, so its bottom is there.
            iyb = roundHalfAway(ay - (1 - jy) * hb);
            ix = static_cast<int>(ixb + (wb - w) / 2.0);
            // The baseline that centres the text is half of box plus text height below the box
            // top. With hb = 26 and h = 12 it is 19 pixels down, which leaves 7 pixels above the
            // text and 7 below.
            iy = static_cast<int>(iyb + (hb + h) / 2.0);
        } else {
            ix = roundHalfAway(ax - jx * w);
            iy = roundHalfAway(ay + jy * h);
            // The corner placed first is rounded and the one derived from it is truncated, in both
            // branches. Rounding the second as well would move it by a pixel whenever the
            // difference of the sizes is odd.
            ixb = static_cast<int>(ix - (wb - w) / 2.0);
            iyb = static_cast<int>(iy - (hb + h) / 2.0);
        }

        TextRecordingDevice device;
        QPainter painter(&device);
        // A path is handed back through this pointer when a box colour is given, and the caller
        // owns it and must delete it.
        QPainterPath* path = nullptr;
        double xbb = -1, ybb = -1;
        int wbb = -1, hbb = -1;
        vexkit_draw_text2(painter, &vp, font, Qt::black, &background, nullptr, 100, 100, c.width,
                          c.height, c.code, 0.0, text, 0, &path, &xbb, &ybb, &wbb, &hbb);
        painter.end();
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->boundingRect(), QRectF(ixb, iyb, wb, hb));
        delete path;
        ASSERT_EQ(device.texts().size(), 1u);
        EXPECT_EQ(device.texts()[0].x, ix);
        EXPECT_EQ(device.texts()[0].y, iy);
        // The reported position is the anchor as it was passed in, in plot pixels, not the corner
        // of the box. The reported size is the final one, after zeros have been replaced.
        EXPECT_EQ(xbb, 100);
        EXPECT_EQ(ybb, 100);
        EXPECT_EQ(wbb, wb);
        EXPECT_EQ(hbb, hb);
    }
}

TEST_F(TextTest, BoxCornersSitOnTheAnchor)
{
    const int w = metrics.boundingRect("Box").width();
    const int a = metrics.ascent();
    // An outline colour without a background is enough to get a path. The helper copies the
    // rectangle before it deletes the path, and returns an empty rectangle if there was none.
    auto boxOf = [&](const char* code) {
        TextRecordingDevice device;
        QPainter painter(&device);
        QPainterPath* path = nullptr;
        const QColor outline(Qt::red);
        vexkit_draw_text2(painter, &vp, font, Qt::black, nullptr, &outline, 200, 100, 0, 0, code,
                          0.0, "Box", 0, &path, nullptr, nullptr, nullptr, nullptr);
        QRectF rect = path ? path->boundingRect() : QRectF();
        delete path;
        return rect;
    };
    const QRectF ne = boxOf("neb");
    // QRectF::right() is left plus width, so it can equal the anchor column 250 exactly. The
    // integer QRect would give one less.
    EXPECT_EQ(ne.right(), cx(200));
    EXPECT_EQ(ne.top(), cy(100));
    EXPECT_EQ(ne.width(), w + 10);
    EXPECT_EQ(ne.height(), a + 10);
    const QRectF sw = boxOf("swb");
    EXPECT_EQ(sw.left(), cx(200));
    EXPECT_EQ(sw.bottom(), cy(100));
}

TEST_F(TextTest, BoxIsFilledOutlinedAndStruckThrough)
{
    QImage image = text_test::transparentImage(470, 370);
    QPainter painter(&image);
    const QColor background(Qt::yellow), outline(Qt::blue);
    QPainterPath* path = nullptr;
    vexkit_draw_text2(painter, &vp, font, Qt::black, &background, &outline, 100, 100, 200, 60,
                      "swb", 0.0, "x", 1, &path, nullptr, nullptr, nullptr, nullptr);
    painter.end();
    ASSERT_NE(path, nullptr);
    const QRect box = path->boundingRect().toRect();
    delete path;
    // With "swb" the lower left corner is on the anchor (150, 230), so a box 60 pixels high begins
    // at row 230 - 60 = 170.
    EXPECT_EQ(box, QRect(150, 170, 200, 60));
    // Fill inside, away from the text and the strike line.
    EXPECT_EQ(image.pixelColor(box.left() + 10, box.bottom() - 5), background);
    // Outline on the top edge, away from the strike line.
    EXPECT_EQ(image.pixelColor(box.left() + 150, box.top()), outline);
    // The translucent red bar runs from the top-left to the bottom-right.
    const QColor onBar = image.pixelColor(box.left() + 50, box.top() + 15);
    EXPECT_GT(onBar.red(), 200);
    EXPECT_LT(onBar.blue(), 80);
    EXPECT_LT(onBar.green(), 120);
    // Antialiasing is back off for what is drawn next.
    QPainter after(&image);
    EXPECT_FALSE(after.testRenderHint(QPainter::Antialiasing));
}

TEST_F(TextTest, WithoutBoxColoursNoPathIsMadeButTheBoxIsReported)
{
    QPainterPath sentinel;
    // The pointer starts at a local object, so an unchanged value proves that the function did not
    // write to it, not even null. For the same reason it must not be deleted here.
    QPainterPath* path = &sentinel;
    double xbb = -1, ybb = -1;
    int wbb = -1, hbb = -1;
    TextRecordingDevice device;
    QPainter painter(&device);
    vexkit_draw_text2(painter, &vp, font, Qt::black, nullptr, nullptr, 12.5, 7, 120, 0, "sw", 0.0,
                      "Label", 0, &path, &xbb, &ybb, &wbb, &hbb);
    painter.end();
    EXPECT_EQ(path, &sentinel);
    EXPECT_EQ(device.texts().size(), 1u);
    EXPECT_EQ(xbb, 12.5);
    EXPECT_EQ(ybb, 7);
    EXPECT_EQ(wbb, 120);
    // Width and height are settled independently: the given 120 is kept while the zero height
    // becomes the ascent plus 10.
    EXPECT_EQ(hbb, metrics.ascent() + 10);
}

TEST_F(TextTest, RotatedBoxedTextHasNoBoxAndReportsNothing)
{
    const QColor background(Qt::yellow);
    QPainterPath* path = nullptr;
    double xbb = -1, ybb = -1;
    int wbb = -1, hbb = -1;
    TextRecordingDevice device;
    QPainter painter(&device);
    // A background and the strike flag are both passed on purpose. At a nonzero angle neither has
    // an effect, and the outputs keep the values they had before the call.
    vexkit_draw_text2(painter, &vp, font, Qt::black, &background, nullptr, 100, 100, 0, 0, "sw",
                      30.0, "Turned", 1, &path, &xbb, &ybb, &wbb, &hbb);
    painter.end();
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(xbb, -1);
    EXPECT_EQ(wbb, -1);
    ASSERT_EQ(device.texts().size(), 1u);
    EXPECT_NEAR(device.texts()[0].angle, 30.0, 1e-9);
    // The text is recorded separately, so an empty call list means that neither a box nor a strike
    // line was painted.
    EXPECT_TRUE(device.calls().empty());
}

struct PointCase {
    const char* what;
    int xmode, wtran;
    double xleft, xright;
    double xpt, ypt;
    bool drawn;
    double fx, fy;  // expected plot fractions when drawn
};

TEST_F(TextTest, LabelsAtWorldPointsOnlyOnThePlot)
{
    // Points exactly on an edge are drawn and anything beyond is dropped, even by a millionth. On
    // the log axis from 1 to 100 the value 10 is halfway, as log 10 is 1 of 2, while zero and
    // negative values have no logarithm. The Mercator y of a pole is infinite, so that label is
    // dropped too.
    const PointCase cases[] = {
        {"inside", VEX_MODE_LIN, VEX_WTRAN_NONE, 0, 10, 2.5, 5, true, 0.25, 0.5},
        {"on the right edge", VEX_MODE_LIN, VEX_WTRAN_NONE, 0, 10, 10, 5, true, 1, 0.5},
        {"on the bottom-left corner", VEX_MODE_LIN, VEX_WTRAN_NONE, 0, 10, 0, 0, true, 0, 0},
        {"a hair beyond the right edge", VEX_MODE_LIN, VEX_WTRAN_NONE, 0, 10, 10.000001, 5, false,
         0, 0},
        {"below the plot", VEX_MODE_LIN, VEX_WTRAN_NONE, 0, 10, 5, -0.1, false, 0, 0},
        {"unset x", VEX_MODE_LIN, VEX_WTRAN_NONE, 0, 10, VEX_UNSET, 5, false, 0, 0},
        {"log axis", VEX_MODE_LOG, VEX_WTRAN_NONE, 1, 100, 10, 5, true, 0.5, 0.5},
        {"log axis, zero", VEX_MODE_LOG, VEX_WTRAN_NONE, 1, 100, 0, 5, false, 0, 0},
        {"log axis, negative", VEX_MODE_LOG, VEX_WTRAN_NONE, 1, 100, -10, 5, false, 0, 0},
        {"mercator pole", VEX_MODE_LIN, VEX_WTRAN_MERC, 0, 10, 5, 90, false, 0, 0},
        {"mercator latitude", VEX_MODE_LIN, VEX_WTRAN_MERC, 0, 10, 5, 5, true, 0.5,
         vexkit_merc_lat2y(5) / 10},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row changes a copy, so its axis mode and range do not carry over to the next one.
        VexviewportItem v = vp;
        v.xmode = c.xmode;
        v.wtran = c.wtran;
        v.xleft = c.xleft;
        v.xright = c.xright;
        TextRecordingDevice device;
        QPainter painter(&device);
        // The offsets are plot pixels added after scaling, with y upwards. The "inside" row gives
        // x = 50 + 100 + 3 = 153 and y = 330 - (150 - 2) = 182, so -2 moves the label down.
        vexkit_scaletext_draw(painter, &v, c.xpt, c.ypt, 3, -2, font, "sw", 0.0, "P");
        painter.end();
        ASSERT_EQ(device.texts().size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(device.texts()[0].x, roundHalfAway(cx(400 * c.fx + 3)));
            EXPECT_EQ(device.texts()[0].y, roundHalfAway(cy(300 * c.fy - 2)));
        }
    }
}

// The map is centred on longitude 0, latitude 0 and spans -90 to 90 both ways. A point 45 degrees
// east on the equator is therefore at (45 + 90) / 180 = 0.75 of the width, column 350, and at half
// the height.
TEST_F(TextTest, LabelsAtWorldPointsOnAnEquidistantMap)
{
    VexviewportItem v = vp;
    v.wtran = VEX_WTRAN_EDP;
    v.latr = 0;
    v.lonr = 0;
    v.xleft = -90;
    v.xright = 90;
    v.ybottom = -90;
    v.ytop = 90;
    TextRecordingDevice device;
    QPainter painter(&device);
    vexkit_scaletext_draw(painter, &v, 45, 0, 0, 0, font, "sw", 0.0, "E");   // 45 deg east
    vexkit_scaletext_draw(painter, &v, 180, 0, 0, 0, font, "sw", 0.0, "X");  // antipode: off
    painter.end();
    ASSERT_EQ(device.texts().size(), 1u);
    EXPECT_NEAR(device.texts()[0].x, cx(400 * 0.75), 1.0);
    EXPECT_NEAR(device.texts()[0].y, cy(150), 1.0);
}

TEST_F(TextTest, NoLabelsWhenThePlotCannotBeScaled)
{
    // The point (1, 1) is inside the world range, so the missing label is due to the plot being
    // just 2 pixels wide and not to the point being off the plot.
    VexviewportItem v = engine_test::makeViewport(2, 100, 0, 10, 0, 10);
    TextRecordingDevice device;
    QPainter painter(&device);
    vexkit_scaletext_draw(painter, &v, 1, 1, 0, 0, font, "sw", 0.0, "P");
    painter.end();
    EXPECT_TRUE(device.texts().empty());
}

}  // namespace
