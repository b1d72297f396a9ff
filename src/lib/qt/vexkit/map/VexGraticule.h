// An item that draws a map graticule over the base map: under geog and merc,
// meridians and parallels at nice intervals for the view (whole degrees,
// then minutes and seconds) labelled along the bottom and left of the plot
// frame; under edp, distance rings about the projection centre (30, 60, 90
// ... degrees, finer when zoomed in) with azimuth spokes, both labelled.
// Lines and labels are painted as paths and text on every device, so vector
// outputs (PDF, SVG, print) keep them as vectors and their labels as text.
//
// The item paints on its own widget above the map layers; hosts make one
// when they want it (the event map's "graticule" option does):
//
//   auto* graticule = new VexGraticule(viewport);
//   graticule->configure("fill", "#80ffffff", nullptr);
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

#include "VexItem.h"

struct VexgraticuleItem {
    int visible;                 // 0: nothing drawn
    int labels;                  // 0: lines only
    Vex_Color foreground;        // "fill": lines
    Vex_Color foreground_labels; // "fill_labels"
    Vex_Color background_labels; // "fill_labels_background": box under each label; none: no box
    Vex_Font font_labels;
    int width;                   // line width; negative: no lines
    int style;                   // Qt pen style; 1 solid
    int mindx;                   // smallest pixel spacing of lines along the plot's x axis
    double increment;            // preferred degrees between lines or rings; 0: automatic
    double azimuth_increment;    // degrees between edp spokes
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

// One label of the graticule, placed in widget pixels.
struct VexGraticuleLabel {
    QString text;
    QRectF box;   // the text's box
    double value; // degrees: longitude, latitude, distance or azimuth
    int kind;     // VEXGRATICULE_*
};

enum {
    VEXGRATICULE_MERIDIAN = 0,
    VEXGRATICULE_PARALLEL = 1,
    VEXGRATICULE_RING = 2,
    VEXGRATICULE_SPOKE = 3
};

// What the graticule of a view holds: the line values in degrees and the
// labels where they are drawn.
struct VexGraticuleLayout {
    double step = 0.0;                 // degrees between lines (or rings)
    std::vector<double> meridians;     // plane longitudes (may pass +-180)
    std::vector<double> parallels;     // latitudes
    std::vector<double> rings;         // distances from the centre (edp)
    std::vector<double> spokes;        // azimuths, clockwise from north (edp)
    std::vector<VexGraticuleLabel> labels;
};

class VexGraticule : public VexItem {
public:
    // Throws "VexGraticule::VexGraticule: init() error." when init fails.
    explicit VexGraticule(VexViewport* vp);
    ~VexGraticule() override;

    // Throws "VexGraticule::init: setParent() error." when reparenting fails.
    void init(VexViewport* vp);

    void draw(QPainter& painter) override;

    // The lines and labels for the viewport as it is now (empty when the
    // plot cannot be scaled or the projection is none).
    VexGraticuleLayout layout() const;

    // The graticule interval for at least `minDegrees` between lines: the
    // smallest of 90, 60, 45, 30, 20, 15, 10, 5, 2, 1 degrees, 30, 20, 15,
    // 10, 5, 2, 1 minutes and 30, 15, 10, 5, 2, 1 seconds that is not
    // smaller (rings use 30, 10, 5, 2, 1 degrees and the minutes and
    // seconds). 0 for a non-positive or non-finite value.
    static double niceStep(double minDegrees, bool rings);
    // "30°E", "15°30'S", "0°", "180°", "10°00'30\"N"; with `hemisphere`
    // false, plain degrees ("90°", "2°30'").
    static QString angleText(double degrees, bool latitude, bool hemisphere = true);

    VexgraticuleItem graticule{};

private:
    void layoutLines(VexGraticuleLayout& out, const QRectF& plot) const;
    void layoutRings(VexGraticuleLayout& out, const QRectF& plot) const;
    void drawLines(QPainter& painter, const VexGraticuleLayout& lay) const;
    void drawRings(QPainter& painter, const VexGraticuleLayout& lay) const;
    void drawLabels(QPainter& painter, const VexGraticuleLayout& lay) const;
};
