// Coded symbols through the fast paths against the reference paths: depth
// colours taken as numbers must be the colours their texts parse to, and
// painted symbols the same pixels, with opacity, clipping and translation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "VexViewport.h"
#include "gx_reference_p.h"

namespace {

// Keeps the blend to SSE2, or to its portable code, for one scope.
struct Sse2Blend : GxReferenceScope {
    Sse2Blend() : GxReferenceScope(GxReference::SpriteBlendSse2) {}
};
struct ScalarBlend : GxReferenceScope {
    ScalarBlend() : GxReferenceScope(GxReference::SpriteBlendScalar) {}
};

// Switches the reference paths on for one scope.
struct ReferencePaths : GxReferenceScope {
    ReferencePaths() : GxReferenceScope(GxReference::Symbols) {}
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
        settle();
    }

    // The viewport takes its bounds and size when painted.
    void settle()
    {
        QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        vp->viewport.w = image.width();
        vp->viewport.h = image.height();
        vp->draw(painter);
    }

    // n points coded by `text`; with `mixed`, some of them hidden, off the
    // map, not numbers, beachballs or too large for symbol images, and the
    // map one and a half worlds wide (western points drawn twice), so that
    // other points split the runs of images.
    void code(int n, const char* text, bool mixed = false)
    {
        points->freePoints();
        vp->configure("xright", mixed ? "360" : "180", nullptr);
        settle();
        auto* records = static_cast<VexpolypointPoint*>(std::calloc(n, sizeof(VexpolypointPoint)));
        std::mt19937 random(3);
        std::uniform_real_distribution<double> lon(-185, 185), lat(-95, 95), depth(0, 700),
            age(0, 3.0e7);
        for (int i = 0; i < n; ++i) {
            records[i].x = static_cast<float>(lon(random));
            records[i].y = static_cast<float>(lat(random));
            records[i].visibility = 1;
            records[i].opacity = 1.0;
            records[i].color_value = depth(random);
            records[i].fader_value = age(random);
            records[i].size_value = age(random);
        }
        VexpolypointCoding c = coding(text);
        VexPolypoint::makeSymbols(&c, records, n);
        vexkit_clear_coding(&c);
        for (int i = 0; mixed && i < n; i += 7) {
            VexpolypointPoint& p = records[i];
            switch (i / 7 % 6) {
            case 0:
                p.visibility = 0;
                break;
            case 1:
                p.y = std::nanf("");
                break;
            case 2:
                p.size = 55;
                break;
            case 3:
                p.x += 720.0f;
                break;
            case 4: {
                const double m[6] = {1, -1, 0, 0.3, 0.2, -0.1};
                std::copy(m, m + 6, p.m);
                VexPolypoint::makeBeachballPoint(&p);
                break;
            }
            default:
                p.color = 0;  // the item's colours
                break;
            }
        }
        points->polypoint.point = records;
        points->polypoint.npts = n;
    }

    // What a paint leaves for hit-testing and labels.
    std::string drawnRecord() const
    {
        std::string text;
        char line[160];
        for (const VexpolypointPointPath& e : *points->polypoint.paths) {
            const QRectF box = e.path->boundingRect();
            std::snprintf(line, sizeof line, "%d %d %d %.17g %.17g %.17g %.17g %d\n", e.ipt, e.xpixel,
                          e.ypixel, box.x(), box.y(), box.width(), box.height(), e.path->elementCount());
            text += line;
        }
        for (int i = 0; i < points->polypoint.npts; ++i) {
            const VexpolypointPoint& p = points->polypoint.point[i];
            std::snprintf(line, sizeof line, "%d: %d %d %d\n", i, p.xshift, p.yshift, p.nwrap);
            text += line;
        }
        for (int y = 3; y < 400; y += 79)
            for (int x = 5; x < 640; x += 101) {
                int imin = -2, inside = -1;
                double dmin = -1.0;
                points->findClosest(x, y, &imin, &dmin, &inside);
                QList<int>* found = points->findInside(x, y);
                std::snprintf(line, sizeof line, "(%d %d) %d %.17g %d %d\n", x, y, imin, dmin, inside,
                              static_cast<int>(found->size()));
                text += line;
                for (int index : *found)
                    text += std::to_string(index) + " ";
                delete found;
            }
        return text;
    }

    // Paints the points over a background into an image of `format`, the
    // painter translated and clipped as given.
    QImage paint(QImage::Format format, QPointF shift, const QRect& clip, qreal ratio = 1.0)
    {
        QImage image(QSize(640, 400) * ratio, format);
        image.setDevicePixelRatio(ratio);
        image.fill(kBackground);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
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
    // Differing pixels of two images of the same size and format.
    auto differing = [](const QImage& a, const QImage& b) {
        long n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += reinterpret_cast<const QRgb*>(a.constScanLine(y))[x] !=
                     reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
        return n;
    };
    for (const auto& coded : codings)
        for (const bool mixed : {false, true}) {
            // Enough points for the worker pool to place them.
            s.code(5000, coded.text, mixed);
            s.points->configure("linewidth", coded.linewidth, nullptr);
            // Mixed points go through the plain and the clipped case.
            for (const Case& c : cases) {
                if (mixed && &c - cases > 1)
                    continue;
                SCOPED_TRACE(std::string(coded.text) + " linewidth " + coded.linewidth + " " + c.label +
                             (mixed ? " mixed" : ""));
                // Each path renders its own symbol images.
                VexPolypoint::resetSymbolImages();
                const QImage fast = s.paint(c.format, c.shift, c.clip);
                // Hit-testing reads what a paint leaves, whatever its image.
                const bool record = &c == &cases[0];
                const std::string fastDrawn = record ? s.drawnRecord() : "";
                // With the images at hand, their lookups are found at once.
                const QImage repainted = s.paint(c.format, c.shift, c.clip);
                QImage sse2, scalar;
                {
                    Sse2Blend on;
                    sse2 = s.paint(c.format, c.shift, c.clip);
                }
                {
                    ScalarBlend on;
                    scalar = s.paint(c.format, c.shift, c.clip);
                }
                QImage reference;
                std::string referenceDrawn;
                {
                    ReferencePaths on;
                    VexPolypoint::resetSymbolImages();
                    reference = s.paint(c.format, c.shift, c.clip);
                    referenceDrawn = record ? s.drawnRecord() : "";
                }
                QImage blank(1, 1, c.format);
                blank.fill(kBackground);
                const QRgb background = blank.pixel(0, 0);
                long drawn = 0;
                for (int y = 0; y < fast.height(); ++y)
                    for (int x = 0; x < fast.width(); ++x)
                        drawn += fast.pixel(x, y) != background;
                EXPECT_EQ(differing(fast, reference), 0);
                EXPECT_EQ(differing(repainted, reference), 0);
                EXPECT_EQ(differing(sse2, reference), 0);
                EXPECT_EQ(differing(scalar, reference), 0);
                EXPECT_GT(drawn, 20000);
                EXPECT_TRUE(fastDrawn == referenceDrawn);
            }
        }
    s.points->configure("linewidth", "1", nullptr);
    s.points->freePoints();
}

// On an image of device pixel ratio 2 the symbol images hold device pixels:
// blended straight into the image they give the pixels QPainter gives them,
// translated by whole and half logical pixels and clipped, and a symbol
// covers twice its logical extent in device pixels.
TEST(PolypointSameness, SymbolsAtDevicePixelRatioTwoPaintTheReferencePixels)
{
    Scene s;
    auto paint = [&s](QPointF shift, const QRect& clip) {
        return s.paint(QImage::Format_ARGB32_Premultiplied, shift, clip, 2.0);
    };
    const char* codings[] = {
        "sy=circle,sz=5,szg=1,cl=depth,fd=age:0:1:31536000:0:0:1,fdg=1,ot=#60000000,lw=0",
        "sy=triangle,sz=age:0:3:31536000:14:3:14,szg=1,cl=depth,fd=0.7,fdg=1,ot=#c0000000",
        "sy=star,sz=9,szg=1,cl=constant,fi=#80ff8000,fd=1.0,fdg=1,ot=#ff000000",
    };
    const struct {
        const char* label;
        QPointF shift;
        QRect clip;
    } cases[] = {
        {"plain", {0, 0}, {}},
        {"translated and clipped", {7, -3}, {40, 30, 500, 300}},
        {"translated by half a pixel", {2.5, -0.5}, {}},
    };
    for (const char* text : codings)
        for (const bool mixed : {false, true}) {
            s.code(5000, text, mixed);
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(text) + " " + c.label + (mixed ? " mixed" : ""));
                VexPolypoint::resetSymbolImages();
                const QImage fast = paint(c.shift, c.clip);
                const long rendered = VexPolypoint::symbolImagesRendered();
                const QImage repainted = paint(c.shift, c.clip);
                QImage reference;
                {
                    ReferencePaths on;
                    VexPolypoint::resetSymbolImages();
                    reference = paint(c.shift, c.clip);
                }
                EXPECT_GT(rendered, 0) << "drawn from symbol images";
                EXPECT_TRUE(fast == reference);
                EXPECT_TRUE(repainted == reference);
            }
        }
    // One square of 10 logical pixels: 20 device pixels across.
    s.points->freePoints();
    s.code(1, "sy=square,sz=10,szg=1,cl=constant,fi=#ff0000,fd=1,fdg=1,ot=#ff000000");
    s.points->polypoint.point[0].x = 0.0f;
    s.points->polypoint.point[0].y = 0.0f;
    auto extent = [](const QImage& image) {
        const QRgb background = image.pixel(0, 0);
        int x1 = image.width(), x2 = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255 && image.pixel(x, y) != background) {
                    x1 = std::min(x1, x);
                    x2 = std::max(x2, x);
                }
        return x2 - x1 + 1;
    };
    const QImage single = s.paint(QImage::Format_ARGB32_Premultiplied, {0, 0}, {});
    const QImage doubled = paint({0, 0}, {});
    EXPECT_GT(extent(single), 8);
    EXPECT_NEAR(extent(doubled), 2 * extent(single), 2);
    s.points->freePoints();
}

TEST(PolypointSameness, LargestFirstPaintsAsItsReferenceAndPutsSmallSymbolsOnTop)
{
    Scene s;
    const QRect none;
    const char* text = "sy=circle,sz=age:0:2:31536000:60:2:60,szg=1,cl=depth,fd=1.0,fdg=1,ot=#ff202020";
    for (const bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "mixed" : "plain");
        s.code(5000, text, mixed);
        const QImage inTurn = s.paint(QImage::Format_ARGB32_Premultiplied, {}, none);
        s.points->setLargestFirst(true);
        VexPolypoint::resetSymbolImages();
        const QImage fast = s.paint(QImage::Format_ARGB32_Premultiplied, {}, none);
        const std::string fastDrawn = s.drawnRecord();
        QImage reference;
        std::string referenceDrawn;
        {
            ReferencePaths on;
            VexPolypoint::resetSymbolImages();
            reference = s.paint(QImage::Format_ARGB32_Premultiplied, {}, none);
            referenceDrawn = s.drawnRecord();
        }
        s.points->setLargestFirst(false);
        EXPECT_TRUE(fast == reference);
        EXPECT_TRUE(fastDrawn == referenceDrawn);
        EXPECT_FALSE(fast == inTurn);
        // The recorded outlines run from the largest to the smallest.
        double last = 1e9;
        bool descending = true;
        for (const VexpolypointPointPath& e : *s.points->polypoint.paths) {
            const double width = e.path->boundingRect().width();
            descending = descending && width <= last + 1e-9;
            last = width;
        }
        EXPECT_TRUE(descending);
    }
    s.points->freePoints();
}

// Symbols painted by the item's own paint go straight into its window's
// backing store: the whole window and a part of it (after the view moved)
// get the reference pixels, and nothing outside the part changes.
TEST(PolypointSameness, SymbolsPaintedInAWindowGetTheReferencePixels)
{
    auto window = [](Scene& s, const QRect& part) {
        s.host.show();
        QApplication::processEvents();
        if (part.isEmpty())
            s.host.repaint();
        else
            s.points->repaint(part);
        return QGuiApplication::primaryScreen()->grabWindow(s.host.winId()).toImage();
    };
    auto differing = [](const QImage& a, const QImage& b, const QRect& outside) {
        long n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += (outside.isEmpty() || !outside.contains(x, y)) && a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    const char* text = "sy=circle,sz=5,szg=1,cl=depth,fd=age:0:1:31536000:0:0:1,fdg=1,ot=#60000000,lw=0";
    Scene fast, reference;
    fast.code(5000, text);
    reference.code(5000, text);
    const QRect part(97, 61, 301, 203);
    QImage got[2], expected[2];
    for (int k = 0; k < 2; ++k) {
        if (k) {
            fast.vp->configure("xleft", "-150", "xright", "210", nullptr);
            reference.vp->configure("xleft", "-150", "xright", "210", nullptr);
        }
        got[k] = window(fast, k ? part : QRect());
        ReferencePaths on;
        expected[k] = window(reference, k ? part : QRect());
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k ? "part" : "whole");
        EXPECT_EQ(differing(got[k], expected[k], QRect()), 0);
    }
    EXPECT_GT(differing(got[0], got[1], QRect()), 1000);
    EXPECT_EQ(differing(got[0], got[1], part), 0);
    fast.points->freePoints();
    reference.points->freePoints();
}

// A full symbol image cache keeps the images used most recently: symbols
// drawn between every other point stay, unlike a cache that empties.
TEST(PolypointSameness, FullSymbolImageCacheDropsTheLeastRecentlyUsed)
{
    Scene s;
    // Enough points for the worker pool to place them.
    s.code(6000, "sy=circle,sz=5,szg=1,cl=constant,fi=#ff0000,fd=1,fdg=1,ot=#000000");
    // Every odd point gets a colour of its own.
    for (int i = 1; i < s.points->polypoint.npts; i += 2) {
        char name[16];
        std::snprintf(name, sizeof name, "#%06x", 0x10000 + 97 * i);
        vexkit_polypoint_parse_color(name, &s.points->polypoint.point[i].fill);
    }
    // The last of `paints` paints from a cold cache.
    auto paint = [&](bool reference, size_t budget, long* rendered, int paints = 1) {
        struct Budget {
            size_t saved = VexPolypoint::symbol_image_budget;
            ~Budget() { VexPolypoint::symbol_image_budget = saved; }
        } restore;
        const GxReferenceScope path(GxReference::Symbols, reference);
        VexPolypoint::symbol_image_budget = budget;
        VexPolypoint::resetSymbolImages();
        const long before = VexPolypoint::symbolImagesRendered();
        QImage image;
        for (int i = 0; i < paints; ++i)
            image = s.paint(QImage::Format_ARGB32_Premultiplied, {0, 0}, {});
        *rendered = VexPolypoint::symbolImagesRendered() - before;
        return image;
    };
    long distinct = 0, lru = 0, emptied = 0;
    const QImage unbounded = paint(false, size_t(1) << 30, &distinct);
    const QImage bounded = paint(false, 64 << 10, &lru);
    const QImage reference = paint(true, 64 << 10, &emptied);
    // A repaint finds some images still there and drops others while it
    // queues the symbols found before.
    long again = 0;
    const QImage repainted = paint(false, 64 << 10, &again, 2);
    EXPECT_GT(again, distinct);
    EXPECT_TRUE(repainted == unbounded);
    EXPECT_GT(distinct, 1000);
    EXPECT_EQ(lru, distinct);
    EXPECT_GT(emptied, distinct);
    EXPECT_TRUE(bounded == unbounded);
    EXPECT_TRUE(reference == unbounded);
    VexPolypoint::resetSymbolImages();
    s.points->freePoints();
}

// A paint makes the images its lookups missed all at once before queueing
// its points: the same pixels as when they are made one by one as the
// points come, and each image made once, whether the cache holds them all,
// holds them only once they are trimmed, or fills up; in drawing order and
// largest first; and in a repaint that meets a few new colours.
TEST(PolypointSameness, ImagesMadeAtOncePaintAsImagesMadeInTurn)
{
    Scene s;
    const QRect none;
    const char* text = "sy=circle,sz=age:0:3:31536000:14:3:14,szg=1,cl=depth,"
                       "fd=age:0:1:31536000:0:0:1,fdg=1,ot=#60000000,lw=0";
    struct Budget {
        size_t saved = VexPolypoint::symbol_image_budget;
        ~Budget() { VexPolypoint::symbol_image_budget = saved; }
    } restore;
    // Paints with `inTurn`, from a cold cache unless `warm`.
    auto paint = [&](bool inTurn, long* rendered, bool warm = false) {
        const GxReferenceScope path(GxReference::SymbolImagesInTurn, inTurn);
        if (!warm)
            VexPolypoint::resetSymbolImages();
        const long before = VexPolypoint::symbolImagesRendered();
        const QImage image = s.paint(QImage::Format_ARGB32_Premultiplied, {}, none);
        *rendered = VexPolypoint::symbolImagesRendered() - before;
        return image;
    };
    long distinct = 0;
    for (const bool largestFirst : {false, true})
        for (const size_t budget : {size_t(1) << 30, size_t(1) << 20, size_t(256) << 10,
                                    size_t(64) << 10}) {
            SCOPED_TRACE(std::string(largestFirst ? "largest first" : "drawing order") +
                         ", budget " + std::to_string(budget));
            s.code(8000, text);
            s.points->setLargestFirst(largestFirst);
            VexPolypoint::symbol_image_budget = budget;
            long inTurnCount = 0, atOnceCount = 0;
            const QImage inTurn = paint(true, &inTurnCount);
            const QImage atOnce = paint(false, &atOnceCount);
            if (budget == size_t(1) << 30)
                distinct = inTurnCount;
            EXPECT_GT(distinct, 4000);
            EXPECT_TRUE(atOnce == inTurn);
            // Made in turn, each image was made once: so it is at once.
            if (inTurnCount == distinct) {
                EXPECT_EQ(atOnceCount, distinct);
            }
            // Every 5th point takes a colour no image has yet.
            for (int i = 0; i < s.points->polypoint.npts; i += 5) {
                char name[16];
                std::snprintf(name, sizeof name, "#%06x", 0x204000 + 31 * i);
                vexkit_polypoint_parse_color(name, &s.points->polypoint.point[i].fill);
            }
            long recoloured = 0, cold = 0;
            const QImage repainted = paint(false, &recoloured, true);
            const QImage fresh = paint(true, &cold);
            EXPECT_TRUE(repainted == fresh);
            EXPECT_GT(recoloured, 0);
            if (budget == size_t(1) << 30) {
                EXPECT_LT(recoloured, cold);
            }
        }
    s.points->setLargestFirst(false);
    VexPolypoint::resetSymbolImages();
    s.points->freePoints();
}

// Every projection places the symbols the same way on both paths, with the
// same hit-testing, zoomed out and in, across the date line and at a pole.
TEST(PolypointSameness, ProjectedSymbolsPaintTheSamePixels)
{
    const struct {
        const char* label;
        const char* wtran;
        double latr, lonr, left, right, bottom, top;
    } views[] = {
        {"merc world", "merc", 0, 0, -180, 180, -80, 80},
        {"merc date line", "merc", 0, 0, 160, 200, -30, 30},
        {"geog zoomed", "geog", 0, 0, -30, 0, 30, 50},
        {"edp globe", "edp", 35, 140, -180, 180, -180, 180},
        {"edp pole", "edp", 90, 0, -40, 40, -25, 25},
        {"edp date line", "edp", 0, 180, 5, 40, -30, -5},
    };
    Scene s;
    for (const auto& v : views) {
        SCOPED_TRACE(v.label);
        // Enough points for a hundred or more in the zoomed views.
        s.code(20000, "sy=circle,sz=age:0:3:31536000:9:3:9,szg=1,cl=depth,fd=age:0:1:31536000:0.1:0:1,"
                      "fdg=1,ot=#60000000");
        s.vp->configure("wtran", v.wtran, "latr", std::to_string(v.latr).c_str(), "lonr",
                        std::to_string(v.lonr).c_str(), "xleft", std::to_string(v.left).c_str(),
                        "xright", std::to_string(v.right).c_str(), "ybottom",
                        std::to_string(v.bottom).c_str(), "ytop", std::to_string(v.top).c_str(),
                        nullptr);
        s.settle();
        VexPolypoint::resetSymbolImages();
        const QImage fast = s.paint(QImage::Format_ARGB32_Premultiplied, {0, 0}, {});
        const std::string fastDrawn = s.drawnRecord();
        QImage reference;
        std::string referenceDrawn;
        {
            ReferencePaths on;
            VexPolypoint::resetSymbolImages();
            reference = s.paint(QImage::Format_ARGB32_Premultiplied, {0, 0}, {});
            referenceDrawn = s.drawnRecord();
        }
        EXPECT_TRUE(fast == reference);
        EXPECT_TRUE(fastDrawn == referenceDrawn);
        EXPECT_GT(s.points->polypoint.paths->size(), 100);
    }
    s.vp->configure("wtran", "geog", "xleft", "-180", "xright", "180", "ybottom", "-90", "ytop", "90",
                    nullptr);
    s.points->freePoints();
}

// Coding many points at once gives each point what coding it alone gives.
TEST(PolypointSameness, CodingManyPointsAtOnceCodesEachAsAlone)
{
    const char* texts[] = {
        "sy=circle,sz=age:0:3:31536000:14:3:14,szg=1,cl=depth,fd=age:0:1:31536000:0:0:1,fdg=1,"
        "ot=#60000000",
        "sy=square,sz=7,szg=2,cl=constant,fi=#80ff8000,fd=0.5,fdg=1,ot=#ff000000",
        "sy=bb,sz=mag:2:4:7:20:4:20,szg=1,cl=depth,fd=1,fdg=1,ot=#000000",
    };
    constexpr int n = 20000;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> any(-100.0, 900.0), age(-1e6, 4e7), mag(1, 8);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::vector<VexpolypointPoint> many(n), alone(n);
        for (int i = 0; i < n; ++i) {
            for (VexpolypointPoint* p : {&many[i], &alone[i]}) {
                p->visibility = 1;
                p->opacity = 1.0;
                p->m[0] = 1.0;
                p->m[1] = -1.0;
                p->m[3] = 0.1 * (i % 5);
            }
            many[i].color_value = alone[i].color_value = i % 97 == 0 ? std::nan("") : any(random);
            many[i].fader_value = alone[i].fader_value = age(random);
            many[i].size_value = alone[i].size_value = mag(random);
        }
        VexpolypointCoding c = coding(text);
        VexPolypoint::makeSymbols(&c, many.data(), n);
        {
            ReferencePaths on;
            for (VexpolypointPoint& p : alone)
                VexPolypoint::makeSymbol(&c, &p);
        }
        for (int i = 0; i < n; ++i) {
            const VexpolypointPoint &a = many[i], &b = alone[i];
            ASSERT_EQ(a.symbol, b.symbol) << i;
            ASSERT_EQ(a.size, b.size) << i;
            ASSERT_EQ(a.fader, b.fader) << i;
            ASSERT_EQ(a.opacity, b.opacity) << i;
            ASSERT_EQ(a.color, b.color) << i;
            ASSERT_EQ(a.P_nodes == nullptr, b.P_nodes == nullptr) << i;
            for (const auto& pair : {std::make_pair(&a.fill, &b.fill), std::make_pair(&a.outline, &b.outline),
                                     std::make_pair(&a.fill_nodes, &b.fill_nodes)}) {
                ASSERT_EQ(pair.first->color == nullptr, pair.second->color == nullptr) << i;
                ASSERT_STREQ(pair.first->color_name, pair.second->color_name) << i;
                if (pair.first->color) {
                    ASSERT_EQ(pair.first->color->rgba64(), pair.second->color->rgba64()) << i;
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            VexPolypoint::freePoint(&many[i]);
            VexPolypoint::freePoint(&alone[i]);
        }
        vexkit_clear_coding(&c);
    }
    // Bad input codes nothing and does not fail.
    VexpolypointCoding c = coding("sy=circle");
    EXPECT_EQ(VexPolypoint::makeSymbols(&c, nullptr, 5), 0);
    EXPECT_EQ(VexPolypoint::makeSymbols(nullptr, nullptr, 5), 0);
    VexpolypointPoint one{};
    EXPECT_EQ(VexPolypoint::makeSymbols(&c, &one, -3), 0);
    EXPECT_EQ(one.symbol, 0);
}

}  // namespace
