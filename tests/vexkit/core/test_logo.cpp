// The logo: the shared image built from the compiled-in data, and where the
// item paints it.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <cstdlib>

#include "VexLayer.h"
#include "VexLogo.h"
#include "logo.h"
#include "vexkit_fixture.h"

using vexkit_test::TestViewport;

namespace {

// The rectangle of pixels that are not fully transparent.
QRect paintedRect(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(Logo, ImageIsBuiltOnceFromTheData)
{
    QImage* image = vexkit_get_logo();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image, vexkit_get_logo());
    EXPECT_EQ(image->size(), QSize(75, 19));
    EXPECT_EQ(image->format(), QImage::Format_ARGB32);
    EXPECT_EQ(image->sizeInBytes(), 5700);

    // Each pixel is stored alpha, red, green, blue.
    int opaque = 0;
    for (int y = 0; y < VEXKIT_LOGO_HEIGHT; ++y) {
        for (int x = 0; x < VEXKIT_LOGO_WIDTH; ++x) {
            const unsigned char* p = vexkit_logo_argb + 4 * (y * VEXKIT_LOGO_WIDTH + x);
            ASSERT_EQ(image->pixel(x, y), qRgba(p[1], p[2], p[3], p[0])) << x << "," << y;
            opaque += p[0] == 255;
        }
    }
    EXPECT_GT(opaque, 200);  // a picture, not an empty frame
}

struct PlacementCase {
    int width, height;        // widget size
    const char* x;            // viewport options
    const char* y;
    const char* spc_width;
    const char* spc_height;
    int left, top;            // where the image's top-left corner lands
};

TEST(Logo, PaintsTenPixelsInFromTheBottomRightOfTheBox)
{
    const PlacementCase cases[] = {
        {400, 300, "0", "0", "0", "0", 316, 272},
        {200, 120, "0", "0", "0", "0", 116, 92},
        {400, 300, "20", "10", "200", "100", 136, 82},
    };
    const QRect logoBits = paintedRect(*vexkit_get_logo());
    for (const PlacementCase& c : cases) {
        TestViewport view(c.width, c.height);
        ASSERT_EQ(view.set("x", c.x), 0);
        ASSERT_EQ(view.set("y", c.y), 0);
        ASSERT_EQ(view.set("width", c.spc_width), 0);
        ASSERT_EQ(view.set("height", c.spc_height), 0);
        new VexLogo(view.vp);
        const QImage image = view.paint();

        EXPECT_EQ(paintedRect(image), logoBits.translated(c.left, c.top))
            << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        // The painted pixels are the logo's own.
        const QImage* logo = vexkit_get_logo();
        for (int y = 0; y < logo->height(); ++y) {
            for (int x = 0; x < logo->width(); ++x) {
                const QRgb want = logo->pixel(x, y);
                const QRgb got = image.pixel(c.left + x, c.top + y);
                ASSERT_LE(std::abs(qAlpha(got) - qAlpha(want)), 1);
                if (qAlpha(want) == 255) {
                    ASSERT_EQ(got, want) << x << "," << y;
                }
            }
        }
    }
}

TEST(Logo, OpacityFadesAndSharedImageAcrossViewports)
{
    TestViewport a(200, 100), b(300, 200);
    auto* faded = new VexLogo(a.vp);
    auto* plain = new VexLogo(b.vp);
    EXPECT_EQ(faded->logo.logo_image, plain->logo.logo_image);
    EXPECT_EQ(faded->logo.logo_image, vexkit_get_logo());
    EXPECT_DOUBLE_EQ(plain->logo.opacity, 1.0);

    ASSERT_EQ(faded->configure("opacity", "0.5", NULL), 0);
    const QImage image = a.paint();
    const QImage* logo = vexkit_get_logo();
    int checked = 0;
    for (int y = 0; y < logo->height(); ++y) {
        for (int x = 0; x < logo->width(); ++x) {
            if (qAlpha(logo->pixel(x, y)) != 255)
                continue;
            EXPECT_NEAR(qAlpha(image.pixel(116 + x, 72 + y)), 128, 2);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(Logo, PaintsIntoALayer)
{
    TestViewport view(200, 100);
    auto* logo = new VexLogo(view.vp);
    auto* layer = new VexLayer(view.vp);
    logo->setLayer(layer);
    view.paint();
    const QImage image = view.paint();
    EXPECT_EQ(paintedRect(image), paintedRect(*vexkit_get_logo()).translated(116, 72));
}

}  // namespace
