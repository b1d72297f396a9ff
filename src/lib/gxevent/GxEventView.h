// Event view: an in-memory picture of a CSS3.0 event database (tables event,
// origin, origerr, assoc, arrival, netmag, stamag, mt, site, detection) that
// answers with linked records and tells which tables changed.
//
// Records are owned by the view. Events, origins, magnitudes and moments stay
// valid until reset() or the view's destruction: rows appended later update
// them in place. Association, origin-station and detection records stay valid
// until the next refresh of the same kind (refreshAssociations of that origin,
// refreshDetections of that origin, or the next window refreshDetections) or
// reset(). Lists that the view creates for a caller (refreshEvents,
// refreshDetections with a null list) belong to the view: do not delete them;
// reset() empties them and the destructor deletes them.
//
// Linking rules:
// - An event's origins are the origin rows with its evid; its preferred origin
//   is the origin whose orid is the event's prefor. Events without that origin
//   are left out of refreshEvents() until it arrives.
// - A later row with the same key (event evid, origin orid, netmag magid, mt
//   mtid) replaces the earlier one.
// - An origin's magnitudes are its netmag rows (by orid). Its preferred
//   magnitude is one whose netmag row names a comment (commid not -1: the
//   writer's preferred magnitude, as gxevimport marks the one a file
//   prefers); else it is chosen by magnitude type: moment magnitudes (Mw,
//   Mww, Mwc, ...) first, then Ms, mb, ML, Md, then any other type; within a
//   type the highest magid. The event's preferred magnitude is that of its
//   preferred origin.
// - An origin's moments are its mt rows (by orid); the newest (lddate, then
//   mtid) is its preferred moment. The event's moment tensor is that of its
//   preferred origin, else the newest mt row with its evid.
// - Association class (`defining`): 0 when the assoc timedef is "d", 1 when it
//   is "n", 2 for any other (null) value.
// - A detection's residual is the assoc timeres of its arrival when it has one
//   (the association with the origin asked for, else the first one), else 0.
//   Without a detection table, detections are taken from arrival rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DbRef.h"
#include "GxEventWindow.h"
#include "GxConfigure.h"
#include "KeyedMap.h"
#include "PtrList.h"
#include "gxev_source.h"

class ParamTree;
class CssDatabase;

// Where the origins' side index of a flat-file database whose directory
// cannot be written is kept (a directory the host owns, such as
// $XDG_CACHE_HOME/vexkit); the directory is made if missing. Empty (the
// default): such a database has no stored index, and each windowed open
// builds one in memory. For the whole process.
void gxev_set_index_cache_directory(const std::string& dir);
class GxWorkerPool;

struct GXEVOrigin;
struct GXEVMagnitude;
struct GXEVMoment;
struct GXEVMechanism;

struct GXEVEvent {
    long evid;
    long prefor;
    long order;          // position in which the view first read the event
    double lddate;       // load date of the event row (epoch), 0 when null
    double lddate_view;  // when the view last changed this event (epoch)
    DbRef dbevent;
    PtrList* origins;    // GXEVOrigin*, never null
    GXEVOrigin* pref_origin;
    GXEVMagnitude* pref_magnitude;  // null without netmag rows
    GXEVMoment* pref_moment;        // null without moment tensor
};

struct GXEVOrigin {
    long orid;
    long ndef;
    long nass;
    double time;   // epoch seconds
    double lat;    // degrees
    double lon;    // degrees
    double depth;  // km
    double lddate;
    DbRef dborigin;
    DbRef dborigerr;          // invalid without origerr row
    KeyedMap* stations;       // sta -> GXEVOriginStation*; null until refreshAssociations
    PtrList* associations;    // GXEVAssociation*; null until refreshAssociations
    PtrList* detections;      // GXEVDetection*; null until refreshDetections(origin, mode)
    PtrList* magnitudes;      // GXEVMagnitude*; null without netmag rows
    PtrList* moments;         // GXEVMoment*; null without mt rows
    GXEVMagnitude* pref_magnitude;
    GXEVMoment* pref_moment;
    PtrList* mechanisms;              // GXEVMechanism*; null without fmech rows
    GXEVMechanism* pref_mechanism;    // the newest of them (lddate, then the later row)
};

struct GXEVMagnitude {
    long magid;
    char magtype[8];
    double magnitude;
    DbRef dbnetmag;
    PtrList* stamags;  // GXEVStamag*; null without stamag rows
};

struct GXEVStamag {
    long magid;
    double magnitude;
    DbRef dbstamag;
    DbRef dbwfmeas;  // always invalid: no wfmeas table is read
};

struct GXEVMoment {
    long mtid;
    double lddate;
    DbRef dbmt;  // the row in table mt (read its tm* fields with gx_db_get_double)
};

// A focal mechanism of the origin (table fmech): nodal planes in degrees
// (Aki and Richards' strike, dip, rake), -999 where not given. Read the
// principal axes from the row with gx_db_get_double.
struct GXEVMechanism {
    double strike[2];
    double dip[2];
    double rake[2];
    double lddate;
    DbRef dbfmech;
};

struct GXEVDetectionStachan {
    char sta[16];
    char chan[16];
    double lat;
    double lon;
    double elev;
    double distance;          // degrees from the origin; -1 outside the origin form
    double predicted_P_time;  // epoch; -1 when unknown
    double predicted_S_time;  // -1: not computed
    DbRef dbsite;             // invalid when the station has no site row
};

struct GXEVDetection {
    double time;
    double residual;
    double lddate;
    char phase[16];
    DbRef dbdetection;  // detection row, or the arrival row without detection table
    GXEVDetectionStachan station;
};

struct GXEVOriginStation {
    GXEVOrigin* origin;
    char sta[16];
    double lat;
    double lon;
    double elev;
    double distance;  // degrees: the assoc delta, else computed from site and origin
    double predicted_P_time;
    double predicted_S_time;  // -1: not computed
    DbRef dbsite;
};

struct GXEVAssociation {
    long arid;
    int defining;
    DbRef dbassoc;
    DbRef dbarrival;  // invalid without arrival row
    GXEVOriginStation* station;
};

// Per-table state as the view saw it last.
struct GXEV_Table {
    std::string name;
    DbRef dbtable;       // record -1
    long rows;           // good rows read
    std::string file;
    bool exists;
};

class GxEventView : public GxConfigure {
public:
    // A null tree gives an empty view; a tree may hold "dbname". Throws a
    // const char* when the database named there cannot be opened.
    explicit GxEventView(ParamTree* params);
    ~GxEventView() override;

    // Option "dbname" (through configure): opens the database and reads all of
    // it. Fails (-1, message registered) when it cannot be opened. A name
    // "postgresql://..." opens a PostgreSQL server (gxev_pgsource.h); any other
    // name is a flat-file prefix DIR/NAME.

    // Compares every table file with what was read. Grown tables are read (only
    // the new bytes) and linked. *changes (a new map when null, else cleared)
    // maps each changed table's name to its code: 1 rows were appended and
    // read, 3 the file was rewritten, shrunk, replaced or removed and the view
    // must be reset. The map's values are integers cast to pointers. Returns
    // the number of changed tables, or -1.
    int checkChanges(KeyedMap** changes);
    // Drops everything and reads the database again. Returns 0 or -1.
    int reset();

    // The current events that have a preferred origin, in reading order.
    // *events: a new list (owned by the view) when null, else cleared and filled.
    int refreshEvents(PtrList** events);
    // The same by a walk over every event, filtered through the window and
    // cut to the cap, as refreshEvents worked before it kept its list up to
    // date: the reference for tests and benchmarks.
    int refreshEventsByWalk(PtrList** events);

    // The window on the catalogue (the whole of it by default): refreshEvents
    // lists only the events whose preferred origin and magnitude lie in it,
    // kept up to date as rows arrive (an appended or revised event that comes
    // into the window appears, one that leaves it or is deleted disappears).
    // With a cap and more events in the window than the cap, refreshEvents
    // lists the `cap` largest (GxEventWindow::cap) in reading order and hands
    // out a new list each time. Setting another window costs a pass over the
    // events held, not a reload (a server, which reads only the window's rows,
    // reads a window that is not inside the one it read anew: a reset).
    // Returns 0, or -1 with a message registered: for an invalid window
    // (bounds crossed, NaN, a negative cap), kept as it was; for a failed
    // read, as after reset().
    int setWindow(const GxEventWindow& window);
    const GxEventWindow& window() const { return window_; }
    // Events in the window before the cap, as of the last refreshEvents (or
    // refreshEventsByWalk).
    long windowTotal() const { return windowTotal_; }

    // Waits for a database server: each gives up after `seconds` (0: never)
    // with a message, and the connection is made again at the next
    // checkChanges. The three calls after it may come from any thread while
    // the database stays open: when the wait in progress began (epoch
    // seconds, 0 when none), what it waits for, and a cancel that makes the
    // read in progress return -1 soon (later reads fail until the next
    // checkChanges or reset). Flat files never wait.
    void setTimeLimit(double seconds)
    {
        timeLimit_ = seconds;
        if (db_)
            db_->setTimeLimit(seconds);
    }
    double waitingSince() const { return db_ ? db_->waitingSince() : 0.0; }
    std::string waitReason() const { return db_ ? db_->waitReason() : std::string(); }
    void cancel()
    {
        if (db_)
            db_->cancel();
    }
    // The origin table's side index (flat files): made or checked when the
    // database is opened or reset with a window set, so that the view reads
    // only the blocks of origin rows that can hold events in the window
    // (and reads more of them when another window needs them). State: ""
    // when there is none (no window at open, a server, the reference load),
    // else "loaded", "extended" (rows appended since it was stored),
    // "built" or "rebuilt: <why>" (torn, the table replaced, shrunk or
    // edited). Path: where it is kept ("" when it could not be stored).
    std::string originIndexState() const;
    std::string originIndexPath() const;
    // Origin rows left unread because no event of the window can use them.
    long originRowsUnread() const;
    // Event and netmag rows left unread because every origin they point at
    // was left unread (their tables have side indexes of their own, beside
    // the origins'); they are read before any more origins are.
    long eventRowsUnread() const;
    // Modes: 0 reading order, 1 evid, 2 preferred origin time (newest last),
    // 3 preferred magnitude (largest last; none first), 4 lddate (latest
    // last); ties by evid. Returns 0, or -1 for an unknown mode.
    int sortEvents(PtrList* events, long mode);
    // Fills the preferred origin's associations and stations.
    int refreshAssociations(GXEVEvent* event);
    // Fills origin->detections. Mode 0: the detections of the arrivals
    // associated with the origin. Mode 1: also every other detection from the
    // origin time to 1800 s after it, its residual against the predicted P time.
    int refreshDetections(GXEVOrigin* origin, int mode);
    // Detections with t0 <= time <= t1, in time order. *detections as for
    // refreshEvents.
    int refreshDetections(PtrList** detections, double t0, double t1);

    const char* dbname() const { return record_.dbname; }
    // The flat-file database, or null for a server (or no database).
    CssDatabase* database() { return db_ ? db_->files() : nullptr; }
    // For a server: a descriptor that becomes readable when the database
    // announces a change (-1 for files; it may change after a reconnect), and
    // a wait of up to `seconds` for one (1 announced, 0 not, -1 connection
    // lost). A wake is a hint: checkChanges() still finds what changed.
    int notifySocket() const { return db_ ? db_->notifySocket() : -1; }
    int waitForChange(double seconds) { return db_ ? db_->waitForChange(seconds) : 0; }
    // Bytes read from table files since the view was made (rows only), and
    // bytes re-read to verify the last line of a grown table.
    uint64_t bytesRead() const;
    uint64_t bytesChecked() const;
    long malformedRows() const;
    std::vector<GXEV_Table> tables() const;

    // Workers of the shared pool (GxWorkerPool::shared()) that read the table
    // files when a database is opened or reset: 0 (the default) for all of
    // them. The result does not depend on it.
    void setLoadThreads(int n) { loadThreads_ = n; }
    // Reads whole tables row by row on the calling thread, off the shared
    // pool: for a view read on a thread of its own while the pool serves
    // others (a window's paint). Slower, and no one waits for it.
    void setCallingThreadLoad(bool on) { callingThreadLoad_ = on; }

    // Option procedures (public for the option table).
    int openDatabase(const char* name);

private:
    struct Record {
        char* dbname;
    };
    struct State;

    void closeDatabase();
    int readAll();
    // The reference load: whole tables row by row on the calling thread, as
    // loads worked before they used the worker pool.
    int readAllByRows();
    // With a window, at open: the origin table's side index and the blocks
    // of it the read leaves out; after the read, which it left out. Then,
    // for another window, the blocks it needs that were left out.
    void planOriginBlocks(GxWorkerPool* pool);
    void noteOriginBlocks();
    int readWindowBlocks(const GxEventWindow& window);
    // The event and netmag blocks whose origins are all left unread: left
    // out of the read of `table`, read (and held) again before more origins.
    void planLinkedBlocks(long table, GxWorkerPool* pool);
    int checkLinkedBlocks();
    // All ranges left out, or those pointing at the merged orid ranges given.
    int readLinkedBack(bool settle,
                       const std::vector<std::pair<int64_t, int64_t>>* orids = nullptr);
    long readTable(long index);

    Record record_{};
    Gx_CustomOption custom_{};
    Gx_ConfigureSpec specs_[2]{};
    std::unique_ptr<GxevSource> db_;
    std::unique_ptr<State> state_;
    uint64_t bytesBase_ = 0, checkedBase_ = 0;
    long malformedBase_ = 0;
    int loadThreads_ = 0;
    bool callingThreadLoad_ = false;
    GxEventWindow window_;
    long windowTotal_ = 0;
    double timeLimit_ = -1.0;  // < 0: the source's own
};
