// Flashes the events that appear on an event map while the viewer runs: one
// expanding ring at each new event, drawn once over the map and gone.
#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <QWidget>

class VexMapEvents;
class VexViewport;

class EventFlash : public QWidget {
    Q_OBJECT
public:
    // Covers `viewport` (as its child) and watches `map`'s events.
    EventFlash(VexMapEvents* map, VexViewport* viewport);

    // Looks for events not seen before; the events of the first look that
    // finds any are the starting picture and do not flash. Returns how many
    // flash.
    int look();
    int flashing() const { return flashes_.size(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Flash {
        double lon, lat;
        QElapsedTimer age;
    };

    VexMapEvents* map_;
    VexViewport* viewport_;
    QSet<long> seen_;
    bool started_ = false;
    QVector<Flash> flashes_;
    QTimer watch_, frame_;
};
