// Coded symbols through the fast paths against the reference paths: depth
// colours taken as numbers must be the colours their texts parse to, and
// painted symbols the same pixels, with opacity, clipping and translation.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "VexViewport.h"

namespace {

// Switches the reference paths on for one scope.
struct ReferencePaths {
    // The flag is a static of VexPolypoint, so it switches every item in the process. The
    // destructor puts it back even when a failed ASSERT leaves the scope early. It sets false
    // instead of restoring the old value, so scopes must not be nested: the inner one would end
    // the outer one's effect.
    ReferencePaths() { VexPolypoint::reference_path = true; }
    ~ReferencePaths() { VexPolypoint::reference_path = false; }
};

VexpolypointCoding coding(const char* text)
{
    // Zeroed before parsing so that no field starts out undefined. The caller releases what the
    // parse leaves in it with vexkit_clear_coding.
    VexpolypointCoding c{};
    vexkit_parse_coding(text, &c);
    return c;
}

// Depths that put hue or lightness on the rounding edge of their texts.
std::vector<double> depths()
{
    // Signed zeros, tiny and huge magnitudes, and the ends of the two ramps sampled below. 650 *
    // 0.8 / 0.3, about 1733.33, is the depth where the lightness formula further down reaches 0.
    std::vector<double> d{0.0, -0.0, 650.0, 700.0, -10.0, 1e-12, 1e6, -1e6, 1e12, 2166.0,
                          2167.0, 2166.6666, 650.0 * 0.8 / 0.3, 1e300, -1e300};
    // Hues of x.x5 and lightnesses of x.xx5, and one ulp to either side.
    for (int k = 0; k < 4800; k += 7) {
        // Hue runs from 0 up to 239.75 in steps of 0.35, so it alternates between a tenth and the
        // midpoint between two tenths: 0, 0.35, 0.70, 1.05.
        const double hue = k * 0.05;
        // Solves hue = 240 * (1 - depth / 650) for the depth. Hue 0 gives 650, and hue 0.35 gives
        // about 649.05.
        const double at = (1.0 - hue / 240.0) * 650.0;
        d.insert(d.end(), {at, std::nextafter(at, 1e9), std::nextafter(at, -1e9)});
    }
    for (int k = 0; k < 200; ++k) {
        // Lightness runs from 0.005 to 1.995, so past 1 as well. Solving lightness = 0.8 - 0.3 *
        // depth / 650 for the depth gives 1722.5 for 0.005 and about -444.2 for 1.005.
        const double lightness = 0.005 + k * 0.01;
        const double at = (0.8 - lightness) / 0.3 * 650.0;
        d.insert(d.end(), {at, std::nextafter(at, 1e9), std::nextafter(at, -1e9)});
    }
    // A fixed seed repeats the same depths on each run, so a depth named in a failure's trace can
    // be tried again.
    std::mt19937 random(5);
    // Reaches below 0 and above 650, beyond both ends of the hue ramp.
    std::uniform_real_distribution<double> any(-100.0, 900.0);
    for (int i = 0; i < 5000; ++i)
        d.push_back(any(random));
    return d;
}

TEST(PolypointSameness, DepthColoursAreTheColoursOfTheirTexts)
{
    VexpolypointCoding c = coding("sy=circle,cl=depth");
    int checked = 0;
    for (double depth : depths()) {
        SCOPED_TRACE(depth);
        // Both points are zeroed and then given the same value and the same starting fill, which
        // leaves the path taken in makeSymbol as the one difference between them.
        VexpolypointPoint fast{}, reference{};
        fast.color_value = reference.color_value = depth;
        // A colour already held must be replaced or kept the same way.
        vexkit_polypoint_parse_color("#123456", &fast.fill);
        vexkit_polypoint_parse_color("#123456", &reference.fill);
        VexPolypoint::makeSymbol(&c, &fast);
        {
            // The block ends before the comparisons, so the next round's fast point is made with
            // the flag off again.
            ReferencePaths on;
            VexPolypoint::makeSymbol(&c, &reference);
        }
        // Must come before the colour comparisons: they test the fast pointer for null but
        // dereference both.
        ASSERT_EQ(fast.fill.color == nullptr, reference.fill.color == nullptr);
        ASSERT_STREQ(fast.fill.color_name, reference.fill.color_name);
        if (fast.fill.color) {
            // Compares 16 bits per channel, which is finer than the 8-bit colours that reach an
            // image. The spec is compared too, because an RGB and an HSL colour can have equal
            // rgba64 values and still not be the same QColor.
            ASSERT_EQ(fast.fill.color->rgba64(), reference.fill.color->rgba64());
            ASSERT_EQ(fast.fill.color->spec(), reference.fill.color->spec());
            ++checked;
        }
        VexPolypoint::freePoint(&fast);
        VexPolypoint::freePoint(&reference);
    }
    // Depths without a colour are not counted, so this fails if both paths agree merely by giving
    // no colours. The list holds 7673 depths: 15 fixed, 2058 by hue, 600 by lightness and 5000
    // random.
    EXPECT_GT(checked, 5000);
    vexkit_clear_coding(&c);
}

// Partly transparent, so that in the formats with alpha the blending of the destination's alpha is
// compared as well.
const QColor kBackground(30, 90, 160, 200);

// A 640 x 400 world map with one coded point item.
struct Scene {
    QWidget host;
    VexViewport* vp;
    VexPolypoint* points;

    Scene()
    {
        host.resize(640, 400);
        vp = new VexViewport(&host);
        vp->resize(640, 400);
        vp->configure("wtran", "geog", "xleft", "-180", "xright", "180", "ybottom", "-90", "ytop",
                      "90", nullptr);
        points = new VexPolypoint(vp);
        points->configure("symbol", "circle", "fill", "#a0a0a0", "outline", "#60000000", nullptr);
        // The viewport is drawn once into a scratch image of the size used in paint(). That method
        // calls the draw of the points directly, so this is the single pass the viewport itself
        // gets.
        QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        vp->viewport.w = image.width();
        vp->viewport.h = image.height();
        vp->draw(painter);
    }

    // Replaces the item's points with n coded ones. The records are handed to the item at the end
    // and are released by its freePoints, here on the next call or at the end of a test.
    void code(int n, const char* text)
    {
        points->freePoints();
        auto* records = static_cast<VexpolypointPoint*>(std::calloc(n, sizeof(VexpolypointPoint)));
        // Reseeded on each call, so different codings get the same positions, depths and ages.
        // Positions run 5 degrees past the world's edges to include points outside the map.
        std::mt19937 random(3);
        std::uniform_real_distribution<double> lon(-185, 185), lat(-95, 95), depth(0, 700),
            age(0, 3.0e7);
        VexpolypointCoding c = coding(text);
        for (int i = 0; i < n; ++i) {
            records[i].x = static_cast<float>(lon(random));
            records[i].y = static_cast<float>(lat(random));
            records[i].visibility = 1;
            records[i].opacity = 1.0;
            records[i].color_value = depth(random);
            records[i].fader_value = age(random);
            records[i].size_value = age(random);
            // Runs with the reference flag off for both later paintings, so these start from
            // identical records and a difference can come from painting alone.
            VexPolypoint::makeSymbol(&c, &records[i]);
        }
        vexkit_clear_coding(&c);
        points->polypoint.point = records;
        points->polypoint.npts = n;
    }

    // Paints the points over a background into an image of `format`, the
    // painter translated and clipped as given.
    QImage paint(QImage::Format format, QPoint shift, const QRect& clip)
    {
        QImage image(640, 400, format);
        image.fill(kBackground);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Translating comes first, so the clip is read in the shifted coordinates: {40, 30, 500,
        // 300} with a shift of {7, -3} covers 500 x 300 pixels from (47, 27).
        painter.translate(shift);
        if (!clip.isNull())
            painter.setClipRect(clip);
        points->draw(painter);
        return image;
    }
};

TEST(PolypointSameness, CodedSymbolsPaintTheSamePixels)
{
    Scene s;
    const struct {
        const char* text;
        const char* linewidth;
    } codings[] = {
        {"sy=circle,sz=5,szg=1,cl=depth,fd=age:0:1:31536000:0:0:1,fdg=1,ot=#60000000,lw=0", "1"},
        {"sy=triangle,sz=age:0:3:31536000:14:3:14,szg=1,cl=depth,fd=0.7,fdg=1,ot=#c0000000", "1"},
        {"sy=star,sz=9,szg=1,cl=constant,fi=#80ff8000,fd=1.0,fdg=1,ot=#ff000000", "3"},
        // Sizes past the sprite limit are drawn as outlines between sprites.
        {"sy=circle,sz=age:0:2:31536000:60:2:60,szg=1,cl=depth,fd=age:0:1:31536000:0.2:0:1,fdg=1,"
         "ot=#ff202020",
         "0"},
        // Opacities past 1 are clamped, tiny ones draw nothing.
        {"sy=square,sz=4,szg=1,cl=depth,fd=age:0:1.5:31536000:-0.01:-1:2,fdg=1,ot=#40ffffff", "2"},
    };
    // One way to paint. A null clip means none, and a shift of {-90, 130} moves a symbol at x 50
    // to -40, off the image.
    struct Case {
        const char* label;
        QImage::Format format;
        QPoint shift;
        QRect clip;
    };
    const Case cases[] = {
        {"plain", QImage::Format_ARGB32_Premultiplied, {0, 0}, {}},
        {"translated and clipped", QImage::Format_ARGB32_Premultiplied, {7, -3}, {40, 30, 500, 300}},
        {"other format", QImage::Format_ARGB32, {0, 0}, {}},
        {"opaque image", QImage::Format_RGB32, {0, 0}, {}},
        {"shifted past the image's edge", QImage::Format_ARGB32_Premultiplied, {-90, 130}, {}},
    };
    for (const auto& coded : codings) {
        s.code(4000, coded.text);
        s.points->configure("linewidth", coded.linewidth, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(coded.text) + " linewidth " + coded.linewidth + " " + c.label);
            // Each path renders its own symbol images.
            VexPolypoint::resetSymbolImages();
            const QImage fast = s.paint(c.format, c.shift, c.clip);
            QImage reference;
            {
                ReferencePaths on;
                VexPolypoint::resetSymbolImages();
                reference = s.paint(c.format, c.shift, c.clip);
            }
            // What the fill turns into in this format: premultiplying rounds the colour and RGB32
            // has no alpha. Comparing with kBackground itself could count untouched pixels as
            // drawn.
            QImage blank(1, 1, c.format);
            blank.fill(kBackground);
            const QRgb background = blank.pixel(0, 0);
            long differing = 0, drawn = 0;
            for (int y = 0; y < fast.height(); ++y)
                for (int x = 0; x < fast.width(); ++x) {
                    // Compares the stored 32-bit words. pixel() would convert premultiplied values
                    // first, and that rounding could hide a difference. A new case must therefore
                    // use a format of 32 bits per pixel.
                    differing += reinterpret_cast<const QRgb*>(fast.constScanLine(y))[x] !=
                                 reinterpret_cast<const QRgb*>(reference.constScanLine(y))[x];
                    drawn += fast.pixel(x, y) != background;
                }
            EXPECT_EQ(differing, 0);
            // About 8 percent of the 256000 pixels, so that two equally empty images do not pass.
            EXPECT_GT(drawn, 20000);
        }
    }
    s.points->configure("linewidth", "1", nullptr);
    s.points->freePoints();
}

// A full symbol image cache keeps the images used most recently: symbols
// drawn between every other point stay, unlike a cache that empties.
TEST(PolypointSameness, FullSymbolImageCacheDropsTheLeastRecentlyUsed)
{
    Scene s;
    s.code(3000, "sy=circle,sz=5,szg=1,cl=constant,fi=#ff0000,fd=1,fdg=1,ot=#000000");
    // Every odd point gets a colour of its own.
    for (int i = 1; i < s.points->polypoint.npts; i += 2) {
        char name[16];
        // Starts at #010061 for i = 1 and ends at #057057 for i = 2999. The step of 194 between
        // odd points keeps the colours distinct, and six digits with the # fit the buffer.
        std::snprintf(name, sizeof name, "#%06x", 0x10000 + 97 * i);
        vexkit_polypoint_parse_color(name, &s.points->polypoint.point[i].fill);
    }
    // Paints from an empty cache under the given budget and reports how many symbol images that
    // took. The counter is cumulative, hence the difference. The budget is restored by the local
    // struct, the path flag by hand.
    auto paint = [&](bool reference, size_t budget, long* rendered) {
        struct Budget {
            size_t saved = VexPolypoint::symbol_image_budget;
            ~Budget() { VexPolypoint::symbol_image_budget = saved; }
        } restore;
        VexPolypoint::reference_path = reference;
        VexPolypoint::symbol_image_budget = budget;
        VexPolypoint::resetSymbolImages();
        const long before = VexPolypoint::symbolImagesRendered();
        const QImage image = s.paint(QImage::Format_ARGB32_Premultiplied, {0, 0}, {});
        *rendered = VexPolypoint::symbolImagesRendered() - before;
        VexPolypoint::reference_path = false;
        return image;
    };
    long distinct = 0, lru = 0, emptied = 0;
    // With 1 << 30 to spend nothing needs dropping, so this count is the number of different
    // images. The next two paintings get 65536.
    const QImage unbounded = paint(false, size_t(1) << 30, &distinct);
    const QImage bounded = paint(false, 64 << 10, &lru);
    const QImage reference = paint(true, 64 << 10, &emptied);
    EXPECT_GT(distinct, 1000);
    // Equality means no image was rendered twice. The shared red is used between the others and
    // stays recent, and a colour of a single point is not needed again once dropped. The reference
    // path empties its cache and has to render the red anew, so its count is higher.
    EXPECT_EQ(lru, distinct);
    EXPECT_GT(emptied, distinct);
    // The budget may change how often images are rendered but not one pixel of the result.
    EXPECT_TRUE(bounded == unbounded);
    EXPECT_TRUE(reference == unbounded);
    // The cache is shared by the whole process, so it is emptied before other tests run.
    VexPolypoint::resetSymbolImages();
    s.points->freePoints();
}

}  // namespace
