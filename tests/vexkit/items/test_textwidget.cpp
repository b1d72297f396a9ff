// The text widget and its special symbols. The viewport is 500 x 400 with
// margins 60 (left), 40, 50 (bottom), 30: the plot area spans columns
// 60..460 and rows 30..350, its centre is pixel (260, 190).
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>
#include <QPixmap>

#include <cstdlib>
#include <string>

#include "VexText.h"
#include "text_test_support.h"
#include "vexkit_fixture.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

// Paints VexText widgets into a 500 by 400 image and compares three results: the ink on the image,
// the size from getBB, and the outline kept in text.path. Options go in as strings, and painting
// does the layout, so a test paints before it reads the box or the path. The fixture gives each
// widget test its own viewport with world ranges 0 to 10 and 0 to 100. The symbol tests at the end
// need no viewport, because they call a static function that hands out cached pixmaps.
class TextWidgetTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so pixel positions are not
    // compared under other margins.
    void SetUp() override
    {
        ASSERT_EQ(view.set("margin", "60 40 50 30"), 0);
        view.setBounds(0, 10, 0, 100);
    }

    struct Box {
        double x, y;
        int w, h;
    };
    // Position comes back as double and size as whole pixels. The values describe the last paint
    // that laid out some text, so paint before calling this.
    static Box boxOf(VexText* text)
    {
        Box b;
        text->getBB(&b.x, &b.y, &b.w, &b.h);
        return b;
    }

    std::string get(VexText* text, const char* option)
    {
        return vexkit_test::optionText(*text, option);
    }

    TestViewport view{500, 400};
    ErrorCapture errors;
    // Expected box sizes are computed from this font, so it has to measure the same as the
    // widget's default font.
    QFontMetrics metrics{QFont("Helvetica", 16)};
};

TEST_F(TextWidgetTest, OptionDefaultsAndTheConstructorsText)
{
    auto* text = new VexText(view.vp, "Given", "0.5v", "0.5v");
    EXPECT_EQ(get(text, "text"), "Given");  // the default "" is not applied
    EXPECT_EQ(get(text, "fill"), "black");
    EXPECT_EQ(get(text, "background"), "");
    EXPECT_EQ(get(text, "justification"), "sw");
    EXPECT_EQ(get(text, "angle"), "0");
    EXPECT_EQ(get(text, "width"), "0");
    EXPECT_EQ(get(text, "show_not_symbol"), "0");
    EXPECT_EQ(get(text, "opacity"), "1");
    // The position is stored as the string it was given, not as a number worked out from it.
    EXPECT_STREQ(text->text.xpos, "0.5v");
    EXPECT_STREQ(text->class_name, "VexText");
}

TEST_F(TextWidgetTest, CentredTextSitsInTheMiddleOfThePlot)
{
    auto* text = new VexText(view.vp, "Centre", "0.5v", "0.5v");
    ASSERT_EQ(text->configureValue("justification", "c"), 0);
    const QImage image = view.paint();
    const QRect ink = text_test::inkBox(image);
    ASSERT_FALSE(ink.isEmpty());
    // QRect::right() is left plus width minus one, so this midpoint lies half a pixel low; the
    // tolerance covers that.
    EXPECT_NEAR((ink.left() + ink.right()) / 2.0, 260, 2.0);
    EXPECT_NEAR((ink.top() + ink.bottom()) / 2.0, 190, 1.5);
}

TEST_F(TextWidgetTest, WithoutBoxColoursNoPathButTheBoxIsKnown)
{
    auto* text = new VexText(view.vp, "Label", "200", "160");
    view.paint();
    EXPECT_EQ(text->text.path, nullptr);
    const Box b = boxOf(text);
    // The world x range ends at 10, so a plain 200 is not a world coordinate. getBB gives it back
    // unchanged.
    EXPECT_EQ(b.x, 200);
    EXPECT_EQ(b.y, 160);
    // Both sizes include 10 pixels of padding. The height starts from the ascent, so letters with
    // descenders do not make the box taller.
    EXPECT_EQ(b.w, metrics.boundingRect("Label").width() + 10);
    EXPECT_EQ(b.h, metrics.ascent() + 10);
}

TEST_F(TextWidgetTest, BoxIsFilledOutlinedAndKeptAsAPath)
{
    auto* text = new VexText(view.vp, "Boxed", "0", "0");
    // Options and values alternate, and the closing nullptr ends the variadic list.
    ASSERT_EQ(text->configure("background", "yellow", "outline", "blue", "justification", "swb",
                              "width", "120", "height", "40", nullptr),
              0);
    const QImage image = view.paint();
    ASSERT_NE(text->text.path, nullptr);
    // The box's bottom-left corner is the plot's bottom-left corner.
    EXPECT_EQ(text->text.path->boundingRect(), QRectF(60, 310, 120, 40));
    // The box covers columns 60 to 180 and rows 310 to 350, since 350 - 40 = 310. This point is 2
    // pixels in from the left edge and shows the fill; the next one lies on the top edge and shows
    // the outline.
    EXPECT_EQ(image.pixelColor(62, 345), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(150, 310), QColor(Qt::blue));
    EXPECT_TRUE(text->text.path->contains(QPointF(100, 330)));
    EXPECT_EQ(boxOf(text).w, 120);
    EXPECT_EQ(boxOf(text).h, 40);
}

TEST_F(TextWidgetTest, EmptyTextDrawsNothingAndKeepsTheLastBox)
{
    auto* text = new VexText(view.vp, "First", "100", "100");
    ASSERT_EQ(text->configureValue("background", "yellow"), 0);
    view.paint();
    const Box before = boxOf(text);
    // More than the 10 pixels of padding proves a real text was measured, so the comparison below
    // is not between two empty boxes.
    ASSERT_GT(before.w, 10);
    ASSERT_EQ(text->configureValue("text", ""), 0);
    const QImage image = view.paint();
    EXPECT_TRUE(text_test::inkBox(image).isEmpty());
    EXPECT_EQ(text->text.path, nullptr);
    const Box after = boxOf(text);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.w, before.w);
    EXPECT_EQ(after.h, before.h);
}

TEST_F(TextWidgetTest, OpacityUnlessSelected)
{
    auto* text = new VexText(view.vp, "Faded", "100", "100");
    ASSERT_EQ(text->configure("background", "black", "opacity", "0.5", nullptr), 0);
    QImage image = view.paint();
    ASSERT_NE(text->text.path, nullptr);
    // Two pixels inside the corner is past the edge and on the background. Half opacity gives 0.5
    // * 255, about 128. The point is saved because the second paint is sampled at the same place.
    const QPoint corner = text->text.path->boundingRect().topLeft().toPoint() + QPoint(2, 2);
    EXPECT_NEAR(image.pixelColor(corner).alpha(), 128, 2);

    // Selection is set directly in the record. It overrides the opacity while painting, though the
    // option still holds 0.5.
    text->text.select = 1;
    image = view.paint();
    EXPECT_EQ(image.pixelColor(corner).alpha(), 255);
}

TEST_F(TextWidgetTest, TextsPlacedRelativeToEachOtherDoNotOverlap)
{
    auto* first = new VexText(view.vp, "Magnitude", "0.1v", "0.5v");
    // With the first text as reference, 1r+8 means its right edge plus 8 pixels and 0r its bottom
    // edge, hence the gap of 8 and the equal bottoms checked below.
    auto* second = new VexText(view.vp, "4.7", "1r+8", "0r");
    ASSERT_EQ(second->configurePointer("relative", first), 0);
    // The outline is needed for the checks: without a box colour text.path stays null.
    for (VexText* text : {first, second})
        ASSERT_EQ(text->configure("outline", "black", "justification", "swb", nullptr), 0);
    view.paint();
    ASSERT_NE(first->text.path, nullptr);
    ASSERT_NE(second->text.path, nullptr);
    const QRectF a = first->text.path->boundingRect();
    const QRectF b = second->text.path->boundingRect();
    EXPECT_FALSE(a.intersects(b));
    EXPECT_NEAR(b.left() - a.right(), 8, 1);
    EXPECT_EQ(a.bottom(), b.bottom());
}

// On a device of another resolution than the screen's (an image made for a
// printer, say) the text keeps the pixel size it was measured at: it stays
// inside the box laid out for it and fills it as on the screen.
TEST_F(TextWidgetTest, TextFitsItsBoxOnADeviceOfAnotherResolution)
{
    auto* text = new VexText(view.vp, "EvC Label", "1.0v-2", "1.0v-30");
    ASSERT_EQ(text->configure("outline", "black", "justification", "neb", nullptr), 0);
    view.paint();  // sizes the viewport record
    QRect screenInk;
    // Factor 1 has to run first, because it records the ink size that factor 2 is compared with.
    for (const int factor : {1, 2}) {
        SCOPED_TRACE(factor);
        QImage image = text_test::transparentImage(500, 400);
        image.setDotsPerMeterX(image.dotsPerMeterX() * factor);
        image.setDotsPerMeterY(image.dotsPerMeterY() * factor);
        {
            // The inner scope destroys the painter, which ends painting before the image is read.
            QPainter painter(&image);
            text->draw(painter);
        }
        ASSERT_NE(text->text.path, nullptr);
        const QRect box = text->text.path->boundingRect().toRect();
        // The box's top right corner stays on the anchor, its size is the
        // measured one.
        EXPECT_EQ(box.x() + box.width(), 60 + 400 - 2);
        // The plot's top is row 30 and "-30" moves down from it, giving row 60. Across, 460 - 2 =
        // 458, taken as x plus width because QRect::right() would be one less.
        EXPECT_EQ(box.y(), 30 + 30);
        EXPECT_EQ(boxOf(text).w, metrics.boundingRect("EvC Label").width() + 10);
        EXPECT_EQ(boxOf(text).h, metrics.ascent() + 10);
        // Nothing is drawn outside the outline.
        const QRect ink = text_test::inkBox(image);
        EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(ink))
            << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        // Shrinking the box by 2 pixels leaves the outline out, so this measures the glyphs alone.
        const QRect inner = text_test::inkBox(image, box.adjusted(2, 2, -2, -2));
        if (factor == 1)
            screenInk = inner;
        EXPECT_NEAR(inner.width(), screenInk.width(), 2);
        EXPECT_NEAR(inner.height(), screenInk.height(), 2);
    }
}

TEST_F(TextWidgetTest, RotatedTextHasNoBox)
{
    auto* text = new VexText(view.vp, "Turned", "0.5v", "0.5v");
    // An outline is requested, yet a turned text leaves no path. Upright, this word is wider than
    // tall, so tall ink proves the rotation.
    ASSERT_EQ(text->configure("angle", "-90", "outline", "black", nullptr), 0);
    const QImage image = view.paint();
    EXPECT_EQ(text->text.path, nullptr);
    const QRect ink = text_test::inkBox(image);
    EXPECT_GT(ink.height(), 2 * ink.width());
}

TEST(SpecialSymbols, NotSymbolIsMadeOnceAndCached)
{
    ErrorCapture errors;
    // Name and size together select the cached pixmap. The cache hands the same pointer out again,
    // so a caller must not delete it.
    QPixmap* a = VexText::specialSymbol("not_symbol", 20);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(VexText::specialSymbol("not_symbol", 20), a);
    QPixmap* b = VexText::specialSymbol("not_symbol", 40);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(errors.take(), "");

    const QImage image = a->toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(image.size(), QSize(20, 20));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);     // outside the ring
    // This point is upper right and (4, 15) is lower left. Both are clear, so the bar runs from
    // upper left to lower right.
    EXPECT_EQ(qAlpha(image.pixel(15, 5)), 0);    // inside, off the bar
    const QColor bar = image.pixelColor(10, 10);  // the bar crosses the centre
    EXPECT_GT(bar.alpha(), 200);
    EXPECT_GT(bar.red(), 200);
    EXPECT_LT(bar.green() + bar.blue(), 40);
    EXPECT_GT(qAlpha(image.pixel(10, 19)), 0);   // the ring at the bottom
    EXPECT_EQ(qAlpha(image.pixel(4, 15)), 0);    // the bar runs the other way
}

TEST(SpecialSymbols, UnknownNamesAndBadSizesFail)
{
    // A failure returns null and reports two lines, the reason first and then the failed call with
    // its arguments. take() also empties the capture, so the next check sees just its own
    // messages.
    ErrorCapture errors;
    EXPECT_EQ(VexText::specialSymbol("x", 20), nullptr);
    EXPECT_EQ(errors.take(),
              "VexText::makeSpecialSymbol: unrecognized name 'x'.\n"
              "VexText::specialSymbol: makeSpecialSymbol(x,20) error.\n");
    EXPECT_EQ(VexText::specialSymbol("not_symbol", 0), nullptr);
    EXPECT_EQ(errors.take(),
              "VexText::makeSpecialSymbol: size 0 out of range 1 to 4096.\n"
              "VexText::specialSymbol: makeSpecialSymbol(not_symbol,0) error.\n");
    EXPECT_EQ(VexText::specialSymbol(nullptr, 5), nullptr);
    EXPECT_NE(errors.take(), "");
}

}  // namespace
