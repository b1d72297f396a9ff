// Test helper: checks a PNG's size and the colours of chosen pixels.
//   vexplot_pngcheck FILE WxH [X,Y=#RRGGBB[~TOLERANCE] ...]
// Exit 0 when all hold; otherwise prints what differs and exits 1.
#include <QColor>
#include <QImage>

#include <cstdio>
#include <cstdlib>

// Loads the PNG once, then compares its size and each listed pixel, counting mismatches instead of
// stopping at the first, so that one run reports them all. An unreadable image ends the run at
// once with 1, a malformed size or pixel check with 2.
int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: vexplot_pngcheck FILE WxH [X,Y=#RRGGBB[~TOL] ...]\n");
        return 2;
    }
    const QImage image(argv[1]);
    if (image.isNull()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    int width = 0, height = 0;
    if (sscanf(argv[2], "%dx%d", &width, &height) != 2) {
        fprintf(stderr, "bad size '%s'\n", argv[2]);
        return 2;
    }
    int failures = 0;
    if (image.width() != width || image.height() != height) {
        fprintf(stderr, "size %dx%d, expected %dx%d\n", image.width(), image.height(), width, height);
        ++failures;
    }
    for (int i = 3; i < argc; ++i) {
        int x = 0, y = 0, tolerance = 0;
        char hex[8] = {0};
        // Three conversions are enough: without "~TOL" the count is 3 and tolerance stays 0, so
        // the colour must match exactly.
        const int n = sscanf(argv[i], "%d,%d=#%6[0-9a-fA-F]~%d", &x, &y, hex, &tolerance);
        if (n < 3) {
            fprintf(stderr, "bad pixel check '%s'\n", argv[i]);
            return 2;
        }
        const QColor want(QString("#") + hex);
        if (!image.valid(x, y)) {
            fprintf(stderr, "pixel %d,%d outside the image\n", x, y);
            ++failures;
            continue;
        }
        const QColor got = image.pixelColor(x, y);
        // The tolerance covers the sum of the three channel differences: #122130 against #102030
        // gives 2+1+0 = 3, which passes with ~3 and fails with ~2.
        const int diff = std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                         std::abs(got.blue() - want.blue());
        if (diff > tolerance || got.alpha() != 255) {
            fprintf(stderr, "pixel %d,%d is %s (alpha %d), expected %s\n", x, y,
                    qPrintable(got.name()), got.alpha(), qPrintable(want.name()));
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
