// Draws a .gxm file through VexMapData on every projection: grids through
// drawImage on worker threads, vectors through drawVector with lines and
// both fills on every level. Shared by the drawing fuzz target and the
// tests that keep its findings.
#pragma once

#include <QImage>
#include <QPainter>

#include <string>

#include "VexMapData.h"
#include "vexkit_fixture.h"

namespace mapdata_draw {

struct Projection {
    const char* wtran;
    double xleft, xright, ybottom, ytop;
};

constexpr Projection kProjections[] = {
    {"none", -180, 180, -90, 90},
    {"edp", -200, 200, -190, 190},
    {"merc", -540, 540, -80, 80},
    {"geog", 170, 190, -10, 10},
};

// False when the file is refused (the reader's message is registered).
inline bool drawEveryProjection(const std::string& path, vexkit_test::TestViewport& view)
{
    static Vex_Color outline[VEXMAPDATA_MAX_LEVELS], water, land;
    static int linewidth[VEXMAPDATA_MAX_LEVELS], resolution[VEXMAPDATA_MAX_LEVELS];
    static const bool colours = [] {
        for (int i = 0; i < VEXMAPDATA_MAX_LEVELS; ++i) {
            Vex_ParseColor("#ff0000", &outline[i]);
            linewidth[i] = i % 3;
            resolution[i] = i % 2;
        }
        Vex_ParseColor("#0000ff", &water);
        Vex_ParseColor("#00ff00", &land);
        return true;
    }();
    (void)colours;

    VexMapData* map = nullptr;
    try {
        map = new VexMapData(path.c_str(), 2);
    } catch (const char*) {
        return false;
    }
    const int w = view.vp->width(), h = view.vp->height();
    QImage image(w, h, QImage::Format_ARGB32);
    for (const Projection& p : kProjections) {
        view.set("wtran", p.wtran);
        view.set("latr", "50");
        view.set("lonr", "10");
        view.setBounds(p.xleft, p.xright, p.ybottom, p.ytop);
        view.paint();  // settles the bounds in effect
        VexviewportItem& vp = view.record();
        for (long r = 0; r < map->frame.nresolutions; ++r) {
            map->setResolution(static_cast<int>(r));
            if (gxmap_grid(&map->frame.resolutions[r])) {
                map->drawImage(w, h, vp.wtran, vp.xleft, vp.xright, vp.ybottom, vp.ytop, vp.lonr,
                               vp.latr, 1.0, 0.0);
            } else {
                image.fill(Qt::transparent);
                QPainter painter(&image);
                map->drawVector(painter, &vp, 0x3ffu, outline, linewidth, r % 2 ? resolution : nullptr,
                                water, land);
            }
        }
        map->cleanCache(0, 1);
    }
    delete map;
    return true;
}

}  // namespace mapdata_draw
