// Many station paths at once are painted in bands of rows on the worker
// pool: into an image, and straight into a shown window's backing store
// (where a repaint of part of the window must not paint outside it). The
// pixels are those the reference painter leaves, with opacities that vary
// from path to path, gaps in the run, and pens of both widths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "VexViewport.h"
#include "gx_reference_p.h"
#include "polypoint_test_support.h"

namespace {

using polypoint_test::greatCircle;

constexpr int kWidth = 700, kHeight = 460;

struct Scene {
    QWidget window;
    VexViewport* vp;
    VexPolypoint* paths;

    Scene(const char* wtran, const char* width)
    {
        window.resize(kWidth, kHeight);
        vp = new VexViewport(&window);
        vp->resize(kWidth, kHeight);
        vp->configure("wtran", wtran, "latr", "35", "lonr", "140", "mleft", "31", "mright", "9",
                      "mtop", "17", "mbottom", "23", "fill_frame", "#203040", nullptr);
        if (std::string(wtran) == "merc")
            vp->configure("xleft", "60", "xright", "220", "ybottom", "-40", "ytop", "70", nullptr);
        paths = new VexPolypoint(vp);
        paths->configure("outline_path", "#a0ff2000", "linewidth_path", width, nullptr);
        std::mt19937 random(5);
        std::uniform_real_distribution<double> slat(-80, 80), slon(-180, 180), fade(0.05, 1.0);
        for (int i = 0; i < 120; ++i) {
            QList<Vex_XY> path = greatCircle(35, 140, slat(random), slon(random), 100);
            paths->configurePointer("path_add<QList>", &path);
        }
        // Faded paths, and hidden ones inside the run.
        for (int i = 0; i < paths->polypoint.npts; ++i) {
            VexpolypointPoint& p = paths->polypoint.point[i];
            p.fader = i % 3 != 0;
            p.opacity = fade(random);
            if (i % 17 == 5)
                p.visibility = 0;
        }
    }

    QImage paintImage() { return polypoint_test::paintOnImage(vp, paths, kWidth, kHeight, QColor(30, 90, 160)); }

    // The window's pixels after repainting `area` of the viewport (all of
    // it when empty).
    QImage paintWindow(const QRect& area)
    {
        window.setAttribute(Qt::WA_DontShowOnScreen, false);
        window.show();
        QApplication::processEvents();
        if (area.isEmpty())
            window.repaint();
        else
            vp->repaint(area);
        return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
    }
};

long differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

struct Reference : GxReferenceScope {
    Reference() : GxReferenceScope(GxReference::Symbols) {}
};

TEST(PolypointPathBands, ImagesAndWindowsGetTheReferencePixels)
{
    for (const char* wtran : {"edp", "merc"})
        for (const char* width : {"2", "3", "1"}) {
            SCOPED_TRACE(std::string(wtran) + " width " + width);
            Scene fast(wtran, width), reference(wtran, width);
            const QImage image = fast.paintImage();
            QImage expected;
            {
                Reference r;
                expected = reference.paintImage();
            }
            EXPECT_EQ(differingPixels(image, expected), 0);

            // The whole window, then part of it over a changed view: what
            // lies outside the part keeps the earlier picture.
            const QRect part(90, 70, 333, 211);
            QImage window[2], expectedWindow[2];
            for (int k = 0; k < 2; ++k) {
                const QRect area = k ? part : QRect();
                if (k) {
                    fast.vp->configure("xtranslate", "-40", nullptr);
                    reference.vp->configure("xtranslate", "-40", nullptr);
                }
                window[k] = fast.paintWindow(area);
                Reference r;
                expectedWindow[k] = reference.paintWindow(area);
            }
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(differingPixels(window[k], expectedWindow[k]), 0) << "repaint " << k;
                EXPECT_GT(differingPixels(window[k], QImage(window[k].size(), window[k].format())),
                          1000);
            }
            // The partial repaint changed only its part.
            EXPECT_GT(differingPixels(window[0], window[1]), 0);
            long outside = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    outside += !part.contains(x, y) && window[0].pixel(x, y) != window[1].pixel(x, y);
            EXPECT_EQ(outside, 0);
        }
}

// A run of paths in one item paints what the same paths do one per item:
// each once, in order (painting from within the run again would darken the
// faded lines).
TEST(PolypointPathBands, EachPathOfARunIsDrawnOnce)
{
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference" : "new");
        QWidget host;
        host.resize(kWidth, kHeight);
        auto* vp = new VexViewport(&host);
        vp->resize(kWidth, kHeight);
        vp->configure("wtran", "edp", "latr", "35", "lonr", "140", nullptr);
        auto* together = new VexPolypoint(vp);
        std::vector<VexPolypoint*> alone;
        std::mt19937 random(9);
        std::uniform_real_distribution<double> slat(-80, 80), slon(-180, 180);
        for (int i = 0; i < 40; ++i) {
            QList<Vex_XY> path = greatCircle(35, 140, slat(random), slon(random), 100);
            together->configurePointer("path_add<QList>", &path);
            alone.push_back(new VexPolypoint(vp));
            alone.back()->configurePointer("path_add<QList>", &path);
        }
        for (VexPolypoint* item : alone)
            item->configure("outline_path", "#60ff2000", "linewidth_path", "2", nullptr);
        together->configure("outline_path", "#60ff2000", "linewidth_path", "2", nullptr);
        const GxReferenceScope path(GxReference::Symbols, reference);
        const QImage once = polypoint_test::paintOnImage(vp, together, kWidth, kHeight, Qt::white);
        QImage each(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        each.fill(Qt::white);
        {
            QPainter painter(&each);
            vp->draw(painter);
            for (VexPolypoint* item : alone)
                item->draw(painter);
        }
        EXPECT_EQ(differingPixels(once, each), 0);
        EXPECT_GT(differingPixels(once, QImage(once.size(), once.format())), 1000);
    }
}

}  // namespace
