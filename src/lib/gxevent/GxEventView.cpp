#include "GxEventView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "CssDatabase.h"
#include "GxWorkerPool.h"
#include "ParamTree.h"
#include "gx_error.h"
#include "gx_sphere.h"
#include "gx_time.h"
#include "gxev_source.h"
#include "gxev_store.h"
#include "gxev_traveltime.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kNullTime = -9999999999.999;

enum TableIndex : long {
    T_EVENT,
    T_ORIGIN,
    T_ORIGERR,
    T_ARRIVAL,
    T_ASSOC,
    T_NETMAG,
    T_STAMAG,
    T_SITE,
    T_DETECTION,
    T_MT,
};

int fieldOf(long table, const char* name)
{
    const int i = css_schema(css_table_names()[static_cast<size_t>(table)])->fieldIndex(name);
    if (i < 0)
        std::abort();  // the layouts are fixed in this library
    return i;
}

// Field positions, looked up once.
struct Fields {
    int ev_evid = fieldOf(T_EVENT, "evid"), ev_prefor = fieldOf(T_EVENT, "prefor"),
        ev_lddate = fieldOf(T_EVENT, "lddate");
    int or_lat = fieldOf(T_ORIGIN, "lat"), or_lon = fieldOf(T_ORIGIN, "lon"),
        or_depth = fieldOf(T_ORIGIN, "depth"), or_time = fieldOf(T_ORIGIN, "time"),
        or_orid = fieldOf(T_ORIGIN, "orid"), or_evid = fieldOf(T_ORIGIN, "evid"),
        or_nass = fieldOf(T_ORIGIN, "nass"), or_ndef = fieldOf(T_ORIGIN, "ndef"),
        or_lddate = fieldOf(T_ORIGIN, "lddate");
    int oe_orid = fieldOf(T_ORIGERR, "orid");
    int ar_sta = fieldOf(T_ARRIVAL, "sta"), ar_time = fieldOf(T_ARRIVAL, "time"),
        ar_arid = fieldOf(T_ARRIVAL, "arid"), ar_chan = fieldOf(T_ARRIVAL, "chan"),
        ar_iphase = fieldOf(T_ARRIVAL, "iphase"), ar_lddate = fieldOf(T_ARRIVAL, "lddate");
    int as_arid = fieldOf(T_ASSOC, "arid"), as_orid = fieldOf(T_ASSOC, "orid"),
        as_sta = fieldOf(T_ASSOC, "sta"), as_phase = fieldOf(T_ASSOC, "phase"),
        as_delta = fieldOf(T_ASSOC, "delta"), as_timeres = fieldOf(T_ASSOC, "timeres"),
        as_timedef = fieldOf(T_ASSOC, "timedef");
    int nm_magid = fieldOf(T_NETMAG, "magid"), nm_orid = fieldOf(T_NETMAG, "orid"),
        nm_magtype = fieldOf(T_NETMAG, "magtype"), nm_magnitude = fieldOf(T_NETMAG, "magnitude");
    int sm_magid = fieldOf(T_STAMAG, "magid"), sm_magnitude = fieldOf(T_STAMAG, "magnitude");
    int si_sta = fieldOf(T_SITE, "sta"), si_ondate = fieldOf(T_SITE, "ondate"),
        si_offdate = fieldOf(T_SITE, "offdate"), si_lat = fieldOf(T_SITE, "lat"),
        si_lon = fieldOf(T_SITE, "lon"), si_elev = fieldOf(T_SITE, "elev");
    int de_arid = fieldOf(T_DETECTION, "arid"), de_time = fieldOf(T_DETECTION, "time"),
        de_sta = fieldOf(T_DETECTION, "sta"), de_chan = fieldOf(T_DETECTION, "chan"),
        de_lddate = fieldOf(T_DETECTION, "lddate");
    int mt_mtid = fieldOf(T_MT, "mtid"), mt_orid = fieldOf(T_MT, "orid"),
        mt_evid = fieldOf(T_MT, "evid"), mt_lddate = fieldOf(T_MT, "lddate");
};

const Fields& F()
{
    static const Fields f;
    return f;
}

// A null field reads as an empty view whose data() is null: memcpy may not be
// handed that, even for no bytes.
template <size_t N>
void copyText(char (&dst)[N], std::string_view src)
{
    const size_t n = std::min(src.size(), N - 1);
    if (n > 0)
        std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

double lddateOf(const CssRow& row, int field)
{
    double t = 0.0;
    return css_parse_lddate(row.text(field), &t) ? t : 0.0;
}

// Rank of a magnitude type for the preferred magnitude: lower is better.
int magtypeRank(const char* type)
{
    auto is = [type](const char* prefix) {
        return strncasecmp(type, prefix, std::strlen(prefix)) == 0;
    };
    if (is("mw"))
        return 0;
    if (is("ms"))
        return 1;
    if (is("mb"))
        return 2;
    if (is("ml"))
        return 3;
    if (is("md"))
        return 4;
    return 5;
}

struct EventNode {
    GXEVEvent rec;
    bool hasRow;
    bool dirty;
    bool shown;  // in State::shown: has a row and a preferred origin
    bool astray;  // found astray by the last link of a whole read
};

struct OriginNode {
    GXEVOrigin rec;
    long evid;
    bool hasRow;
    bool dirty;
};

struct MagNode {
    GXEVMagnitude rec;
    long orid;
    bool hasRow;
};

struct MomentNode {
    GXEVMoment rec;
    long orid;
    long evid;
};

struct AssocRow {
    long arid, orid;
    char sta[8];
    char phase[9];
    char timedef;
    double delta, timeres;
    long record;
};

struct PickRow {  // an arrival or detection row
    long arid;
    double time;
    char sta[8];
    char chan[9];
    char phase[9];
    double lddate;
    long record;
};

struct SiteRow {
    long ondate, offdate;
    double lat, lon, elev;
    long record;
};

// Rows of one kind ordered by time, for window queries.
struct TimeIndex {
    std::vector<std::pair<double, uint32_t>> entries;
    bool sorted = true;
    void add(double t, uint32_t i)
    {
        if (!entries.empty() && t < entries.back().first)
            sorted = false;
        entries.emplace_back(t, i);
    }
    void prepare()
    {
        if (!sorted)
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        sorted = true;
    }
};

struct PickStore {
    std::vector<PickRow> rows;
    std::unordered_map<long, uint32_t> byArid;  // newest row of an arid
    TimeIndex times;
    void clear()
    {
        rows.clear();
        byArid.clear();
        times = TimeIndex();
    }
    const PickRow* find(long arid) const
    {
        const auto it = byArid.find(arid);
        return it == byArid.end() ? nullptr : &rows[it->second];
    }
};

// What refreshAssociations and refreshDetections made for one origin.
struct OriginExtras {
    std::deque<GXEVOriginStation> stations;
    std::deque<GXEVAssociation> assocs;
    std::deque<GXEVDetection> detections;
    KeyedMap stationMap;
    PtrList assocList;
    PtrList detectionList;
};

}  // namespace

struct GxEventView::State {
    GxevPool<EventNode> eventPool;
    GxevPool<OriginNode> originPool;
    GxevPool<MagNode> magPool;
    GxevPool<MomentNode> momentPool;
    GxevPool<GXEVStamag> stamagPool;
    GxevPool<PtrList> listPool;

    std::vector<EventNode*> events;  // with a row, in reading order
    GxevIdMap<EventNode> eventById;
    GxevIdMap<OriginNode> originById;
    GxevIdMap<MagNode> magById;
    GxevIdMap<MomentNode> momentById;
    std::unordered_map<long, std::vector<MomentNode*>> momentsByEvid;

    std::vector<AssocRow> assocs;
    std::unordered_map<long, std::vector<uint32_t>> assocByOrid, assocByArid;
    PickStore arrivals, detections;
    std::unordered_map<std::string, std::vector<SiteRow>> sites;

    // The events refreshEvents lists, in reading order, kept up to date by
    // link() so that a refresh costs what changed, not what there is.
    std::vector<EventNode*> shown;
    bool shownEdited = false;  // changed other than at its end since the last refresh
    // The list the last refreshEvents filled, as it was left.
    unsigned long long handedId = 0, handedVersion = 0;
    size_t handedCount = 0;

    std::vector<EventNode*> dirtyEvents;
    std::vector<OriginNode*> dirtyOrigins;
    // Events whose preferred origin is filed under another evid or not read
    // yet, by that origin's orid: when it changes they must be linked again,
    // as a full read would link them.
    std::unordered_map<long, std::vector<EventNode*>> strays;
    long nextOrder = 0;
    bool bulk = false;  // reading a whole database: link everything at the end

    std::unordered_map<GXEVOrigin*, std::unique_ptr<OriginExtras>> extras;
    std::deque<GXEVDetection> windowDetections;
    std::vector<std::unique_ptr<PtrList>> handedLists;

    GxevSource* db = nullptr;

    void clear()
    {
        extras.clear();
        windowDetections.clear();
        for (auto& l : handedLists)
            l->clear();
        events.clear();
        eventById.clear();
        originById.clear();
        magById.clear();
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
        shownEdited = true;
        nextOrder = 0;
        bulk = false;
        eventPool.clear();
        originPool.clear();
        magPool.clear();
        momentPool.clear();
        stamagPool.clear();
        listPool.clear();
    }

    PtrList* handOut(PtrList** list)
    {
        if (!*list) {
            handedLists.push_back(std::make_unique<PtrList>());
            *list = handedLists.back().get();
        }
        (*list)->clear();
        return *list;
    }

    static void removeFrom(PtrList* list, void* p)
    {
        if (!list)
            return;
        for (int i = list->size() - 1; i >= 0; --i)
            if (list->get(i) == p)
                list->remove(i);
    }

    void markDirty(EventNode* e)
    {
        if (e && !e->dirty && !bulk) {
            e->dirty = true;
            dirtyEvents.push_back(e);
        }
    }
    void markDirty(OriginNode* o)
    {
        if (o && !o->dirty && !bulk) {
            o->dirty = true;
            dirtyOrigins.push_back(o);
        }
    }

    EventNode* event(long evid)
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

    OriginNode* origin(long orid)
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

    MagNode* magnitude(long magid)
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

    // Makes the event and origin records a whole read of the files will
    // need (their rows are of fixed width) ahead on the pool, with the
    // events' origin lists and room in each for the one origin most events
    // have, and room in the id maps and the event list.
    void reserve(GxWorkerPool& pool, int nworkers)
    {
        CssDatabase* files = db->files();
        if (!files)
            return;
        const auto rows = [files](long table) {
            struct stat st {};
            const CssTable& t = files->table(table);
            return ::stat(t.path().c_str(), &st) == 0
                       ? static_cast<size_t>(st.st_size) /
                             (static_cast<size_t>(t.schema().width) + 1)
                       : 0;
        };
        const size_t events = rows(T_EVENT), origins = rows(T_ORIGIN);
        eventPool.reserve(events);
        listPool.reserve(events, [](PtrList* l) { l->reserve(1); });
        originPool.reserve(origins);
        pool.run(
            [this](int, int) {
                for (bool more = true; more;) {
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
    void dropSpare()
    {
        eventPool.dropSpare();
        listPool.dropSpare();
        originPool.dropSpare();
        eventById.trim();
        originById.trim();
    }

    // Row handlers: one per table. Those of the large tables come in two
    // halves: what a row holds (prepared on the loading workers) and what it
    // does to the view.
    struct EventValues {
        long evid, prefor;
        double lddate;
    };
    static void prepare(const CssRow& row, EventValues* v)
    {
        const Fields& f = F();
        v->evid = row.integer(f.ev_evid);
        v->prefor = row.integer(f.ev_prefor);
        v->lddate = lddateOf(row, f.ev_lddate);
    }
    void take(const EventValues& v, long record)
    {
        EventNode* e = event(v.evid);
        if (!e->hasRow) {
            e->hasRow = true;
            e->rec.order = nextOrder++;
            events.push_back(e);
        }
        e->rec.prefor = v.prefor;
        e->rec.lddate = v.lddate;
        e->rec.dbevent = db->ref(T_EVENT, record);
        markDirty(e);
    }

    struct OriginValues {
        long orid, evid, nass, ndef;
        double lat, lon, depth, time, lddate;
    };
    static void prepare(const CssRow& row, OriginValues* v)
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
    void take(const OriginValues& v, long record)
    {
        OriginNode* o = origin(v.orid);
        const long evid = v.evid;
        if (!o->hasRow || o->evid != evid) {
            if (o->hasRow) {
                EventNode* old = eventById.get(o->evid);
                if (old) {
                    removeFrom(old->rec.origins, &o->rec);
                    markDirty(old);
                }
            }
            o->evid = evid;
            event(evid)->rec.origins->append(&o->rec);
        }
        o->hasRow = true;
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
    }

    struct OrigerrValues {
        long orid;
    };
    static void prepare(const CssRow& row, OrigerrValues* v) { v->orid = row.integer(F().oe_orid); }
    void take(const OrigerrValues& v, long record)
    {
        origin(v.orid)->rec.dborigerr = db->ref(T_ORIGERR, record);
    }

    struct NetmagValues {
        long magid, orid;
        double magnitude;
        char magtype[sizeof(GXEVMagnitude::magtype)];
    };
    static void prepare(const CssRow& row, NetmagValues* v)
    {
        const Fields& f = F();
        v->magid = row.integer(f.nm_magid);
        v->orid = row.integer(f.nm_orid);
        v->magnitude = row.number(f.nm_magnitude);
        copyText(v->magtype, row.value(f.nm_magtype));
    }
    void take(const NetmagValues& v, long record)
    {
        MagNode* m = magnitude(v.magid);
        const long orid = v.orid;
        if (!m->hasRow || m->orid != orid) {
            if (m->hasRow) {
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
        m->hasRow = true;
        std::memcpy(m->rec.magtype, v.magtype, sizeof v.magtype);
        m->rec.magnitude = v.magnitude;
        m->rec.dbnetmag = db->ref(T_NETMAG, record);
        markDirty(origin(orid));
    }

    void onStamag(const CssRow& row, long record)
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

    struct MtValues {
        long mtid, orid, evid;
        double lddate;
    };
    static void prepare(const CssRow& row, MtValues* v)
    {
        const Fields& f = F();
        v->mtid = row.integer(f.mt_mtid);
        v->orid = row.integer(f.mt_orid);
        v->evid = row.integer(f.mt_evid);
        v->lddate = lddateOf(row, f.mt_lddate);
    }
    void take(const MtValues& v, long record)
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

    void onAssoc(const CssRow& row, long record)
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

    static void addPick(PickStore& store, PickRow p)
    {
        const auto it = store.byArid.find(p.arid);
        if (it != store.byArid.end() && p.arid >= 0 && store.rows[it->second].time == p.time) {
            store.rows[it->second] = p;  // the same pick again: replace
            return;
        }
        const uint32_t i = static_cast<uint32_t>(store.rows.size());
        store.rows.push_back(p);
        if (p.arid >= 0)
            store.byArid[p.arid] = i;
        store.times.add(p.time, i);
    }

    void onArrival(const CssRow& row, long record)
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

    void onDetection(const CssRow& row, long record)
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

    void onSite(const CssRow& row, long record)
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
    CssTable::Handler handler()
    {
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
    // Null for the tables read row by row.
    std::unique_ptr<CssTable::Handler> handlerOf(long table)
    {
        switch (table) {
        case T_EVENT: return std::make_unique<CssTable::Handler>(handler<EventValues>());
        case T_ORIGIN: return std::make_unique<CssTable::Handler>(handler<OriginValues>());
        case T_ORIGERR: return std::make_unique<CssTable::Handler>(handler<OrigerrValues>());
        case T_NETMAG: return std::make_unique<CssTable::Handler>(handler<NetmagValues>());
        case T_MT: return std::make_unique<CssTable::Handler>(handler<MtValues>());
        default: return nullptr;
        }
    }
    template <class Values>
    void takeRow(const CssRow& row, long record)
    {
        Values v{};
        prepare(row, &v);
        take(v, record);
    }

    void onRow(long table, const CssRow& row, long record)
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
        default: break;
        }
    }

    static GXEVMoment* newest(GXEVMoment* a, GXEVMoment* b)
    {
        if (!a)
            return b;
        if (!b)
            return a;
        if (a->lddate != b->lddate)
            return a->lddate > b->lddate ? a : b;
        return a->mtid >= b->mtid ? a : b;
    }

    void linkOrigin(OriginNode* o)
    {
        o->dirty = false;
        GXEVOrigin& r = o->rec;
        r.pref_magnitude = nullptr;
        for (int i = 0; r.magnitudes && i < r.magnitudes->size(); ++i) {
            auto* m = static_cast<GXEVMagnitude*>(r.magnitudes->get(i));
            const GXEVMagnitude* best = r.pref_magnitude;
            if (!best || magtypeRank(m->magtype) < magtypeRank(best->magtype) ||
                (magtypeRank(m->magtype) == magtypeRank(best->magtype) && m->magid > best->magid))
                r.pref_magnitude = m;
        }
        r.pref_moment = nullptr;
        for (int i = 0; r.moments && i < r.moments->size(); ++i)
            r.pref_moment = newest(r.pref_moment, static_cast<GXEVMoment*>(r.moments->get(i)));
    }

    void linkEvent(EventNode* e, double now)
    {
        linkOwn(e, now);
        fileStray(e);
    }

    // The part of linking an event that changes only the event (so events
    // can be linked side by side).
    void linkOwn(EventNode* e, double now)
    {
        e->dirty = false;
        GXEVEvent& r = e->rec;
        // A null prefor (-1) withdraws the event, as a feed's deletion does.
        OriginNode* o = r.prefor >= 0 ? originById.get(r.prefor) : nullptr;
        r.pref_origin = o && o->hasRow ? &o->rec : nullptr;
        r.pref_magnitude = r.pref_origin ? r.pref_origin->pref_magnitude : nullptr;
        r.pref_moment = r.pref_origin ? r.pref_origin->pref_moment : nullptr;
        if (!r.pref_moment) {
            const auto it = momentsByEvid.find(r.evid);
            if (it != momentsByEvid.end())
                for (MomentNode* m : it->second)
                    r.pref_moment = newest(r.pref_moment, &m->rec);
        }
        r.lddate_view = now;
    }

    // Whether the event's preferred origin is filed under another evid or
    // not read yet.
    bool isAstray(const EventNode* e) const
    {
        const GXEVEvent& r = e->rec;
        if (r.prefor < 0)
            return false;
        const OriginNode* o = r.pref_origin ? originById.get(r.prefor) : nullptr;
        return !o || o->evid != r.evid;
    }
    void fileStray(EventNode* e)
    {
        if (isAstray(e))
            fileAstray(e);
    }
    // Files an event known to be astray under the orid it waits for.
    void fileAstray(EventNode* e)
    {
        std::vector<EventNode*>& waiting = strays[e->rec.prefor];
        if (std::find(waiting.begin(), waiting.end(), e) == waiting.end())
            waiting.push_back(e);
    }

    // Links what the rows read since the last link touched. After a full read
    // (bulk) everything is linked without keeping lists of touched records,
    // on the workers of `pool` when one is given (records link independently).
    void link(GxWorkerPool* pool = nullptr, int nworkers = 0)
    {
        const double now = gx_now();
        if (bulk) {
            const auto linkO = [this](OriginNode* o) { linkOrigin(o); };
            const auto linkE = [this, now](EventNode* e) { linkEvent(e, now); };
            if (pool) {
                originPool.forEach(linkO, *pool, nworkers);
                // Which events are astray is found side by side; they are
                // filed one after another.
                eventPool.forEach(
                    [this, now](EventNode* e) {
                        linkOwn(e, now);
                        e->astray = isAstray(e);
                    },
                    *pool, nworkers);
                eventPool.forEach([this](EventNode* e) {
                    if (e->astray)
                        fileAstray(e);
                });
            } else {
                originPool.forEach(linkO);
                eventPool.forEach(linkE);
            }
            bulk = false;
            shown.clear();
            // Made here, not ahead: by now the memory of the read is given back.
            if (pool)
                gxev_reserve(shown, events.size(), events.size() / 8 + 1024, *pool, nworkers);
            for (EventNode* e : events) {
                e->shown = e->rec.pref_origin != nullptr;
                if (e->shown)
                    shown.push_back(e);
            }
            shownEdited = true;
            return;
        }
        for (OriginNode* o : dirtyOrigins) {
            linkOrigin(o);
            if (o->hasRow)
                markDirty(eventById.get(o->evid));
            markStrays(o->rec.orid);
        }
        dirtyOrigins.clear();
        for (EventNode* e : dirtyEvents) {
            linkEvent(e, now);
            updateShown(e);
        }
        dirtyEvents.clear();
    }

    void markStrays(long orid)
    {
        const auto it = strays.find(orid);
        if (it == strays.end())
            return;
        std::vector<EventNode*> waiting = std::move(it->second);
        strays.erase(it);  // linkEvent files those still astray again
        for (EventNode* e : waiting)
            if (e->rec.prefor == orid)
                markDirty(e);
    }

    static bool earlier(const EventNode* a, const EventNode* b) { return a->rec.order < b->rec.order; }

    void updateShown(EventNode* e)
    {
        const bool show = e->hasRow && e->rec.pref_origin;
        if (show == e->shown)
            return;
        e->shown = show;
        if (show && (shown.empty() || earlier(shown.back(), e))) {
            shown.push_back(e);
            return;
        }
        const auto at = std::lower_bound(shown.begin(), shown.end(), e, earlier);
        if (show)
            shown.insert(at, e);
        else if (at != shown.end() && *at == e)
            shown.erase(at);
        shownEdited = true;
    }

    const SiteRow* site(const char* sta, double time) const
    {
        const auto it = sites.find(sta);
        if (it == sites.end() || it->second.empty())
            return nullptr;
        const long jdate = time > kNullTime ? css_jdate(time) : -1;
        for (const SiteRow& s : it->second)
            if (jdate >= 0 && s.ondate <= jdate && (s.offdate < 0 || jdate <= s.offdate))
                return &s;
        return &it->second.back();
    }

    OriginExtras& extrasOf(GXEVOrigin* origin)
    {
        std::unique_ptr<OriginExtras>& x = extras[origin];
        if (!x)
            x = std::make_unique<OriginExtras>();
        return *x;
    }

    static double distance(const GXEVOrigin* o, double lat, double lon)
    {
        double delta = 0.0, az = 0.0;
        gx_sphere_dist_az(o->lat * kDeg, o->lon * kDeg, lat * kDeg, lon * kDeg, &delta, &az);
        return delta / kDeg;
    }

    static double predictedP(const GXEVOrigin* o, double delta)
    {
        const double tt = delta >= 0.0 ? gxev_p_traveltime(delta, o->depth > 0 ? o->depth : 0.0)
                                       : -1.0;
        return tt >= 0.0 ? o->time + tt : -1.0;
    }

    // Detection rows, or the arrival rows standing in for a missing
    // detection table, with the table their references point into.
    struct PickSource {
        PickStore& store;
        long table;
    };
    PickSource pickSource()
    {
        if (db->table(T_DETECTION).exists())
            return {detections, T_DETECTION};
        return {arrivals, T_ARRIVAL};
    }

    // Calls f(pick) for the picks with t0 <= time <= t1, in time order.
    template <class F>
    static void forEachPick(PickStore& store, double t0, double t1, F f)
    {
        store.times.prepare();
        const auto& e = store.times.entries;
        auto it = std::lower_bound(e.begin(), e.end(), t0,
                                   [](const auto& entry, double t) { return entry.first < t; });
        for (; it != e.end() && it->first <= t1; ++it)
            f(store.rows[it->second]);
    }

    // Fills a detection record from a pick; false when its station has no site.
    bool makeDetection(const PickRow& p, long table, GXEVDetection* d) const
    {
        const SiteRow* s = site(p.sta, p.time);
        if (!s || s->lat < -90.0 || s->lon < -360.0)
            return false;
        *d = GXEVDetection{};
        d->time = p.time;
        d->lddate = p.lddate;
        copyText(d->phase, p.phase);
        d->dbdetection = db->ref(table, p.record);
        GXEVDetectionStachan& st = d->station;
        copyText(st.sta, p.sta);
        copyText(st.chan, p.chan);
        st.lat = s->lat;
        st.lon = s->lon;
        st.elev = s->elev;
        st.distance = st.predicted_P_time = st.predicted_S_time = -1.0;
        st.dbsite = db->ref(T_SITE, s->record);
        return true;
    }
};

namespace {

int parseDbname(Gx_ConfigureSpec*, Gx_ClientData clientData, char* value, char*, int)
{
    return static_cast<GxEventView*>(clientData)->openDatabase(value);
}

char* printDbname(Gx_ConfigureSpec*, Gx_ClientData clientData, char*, int)
{
    const char* name = static_cast<GxEventView*>(clientData)->dbname();
    return strdup(name ? name : "");
}

}  // namespace

GxEventView::GxEventView(ParamTree* params) : state_(std::make_unique<State>())
{
    custom_ = Gx_CustomOption{parseDbname, printDbname, this};
    specs_[0] = Gx_ConfigureSpec{"custom", "dbname", nullptr, 0,
                                 GX_CONFIGURE_NULL_OK | GX_CONFIGURE_NO_DEFAULT, &custom_};
    specs_[1] = Gx_ConfigureSpec{"end", nullptr, nullptr, 0, 0, nullptr};
    if (setConfigureSpecs(specs_, &record_, "GxEventView") != 0) {
        gx_clear_register(1);
        throw "GxEventView::GxEventView: setConfigureSpecs() error";
    }
    if (params && params->kind() == PARAM_MAP && params->kind("dbname") == PARAM_TEXT) {
        if (openDatabase(params->find("dbname")->text().c_str()) != 0) {
            gx_clear_register(1);
            throw "GxEventView::GxEventView: cannot open the database named by dbname";
        }
    }
}

GxEventView::~GxEventView()
{
    closeDatabase();
}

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
    record_.dbname = strdup(name);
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
    if (s.bulk && !referenceLoad_) {
        if (const std::unique_ptr<CssTable::Handler> h = s.handlerOf(index))
            return db_->table(index).readNew(*h, GxWorkerPool::shared(), loadThreads_);
    }
    return db_->table(index).readNew(sink);
}

int GxEventView::readAll()
{
    State& s = *state_;
    s.bulk = true;
    GxWorkerPool& pool = GxWorkerPool::shared();
    const bool onPool = !referenceLoad_ && !pool.onWorker();
    if (onPool)
        s.reserve(pool, loadThreads_);
    for (long i = 0; i < db_->tableCount(); ++i)
        if (readTable(i) < 0)
            return -1;
    if (onPool) {
        s.dropSpare();
        s.link(&pool, loadThreads_);
    } else {
        s.link();
    }
    return 0;
}

int GxEventView::reset()
{
    if (!db_)
        return gx_register_error(0, "GxEventView::reset: no database.\n");
    state_->clear();
    for (long i = 0; i < db_->tableCount(); ++i) {
        malformedBase_ += db_->table(i).malformedRows();
        db_->table(i).clear();
    }
    if (readAll() != 0)
        return gx_register_error(0, "GxEventView::reset: Cannot read database '%s'.\n",
                                 gxev_display_name(record_.dbname).c_str());
    return 0;
}

int GxEventView::checkChanges(KeyedMap** changes)
{
    if (!changes)
        return gx_register_error(0, "GxEventView::checkChanges: no change map.\n");
    if (!db_)
        return gx_register_error(0, "GxEventView::checkChanges: no database.\n");
    if (db_->poll() != 0)
        return -1;
    if (!*changes)
        *changes = new KeyedMap();
    (*changes)->clear();
    // While a replace is being installed (or its writer died doing so) the
    // tables are a mix of old and new: keep the old ones until it is done.
    if (db_->replacing())
        return 0;
    std::vector<CssTableChange> found(static_cast<size_t>(db_->tableCount()));
    bool reset = false;
    for (long i = 0; i < db_->tableCount(); ++i) {
        found[static_cast<size_t>(i)] = db_->table(i).check();
        reset = reset || found[static_cast<size_t>(i)] == CssTableChange::Reset;
    }
    if (reset && db_->replacing())
        return 0;
    for (long i = 0; i < db_->tableCount(); ++i) {
        CssTableChange c = found[static_cast<size_t>(i)];
        // Before a reset nothing is read: the caller starts again anyway.
        if (c == CssTableChange::Grown && !reset) {
            const long lines = readTable(i);
            if (lines < 0)
                return -1;
            if (lines == 0)
                c = CssTableChange::None;  // only a partial line so far
        }
        if (c != CssTableChange::None)
            (*changes)->set(css_table_names()[static_cast<size_t>(i)].c_str(),
                            reinterpret_cast<void*>(static_cast<intptr_t>(c)));
    }
    if (!reset)
        state_->link();
    return (*changes)->size();
}

namespace {
// True when a ranks above b for the cap: larger magnitude, then newer, then
// the higher evid.
bool ranksAbove(const GXEVEvent* a, const GXEVEvent* b)
{
    const double ma = a->pref_magnitude ? a->pref_magnitude->magnitude : -HUGE_VAL;
    const double mb = b->pref_magnitude ? b->pref_magnitude->magnitude : -HUGE_VAL;
    if (ma != mb)
        return ma > mb;
    if (a->pref_origin->time != b->pref_origin->time)
        return a->pref_origin->time > b->pref_origin->time;
    return a->evid > b->evid;
}
}  // namespace

int GxEventView::setWindow(const GxEventWindow& window)
{
    if (!(window.time_from <= window.time_to) || !(window.south <= window.north) ||
        !(window.depth_min <= window.depth_max) || window.cap < 0 ||
        std::isnan(window.west) || std::isnan(window.east) || std::isnan(window.min_magnitude))
        return gx_register_error(0, "GxEventView::setWindow: empty or invalid window.\n");
    window_ = window;
    // The next refresh hands out a new list.
    state_->handedId = 0;
    // A source that reads only the window reads it anew.
    if (db_ && db_->setWindow(window_))
        return reset();
    return 0;
}

int GxEventView::refreshEvents(PtrList** events)
{
    if (!events)
        return gx_register_error(0, "GxEventView::refreshEvents: no event list.\n");
    State& s = *state_;
    if (!window_.whole()) {
        std::vector<GXEVEvent*> in;
        for (EventNode* e : s.shown) {
            const GXEVOrigin* o = e->rec.pref_origin;
            const GXEVMagnitude* m = e->rec.pref_magnitude;
            if (window_.containsOrigin(o->time, o->lat, o->lon, o->depth) &&
                window_.containsMagnitude(m != nullptr, m ? m->magnitude : 0.0))
                in.push_back(&e->rec);
        }
        windowTotal_ = static_cast<long>(in.size());
        if (window_.cap > 0 && windowTotal_ > window_.cap) {
            std::vector<GXEVEvent*> kept(in);
            std::nth_element(kept.begin(), kept.begin() + (window_.cap - 1), kept.end(),
                             ranksAbove);
            GXEVEvent* last = kept[window_.cap - 1];
            std::vector<GXEVEvent*> out;
            out.reserve(window_.cap);
            for (GXEVEvent* e : in)  // reading order, as without a cap
                if (e == last || ranksAbove(e, last))
                    out.push_back(e);
            in.swap(out);
        }
        PtrList* list = s.handOut(events);
        for (GXEVEvent* e : in)
            list->append(e);
        s.handedId = 0;  // a windowed list is made anew each time
        return 0;
    }
    windowTotal_ = static_cast<long>(s.shown.size());
    PtrList* list = *events;
    // The list left as the last refresh filled it, and events only added
    // after those: add the new ones.
    const bool extend = list && list->id() == s.handedId && list->version() == s.handedVersion &&
                        !s.shownEdited && s.handedCount <= s.shown.size();
    size_t from = s.handedCount;
    if (!extend) {
        list = s.handOut(events);
        from = 0;
    }
    for (size_t i = from; i < s.shown.size(); ++i)
        list->append(&s.shown[i]->rec);
    s.handedId = list->id();
    s.handedVersion = list->version();
    s.handedCount = s.shown.size();
    s.shownEdited = false;
    return 0;
}

int GxEventView::refreshEventsByWalk(PtrList** events)
{
    if (!events)
        return gx_register_error(0, "GxEventView::refreshEvents: no event list.\n");
    PtrList* list = state_->handOut(events);
    for (EventNode* e : state_->events)
        if (e->rec.pref_origin)
            list->append(&e->rec);
    return 0;
}

namespace {

int compareLong(long a, long b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
int compareDouble(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}
const GXEVEvent* ev(const void* p)
{
    return static_cast<const GXEVEvent*>(p);
}
double originTime(const GXEVEvent* e)
{
    return e->pref_origin ? e->pref_origin->time : kNullTime;
}
double magnitudeOf(const GXEVEvent* e)
{
    return e->pref_magnitude ? e->pref_magnitude->magnitude : -1e30;
}

int byOrder(const void* a, const void* b)
{
    return compareLong(ev(a)->order, ev(b)->order);
}
int byEvid(const void* a, const void* b)
{
    return compareLong(ev(a)->evid, ev(b)->evid);
}
int byTime(const void* a, const void* b)
{
    const int c = compareDouble(originTime(ev(a)), originTime(ev(b)));
    return c ? c : byEvid(a, b);
}
int byMagnitude(const void* a, const void* b)
{
    const int c = compareDouble(magnitudeOf(ev(a)), magnitudeOf(ev(b)));
    return c ? c : byEvid(a, b);
}
int byLddate(const void* a, const void* b)
{
    const int c = compareDouble(ev(a)->lddate, ev(b)->lddate);
    return c ? c : byEvid(a, b);
}

}  // namespace

int GxEventView::sortEvents(PtrList* events, long mode)
{
    static int (*const compare[])(const void*, const void*) = {byOrder, byEvid, byTime,
                                                              byMagnitude, byLddate};
    if (!events)
        return gx_register_error(0, "GxEventView::sortEvents: no event list.\n");
    if (mode < 0 || mode >= static_cast<long>(std::size(compare)))
        return gx_register_error(0, "GxEventView::sortEvents: unknown mode %ld.\n", mode);
    events->sort(compare[mode]);
    return 0;
}

int GxEventView::refreshAssociations(GXEVEvent* event)
{
    if (!db_)
        return gx_register_error(0, "GxEventView::refreshAssociations: no database.\n");
    if (!event || !event->pref_origin)
        return gx_register_error(0,
                                 "GxEventView::refreshAssociations: event without preferred "
                                 "origin.\n");
    State& s = *state_;
    GXEVOrigin* origin = event->pref_origin;
    OriginExtras& x = s.extrasOf(origin);
    x.assocList.clear();
    x.stationMap.clear();
    x.assocs.clear();
    x.stations.clear();
    const auto it = s.assocByOrid.find(origin->orid);
    if (it != s.assocByOrid.end()) {
        for (uint32_t i : it->second) {
            const AssocRow& a = s.assocs[i];
            GXEVOriginStation* st = static_cast<GXEVOriginStation*>(x.stationMap.get(a.sta));
            if (!st) {
                const SiteRow* site = s.site(a.sta, origin->time);
                if (site && site->lat >= -90.0 && site->lon >= -360.0) {
                    x.stations.emplace_back();
                    st = &x.stations.back();
                    st->origin = origin;
                    copyText(st->sta, a.sta);
                    st->lat = site->lat;
                    st->lon = site->lon;
                    st->elev = site->elev;
                    st->distance = a.delta >= 0.0 ? a.delta
                                                  : State::distance(origin, st->lat, st->lon);
                    st->predicted_P_time = State::predictedP(origin, st->distance);
                    st->predicted_S_time = -1.0;
                    st->dbsite = db_->ref(T_SITE, site->record);
                    x.stationMap.set(a.sta, st);
                }
            }
            x.assocs.emplace_back();
            GXEVAssociation& r = x.assocs.back();
            r.arid = a.arid;
            r.defining = a.timedef == 'd' ? 0 : (a.timedef == 'n' ? 1 : 2);
            r.dbassoc = db_->ref(T_ASSOC, a.record);
            const PickRow* arrival = s.arrivals.find(a.arid);
            r.dbarrival = arrival ? db_->ref(T_ARRIVAL, arrival->record) : DbRef::invalid();
            r.station = st;
            x.assocList.append(&r);
        }
    }
    origin->associations = &x.assocList;
    origin->stations = &x.stationMap;
    return 0;
}

int GxEventView::refreshDetections(GXEVOrigin* origin, int mode)
{
    if (!db_)
        return gx_register_error(0, "GxEventView::refreshDetections: no database.\n");
    if (!origin)
        return gx_register_error(0, "GxEventView::refreshDetections: no origin.\n");
    State& s = *state_;
    OriginExtras& x = s.extrasOf(origin);
    x.detectionList.clear();
    x.detections.clear();
    std::unordered_set<long> taken;
    const State::PickSource source = s.pickSource();
    const bool haveDetections = source.table == T_DETECTION;
    auto finish = [&](GXEVDetection& d) {
        GXEVDetectionStachan& st = d.station;
        st.distance = State::distance(origin, st.lat, st.lon);
        st.predicted_P_time = State::predictedP(origin, st.distance);
    };
    const auto it = s.assocByOrid.find(origin->orid);
    if (it != s.assocByOrid.end()) {
        for (uint32_t i : it->second) {
            const AssocRow& a = s.assocs[i];
            const PickRow* p = haveDetections ? s.detections.find(a.arid) : nullptr;
            long table = T_DETECTION;
            if (!p) {
                p = s.arrivals.find(a.arid);
                table = T_ARRIVAL;
            }
            GXEVDetection d;
            if (!p || !s.makeDetection(*p, table, &d))
                continue;
            finish(d);
            if (a.delta >= 0.0) {
                d.station.distance = a.delta;
                d.station.predicted_P_time = State::predictedP(origin, a.delta);
            }
            d.residual = a.timeres;
            if (a.phase[0])
                copyText(d.phase, a.phase);
            taken.insert(a.arid);
            x.detections.push_back(d);
        }
    }
    if (mode != 0) {
        State::forEachPick(source.store, origin->time, origin->time + 1800.0,
                           [&](const PickRow& p) {
                               if (p.arid >= 0 && taken.count(p.arid))
                                   return;
                               GXEVDetection d;
                               if (!s.makeDetection(p, source.table, &d))
                                   return;
                               finish(d);
                               d.residual = d.station.predicted_P_time > 0.0
                                                ? d.time - d.station.predicted_P_time
                                                : 0.0;
                               x.detections.push_back(d);
                           });
    }
    for (GXEVDetection& d : x.detections)
        x.detectionList.append(&d);
    origin->detections = &x.detectionList;
    return 0;
}

int GxEventView::refreshDetections(PtrList** detections, double t0, double t1)
{
    if (!detections)
        return gx_register_error(0, "GxEventView::refreshDetections: no detection list.\n");
    if (!db_)
        return gx_register_error(0, "GxEventView::refreshDetections: no database.\n");
    State& s = *state_;
    PtrList* list = s.handOut(detections);
    s.windowDetections.clear();
    const State::PickSource source = s.pickSource();
    State::forEachPick(source.store, t0, t1, [&](const PickRow& p) {
        GXEVDetection d;
        if (!s.makeDetection(p, source.table, &d))
            return;
        d.residual = 0.0;
        const auto a = s.assocByArid.find(p.arid);
        if (p.arid >= 0 && a != s.assocByArid.end() && !a->second.empty()) {
            const AssocRow& r = s.assocs[a->second.front()];
            d.residual = r.timeres;
            if (r.phase[0])
                copyText(d.phase, r.phase);
        }
        s.windowDetections.push_back(d);
    });
    for (GXEVDetection& d : s.windowDetections)
        list->append(&d);
    return 0;
}

uint64_t GxEventView::bytesRead() const
{
    return bytesBase_ + (db_ ? db_->bytesRead() : 0);
}

uint64_t GxEventView::bytesChecked() const
{
    return checkedBase_ + (db_ ? db_->bytesChecked() : 0);
}

long GxEventView::malformedRows() const
{
    long n = malformedBase_;
    if (db_)
        for (long i = 0; i < db_->tableCount(); ++i)
            n += db_->table(i).malformedRows();
    return n;
}

std::vector<GXEV_Table> GxEventView::tables() const
{
    std::vector<GXEV_Table> out;
    if (!db_)
        return out;
    for (long i = 0; i < db_->tableCount(); ++i) {
        const GxevSourceTable& t = db_->table(i);
        out.push_back(GXEV_Table{css_table_names()[static_cast<size_t>(i)], db_->ref(i, -1),
                                 t.rowCount(), t.path(), t.exists()});
    }
    return out;
}
