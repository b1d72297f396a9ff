// The overlays of the map (--overlay): each file's lines, polygons and
// points drawn in its own style through the map's projection, above the
// base map and below the events, with labels from an attribute. Painted
// with QPainter lines, paths and text, so a PDF or SVG export keeps them as
// vectors. Takes no input.
#pragma once

#include <QRectF>
#include <QWidget>

#include <vector>

#include "OverlayFile.h"

class QPainter;
class VexViewport;

class OverlayLayers : public QWidget {
public:
    explicit OverlayLayers(VexViewport* vp);

    struct Layer {
        OverlayData data;
        OverlayStyle style;
        bool hasPoints = false, hasLines = false, hasPolygons = false;
    };
    void add(OverlayData data, OverlayStyle style);
    const std::vector<Layer>& layers() const { return layers_; }

    // Draws every overlay, first to last, onto a painter over the viewport's
    // pixels (the widget, or an export).
    void paintLayers(QPainter& painter) const;

    // The legend's sample of a layer inside `box`: a line, a filled patch or
    // the point symbol, as the layer draws them.
    static void paintSample(QPainter& painter, const QRectF& box, const Layer& layer);
    // One point symbol centred on `at`.
    static void paintSymbol(QPainter& painter, QPointF at, const OverlayStyle& style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFeature(QPainter& painter, const OverlayFeature& f, const OverlayStyle& s) const;
    void paintLabel(QPainter& painter, const OverlayFeature& f, const OverlayStyle& s) const;
    // Pixel of a longitude and latitude inside the plot area, trying the
    // longitude a turn either way; false when none lies inside.
    bool pixelOf(QPointF lonlat, QPointF* pixel) const;
    QRectF plotRect() const;

    VexViewport* vp_;
    std::vector<Layer> layers_;
};
