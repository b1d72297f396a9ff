// Compares two renders of the event map: the same view with and without
// what is being checked (the events, a selection). Both must be WxH and the
// second must show a drawn map; at least MIN_CHANGED pixels must differ, and
// at each X,Y some pixel within two pixels must differ.
//
//   vexeventmap_pngdiff WITH.png WITHOUT.png WxH MIN_CHANGED [X,Y ...]
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

bool differs(const QImage& a, const QImage& b, int x, int y)
{
    return a.pixel(x, y) != b.pixel(x, y);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: vexeventmap_pngdiff WITH.png WITHOUT.png WxH MIN_CHANGED [X,Y ...]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QImage with(QString::fromLocal8Bit(argv[1]));
    const QImage without(QString::fromLocal8Bit(argv[2]));
    int w = 0, h = 0;
    if (sscanf(argv[3], "%dx%d", &w, &h) != 2) {
        fprintf(stderr, "pngdiff: bad size '%s'\n", argv[3]);
        return 2;
    }
    const long min_changed = atol(argv[4]);
    for (const QImage* image : {&with, &without}) {
        if (image->width() != w || image->height() != h) {
            fprintf(stderr, "pngdiff: %s is %dx%d, not %dx%d\n", image == &with ? argv[1] : argv[2],
                    image->width(), image->height(), w, h);
            return 1;
        }
    }

    std::set<QRgb> colours;
    long changed = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            colours.insert(without.pixel(x, y));
            changed += differs(with, without, x, y);
        }
    }
    int status = 0;
    if (colours.size() < 64) {
        fprintf(stderr, "pngdiff: %s has %zu colours: no map was drawn\n", argv[2], colours.size());
        status = 1;
    }
    if (changed < min_changed) {
        fprintf(stderr, "pngdiff: %ld pixels differ, fewer than %ld\n", changed, min_changed);
        status = 1;
    }
    for (int i = 5; i < argc; ++i) {
        int px = 0, py = 0;
        if (sscanf(argv[i], "%d,%d", &px, &py) != 2) {
            fprintf(stderr, "pngdiff: bad point '%s'\n", argv[i]);
            return 2;
        }
        bool found = false;
        for (int y = py - 2; y <= py + 2 && !found; ++y)
            for (int x = px - 2; x <= px + 2 && !found; ++x)
                found = x >= 0 && y >= 0 && x < w && y < h && differs(with, without, x, y);
        if (!found) {
            fprintf(stderr, "pngdiff: nothing differs near %d,%d\n", px, py);
            status = 1;
        }
    }
    printf("pngdiff: %ld pixels differ, %zu colours in the map\n", changed, colours.size());
    return status;
}
