// The small "Go to" field of the viewer's status line (Ctrl+G): an event id
// selects that event and centres the map on it; a latitude and longitude
// ("35.7 139.7", "35.7, 139.7", "-33.9/151.2") centre the map there.
// Anything else is refused in the status line and changes nothing.
#pragma once

#include <QLineEdit>
#include <QString>

class MapPane;

// What a text typed into the field asks for.
struct GoToTarget {
    enum Kind { Invalid, Event, Place } kind = Invalid;
    long evid = -1;
    double lat = 0.0, lon = 0.0;
    QString error;  // why an invalid text is refused
};

class GoToField : public QLineEdit {
    Q_OBJECT
public:
    explicit GoToField(MapPane* pane, QWidget* parent = nullptr);

    static GoToTarget parse(const QString& text);
    // Goes where the text says; false (and the reason signalled) when it cannot.
    bool go(const QString& text);

signals:
    void message(const QString& text);

private:
    MapPane* pane_;
};
