// The viewer's main window: the map, the event list and the details panel
// beside it, a status line for missing map files, and menus to export or
// print the view and to switch the legend, scale bar, graticule, title and
// list; the region, measuring and go-to tools; a reset of the view (key 0).
#pragma once

#include <QMainWindow>

class DetailsPanel;
class EventListPanel;
class GoToField;
class MeasureTool;
class MapPane;
class QPrinter;
class QSplitter;
class RegionTool;
struct ViewerArguments;

class ViewerWindow : public QMainWindow {
public:
    // Takes the map (made and opened by the caller) into the window.
    ViewerWindow(MapPane* pane, const ViewerArguments& args);

    MapPane* pane() const { return pane_; }
    EventListPanel* eventList() const { return list_; }
    DetailsPanel* details() const { return details_; }
    RegionTool* regionTool() const { return region_; }
    MeasureTool* measureTool() const { return measure_; }
    GoToField* goToField() const { return goTo_; }

    // Asks for a file name and writes the view there.
    void exportView(const QString& format);
    void printView();
    // Paints the view onto the printer's page, as large as it fits.
    void printTo(QPrinter& printer);

private:
    void buildMenus();

    MapPane* pane_;
    QSplitter* side_;
    EventListPanel* list_;
    DetailsPanel* details_;
    RegionTool* region_ = nullptr;
    MeasureTool* measure_ = nullptr;
    GoToField* goTo_ = nullptr;
};
