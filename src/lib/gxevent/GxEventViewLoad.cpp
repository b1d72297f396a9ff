// Loading the event view: opening a database, reading its tables (whole
// tables on the worker pool, appends on the calling thread) and turning each
// row into the view's records.
#include "GxEventView_p.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "CssDatabase.h"
#include "GxWorkerPool.h"
#include "gx_error.h"
#include "gx_reference_p.h"

using namespace gxev_view;

// Turns a column name into its index in the table's schema. A name the schema lacks ends the
// process, so a mistake in the field tables shows at the first use of F() and no row is read
// through index -1.
int gxev_view::fieldOf(long table, const char* name)
{
    const int i = css_schema(css_table_names()[static_cast<size_t>(table)])->fieldIndex(name);
    if (i < 0)
        std::abort();
    return i;
}

// The field indexes are looked up once, on the first call, and then shared. Initialisation of a
// local static is thread-safe, which matters because prepare() calls this and may run on several
// workers at once.
const Fields& gxev_view::F()
{
    static const Fields f;
    return f;
}

namespace {

// Gives 0.0 when the text cannot be parsed as a load date, so such a row still loads and sorts as
// the oldest by lddate.
double lddateOf(const CssRow& row, int field)
{
    double t = 0.0;
    return css_parse_lddate(row.text(field), &t) ? t : 0.0;
}

}  // namespace

// Empties the state but keeps the lists handed to callers alive: they are cleared, not freed, so a
// caller's list pointer stays good while the records it pointed to are gone. The maps, vectors and
// extras go first and the pools last, because the former hold pointers to nodes that the pools
// own.
void GxEventView::State::clear()
{
    extras.clear();
    windowDetections.clear();
    for (auto& l : handedLists)
        l->clear();
    events.clear();
    eventById.clear();
    originById.clear();
    magById.clear();
    commentedMagids.clear();
    momentById.clear();
    momentsByEvid.clear();
    assocs.clear();
    assocByOrid.clear();
    assocByArid.clear();
    arrivals.clear();
    detections.clear();
    sites.clear();
    dirtyEvents.clear();
    dirtyOrigins.clear();
    strays.clear();
    shown.clear();
    // Makes the next refreshEvents() fill its list from the start instead of adding to what an
    // earlier refresh left there.
    shownEdited = true;
    nextOrder = 0;
    bulk = false;
    index.reset();
    blockRead.clear();
    heldNetmags.clear();
    heldEvents.clear();
    heldById.clear();
    heldByPrefor.clear();
    eventsUnsorted = false;
    originRowsUnread = 0;
    for (LinkedSkips& l : linked)
        l = LinkedSkips();
    readOrids.clear();
    originSkipsPlanned = 0;
    linkedRowsUnread = 0;
    readingBack = false;
    late = false;
    eventPool.clear();
    originPool.clear();
    magPool.clear();
    momentPool.clear();
    stamagPool.clear();
    mechanismPool.clear();
    listPool.clear();
}


// A null *list gets a new list that the state owns and keeps until it is destroyed. A list passed
// in is used again. Either way it comes back empty, so callers append without looking for old
// entries.
PtrList* GxEventView::State::handOut(PtrList** list)
{
    if (!*list) {
        handedLists.push_back(std::make_unique<PtrList>());
        *list = handedLists.back().get();
    }
    (*list)->clear();
    return *list;
}


void GxEventView::State::removeFrom(PtrList* list, void* p)
{
    if (!list)
        return;
    // Walks from the end so that a removal does not shift an entry still to be looked at. The loop
    // goes on after a match, so a pointer that is in the list twice is removed twice.
    for (int i = list->size() - 1; i >= 0; --i)
        if (list->get(i) == p)
            list->remove(i);
}


// Finds the event or makes an empty one, so an origin row can name an evid before that event's own
// row is read. The origins list is made here at once, which is why take() for an origin appends
// without a null check. The new event is not put in `events`; that happens when its row is taken.
EventNode* GxEventView::State::event(long evid)
{
    EventNode* e = eventById.get(evid);
    if (!e) {
        e = eventPool.make();
        e->rec.evid = evid;
        e->rec.prefor = -1;
        e->rec.dbevent = DbRef::invalid();
        e->rec.origins = listPool.make();
        eventById.put(evid, e);
    }
    return e;
}


// Finds the origin or makes one with null values (-999.0 for position and depth, evid -1). Rows of
// origerr, netmag, fmech and mt can thus refer to an origin whose own row comes later. Its other
// lists stay null until something is added to them.
OriginNode* GxEventView::State::origin(long orid)
{
    OriginNode* o = originById.get(orid);
    if (!o) {
        o = originPool.make();
        o->rec.orid = orid;
        o->evid = -1;
        o->rec.time = kNullTime;
        o->rec.lat = o->rec.lon = o->rec.depth = -999.0;
        o->rec.dborigin = o->rec.dborigerr = DbRef::invalid();
        originById.put(orid, o);
    }
    return o;
}


// Finds the magnitude or makes one tied to no origin (orid -1), so stamag rows may come before
// their netmag row.
MagNode* GxEventView::State::magnitude(long magid)
{
    MagNode* m = magById.get(magid);
    if (!m) {
        m = magPool.make();
        m->rec.magid = magid;
        m->rec.dbnetmag = DbRef::invalid();
        m->orid = -1;
        magById.put(magid, m);
    }
    return m;
}


// Sizes the pools and maps from the table files before any row is read. A source without files
// gives nothing to measure, so the load then simply grows the containers as it goes.
void GxEventView::State::reserve(GxWorkerPool& pool, int nworkers)
{
    CssDatabase* files = db->files();
    if (!files)
        return;
    // Estimates rows as file size over the fixed row width plus one byte for the line end: with a
    // width of 99, a file of 25000 bytes counts as 250 rows. A file that cannot be examined counts
    // as 0. This is only a size hint, and dropSpare() gives back the surplus.
    const auto rows = [files](long table) {
        struct stat st {};
        const CssTable& t = files->table(table);
        return ::stat(t.path().c_str(), &st) == 0
                   ? static_cast<size_t>(st.st_size) /
                         (static_cast<size_t>(t.schema().width) + 1)
                   : 0;
    };
    // With origin rows left unread, only the events of the origins read are
    // made.
    const size_t origins =
        rows(T_ORIGIN) - std::min<size_t>(rows(T_ORIGIN), static_cast<size_t>(originRowsUnread));
    // Example: with 1000 origin rows of which 900 are left unread, 100 origins remain, so room is
    // made for at most 100 events even if the event table has 800 rows.
    const size_t events = originRowsUnread > 0 ? std::min(origins, rows(T_EVENT)) : rows(T_EVENT);
    makeRoom(events, origins, pool, nworkers);
}

// Reserves the pools, then lets the workers construct the records ahead of the load. One list is
// reserved for each event because event() makes one origins list each time, with room for a single
// origin.
void GxEventView::State::makeRoom(size_t events, size_t origins, GxWorkerPool& pool, int nworkers)
{
    eventPool.reserve(events);
    listPool.reserve(events, [](PtrList* l) { l->reserve(1); });
    originPool.reserve(origins);
    pool.run(
        [this](int, int) {
            for (bool more = true; more;) {
                // The first two results are kept in variables so that each turn advances all three
                // pools. Chained directly with ||, a pool that still had work would keep the later
                // ones from being called.
                const bool event = eventPool.makeAhead();
                const bool list = listPool.makeAhead();
                more = originPool.makeAhead() || event || list;
            }
        },
        nworkers);
    gxev_reserve(this->events, events, events / 8 + 1024, pool, nworkers);
    eventById.reserve(events + 1, pool, nworkers);
    originById.reserve(origins + 1, pool, nworkers);
}

// Returns what makeRoom() prepared beyond what the rows used. It belongs after the tables are
// read, since the estimates from file sizes can be too high.
void GxEventView::State::dropSpare()
{
    eventPool.dropSpare();
    listPool.dropSpare();
    originPool.dropSpare();
    eventById.trim();
    originById.trim();
}


// The prepare() functions copy values out of the row and touch nothing of the state, so they can
// run on a worker. The matching take() changes the shared maps and lists and is kept apart for
// that reason.
void GxEventView::State::prepare(const CssRow& row, EventValues* v)
{
    const Fields& f = F();
    v->evid = row.integer(f.ev_evid);
    v->prefor = row.integer(f.ev_prefor);
    v->lddate = lddateOf(row, f.ev_lddate);
}

void GxEventView::State::take(const EventValues& v, long record)
{
    if (bulk && originRowsUnread > 0) {
        hold(v, record);  // linked once the origins are read
        return;
    }
    EventNode* e = event(v.evid);
    // The first row of an event gives it its order and its place in `events`. A later row with the
    // same evid changes only prefor, lddate and the database reference, so the event is not listed
    // twice.
    if (!e->hasRow()) {
        // An event held back earlier has a place already; giving it a new order here would move it
        // behind events read after it.
        HeldEvent* h = heldEvents.empty() ? nullptr : heldById.get(v.evid);
        if (h) {
            materialize(h);  // keeps the place it was first read in
        } else {
            e->rec.order = orderOf(record);
            events.push_back(e);
        }
    }
    e->rec.prefor = v.prefor;
    e->rec.lddate = v.lddate;
    e->rec.dbevent = db->ref(T_EVENT, record);
    markDirty(e);
}


void GxEventView::State::prepare(const CssRow& row, OriginValues* v)
{
    const Fields& f = F();
    v->orid = row.integer(f.or_orid);
    v->evid = row.integer(f.or_evid);
    v->nass = row.integer(f.or_nass);
    v->ndef = row.integer(f.or_ndef);
    v->lat = row.number(f.or_lat);
    v->lon = row.number(f.or_lon);
    v->depth = row.number(f.or_depth);
    v->time = row.number(f.or_time);
    v->lddate = lddateOf(row, f.or_lddate);
}

// Adds an origin or updates it in place, keeping it in the origins list of exactly the event its
// latest row names. Both the event it leaves and the one it joins are marked dirty, as is the
// origin itself.
void GxEventView::State::take(const OriginValues& v, long record)
{
    // While `late` is set, a row does not overwrite an origin that already has one, so values read
    // earlier from the table's newer rows are kept.
    const OriginNode* had = originById.get(v.orid);
    if (late && had && had->hasRow())
        return;
    // Must be worked out before origin() and the assignments below, after which the origin counts
    // as known. It tells whether held rows may be waiting for this orid.
    const bool first = !had || !had->hasRow();
    OriginNode* o = origin(v.orid);
    const long evid = v.evid;
    // Example: when orid 7 moves from evid 3 to evid 5, it is taken out of event 3's list and
    // appended to event 5's. When the evid is unchanged this block is skipped, so reading the row
    // again adds no second entry.
    if (!o->hasRow() || o->evid != evid) {
        if (o->hasRow()) {
            EventNode* old = eventById.get(o->evid);
            if (old) {
                removeFrom(old->rec.origins, &o->rec);
                markDirty(old);
            }
        }
        o->evid = evid;
        event(evid)->rec.origins->append(&o->rec);
    }
    GXEVOrigin& r = o->rec;
    r.lat = v.lat;
    r.lon = v.lon;
    r.depth = v.depth;
    r.time = v.time;
    r.nass = v.nass;
    r.ndef = v.ndef;
    r.lddate = v.lddate;
    r.dborigin = db->ref(T_ORIGIN, record);
    markDirty(o);
    markDirty(event(evid));
    // Netmag rows held because their origin had no row can be attached now. Held events that
    // prefer this origin are brought in here only outside a bulk load; in a bulk load they wait
    // for the linking at its end.
    if (first && !heldNetmags.empty())
        attachHeld(v.orid);
    if (first && !bulk && !heldByPrefor.empty())
        attachHeldEvents(v.orid);
}


void GxEventView::State::prepare(const CssRow& row, OrigerrValues* v)
{
    v->orid = row.integer(F().oe_orid);
}

// Only the reference to the origerr row is kept. The origin is made if it is not known yet, so the
// two tables may be read in either order.
void GxEventView::State::take(const OrigerrValues& v, long record)
{
    origin(v.orid)->rec.dborigerr = db->ref(T_ORIGERR, record);
}

void GxEventView::State::prepare(const CssRow& row, NetmagValues* v)
{
    const Fields& f = F();
    v->magid = row.integer(f.nm_magid);
    v->orid = row.integer(f.nm_orid);
    v->magnitude = row.number(f.nm_magnitude);
    copyText(v->magtype, row.value(f.nm_magtype));
    v->commented = row.integer(f.nm_commid) >= 0;
}

void GxEventView::State::take(const NetmagValues& v, long record)
{
    if (bulk && originRowsUnread > 0) {
        // Its origin may be in a block left unread: hold the row rather
        // than make an origin for it.
        const OriginNode* o = originById.get(v.orid);
        if (!o || !o->hasRow()) {
            heldNetmags.push_back(HeldNetmag{v, record});
            return;
        }
    }
    MagNode* m = magnitude(v.magid);
    const long orid = v.orid;
    // Works as for origins: a magnitude whose orid changed leaves the old origin's list before it
    // joins the new one, and an unchanged orid leaves the list alone.
    if (!m->hasRow() || m->orid != orid) {
        if (m->hasRow()) {
            OriginNode* old = originById.get(m->orid);
            if (old) {
                removeFrom(old->rec.magnitudes, &m->rec);
                markDirty(old);
            }
        }
        m->orid = orid;
        OriginNode* o = origin(orid);
        if (!o->rec.magnitudes)
            o->rec.magnitudes = listPool.make();
        o->rec.magnitudes->append(&m->rec);
    }
    // Copies the whole array, terminator included, so the record's magtype must be at least as
    // large as the one in NetmagValues.
    std::memcpy(m->rec.magtype, v.magtype, sizeof v.magtype);
    m->rec.magnitude = v.magnitude;
    // The erase matters for a row read again: a magnitude that had a comment id and lost it must
    // leave the set.
    if (v.commented)
        commentedMagids.insert(v.magid);
    else
        commentedMagids.erase(v.magid);
    m->rec.dbnetmag = db->ref(T_NETMAG, record);
    markDirty(origin(orid));
}


// Each row adds one more station magnitude to its magid; none is looked up or replaced. The
// magnitude is made if its netmag row has not been read yet.
void GxEventView::State::onStamag(const CssRow& row, long record)
{
    const Fields& f = F();
    const long magid = row.integer(f.sm_magid);
    MagNode* m = magnitude(magid);
    if (!m->rec.stamags)
        m->rec.stamags = listPool.make();
    GXEVStamag* s = stamagPool.make();
    s->magid = magid;
    s->magnitude = row.number(f.sm_magnitude);
    s->dbstamag = db->ref(T_STAMAG, record);
    s->dbwfmeas = DbRef::invalid();
    m->rec.stamags->append(s);
}


// Mechanism rows have no key: each is one more of its origin's (a reset
// reads them anew). Rows of no origin are not kept.
void GxEventView::State::onMechanism(const CssRow& row, long record)
{
    const Fields& f = F();
    const long orid = row.integer(f.fm_orid);
    if (orid < 0)
        return;
    GXEVMechanism* m = mechanismPool.make();
    for (int i = 0; i < 2; ++i) {
        m->strike[i] = row.number(f.fm_planes[i][0]);
        m->dip[i] = row.number(f.fm_planes[i][1]);
        m->rake[i] = row.number(f.fm_planes[i][2]);
    }
    m->lddate = lddateOf(row, f.fm_lddate);
    m->dbfmech = db->ref(T_FMECH, record);
    OriginNode* o = origin(orid);
    if (!o->rec.mechanisms)
        o->rec.mechanisms = listPool.make();
    o->rec.mechanisms->append(m);
    markDirty(o);
}


void GxEventView::State::prepare(const CssRow& row, MtValues* v)
{
    const Fields& f = F();
    v->mtid = row.integer(f.mt_mtid);
    v->orid = row.integer(f.mt_orid);
    v->evid = row.integer(f.mt_evid);
    v->lddate = lddateOf(row, f.mt_lddate);
}

// A known mtid is first detached from its old origin and event and then attached as if new.
// Reading the same row twice therefore leaves one entry, though it moves to the end of the lists.
void GxEventView::State::take(const MtValues& v, long record)
{
    const long mtid = v.mtid;
    MomentNode* m = momentById.get(mtid);
    if (m) {
        OriginNode* old = originById.get(m->orid);
        if (old) {
            removeFrom(old->rec.moments, &m->rec);
            markDirty(old);
        }
        auto it = momentsByEvid.find(m->evid);
        if (it != momentsByEvid.end())
            it->second.erase(std::remove(it->second.begin(), it->second.end(), m),
                             it->second.end());
        markDirty(eventById.get(m->evid));
    } else {
        m = momentPool.make();
        momentById.put(mtid, m);
    }
    m->rec.mtid = mtid;
    m->rec.lddate = v.lddate;
    m->rec.dbmt = db->ref(T_MT, record);
    m->orid = v.orid;
    m->evid = v.evid;
    // A negative orid or evid means no link on that side. An unknown origin is made, but an
    // unknown event is not: the moment waits in momentsByEvid under its evid.
    if (m->orid >= 0) {
        OriginNode* o = origin(m->orid);
        if (!o->rec.moments)
            o->rec.moments = listPool.make();
        o->rec.moments->append(&m->rec);
        markDirty(o);
    }
    if (m->evid >= 0) {
        momentsByEvid[m->evid].push_back(m);
        markDirty(eventById.get(m->evid));
    }
}


void GxEventView::State::onAssoc(const CssRow& row, long record)
{
    const Fields& f = F();
    AssocRow a{};
    a.arid = row.integer(f.as_arid);
    a.orid = row.integer(f.as_orid);
    copyText(a.sta, row.value(f.as_sta));
    copyText(a.phase, row.value(f.as_phase));
    const std::string_view td = row.value(f.as_timedef);
    a.timedef = td.empty() ? '-' : td[0];
    a.delta = row.isNull(f.as_delta) ? -1.0 : row.number(f.as_delta);
    a.timeres = row.isNull(f.as_timeres) ? 0.0 : row.number(f.as_timeres);
    a.record = record;
    std::vector<uint32_t>& same = assocByOrid[a.orid];
    // A repeated association is overwritten at the same index. Neither key changed, so the indexes
    // stored in assocByOrid and assocByArid remain right.
    for (uint32_t i : same) {
        if (assocs[i].arid == a.arid) {
            assocs[i] = a;
            return;
        }
    }
    const uint32_t i = static_cast<uint32_t>(assocs.size());
    assocs.push_back(a);
    same.push_back(i);
    assocByArid[a.arid].push_back(i);
}


void GxEventView::State::addPick(PickStore& store, PickRow p)
{
    const auto it = store.byArid.find(p.arid);
    // The time index files a row under the time it was added with, so a row may be overwritten
    // only if its time is the same. Example: arid 5 at 100.0 read twice stays one row; arid 5 at
    // 101.5 becomes a new row, and byArid then leads to that one.
    if (it != store.byArid.end() && p.arid >= 0 && store.rows[it->second].time == p.time) {
        store.rows[it->second] = p;  // the same pick again: replace
        return;
    }
    const uint32_t i = static_cast<uint32_t>(store.rows.size());
    store.rows.push_back(p);
    // Picks without an arid can be found by time only. Entering them here would make them all
    // share one key.
    if (p.arid >= 0)
        store.byArid[p.arid] = i;
    store.times.add(p.time, i);
}


void GxEventView::State::onArrival(const CssRow& row, long record)
{
    const Fields& f = F();
    PickRow p{};
    p.arid = row.integer(f.ar_arid);
    p.time = row.number(f.ar_time);
    copyText(p.sta, row.value(f.ar_sta));
    copyText(p.chan, row.value(f.ar_chan));
    copyText(p.phase, row.value(f.ar_iphase));
    p.lddate = lddateOf(row, f.ar_lddate);
    p.record = record;
    addPick(arrivals, p);
}


// Leaves the phase empty, since no phase is read for a detection. The refresh functions fill it
// from an association if there is one.
void GxEventView::State::onDetection(const CssRow& row, long record)
{
    const Fields& f = F();
    PickRow p{};
    p.arid = row.integer(f.de_arid);
    p.time = row.number(f.de_time);
    copyText(p.sta, row.value(f.de_sta));
    copyText(p.chan, row.value(f.de_chan));
    p.lddate = lddateOf(row, f.de_lddate);
    p.record = record;
    addPick(detections, p);
}


// A station may have several rows, one for each ondate; the same ondate again replaces the row. A
// null latitude or longitude becomes -999.0, which the refresh functions reject as no position.
void GxEventView::State::onSite(const CssRow& row, long record)
{
    const Fields& f = F();
    SiteRow s{};
    s.ondate = row.integer(f.si_ondate);
    s.offdate = row.integer(f.si_offdate);
    s.lat = row.isNull(f.si_lat) ? -999.0 : row.number(f.si_lat);
    s.lon = row.isNull(f.si_lon) ? -999.0 : row.number(f.si_lon);
    s.elev = row.isNull(f.si_elev) ? 0.0 : row.number(f.si_elev);
    s.record = record;
    std::vector<SiteRow>& rows = sites[std::string(row.value(f.si_sta))];
    for (SiteRow& r : rows) {
        if (r.ondate == s.ondate) {
            r = s;
            return;
        }
    }
    rows.push_back(s);
}

// The handler of a table whose rows come in two halves.
template <class Values>
CssTable::Handler GxEventView::State::handler()
{
    // The values travel between the halves as raw bytes, so Values must be trivially copyable: a
    // std::string in it would break. The copies through a local mean the buffer need not be
    // aligned. take captures this state, so the handler must not outlive it.
    CssTable::Handler h;
    h.size = sizeof(Values);
    h.prepare = [](const CssRow& row, void* out) {
        Values v{};
        prepare(row, &v);
        std::memcpy(out, &v, sizeof v);
    };
    h.take = [this](const void* in, long record) {
        Values v{};
        std::memcpy(&v, in, sizeof v);
        take(v, record);
    };
    return h;
}

// Null means that the table has no split handler, and readTable() then reads it row by row. Event
// and netmag also report the ranges skipped in reading, so that the state can account for the rows
// left out.
std::unique_ptr<CssTable::Handler> GxEventView::State::handlerOf(long table)
{
    switch (table) {
    case T_EVENT:
    case T_NETMAG: {
        auto h = std::make_unique<CssTable::Handler>(table == T_EVENT ? handler<EventValues>()
                                                                     : handler<NetmagValues>());
        h->skip = [this, table](const CssSkip& range, long first) {
            noteLinkedSkip(table, range, first);
        };
        return h;
    }
    case T_ORIGIN: return std::make_unique<CssTable::Handler>(handler<OriginValues>());
    case T_ORIGERR: return std::make_unique<CssTable::Handler>(handler<OrigerrValues>());
    case T_MT: return std::make_unique<CssTable::Handler>(handler<MtValues>());
    default: return nullptr;
    }
}

// Runs both halves one after the other, so a row read singly goes through the same code as one
// parsed on the pool.
template <class Values>
void GxEventView::State::takeRow(const CssRow& row, long record)
{
    Values v{};
    prepare(row, &v);
    take(v, record);
}


void GxEventView::State::onRow(long table, const CssRow& row, long record)
{
    switch (table) {
    case T_EVENT: takeRow<EventValues>(row, record); break;
    case T_ORIGIN: takeRow<OriginValues>(row, record); break;
    case T_ORIGERR: takeRow<OrigerrValues>(row, record); break;
    case T_ARRIVAL: onArrival(row, record); break;
    case T_ASSOC: onAssoc(row, record); break;
    case T_NETMAG: takeRow<NetmagValues>(row, record); break;
    case T_STAMAG: onStamag(row, record); break;
    case T_SITE: onSite(row, record); break;
    case T_DETECTION: onDetection(row, record); break;
    case T_MT: takeRow<MtValues>(row, record); break;
    case T_FMECH: onMechanism(row, record); break;
    default: break;
    }
}

// Adds the counts of the database to the running totals before it goes away. The state is cleared
// and its plain pointer reset before db_ is destroyed, so nothing is left pointing into it. With
// no database open this does no harm.
void GxEventView::closeDatabase()
{
    if (db_) {
        bytesBase_ += db_->bytesRead();
        checkedBase_ += db_->bytesChecked();
        for (long i = 0; i < db_->tableCount(); ++i)
            malformedBase_ += db_->table(i).malformedRows();
    }
    state_->clear();
    state_->db = nullptr;
    db_.reset();
    std::free(record_.dbname);
    record_.dbname = nullptr;
}

int GxEventView::openDatabase(const char* name)
{
    if (!name) {
        closeDatabase();
        return 0;
    }
    std::string why;
    // The new source is opened before the old one is closed, so a name that cannot be opened
    // leaves the current database and its events as they were.
    std::unique_ptr<GxevSource> db = gxev_open_source(name, &why);
    if (!db)
        return gx_register_error(0, "GxEventView: Cannot open database '%s': %s.\n",
                                 gxev_display_name(name).c_str(), why.c_str());
    closeDatabase();
    db_ = std::move(db);
    // A server reads only the window's rows from the first read on.
    db_->setWindow(window_);
    if (timeLimit_ >= 0)
        db_->setTimeLimit(timeLimit_);
    state_->db = db_.get();
    // Allocated with strdup, so closeDatabase() must release it with free().
    record_.dbname = strdup(name);
    // A failed read closes the database again, so callers do not see a half-loaded view.
    if (readAll() != 0) {
        closeDatabase();
        return gx_register_error(0, "GxEventView: Cannot read database '%s'.\n",
                                 gxev_display_name(name).c_str());
    }
    return 0;
}

long GxEventView::readTable(long index)
{
    State& s = *state_;
    const CssTable::Sink sink = [&s, index](const CssRow& row, long record) {
        s.onRow(index, row, record);
    };
    // Whole tables are parsed on the pool; appends are small enough for one thread.
    if (s.bulk) {
        // Even in a bulk load this covers only the tables that handlerOf() knows. The others, such
        // as assoc and arrival, fall through to the row-by-row read below.
        if (const std::unique_ptr<CssTable::Handler> h = s.handlerOf(index))
            return db_->table(index).readNew(*h, GxWorkerPool::shared(), loadThreads_);
    }
    return db_->table(index).readNew(sink);
}

// Loads every table and links the records at the end. While bulk is set, events and netmags may be
// held back instead of linked, so the final link() is part of the load and cannot be left out.
int GxEventView::readAll()
{
    if (callingThreadLoad_ || gx_reference(GxReference::EventLoad))
        return readAllByRows();
    State& s = *state_;
    s.bulk = true;
    GxWorkerPool& pool = GxWorkerPool::shared();
    // On a worker of the pool the tables are read on that worker.
    const bool onPool = !pool.onWorker();
    // Comes before reserve(), which uses the number of origin rows left unread to decide how much
    // room to make.
    planOriginBlocks(onPool ? &pool : nullptr);
    if (onPool)
        s.reserve(pool, loadThreads_);
    for (long i = 0; i < db_->tableCount(); ++i) {
        if (i == T_EVENT || i == T_NETMAG)
            planLinkedBlocks(i, onPool ? &pool : nullptr);
        if (readTable(i) < 0)
            return -1;
    }
    // Can be judged only after the loop, when all tables have been read. A failure here fails the
    // load just as an unreadable table does.
    if (checkLinkedBlocks() != 0)
        return -1;
    noteOriginBlocks();
    if (onPool) {
        s.dropSpare();
        s.link(&pool, loadThreads_);
    } else {
        s.link();
    }
    return 0;
}

// Reads the open database again from its first row. Records from earlier refreshes are gone
// afterwards, so callers must refresh their lists. Unlike openDatabase(), a failure leaves the
// database open.
int GxEventView::reset()
{
    if (!db_)
        return gx_register_error(0, "GxEventView::reset: no database.\n");
    state_->clear();
    for (long i = 0; i < db_->tableCount(); ++i) {
        // The malformed count is added to the total before the table is cleared, so rows counted
        // so far are not lost.
        malformedBase_ += db_->table(i).malformedRows();
        db_->table(i).clear();
    }
    if (readAll() != 0)
        return gx_register_error(0, "GxEventView::reset: Cannot read database '%s'.\n",
                                 gxev_display_name(record_.dbname).c_str());
    return 0;
}
