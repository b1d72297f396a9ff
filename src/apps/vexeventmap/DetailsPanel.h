// The details of the selected event beside the map, as text the user can
// select and copy (a button copies all of it).
#pragma once

#include <QWidget>

class MapPane;
class QPlainTextEdit;
class QPushButton;

class DetailsPanel : public QWidget {
public:
    explicit DetailsPanel(MapPane* pane, QWidget* parent = nullptr);

    QString text() const;
    // Puts the whole text on the clipboard.
    void copy() const;

private:
    void display(int index);

    MapPane* pane_;
    QPlainTextEdit* text_;
    QPushButton* copy_;
};
