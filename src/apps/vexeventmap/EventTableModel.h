// The events of the event view as a table (time, latitude, longitude,
// depth, magnitude), row i being event i of the event map's list, and the
// filter by time span and minimum magnitude the event list sorts through.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <vector>

class VexMapEvents;
struct GXEVEvent;

class EventTableModel : public QAbstractTableModel {
public:
    enum Column { Time, Latitude, Longitude, Depth, Magnitude, ColumnCount };
    // Sort keys are numbers (epoch seconds for the time).
    static constexpr int SortRole = Qt::UserRole + 1;
    static constexpr int EvidRole = Qt::UserRole + 2;

    explicit EventTableModel(VexMapEvents* map, QObject* parent = nullptr);

    // Reads the event map's list again (after a refresh).
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Row of an evid, or -1.
    int rowOfEvid(long evid) const;

private:
    struct Row {
        long evid;
        double time, lat, lon, depth, magnitude;  // NaN magnitude: none
        QString magtype;
    };
    static Row makeRow(const GXEVEvent* ev);

    VexMapEvents* map_;
    std::vector<Row> rows_;
};

class EventFilter : public QSortFilterProxyModel {
public:
    explicit EventFilter(QObject* parent = nullptr);
    // Origin times from..to (epoch seconds; NaN for an open end) and the
    // least magnitude (NaN for any; events without magnitude are then left out).
    void setTimeSpan(double from, double to);
    void setMinimumMagnitude(double magnitude);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    double from_, to_, minMag_;
};
