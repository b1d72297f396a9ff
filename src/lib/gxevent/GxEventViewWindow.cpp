// The event view's window on a flat-file catalogue: which blocks of the
// origin table a read leaves out (by the side index), the event and netmag
// blocks left out with them, the event and magnitude rows held back for the
// origins left out, and the reading of more blocks when another window
// needs them.
#include "GxEventView_p.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "CssDatabase.h"
#include "GxWorkerPool.h"
#include "gx_error.h"
#include "gx_reference_p.h"

using namespace gxev_view;

namespace {

using OridRanges = std::vector<std::pair<int64_t, int64_t>>;

// Sorts closed ranges and merges those that meet.
void mergeRanges(OridRanges* r)
{
    std::sort(r->begin(), r->end());
    size_t n = 0;
    for (const auto& x : *r) {
        if (n > 0 && x.first <= (*r)[n - 1].second)
            (*r)[n - 1].second = std::max((*r)[n - 1].second, x.second);
        else
            (*r)[n++] = x;
    }
    r->resize(n);
}

// Whether lo..hi meets one of the merged ranges.
bool meets(int64_t lo, int64_t hi, const OridRanges& r)
{
    const auto it = std::lower_bound(
        r.begin(), r.end(), lo,
        [](const std::pair<int64_t, int64_t>& x, int64_t v) { return x.second < v; });
    return it != r.end() && it->first <= hi;
}

}  // namespace

void GxEventView::planOriginBlocks(GxWorkerPool* pool)
{
    State& s = *state_;
    CssDatabase* files = db_->files();
    if (!files || window_.whole())
        return;
    CssTable& t = files->table(T_ORIGIN);
    s.index = CssOriginIndex::open(files->prefix(), t.path(), t.schema(), pool);
    if (!s.index)
        return;
    std::vector<CssSkip> skips;
    const std::vector<CssOriginBlock>& blocks = s.index->blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        const CssOriginBlock& b = blocks[i];
        if (s.index->skippable(i, window_)) {
            skips.push_back(CssSkip{b.from, b.to, b.lines, b.rows});
            s.originRowsUnread += b.rows;  // an estimate until the read says
        } else if (b.rows > 0) {
            s.readOrids.emplace_back(b.oridMin, b.oridMax);
        }
    }
    mergeRanges(&s.readOrids);
    s.originSkipsPlanned = skips.size();
    t.skipOnNextRead(std::move(skips), s.index->device(), s.index->inode());
}

void GxEventView::planLinkedBlocks(long table, GxWorkerPool* pool)
{
    State& s = *state_;
    CssDatabase* files = db_->files();
    // Only a read on the pool leaves ranges out.
    if (!files || !pool || !s.index || s.originSkipsPlanned == 0 ||
        gx_reference(GxReference::LinkedBlocks))
        return;
    CssTable& t = files->table(table);
    State::LinkedSkips& l = s.linked[State::linkedSlot(table)];
    l.index = CssOriginIndex::open(files->prefix(), t.path(), t.schema(), pool,
                                   table == T_EVENT ? CssIndexKind::Event : CssIndexKind::Netmag);
    if (!l.index)
        return;
    std::vector<CssSkip> skips;
    const std::vector<CssOriginBlock>& blocks = l.index->blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (l.index->linkUnread(i, s.readOrids)) {
            const CssOriginBlock& b = blocks[i];
            skips.push_back(CssSkip{b.from, b.to, b.lines, b.rows});
        }
    }
    t.skipOnNextRead(std::move(skips), l.index->device(), l.index->inode());
}

void GxEventView::State::noteLinkedSkip(long table, const CssSkip& range, long firstRecord)
{
    LinkedSkips& l = linked[linkedSlot(table)];
    l.ranges.push_back(range);
    l.firstRecords.push_back(firstRecord);
    // The orids its rows point at, from its block.
    const std::vector<CssOriginBlock>& blocks = l.index->blocks();
    const auto b = std::lower_bound(
        blocks.begin(), blocks.end(), range.from,
        [](const CssOriginBlock& x, uint64_t from) { return x.from < from; });
    if (b != blocks.end() && b->from == range.from)
        l.links.emplace_back(b->linkMin, b->linkMax);
    else
        l.links.emplace_back(INT64_MIN, INT64_MAX);
    if (table == T_EVENT) {
        // Ids of a range left out occur nowhere else: one event a row.
        l.orders.push_back(nextOrder);
        nextOrder += range.rows;
    }
    linkedRowsUnread += range.rows;
}

long GxEventView::State::orderOf(long record)
{
    const LinkedSkips& l = linked[0];
    if (!readingBack || l.firstRecords.empty())
        return nextOrder++;
    const auto it = std::upper_bound(l.firstRecords.begin(), l.firstRecords.end(), record);
    if (it == l.firstRecords.begin())
        return nextOrder++;
    const size_t k = static_cast<size_t>(it - l.firstRecords.begin()) - 1;
    return l.orders[k] + (record - static_cast<long>(l.firstRecords[k]));
}

int GxEventView::checkLinkedBlocks()
{
    State& s = *state_;
    if (s.linkedRowsUnread == 0 || !s.index)
        return 0;
    // The event and netmag blocks were chosen by the origin blocks planned:
    // when the read did otherwise (rows appended since the index was made,
    // the table changed under it), they are read after all.
    const CssTable& t = db_->files()->table(T_ORIGIN);
    const std::vector<CssOriginBlock>& blocks = s.index->blocks();
    const int64_t indexed = blocks.empty() ? 0 : blocks.back().firstRecord + blocks.back().rows;
    if (t.skipped().size() == s.originSkipsPlanned && t.rowCount() == indexed)
        return 0;
    return readLinkedBack(false);
}

int GxEventView::readLinkedBack(bool settle, const OridRanges* orids)
{
    State& s = *state_;
    if (s.linkedRowsUnread == 0)
        return 0;
    // The ranges to read: all, or those pointing at the orids given.
    std::vector<uint8_t> pick[2];
    for (int k = 0; k < 2; ++k) {
        const State::LinkedSkips& l = s.linked[k];
        pick[k].assign(l.ranges.size(), 1);
        for (size_t i = 0; orids && i < l.ranges.size(); ++i)
            pick[k][i] = meets(l.links[i].first, l.links[i].second, *orids);
    }
    GxWorkerPool& pool = GxWorkerPool::shared();
    // Taken as a whole read takes them: held for their origins.
    const bool wasBulk = s.bulk;
    s.bulk = true;
    s.readingBack = true;
    const size_t eventsBefore = s.heldEvents.size(), netmagsBefore = s.heldNetmags.size();
    int rc = 0;
    for (long table : {T_EVENT, T_NETMAG}) {
        const int k = State::linkedSlot(table);
        const State::LinkedSkips& l = s.linked[k];
        std::vector<CssSkip> ranges;
        std::vector<int64_t> firsts;
        for (size_t i = 0; i < l.ranges.size(); ++i) {
            if (pick[k][i]) {
                ranges.push_back(l.ranges[i]);
                firsts.push_back(l.firstRecords[i]);
            }
        }
        if (ranges.empty())
            continue;
        const std::unique_ptr<CssTable::Handler> h = s.handlerOf(table);
        h->skip = nullptr;
        if (db_->files()->table(table).readSkipped(ranges, firsts, *h, pool, loadThreads_) < 0) {
            rc = -1;
            break;
        }
    }
    s.bulk = wasBulk;
    s.readingBack = false;
    if (rc != 0)
        return rc;
    for (int k = 0; k < 2; ++k) {
        State::LinkedSkips& l = s.linked[k];
        size_t n = 0;
        for (size_t i = 0; i < l.ranges.size(); ++i) {
            if (pick[k][i]) {
                s.linkedRowsUnread -= l.ranges[i].rows;
                continue;
            }
            l.ranges[n] = l.ranges[i];
            l.firstRecords[n] = l.firstRecords[i];
            l.links[n] = l.links[i];
            if (!l.orders.empty())
                l.orders[n] = l.orders[i];
            ++n;
        }
        l.ranges.resize(n);
        l.firstRecords.resize(n);
        l.links.resize(n);
        if (!l.orders.empty())
            l.orders.resize(n);
    }
    if (settle)
        s.settleReadBack(eventsBefore, netmagsBefore);
    return 0;
}

void GxEventView::State::settleReadBack(size_t eventsBefore, size_t netmagsBefore)
{
    // Both parts are in order already as a rule: merged, not sorted again.
    const auto byOrid = [](const HeldNetmag& a, const HeldNetmag& b) {
        return std::tie(a.values.orid, a.record) < std::tie(b.values.orid, b.record);
    };
    const auto mid = heldNetmags.begin() + static_cast<std::ptrdiff_t>(netmagsBefore);
    if (std::is_sorted(mid, heldNetmags.end(), byOrid))
        std::inplace_merge(heldNetmags.begin(), mid, heldNetmags.end(), byOrid);
    else
        std::sort(heldNetmags.begin(), heldNetmags.end(), byOrid);
    const size_t byPreforBefore = heldByPrefor.size();
    late = true;
    for (size_t i = eventsBefore; i < heldEvents.size(); ++i) {
        HeldEvent& h = heldEvents[i];
        const OriginNode* o = h.prefor >= 0 ? originById.get(h.prefor) : nullptr;
        if (o && o->hasRow())
            materialize(&h);
        else
            heldByPrefor.push_back(&h);
    }
    late = false;
    if (eventsUnsorted)
        std::stable_sort(events.begin(), events.end(), earlier);
    eventsUnsorted = false;
    const auto byPrefor = [](const HeldEvent* a, const HeldEvent* b) {
        return a->prefor < b->prefor;
    };
    const auto from = heldByPrefor.begin() + static_cast<std::ptrdiff_t>(byPreforBefore);
    if (std::is_sorted(from, heldByPrefor.end(), byPrefor))
        std::inplace_merge(heldByPrefor.begin(), from, heldByPrefor.end(), byPrefor);
    else
        std::stable_sort(heldByPrefor.begin(), heldByPrefor.end(), byPrefor);
}

void GxEventView::State::attachHeld(long orid)
{
    const auto byOrid = [](const HeldNetmag& a, const HeldNetmag& b) {
        return a.values.orid < b.values.orid;
    };
    HeldNetmag key{};
    key.values.orid = orid;
    const auto range = std::equal_range(heldNetmags.begin(), heldNetmags.end(), key, byOrid);
    for (auto it = range.first; it != range.second; ++it) {
        // A row of the magid read since (an append) is newer.
        const MagNode* m = magById.get(it->values.magid);
        if (m && m->hasRow() && m->rec.dbnetmag.record > it->record)
            continue;
        take(it->values, it->record);
    }
}

void GxEventView::noteOriginBlocks()
{
    State& s = *state_;
    s.settleHeld();
    if (!s.index)
        return;
    const std::vector<CssSkip>& skipped = db_->files()->table(T_ORIGIN).skipped();
    const std::vector<CssOriginBlock>& blocks = s.index->blocks();
    s.blockRead.assign(blocks.size(), 1);
    s.originRowsUnread = 0;
    size_t k = 0;
    for (size_t i = 0; i < blocks.size() && k < skipped.size(); ++i) {
        if (blocks[i].from == skipped[k].from) {
            s.blockRead[i] = 0;
            s.originRowsUnread += blocks[i].rows;
            ++k;
        }
    }
}

int GxEventView::readWindowBlocks(const GxEventWindow& window)
{
    State& s = *state_;
    if (!s.index || s.originRowsUnread == 0)
        return 0;
    CssTable& t = db_->files()->table(T_ORIGIN);
    const std::vector<CssOriginBlock>& blocks = s.index->blocks();
    std::vector<CssSkip> ranges;
    std::vector<int64_t> firstRecords;
    std::vector<size_t> which;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (s.blockRead[i] || s.index->skippable(i, window))
            continue;
        const CssOriginBlock& b = blocks[i];
        ranges.push_back(CssSkip{b.from, b.to, b.lines, b.rows});
        firstRecords.push_back(b.firstRecord);
        which.push_back(i);
    }
    if (ranges.empty())
        return 0;
    int64_t rows = 0;
    OridRanges orids;
    for (size_t i : which) {
        rows += blocks[i].rows;
        orids.emplace_back(blocks[i].oridMin, blocks[i].oridMax);
    }
    mergeRanges(&orids);
    // The event and netmag rows of these origins first; all of them once
    // every origin is read.
    if (readLinkedBack(true, rows < s.originRowsUnread ? &orids : nullptr) != 0)
        return -1;
    const std::unique_ptr<CssTable::Handler> h = s.handlerOf(T_ORIGIN);
    GxWorkerPool& pool = GxWorkerPool::shared();
    const bool onPool = !pool.onWorker();
    if (onPool)
        s.makeRoom(static_cast<size_t>(rows), static_cast<size_t>(rows), pool, loadThreads_);
    s.late = true;
    const long read = t.readSkipped(ranges, firstRecords, *h, pool, loadThreads_);
    if (onPool)
        s.dropSpare();
    // Events made in between are put in reading order and linked, also
    // when the read failed half way (what was taken stays right).
    s.late = false;
    if (s.eventsUnsorted)
        std::stable_sort(s.events.begin(), s.events.end(), State::earlier);
    s.eventsUnsorted = false;
    if (read >= 0) {
        for (size_t i : which) {
            s.blockRead[i] = 1;
            s.originRowsUnread -= blocks[i].rows;
        }
        if (s.originRowsUnread == 0)
            s.releaseHeld();
    }
    // The caller sets the window and makes the shown list anew; when the
    // read failed the window stays, and the list is made for it here.
    s.refilterNext = true;
    s.link();
    s.refilterNext = false;
    if (read < 0)
        s.refilter();
    return read < 0 ? -1 : 0;
}

void GxEventView::State::hold(const EventValues& v, long record)
{
    HeldEvent* h = heldById.get(v.evid);
    if (!h) {
        heldEvents.push_back(HeldEvent{v.evid, v.prefor, orderOf(record), v.lddate, record, true});
        heldById.put(v.evid, &heldEvents.back());
        return;
    }
    h->prefor = v.prefor;  // a later row of the event
    h->lddate = v.lddate;
    h->record = record;
}

void GxEventView::State::materialize(HeldEvent* h)
{
    EventNode* e = event(h->evid);
    e->rec.order = h->order;
    e->rec.prefor = h->prefor;
    e->rec.lddate = h->lddate;
    e->rec.dbevent = db->ref(T_EVENT, h->record);
    h->alive = false;
    heldById.put(h->evid, nullptr);
    if (events.empty() || earlier(events.back(), e)) {
        events.push_back(e);
    } else if (late) {
        events.push_back(e);  // put in order once the blocks are read
        eventsUnsorted = true;
    } else {
        events.insert(std::lower_bound(events.begin(), events.end(), e, earlier), e);
    }
    markDirty(e);
}

void GxEventView::State::settleHeld()
{
    // Usually in order already: rows are written in id order. Rows read
    // back later go to their place in the file.
    const auto byOrid = [](const HeldNetmag& a, const HeldNetmag& b) {
        return std::tie(a.values.orid, a.record) < std::tie(b.values.orid, b.record);
    };
    if (!std::is_sorted(heldNetmags.begin(), heldNetmags.end(), byOrid))
        std::sort(heldNetmags.begin(), heldNetmags.end(), byOrid);
    heldByPrefor.reserve(heldEvents.size());
    for (HeldEvent& h : heldEvents) {
        if (!h.alive)
            continue;
        const OriginNode* o = h.prefor >= 0 ? originById.get(h.prefor) : nullptr;
        if (o && o->hasRow())
            materialize(&h);
        else
            heldByPrefor.push_back(&h);
    }
    const auto byPrefor = [](const HeldEvent* a, const HeldEvent* b) {
        return a->prefor < b->prefor;
    };
    if (!std::is_sorted(heldByPrefor.begin(), heldByPrefor.end(), byPrefor))
        std::stable_sort(heldByPrefor.begin(), heldByPrefor.end(), byPrefor);
}

void GxEventView::State::attachHeldEvents(long orid)
{
    const auto range = std::equal_range(
        heldByPrefor.begin(), heldByPrefor.end(), orid,
        [](const auto& a, const auto& b) {
            const auto key = [](const auto& x) {
                if constexpr (std::is_pointer_v<std::decay_t<decltype(x)>>)
                    return x->prefor;
                else
                    return static_cast<long>(x);
            };
            return key(a) < key(b);
        });
    for (auto it = range.first; it != range.second; ++it)
        if ((*it)->alive && (*it)->prefor == orid)
            materialize(*it);
}

void GxEventView::State::releaseHeld()
{
    // Every origin is read: what is still held is what a whole read makes
    // of rows whose origin never came (events without a preferred origin,
    // magnitudes of an origin to come).
    late = true;
    for (HeldEvent& h : heldEvents)
        if (h.alive)
            materialize(&h);
    late = false;
    if (eventsUnsorted)
        std::stable_sort(events.begin(), events.end(), earlier);
    eventsUnsorted = false;
    for (const HeldNetmag& n : heldNetmags) {
        const MagNode* m = magById.get(n.values.magid);
        if (m && m->hasRow() && m->rec.dbnetmag.record >= n.record)
            continue;  // taken, or a newer row of the magid
        take(n.values, n.record);
    }
    std::deque<HeldEvent>().swap(heldEvents);
    heldById.clear();
    std::vector<HeldEvent*>().swap(heldByPrefor);
    std::vector<HeldNetmag>().swap(heldNetmags);
}
