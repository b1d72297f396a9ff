// The event list beside the map: a sortable table of the events with a
// filter by time span and minimum magnitude, which sets the map's window on
// the catalogue too (map, list, title and legend show the same events). Selecting a row selects the
// event on the map; a selection on the map selects its row. It follows the
// map's refreshes, keeping the selected event by its evid.
#pragma once

#include <QDateTime>
#include <QWidget>

class EventFilter;
class EventTableModel;
class MapPane;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QTableView;

class EventListPanel : public QWidget {
public:
    explicit EventListPanel(MapPane* pane, QWidget* parent = nullptr);

    QTableView* table() const { return table_; }
    EventTableModel* model() const { return model_; }
    EventFilter* filter() const { return filter_; }
    QDateTimeEdit* fromEdit() const { return from_; }
    QDateTimeEdit* toEdit() const { return to_; }
    QDoubleSpinBox* minMagnitudeEdit() const { return minMag_; }

    // Event index of the selected row, or -1.
    int selectedEvent() const;

private:
    void reload();
    void showSelection(int index);
    void rowChosen();
    void applyFilter();
    void updateCount();
    // The span and magnitude the user chose, as the map's window.
    void pushWindow();

    MapPane* pane_;
    EventTableModel* model_;
    EventFilter* filter_;
    QTableView* table_;
    QDateTimeEdit* from_;
    QDateTimeEdit* to_;
    QDoubleSpinBox* minMag_;
    QLabel* count_;
    bool syncing_ = false;
    bool narrowed_ = false;  // the user (or the command line) chose the time span
    QDateTime rangeLo_, rangeHi_;  // origin times of every list seen
};
