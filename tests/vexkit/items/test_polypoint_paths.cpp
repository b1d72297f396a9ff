// Station paths (path symbols) drawn without the lines that stay outside the
// plot area against stroking every path whole: the same pixels on every projection,
// zoomed out and in, about a pole and across the date line, with margins,
// fill and both outline widths the event map uses.
#include <gtest/gtest.h>

#include <QImage>
#include <QList>
#include <QPainter>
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

constexpr int kWidth = 640, kHeight = 400;

struct Scene {
    QWidget host;
    VexViewport* vp;
    VexPolypoint* paths;

    Scene()
    {
        host.resize(kWidth, kHeight);
        vp = new VexViewport(&host);
        vp->resize(kWidth, kHeight);
        // Four different margins, so that mixed-up sides would show. They leave a plot of 600 by
        // 360 pixels.
        vp->configure("mleft", "23", "mright", "17", "mbottom", "11", "mtop", "29", nullptr);
        paths = new VexPolypoint(vp);
    }

    // Paths from one event to stations all round it, on the viewport's
    // projection at the time (the item keeps it with each path).
    void addPaths(double lat, double lon)
    {
        paths->configure("points_free", "1", nullptr);
        // A fixed seed, so every view and style gets the same 150 stations.
        std::mt19937 random(11);
        std::uniform_real_distribution<double> slat(-85, 85), slon(-180, 180);
        for (int i = 0; i < 150; ++i) {
            QList<Vex_XY> path = greatCircle(lat, lon, slat(random), slon(random), 100);
            paths->configurePointer("path_add<QList>", &path);
        }
    }

    QImage paint() { return polypoint_test::paintOnImage(vp, paths, kWidth, kHeight, QColor(30, 90, 160)); }
};

TEST(PolypointPaths, StrokingOnlyTheLinesNearThePlotPaintsTheSamePixels)
{
    struct View {
        const char* label;
        const char* wtran;
        double latr, lonr;
        double left, right, bottom, top;
    };
    std::vector<View> views = {
        {"merc world", "merc", 0, 0, -180, 180, -80, 80},
        {"merc zoomed", "merc", 0, 0, 100, 140, -20, 10},
        {"merc date line", "merc", 0, 0, 160, 200, 20, 50},
        {"geog zoomed", "geog", 0, 0, -30, 0, 30, 50},
        {"edp globe", "edp", 35, 140, -180, 180, -180, 180},
        {"edp zoomed", "edp", 35, 140, -20, 25, -10, 15},
        {"edp pole", "edp", 90, 0, -40, 40, -25, 25},
        {"edp date line", "edp", 0, 180, 5, 40, -30, -5},
        {"merc deep", "merc", 0, 0, 139.7, 140.5, 37.2, 37.7},
    };
    // Windows of all sizes about the event, where many paths leave the view.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offset(-30, 30), size(1, 60);
    for (int k = 0; k < 6; ++k) {
        const double cx = offset(random), cy = offset(random), w = size(random);
        views.push_back({"edp window", "edp", 35, 140, cx - w, cx + w, cy - w / 2, cy + w / 2});
        views.push_back({"merc window", "merc", 0, 0, 140 + cx - w, 140 + cx + w, 35 + cy / 2 - w / 2,
                         35 + cy / 2 + w / 2});
    }
    const struct {
        const char* outline;
        const char* width;
        const char* fill;
    } styles[] = {{"#a0ff0000", "2", nullptr}, {"#80ff0000", "1", "#20ff0000"}};
    for (const View& v : views)
        for (const auto& style : styles) {
            SCOPED_TRACE(std::string(v.label) + " width " + style.width);
            Scene s;
            s.vp->configure("wtran", v.wtran, "latr", std::to_string(v.latr).c_str(), "lonr",
                            std::to_string(v.lonr).c_str(), "xleft", std::to_string(v.left).c_str(),
                            "xright", std::to_string(v.right).c_str(), "ybottom",
                            std::to_string(v.bottom).c_str(), "ytop", std::to_string(v.top).c_str(),
                            nullptr);
            s.paths->configure("outline_path", style.outline, "linewidth_path", style.width, nullptr);
            if (style.fill)
                s.paths->configure("fill_path", style.fill, nullptr);
            s.addPaths(35, 140);
            const QImage fast = s.paint();
            QImage reference;
            {
                const GxReferenceScope path(GxReference::Symbols);
                reference = s.paint();
            }
            long differing = 0, drawn = 0;
            const QRgb background = QColor(30, 90, 160).rgba();
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    differing += fast.pixel(x, y) != reference.pixel(x, y);
                    drawn += reference.pixel(x, y) != background;
                }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(drawn, 500);
        }
}

}  // namespace
