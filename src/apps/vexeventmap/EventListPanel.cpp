// The event list beside the map: see EventListPanel.h.
#include "EventListPanel.h"

#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "EventTableModel.h"
#include "GxEventView.h"
#include "GxEventWindow.h"
#include "VexMapEvents.h"
#include "MapPane.h"

namespace {

QDateTimeEdit* timeEdit(QWidget* parent)
{
    auto* edit = new QDateTimeEdit(parent);
    // The edits work in UTC, as the epoch seconds read from them and the table's time column do.
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    edit->setCalendarPopup(true);
    return edit;
}

}  // namespace

EventListPanel::EventListPanel(MapPane* pane, QWidget* parent) : QWidget(parent), pane_(pane)
{
    model_ = new EventTableModel(pane->map(), this);
    filter_ = new EventFilter(this);
    filter_->setSourceModel(model_);

    from_ = timeEdit(this);
    to_ = timeEdit(this);
    minMag_ = new QDoubleSpinBox(this);
    minMag_->setRange(-2.0, 10.0);
    minMag_->setSingleStep(0.5);
    minMag_->setDecimals(1);
    // The minimum doubles as "no limit": at -2.0 the box shows "any", and applyFilter() and
    // pushWindow() turn that value into NAN. The range's lower end is therefore not usable as a
    // real threshold.
    minMag_->setSpecialValueText(QStringLiteral("any"));
    minMag_->setValue(-2.0);
    count_ = new QLabel(this);

    table_ = new QTableView(this);
    table_->setModel(filter_);
    table_->setSortingEnabled(true);
    // Newest events first until the user clicks another header.
    table_->sortByColumn(EventTableModel::Time, Qt::DescendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A smaller face lets the five columns share the panel with the map.
    QFont small = table_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    table_->setFont(small);
    table_->horizontalHeader()->setFont(small);
    table_->verticalHeader()->hide();
    // Taken from the table's metrics after the smaller font is set, so the rows shrink with the
    // text.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("From"), from_);
    form->addRow(QStringLiteral("To"), to_);
    form->addRow(QStringLiteral("Min. magnitude"), minMag_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(form);
    layout->addWidget(count_);
    layout->addWidget(table_, 1);

    // Any change of either edit that reload() did not make itself counts as the user narrowing the
    // span. From then on refreshes leave both edits alone. The list is filtered at once, before
    // the map is given the window.
    const auto spanChanged = [this] {
        if (syncing_)
            return;
        narrowed_ = true;
        applyFilter();
        pushWindow();
    };
    connect(from_, &QDateTimeEdit::dateTimeChanged, this, spanChanged);
    connect(to_, &QDateTimeEdit::dateTimeChanged, this, spanChanged);
    // The magnitude does not set narrowed_: with the span untouched, pushWindow() still sends open
    // time bounds.
    connect(minMag_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
        if (syncing_)
            return;
        applyFilter();
        pushWindow();
    });
    // The selection model belongs to the model set on the view, so this connection has to come
    // after setModel().
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &EventListPanel::rowChosen);
    // A sort moves the selected row: bring it into view (after the view has
    // sorted, hence queued).
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        const QModelIndexList rows = table_->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            table_->scrollTo(rows.first(), QAbstractItemView::PositionAtCenter);
    }, Qt::QueuedConnection);
    connect(pane, &MapPane::eventsReloaded, this, &EventListPanel::reload);
    connect(pane, &MapPane::selectionChanged, this, &EventListPanel::showSelection);
    reload();
}

void EventListPanel::reload()
{
    // Writing to the edits below emits the same signals as typing does. The flag keeps those from
    // marking the span as narrowed or pushing a window back to the map, and keeps row changes from
    // selecting events.
    syncing_ = true;
    model_->reload();
    const auto span = pane_->timeSpan();
    const GxEventWindow& window = pane_->map()->eventsWindow();
    // A window with only a minimum magnitude does not count here; one finite time bound is enough.
    const bool windowed = std::isfinite(window.time_from) || std::isfinite(window.time_to);
    // The edits show whole minutes, so the start is rounded down and the end goes to the next
    // minute, which keeps the first and last events inside. A span of 125 to 185 seconds becomes
    // 120 to 240; an end of exactly 180 also becomes 240.
    if (std::isfinite(span.first)) {
        // The catalogue seen so far, to the minute (a window only ever
        // widens it, so that it can be widened again); a span the user
        // narrowed stays.
        const QDateTime lo = QDateTime::fromSecsSinceEpoch(
            static_cast<qint64>(std::floor(span.first / 60.0) * 60.0), Qt::UTC);
        const QDateTime hi = QDateTime::fromSecsSinceEpoch(
            static_cast<qint64>(std::floor(span.second / 60.0) * 60.0 + 60.0), Qt::UTC);
        // The edits are not held to that span: a date typed digit by digit
        // passes through dates outside it (typing the day of a later month).
        rangeLo_ = rangeLo_.isValid() ? std::min(rangeLo_, lo) : lo;
        rangeHi_ = rangeHi_.isValid() ? std::max(rangeHi_, hi) : hi;
        if (!narrowed_ && !windowed) {
            from_->setDateTime(lo);
            to_->setDateTime(hi);
        }
    }
    // A window given by the command line shows in the edits.
    if (windowed && !narrowed_) {
        // Set here so that the next refresh does not write over the window's bounds. A side the
        // window leaves open takes the range seen so far, or the edit's own limit if no event time
        // is known yet.
        narrowed_ = true;
        const auto at = [](double t, const QDateTime& open) {
            return std::isfinite(t) ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t), Qt::UTC)
                                    : open;
        };
        from_->setDateTime(at(window.time_from, rangeLo_.isValid() ? rangeLo_ : from_->minimumDateTime()));
        to_->setDateTime(at(window.time_to, rangeHi_.isValid() ? rangeHi_ : to_->maximumDateTime()));
    }
    if (std::isfinite(window.min_magnitude))
        minMag_->setValue(window.min_magnitude);
    // Cleared before the two calls below: applyFilter() returns at once while the flag is set, and
    // showSelection() sets and clears it on its own.
    syncing_ = false;
    applyFilter();
    showSelection(pane_->selectedIndex());
}

void EventListPanel::pushWindow()
{
    const auto seconds = [](const QDateTimeEdit* edit) {
        return static_cast<double>(edit->dateTime().toSecsSinceEpoch());
    };
    // NAN stands for an open bound. The edits hold the catalogue's span even when nobody chose it,
    // and sending that as a window would shut out events that come later.
    const double from = narrowed_ ? seconds(from_) : NAN;
    const double to = narrowed_ ? seconds(to_) : NAN;
    const double least = minMag_->value() <= minMag_->minimum() ? NAN : minMag_->value();
    pane_->setTimeWindow(from, to, least);
}

void EventListPanel::applyFilter()
{
    if (syncing_)
        return;
    // Until the user narrows it the span is the whole list, whatever comes.
    if (narrowed_)
        filter_->setTimeSpan(static_cast<double>(from_->dateTime().toSecsSinceEpoch()),
                             static_cast<double>(to_->dateTime().toSecsSinceEpoch()));
    else
        filter_->setTimeSpan(NAN, NAN);
    // Uses the same "any" test as pushWindow(), so list and map go by the same threshold.
    filter_->setMinimumMagnitude(minMag_->value() <= minMag_->minimum() ? NAN : minMag_->value());
    updateCount();
}

void EventListPanel::updateCount()
{
    count_->setText(QStringLiteral("%1 of %2 events").arg(filter_->rowCount()).arg(model_->rowCount()));
}

int EventListPanel::selectedEvent() const
{
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    // The table's row is a position in the sorted and filtered view. Mapped back to the source
    // model it is the event's index, since the model keeps its rows in the order of the map's
    // list.
    return filter_->mapToSource(rows.first()).row();
}

void EventListPanel::showSelection(int index)
{
    // Ends the round trip: a row the user chose selects the event on the map, whose signal comes
    // back here with the row already selected.
    if (selectedEvent() == index)
        return;
    syncing_ = true;
    const QModelIndex source = model_->index(index, 0);
    // An index of -1, or an event the filter hides, gives an invalid row; the table's selection is
    // then cleared while the map keeps its own.
    const QModelIndex row = source.isValid() ? filter_->mapFromSource(source) : QModelIndex();
    if (row.isValid()) {
        table_->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        table_->scrollTo(row);
    } else {
        table_->clearSelection();
    }
    syncing_ = false;
}

void EventListPanel::rowChosen()
{
    if (syncing_)
        return;
    const int index = selectedEvent();
    // A negative index comes when the selected row goes away, for example when a new filter hides
    // it. The map's selection is left as it is then.
    if (index >= 0 && index != pane_->selectedIndex())
        pane_->selectEvent(index, true);
}
