// What the viewer draws over the event map: a legend (depth colours with
// their values, symbol sizes by magnitude, the density key while the
// density view shows, the age fade), a scale bar true
// at the view's centre on every projection, a title, and a message where a
// base map cannot be drawn. Each part can be switched off. It takes no
// input: the picker below it keeps the mouse.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

class OverlayLayers;
class QPainter;
class VexMapEvents;
class VexViewport;
struct VexDensityGrid;
struct VexpolypointCoding;

class MapOverlay : public QWidget {
public:
    MapOverlay(VexMapEvents* map, VexViewport* vp);

    void setShowLegend(bool on);
    void setShowScale(bool on);
    void setShowTitle(bool on);
    bool showsLegend() const { return legend_; }
    bool showsScale() const { return scale_; }
    bool showsTitle() const { return title_; }
    void setTitle(const QString& title);
    // Ages of the fade count from `offset` seconds before now; `live` says
    // whether that is now (the legend names the reference).
    void setAgeReference(double offset, bool live);
    // A message over the middle of the map; empty for none.
    void setMessage(const QString& message);
    // The overlays the legend lists (by name, with a sample of their style);
    // null for none.
    void setOverlays(const OverlayLayers* overlays) { overlays_ = overlays; }

    // Draws the overlay for a map of `size` onto any painter (the widget,
    // or an export).
    void paintOverlay(QPainter& painter, QSize size) const;

    // The depth colour of a coding (depth in km); without one, the classic ramp.
    static QColor depthColor(double depth, const VexpolypointCoding* coding = nullptr);
    // Depths labelled on the colour ramp, km: 0 to 600 by 100, or nice values
    // over the coding's depth range; the ramp spans the first to the last.
    static std::vector<double> legendDepths(const VexpolypointCoding* coding = nullptr);
    // Magnitudes shown with their symbol sizes.
    static std::vector<double> legendMagnitudes();

    // Kilometres per pixel along the horizontal through the plot centre, or
    // a negative value when the centre is off the map.
    static double kmPerPixelAtCentre(VexViewport* vp);
    // A 1-2-5 length in km whose bar is at most `maxPixels` long.
    static double niceScaleLength(double kmPerPixel, int maxPixels);

    // Where the last paint put the parts (for tests and exports).
    QRect legendRect() const { return legendRect_; }
    QRect rampRect() const { return rampRect_; }
    QRect scaleBarRect() const { return scaleBarRect_; }
    // The density view's ramp in the legend; empty while it is not shown.
    QRect densityRampRect() const { return densityRampRect_; }
    // The overlays' key; empty while none is listed.
    QRect overlayKeyRect() const { return overlayKeyRect_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLegend(QPainter& painter, QSize size) const;
    void paintOverlayKey(QPainter& painter, QSize size) const;
    void paintDensityKey(QPainter& painter, const VexDensityGrid& grid, QRect ramp) const;
    void paintScale(QPainter& painter, QSize size) const;
    void paintTitle(QPainter& painter, QSize size) const;
    void paintMessage(QPainter& painter, QSize size) const;

    VexMapEvents* map_;
    VexViewport* vp_;
    bool legend_ = true, scale_ = true, title_ = true;
    QString titleText_, message_;
    double ageOffset_ = 0.0;
    bool live_ = false;
    const OverlayLayers* overlays_ = nullptr;
    mutable QRect legendRect_, rampRect_, scaleBarRect_, densityRampRect_, overlayKeyRect_;
};
