// Measuring on the map (View > Measure distance, key D): a press, drag and
// release draws the great circle between two points and says its length in
// kilometres and degrees with the azimuth from the first point to the
// second and back. The line stays until the next measurement or Escape.
// Drawn over the map, transparent to the mouse.
#pragma once

#include <QPointF>
#include <QString>
#include <QPointer>
#include <QWidget>

#include "PickerDrag.h"

class MapPane;
class QAction;
class QMainWindow;

// A great-circle measurement between two points (degrees).
struct GreatCircleMeasure {
    double km = 0.0;           // on a sphere of 6371 km
    double degrees = 0.0;      // 0..180
    double azimuth = 0.0;      // from the first point, clockwise from north, 0..360
    double back_azimuth = 0.0; // from the second point back to the first
};

class MeasureTool : public QWidget {
    Q_OBJECT
public:
    MeasureTool(MapPane* pane, QMainWindow* window);

    static GreatCircleMeasure measure(double lat1, double lon1, double lat2, double lon2);
    // "1234 km (11.10°), azimuth 45.0°, back 225.0°"
    static QString text(const GreatCircleMeasure& m);

    // Measures between two widget pixels of the map; false when either lies
    // off the map (nothing changes then).
    bool measurePixels(QPoint a, QPoint b);
    void clear();
    bool shown() const { return shown_; }
    const GreatCircleMeasure& last() const { return last_; }
    QAction* action() const { return action_; }

signals:
    void measured(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setMode(bool on);

    MapPane* pane_;
    // What the filter watches, kept apart from the pane: events still reach
    // the filter while the pane is being taken down.
    QObject* viewport_;
    QPointer<QObject> picker_;
    QAction* action_;
    PickerDrag drag_;
    bool shown_ = false;
    double lat1_ = 0, lon1_ = 0, lat2_ = 0, lon2_ = 0;
    GreatCircleMeasure last_;
};
