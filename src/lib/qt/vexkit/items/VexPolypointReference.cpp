// The point item's kept plain paths, which the sameness tests and the
// benchmarks compare the fast ones with (switched by
// GxReference::Symbols): points coded one after another; a paint that
// draws every point in turn through QPainter, symbol images found or
// rendered one at a time and the cache emptied when full, path points
// whole, one after another.
#include "VexPolypoint_p.h"

int VexPolypoint::makeSymbolsReference(VexpolypointCoding* coding, VexpolypointPoint* points, int n)
{
    for (int i = 0; i < n; ++i)
        makeSymbol(coding, &points[i]);
    return 0;
}

void VexPolypoint::drawReference(QPainter& painter)
{
    QRect plot;
    double xonepixel = 0.0, yonepixel = 0.0;
    if (!beginPaint(painter, &plot, &xonepixel, &yonepixel))
        return;
    PathRecorder recorder(polypoint.paths, pathStamps_);
    if (showsSymbols()) {
        SymbolPass pass(painter, recorder, polypoint.viewport, xonepixel, yonepixel,
                        &SymbolSprites::drawReference, &VexPolypoint::drawPathsReference);
        if (const std::vector<int>* order = drawOrder()) {
            for (const int i : *order)
                drawPoint(pass, i);
        } else {
            for (int i = 0; i < polypoint.npts;)
                i = drawPoint(pass, i);
        }
    }
    drawLabels(painter);
}

int VexPolypoint::drawPathsReference(QPainter& painter, int first, const QPen& noPen,
                                     const QBrush& noBrush)
{
    std::vector<int> run;
    const int end = pathRun(first, &run);
    PathClip clip = pathClip(painter);
    clip.reach = false;  // each outline whole, whatever the clip
    paintPathsInTurn(painter, run, clip, noPen, noBrush);
    return end;
}

void SymbolSprites::drawReference(QPainter& painter, int symbol, int size, int linewidth,
                                  const QColor* fill, QRgb fillRgb, const QColor* outline,
                                  QRgb outlineRgb, double x, double y, double opacity)
{
    const Placed placed = place(symbol, size, linewidth, fill, fillRgb, outline, outlineRgb, x, y,
                                opacity, scale_of(painter));
    ++clock_;
    int index = placed.sprite;
    if (index < 0) {
        if (bytes_ > VexPolypoint::symbol_image_budget) {
            sprites_.clear();
            slots_.clear();
            bytes_ = 0;
            ++generation_;
        }
        ++rendered_;
        Sprite made = render(placed.key, fill, outline);
        const size_t bytes = static_cast<size_t>(made.image.sizeInBytes());
        index = add(std::move(made), placed.hash, bytes);
    }
    Sprite& sprite = sprites_[static_cast<size_t>(index)];
    sprite.used.set(clock_);
    drawSprite(painter, placed, sprite);
}
