// The kept reference of the event view's load: every table read row by row
// on the calling thread and linked there, as loads worked before the worker
// pool. Switched by GxReference::EventLoad for sameness tests and benchmarks.
#include "GxEventView_p.h"

int GxEventView::readAllByRows()
{
    State& s = *state_;
    s.bulk = true;
    for (long i = 0; i < db_->tableCount(); ++i) {
        const CssTable::Sink sink = [&s, i](const CssRow& row, long record) {
            s.onRow(i, row, record);
        };
        if (db_->table(i).readNew(sink) < 0)
            return -1;
    }
    s.link();
    return 0;
}
