// The event view's private state: the records it hands out, the rows it
// keeps for associations and detections, and the bookkeeping that lets a
// refresh cost what changed. Shared by GxEventView*.cpp only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CssOriginIndex_p.h"
#include "GxEventView.h"
#include "css30_schema.h"
#include "gxev_source.h"
#include "gxev_store.h"

class GxWorkerPool;

namespace gxev_view {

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
    T_FMECH,
};

// Position of a field in a table's layout (the layouts are fixed in this
// library, so a wrong name is a bug: abort).
int fieldOf(long table, const char* name);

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
        nm_magtype = fieldOf(T_NETMAG, "magtype"), nm_magnitude = fieldOf(T_NETMAG, "magnitude"),
        nm_commid = fieldOf(T_NETMAG, "commid");
    int sm_magid = fieldOf(T_STAMAG, "magid"), sm_magnitude = fieldOf(T_STAMAG, "magnitude");
    int si_sta = fieldOf(T_SITE, "sta"), si_ondate = fieldOf(T_SITE, "ondate"),
        si_offdate = fieldOf(T_SITE, "offdate"), si_lat = fieldOf(T_SITE, "lat"),
        si_lon = fieldOf(T_SITE, "lon"), si_elev = fieldOf(T_SITE, "elev");
    int de_arid = fieldOf(T_DETECTION, "arid"), de_time = fieldOf(T_DETECTION, "time"),
        de_sta = fieldOf(T_DETECTION, "sta"), de_chan = fieldOf(T_DETECTION, "chan"),
        de_lddate = fieldOf(T_DETECTION, "lddate");
    int mt_mtid = fieldOf(T_MT, "mtid"), mt_orid = fieldOf(T_MT, "orid"),
        mt_evid = fieldOf(T_MT, "evid"), mt_lddate = fieldOf(T_MT, "lddate");
    int fm_orid = fieldOf(T_FMECH, "orid"), fm_lddate = fieldOf(T_FMECH, "lddate");
    int fm_planes[2][3] = {
        {fieldOf(T_FMECH, "str1"), fieldOf(T_FMECH, "dip1"), fieldOf(T_FMECH, "rake1")},
        {fieldOf(T_FMECH, "str2"), fieldOf(T_FMECH, "dip2"), fieldOf(T_FMECH, "rake2")}};
};


const Fields& F();

// handed that, even for no bytes.
template <size_t N>
void copyText(char (&dst)[N], std::string_view src)
{
    const size_t n = std::min(src.size(), N - 1);
    if (n > 0)
        std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}



// An event's state beside its record follows from the record and the
// view's lists (a flag would pad every node by 8 bytes): it has had its row
// read when its reference is valid, it is dirty when in the dirty list, and
// shown when in the shown list.
struct EventNode {
    GXEVEvent rec;
    bool hasRow() const { return rec.dbevent.table >= 0; }
};

// The same for origins and magnitudes.
struct OriginNode {
    GXEVOrigin rec;
    long evid;
    bool hasRow() const { return rec.dborigin.table >= 0; }
};

struct MagNode {
    GXEVMagnitude rec;
    long orid;
    bool hasRow() const { return rec.dbnetmag.table >= 0; }
};

// A node is its record and at most the one id the record lacks.
static_assert(sizeof(EventNode) == sizeof(GXEVEvent), "event nodes add no bytes");
static_assert(sizeof(OriginNode) == sizeof(GXEVOrigin) + sizeof(long), "origin nodes add an evid");
static_assert(sizeof(MagNode) == sizeof(GXEVMagnitude) + sizeof(long), "magnitude nodes add an orid");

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

}  // namespace gxev_view

// Whether an event that has a preferred origin lies in the window (the cap
// aside).
inline bool gxev_in_window(const GxEventWindow& w, const GXEVEvent& e)
{
    const GXEVOrigin* o = e.pref_origin;
    const GXEVMagnitude* m = e.pref_magnitude;
    return w.containsOrigin(o->time, o->lat, o->lon, o->depth) &&
           w.containsMagnitude(m != nullptr, m ? m->magnitude : 0.0);
}

struct GxEventView::State {
    using EventNode = gxev_view::EventNode;
    using OriginNode = gxev_view::OriginNode;
    using MagNode = gxev_view::MagNode;
    using MomentNode = gxev_view::MomentNode;
    using AssocRow = gxev_view::AssocRow;
    using PickRow = gxev_view::PickRow;
    using PickStore = gxev_view::PickStore;
    using SiteRow = gxev_view::SiteRow;
    using OriginExtras = gxev_view::OriginExtras;

    GxevPool<EventNode> eventPool;
    GxevPool<OriginNode> originPool;
    GxevPool<MagNode> magPool;
    GxevPool<MomentNode> momentPool;
    GxevPool<GXEVStamag> stamagPool;
    GxevPool<GXEVMechanism> mechanismPool;
    GxevPool<PtrList> listPool;

    std::vector<EventNode*> events;  // with a row, in reading order
    GxevIdMap<EventNode> eventById;
    GxevIdMap<OriginNode> originById;
    GxevIdMap<MagNode> magById;
    // Magnitudes whose netmag row names a comment (commid): the ones their
    // writer prefers. Few, so kept apart from the nodes.
    std::unordered_set<long> commentedMagids;
    GxevIdMap<MomentNode> momentById;
    std::unordered_map<long, std::vector<MomentNode*>> momentsByEvid;

    std::vector<AssocRow> assocs;
    std::unordered_map<long, std::vector<uint32_t>> assocByOrid, assocByArid;
    PickStore arrivals, detections;
    std::unordered_map<std::string, std::vector<SiteRow>> sites;

    // The events refreshEvents lists (those with a preferred origin in the
    // window, before the cap), in reading order, kept up to date by link()
    // so that a refresh costs what changed, not what there is.
    std::vector<EventNode*> shown;
    const GxEventWindow* window = nullptr;  // the view's
    // The whole catalogue, null positions and times included.
    bool wholeWindow = true;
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
    // The shown list is made anew after the next link (a window change):
    // the link leaves it alone.
    bool refilterNext = false;

    std::unordered_map<GXEVOrigin*, std::unique_ptr<OriginExtras>> extras;
    std::deque<GXEVDetection> windowDetections;
    std::vector<std::unique_ptr<PtrList>> handedLists;

    GxevSource* db = nullptr;

    // The origin table's side index, when the view was opened with a window,
    // and which of its blocks have been read.
    std::unique_ptr<CssOriginIndex> index;
    std::vector<uint8_t> blockRead;
    int64_t originRowsUnread = 0;
    // The event and netmag tables' side indexes (by linkedSlot) and the
    // ranges of their rows a windowed read left out, with the records and
    // (events) reading places of their first rows.
    struct LinkedSkips {
        std::unique_ptr<CssOriginIndex> index;
        std::vector<CssSkip> ranges;
        std::vector<int64_t> firstRecords;
        std::vector<long> orders;
        std::vector<std::pair<int64_t, int64_t>> links;  // orids the rows point at
    };
    LinkedSkips linked[2];
    static int linkedSlot(long table) { return table == gxev_view::T_EVENT ? 0 : 1; }
    // Orids of the origin blocks the read is to read (merged ranges).
    std::vector<std::pair<int64_t, int64_t>> readOrids;
    size_t originSkipsPlanned = 0;
    int64_t linkedRowsUnread = 0;
    bool readingBack = false;
    // The reading place of a new event first read at `record`: events left
    // out keep theirs.
    long orderOf(long record);
    void noteLinkedSkip(long table, const CssSkip& range, long firstRecord);
    // Puts rows read back since the counts given among the held ones.
    void settleReadBack(size_t eventsBefore, size_t netmagsBefore);
    // Reading blocks left unread before: a row of an orid already read is
    // older than that one, and left out.
    bool late = false;
    // Netmag rows a whole read found for origins it left unread, sorted by
    // orid and then record once the read is done: taken when the origin
    // is read.
    struct HeldNetmag;
    std::vector<HeldNetmag> heldNetmags;
    void attachHeld(long orid);

    void clear();
    // The list a refresh fills: a new one (owned by the view) when *list is
    // null, else *list emptied.
    PtrList* handOut(PtrList** list);
    static void removeFrom(PtrList* list, void* p);

    void markDirty(EventNode* e)
    {
        // Listed once per change: link() takes each once.
        if (e && !bulk)
            dirtyEvents.push_back(e);
    }
    void markDirty(OriginNode* o)
    {
        // Listed once per change: link() takes each once.
        if (o && !bulk)
            dirtyOrigins.push_back(o);
    }

    // The record of an id, made empty when not seen yet.
    EventNode* event(long evid);
    OriginNode* origin(long orid);
    MagNode* magnitude(long magid);

    // Loading (GxEventViewLoad.cpp).
    // Makes the event and origin records a whole read of the files will
    // need (their rows are of fixed width) ahead on the pool, with the
    // events' origin lists and room in each for the one origin most events
    // have, and room in the id maps and the event list.
    void reserve(GxWorkerPool& pool, int nworkers);
    // Room for that many more events and origins, made on the pool.
    void makeRoom(size_t events, size_t origins, GxWorkerPool& pool, int nworkers);
    void dropSpare();
    // Null for the tables read row by row.
    std::unique_ptr<CssTable::Handler> handlerOf(long table);
    void onRow(long table, const CssRow& row, long record);

    // Row handlers: one per table. Those of the large tables come in two
    // halves: what a row holds (prepared on the loading workers) and what it
    // does to the view.
    struct EventValues {
        long evid, prefor;
        double lddate;
    };
    struct OriginValues {
        long orid, evid, nass, ndef;
        double lat, lon, depth, time, lddate;
    };
    struct OrigerrValues {
        long orid;
    };
    struct NetmagValues {
        long magid, orid;
        double magnitude;
        char magtype[sizeof(GXEVMagnitude::magtype)];
        bool commented;
    };
    struct MtValues {
        long mtid, orid, evid;
        double lddate;
    };
    struct HeldNetmag {
        NetmagValues values;
        long record;
    };
    // Event rows a whole read with origins left unread holds back: made
    // into events once their preferred origin is read (at the end of the
    // read, when another window reads its block, or when it is appended),
    // in the place they were first read in.
    struct HeldEvent {
        long evid, prefor, order;
        double lddate;
        long record;
        bool alive;
    };
    std::deque<HeldEvent> heldEvents;
    GxevIdMap<HeldEvent> heldById;         // the ones still held
    std::vector<HeldEvent*> heldByPrefor;  // by prefor, after the read
    bool eventsUnsorted = false;
    void hold(const EventValues& v, long record);
    void materialize(HeldEvent* h);
    void settleHeld();
    void attachHeldEvents(long orid);
    // Once every origin row is read: the rows still held made into what a
    // whole read makes of them, and the holding given up.
    void releaseHeld();
    static void prepare(const CssRow& row, EventValues* v);
    static void prepare(const CssRow& row, OriginValues* v);
    static void prepare(const CssRow& row, OrigerrValues* v);
    static void prepare(const CssRow& row, NetmagValues* v);
    static void prepare(const CssRow& row, MtValues* v);
    void take(const EventValues& v, long record);
    void take(const OriginValues& v, long record);
    void take(const OrigerrValues& v, long record);
    void take(const NetmagValues& v, long record);
    void take(const MtValues& v, long record);
    void onStamag(const CssRow& row, long record);
    void onMechanism(const CssRow& row, long record);
    void onAssoc(const CssRow& row, long record);
    void onArrival(const CssRow& row, long record);
    void onDetection(const CssRow& row, long record);
    void onSite(const CssRow& row, long record);
    static void addPick(PickStore& store, PickRow p);
    template <class Values>
    CssTable::Handler handler();
    template <class Values>
    void takeRow(const CssRow& row, long record);

    // Linking (GxEventViewLink.cpp).
    // Links what the rows read since the last link touched. After a full read
    // (bulk) everything is linked without keeping lists of touched records,
    // on the workers of `pool` when one is given (records link independently).
    void link(GxWorkerPool* pool = nullptr, int nworkers = 0);
    void linkAll(GxWorkerPool* pool, int nworkers, double now);
    void linkOrigin(OriginNode* o);
    void linkEvent(EventNode* e, double now);
    // The part of linking an event that changes only the event (so events
    // can be linked side by side).
    void linkOwn(EventNode* e, double now);
    // Whether the event's preferred origin is filed under another evid or
    // not read yet.
    bool isAstray(const EventNode* e) const;
    void fileStray(EventNode* e);
    // Files an event known to be astray under the orid it waits for.
    void fileAstray(EventNode* e);
    void markStrays(long orid);
    bool showable(const EventNode* e) const
    {
        return e->hasRow() && e->rec.pref_origin &&
               (wholeWindow || gxev_in_window(*window, e->rec));
    }
    // Puts the event into the shown list or takes it out, as it is now.
    void updateShown(EventNode* e);
    // Makes the shown list anew from every event held: a pass after the
    // window changed.
    void refilter();
    static bool earlier(const EventNode* a, const EventNode* b)
    {
        return a->rec.order < b->rec.order;
    }

    // Associations and detections (GxEventViewRefresh.cpp).
    const SiteRow* site(const char* sta, double time) const;
    OriginExtras& extrasOf(GXEVOrigin* origin);
    static double distance(const GXEVOrigin* o, double lat, double lon);
    static double predictedP(const GXEVOrigin* o, double delta);
    // Detection rows, or the arrival rows standing in for a missing
    // detection table, with the table their references point into.
    struct PickSource {
        PickStore& store;
        long table;
    };
    PickSource pickSource();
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
    bool makeDetection(const PickRow& p, long table, GXEVDetection* d) const;
};
