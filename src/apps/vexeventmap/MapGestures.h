// The viewer's mouse and key navigation over the event map, the way common
// map viewers behave: the wheel zooms about the pointer, a drag pans even
// when it starts on an event, a click without movement selects, a
// double-click zooms in, arrow keys pan and + and - zoom, all held to the
// world (VexMap::keepOnWorld). It filters the
// events of the map's picker before the library's navigation sees them;
// presses on taskbar buttons and Shift gestures go on to the library.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class VexMapEvents;

class MapGestures : public QObject {
    Q_OBJECT
public:
    // Zoom factors: per wheel notch (plain, with Ctrl, with Shift) and per
    // key or double-click; arrow keys move the map by this part of the plot.
    static constexpr double kWheelZoom = 1.5;
    static constexpr double kWheelZoomFine = 1.1;
    static constexpr double kWheelZoomCoarse = 2.0;
    static constexpr double kStepZoom = 2.0;
    static constexpr double kPanStep = 0.125;
    // A press becomes a drag once the pointer moved this far (pixels).
    static constexpr int kDragDistance = 4;

    // Filters the map's picker.
    explicit MapGestures(VexMapEvents* map, QObject* parent = nullptr);

signals:
    // A press and release without movement, in picker pixels.
    void clicked(QPoint pos);
    // The pointer moved with no button held.
    void hovered(QPoint pos, QPoint globalPos);
    // The view changed (zoom or pan).
    void viewChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool wheel(QWheelEvent* event);
    bool key(QKeyEvent* event);
    bool press(QMouseEvent* event);
    bool move(QMouseEvent* event);
    bool release(QMouseEvent* event);
    bool onTaskbar(QPoint pos) const;
    // The plot centre, or the pointer when it is over the plot.
    QPoint zoomAnchor() const;
    void zoom(QPoint pos, double factor);
    void pan(int dx, int dy);

    enum class State { Idle, Pressed, Dragging };
    // Both go before this object when their viewport is deleted, and the
    // picker still sends events while it goes.
    QPointer<VexMapEvents> map_;
    QPointer<QObject> picker_;
    State state_ = State::Idle;
    QPoint start_, last_;
    bool swallowRelease_ = false;
};
