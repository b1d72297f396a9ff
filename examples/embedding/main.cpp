// A host program: a viewport with axes and a polyline, drawn into a PNG
// (vexkit_embed OUT.png) or shown in a window (no argument).
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

#include "vexkit.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    VexViewport vp(nullptr);
    vp.resize(400, 300);
    vp.configure("xleft", "0", "xright", "10", "ybottom", "-1", "ytop", "1", "margin",
                 "60 20 50 20", nullptr);
    new VexAxes(&vp);  // items stack in construction order
    auto* line = new VexPolyline(&vp);
    line->configure("test", "1", "outline", "red", nullptr);
    if (argc < 2) {
        vp.show();
        return app.exec();
    }
    vp.setAttribute(Qt::WA_DontShowOnScreen);
    vp.show();
    QApplication::processEvents();
    const QImage image = vp.grab().toImage();
    if (!image.save(argv[1])) {
        std::fprintf(stderr, "vexkit_embed: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("vexkit_embed: wrote %s (%dx%d)\n", argv[1], image.width(), image.height());
    return 0;
}
