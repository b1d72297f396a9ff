// Drawing a region on the map (View > Select region, key R): a press, drag
// and release draws a box, and the box becomes the region of the catalogue
// window, so that the map, the list, the title and the analysis views show
// the events in it. View > Whole world (Shift+R) takes the region back off.
#pragma once

#include <QObject>
#include <QPoint>

#include "PickerDrag.h"

class MapPane;
class QAction;
class QEvent;
class QMainWindow;
class QRubberBand;

class RegionTool : public QObject {
    Q_OBJECT
public:
    RegionTool(MapPane* pane, QMainWindow* window);

    // Sets the window's box from two widget pixels of the map (corners in
    // any order); across the date line when the view spans it. False when a
    // corner lies off the map.
    bool selectPixels(QPoint a, QPoint b);
    // The whole world again.
    void clear();

signals:
    void regionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setMode(bool on);

    MapPane* pane_;
    QAction* action_;
    QRubberBand* band_;
    PickerDrag drag_;
};
