// The alert of a large event: while the viewer refreshes, a new event of the
// magnitude asked for or more raises the window, flashes its title and, if
// asked, sounds the bell. The events at the start raise nothing.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class MapPane;
class QWidget;

class EventAlert : public QObject {
    Q_OBJECT
public:
    EventAlert(MapPane* pane, QWidget* window, double magnitude, bool bell);

    // Looks for new events at or above the magnitude; called at each reload.
    // Returns how many alerted.
    int look();
    int alerts() const { return alerts_; }
    const QString& lastAlert() const { return last_; }

private:
    MapPane* pane_;
    QWidget* window_;
    double magnitude_;
    bool bell_;
    QSet<long> seen_;
    bool started_ = false;
    int alerts_ = 0;
    QString last_, title_;
};
