// The event table and its filter.
#include "EventTableModel.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "EventText.h"
#include "GxEventView.h"
#include "PtrList.h"
#include "VexMapEvents.h"

EventTableModel::EventTableModel(VexMapEvents* map, QObject* parent)
    : QAbstractTableModel(parent), map_(map)
{
    reload();
}

namespace {

// The text of a magnitude type, one shared string per type: a catalogue
// has a handful of types, and a string of its own in every row would cost
// more than the rest of the row.
QString magtypeText(const char* magtype)
{
    thread_local std::unordered_map<std::string, QString> texts;
    // The length is bounded by the field's size, so a type that fills the whole array without a
    // terminator is not read past its end.
    const std::string key(magtype, strnlen(magtype, sizeof(GXEVMagnitude::magtype)));
    const auto it = texts.find(key);
    if (it != texts.end())
        return it->second;
    QString text = QString::fromLatin1(key.c_str()).trimmed();
    if (texts.size() < 4096)  // a file of odd types does not grow it without end
        texts.emplace(key, text);
    return text;
}

}  // namespace

// A null event, or one without an origin or magnitude, still gets a row, with NAN in the unknown
// fields. Leaving it out would shift the later rows away from their event indexes.
EventTableModel::Row EventTableModel::makeRow(const GXEVEvent* ev)
{
    const GXEVOrigin* o = ev ? ev->pref_origin : nullptr;
    Row row{ev ? ev->evid : -1, NAN, NAN, NAN, NAN, NAN, QString()};
    if (o) {
        row.time = o->time;
        row.lat = o->lat;
        row.lon = o->lon;
        row.depth = o->depth;
    }
    if (ev && ev->pref_magnitude) {
        row.magnitude = ev->pref_magnitude->magnitude;
        row.magtype = magtypeText(ev->pref_magnitude->magtype);
    }
    return row;
}

void EventTableModel::reload()
{
    const PtrList* events = map_->mapevents.events;
    const int n = events ? events->size() : 0;
    const int had = static_cast<int>(rows_.size());
    // After a refresh that only added events at the end, only those rows
    // are made (and inserted: the sorted view keeps its place).
    const long added = map_->lastAppended();
    const auto* lastKept = had > 0 && had <= n ? static_cast<const GXEVEvent*>(events->get(had - 1))
                                               : nullptr;
    // The old rows are kept only if the reported additions account for the growth and the last
    // kept row still has the same evid. With 100 rows, 103 events and 3 added, rows 100 to 102 are
    // inserted; with only 2 reported, or a negative number, the whole table is rebuilt. A repeated
    // call finds 103 of 103 and changes nothing.
    if (added >= 0 && had > 0 && had + added >= n && had <= n && lastKept &&
        lastKept->evid == rows_.back().evid) {
        if (n == had)
            return;
        // The last argument is the index of the last new row, not one past it.
        beginInsertRows(QModelIndex(), had, n - 1);
        for (int i = had; i < n; ++i)
            rows_.push_back(makeRow(static_cast<const GXEVEvent*>(events->get(i))));
        endInsertRows();
        return;
    }
    beginResetModel();
    rows_.clear();
    rows_.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        rows_.push_back(makeRow(static_cast<const GXEVEvent*>(events->get(i))));
    endResetModel();
}

int EventTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EventTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EventTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const Row& r = rows_[static_cast<size_t>(index.row())];
    if (role == EvidRole)
        return QVariant::fromValue(static_cast<qlonglong>(r.evid));
    // The order must match the model's column numbers, as must the names in headerData().
    const double values[] = {r.time, r.lat, r.lon, r.depth, r.magnitude};
    const double v = values[index.column()];
    // NAN compares false with everything and would upset the sort, so an unknown value becomes a
    // number below any real one. Such rows come last in descending order.
    if (role == SortRole)
        return std::isnan(v) ? QVariant(-1e300) : QVariant(v);
    if (role == Qt::TextAlignmentRole)
        return index.column() == Time ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                      : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    // After the sort role, so an unknown value shows as an empty cell but still sorts.
    if (std::isnan(v))
        return QString();
    switch (index.column()) {
    case Time:
        return originTimeText(v, false);
    case Latitude:
    case Longitude:
        return QString::number(v, 'f', 3);
    case Depth:
        return QString::number(v, 'f', 1);
    default:
        return QString::number(v, 'f', 1) + (r.magtype.isEmpty() ? "" : " " + r.magtype);
    }
}

QVariant EventTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    static const char* const names[] = {"Time (UTC)", "Lat", "Lon", "km", "Mag"};
    return section >= 0 && section < ColumnCount ? QString(names[section]) : QVariant();
}

int EventTableModel::rowOfEvid(long evid) const
{
    // A linear search; the first match wins, and -1 means the evid is not in the table.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].evid == evid)
            return static_cast<int>(i);
    return -1;
}

EventFilter::EventFilter(QObject* parent)
    : QSortFilterProxyModel(parent), from_(NAN), to_(NAN), minMag_(NAN)
{
    setSortRole(EventTableModel::SortRole);
}

namespace {
bool same(double a, double b)
{
    // NAN is not equal to itself, so without the second test an open bound would look new at each
    // refresh and filter everything again.
    return a == b || (std::isnan(a) && std::isnan(b));
}
}  // namespace

// Filtering again walks and sorts every row: only for a new filter.
void EventFilter::setTimeSpan(double from, double to)
{
    if (same(from, from_) && same(to, to_))
        return;
    from_ = from;
    to_ = to;
    invalidateFilter();
}

void EventFilter::setMinimumMagnitude(double magnitude)
{
    if (same(magnitude, minMag_))
        return;
    minMag_ = magnitude;
    invalidateFilter();
}

bool EventFilter::filterAcceptsRow(int row, const QModelIndex& parent) const
{
    const QAbstractItemModel* m = sourceModel();
    const double time =
        m->data(m->index(row, EventTableModel::Time, parent), EventTableModel::SortRole).toDouble();
    // Reads the sort role rather than the text, so an unknown magnitude arrives as -1e300 and
    // fails any minimum, while an unknown time fails any start bound.
    const double mag = m->data(m->index(row, EventTableModel::Magnitude, parent),
                               EventTableModel::SortRole)
                           .toDouble();
    // Both ends are inclusive, and a NAN bound is not tested.
    if (!std::isnan(from_) && time < from_)
        return false;
    if (!std::isnan(to_) && time > to_)
        return false;
    return std::isnan(minMag_) || mag >= minMag_;
}

bool EventFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Compares numbers, not the displayed text, in which "10.0" would come before "9.5".
    return left.data(EventTableModel::SortRole).toDouble() <
           right.data(EventTableModel::SortRole).toDouble();
}
