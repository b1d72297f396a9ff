// Writing an event database: the one interface every writer goes through
// (the importer, feed followers, tests), whatever stores the tables.
//
// A writer appends whole events or replaces the whole database. Every call is
// one transaction under the database's writer lock; between calls the lock is
// free, so several programs (or several writers in one program) may keep a
// writer open on one database and take turns. Readers (GxEventView) never
// lock and never see half an event. Use one writer object from one thread at
// a time, and open a new one after fork().
//
// Flat files (the default, any name that is not a URL): the lock is an
// advisory lock on DIR/NAME.lock; appends write the rows that others refer to
// first and the event rows last, each table with one write(), fsync'ed before
// the event rows go out and after them; a replace goes through the journal
// DIR/NAME.journal. docs/event-database.md has the rules in full.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "css30_schema.h"

// Rows to write, by table name ("event", "origin", "netmag", ...).
using GxEventRows = std::map<std::string, std::vector<CssRecord>>;

// One value per kind of id the writer allocates.
struct GxEventIds {
    long evid = 0, orid = 0, magid = 0, arid = 0, mtid = 0;
};

struct GxEventBatch {
    GxEventRows rows;
    // With assignIds the ids in `rows` are numbers within the batch, starting
    // at 1 for each kind (evid, orid, magid, arid, mtid) wherever they occur
    // (origin.evid, event.prefor, netmag.orid, origin.mbid, assoc.arid, ...);
    // the writer moves them past the largest ids in the database, under the
    // lock, so two writers never take the same ids. Null ids (-1) stay null.
    // Without assignIds the rows are written with the ids they carry (a row
    // with the key of an existing row replaces it for readers).
    bool assignIds = true;
    // With keepEvids (and assignIds) evids are kept as given and only the
    // other ids are assigned: a revision of events already in the database,
    // such as a new preferred origin and its magnitudes for an existing evid
    // with a new event row for it (the later event row replaces the earlier
    // one for readers).
    bool keepEvids = false;
};

struct GxEventWriterOptions {
    // How long a call waits for another writer to release the lock.
    double lockTimeoutSeconds = 30.0;
    // Called once when a call has waited a second for the lock, with a
    // message naming the database and the holder ("DIR/NAME is being written
    // by another program (pid N); waiting up to S s"). May be empty.
    std::function<void(const std::string&)> waiting;
    // fsync at the commit points. Off only for scratch databases and tests:
    // without it a power cut may lose committed events or their rows.
    bool sync = true;
};

// A replace fed batch by batch (GxEventWriter::beginReplace), so that a new
// database of any size never has to be held in memory. Nothing changes for
// readers until commit(); destroying it without a commit leaves the old
// database as it was.
class GxEventReplacement {
public:
    virtual ~GxEventReplacement() = default;
    GxEventReplacement(const GxEventReplacement&) = delete;
    GxEventReplacement& operator=(const GxEventReplacement&) = delete;

    // Adds the rows of `batch` (checked as replace() checks them; ids are
    // written as given, so they must not repeat across batches). 0, or -1
    // with *why: the replacement is then abandoned and commit() fails.
    virtual int add(const GxEventBatch& batch, std::string* why) = 0;
    // Makes the rows of every batch the whole database, as replace() does.
    virtual int commit(std::string* why) = 0;

protected:
    GxEventReplacement() = default;
};

// Statements a caller runs inside the transaction of an append, on a writer
// whose database runs SQL (a server): the SQL text is fixed in the caller's
// code, every value is bound as a parameter.
class GxEventTransaction {
public:
    virtual ~GxEventTransaction() = default;
    // Runs one statement; `rows` (may be null) gets its result as text, null
    // values as empty strings. False with the server's reason in *why.
    virtual bool exec(const char* sql, const std::vector<std::string>& params,
                      std::vector<std::vector<std::string>>* rows, std::string* why) = 0;
};

// Called by appendWith() after the batch's rows and before the commit, with
// the ids the batch's id 1 of each kind became. False (with *why) takes the
// whole append back.
using GxEventAlso =
    std::function<bool(GxEventTransaction& tx, const GxEventIds& first, std::string* why)>;

class GxEventWriter {
public:
    // Opens the database `name` for writing: a PREFIX (DIR/NAME, the directory
    // must exist; tables that are missing are created when first written) or,
    // later, a postgresql:// URL. Takes the lock once to finish or roll back
    // what a writer that died left behind (an interrupted replace, temporary
    // files), so nothing of it is left when open returns. Returns null with
    // the reason in *why (no such directory, a table that is not a regular
    // file, the lock not obtained within the timeout, an unsupported name).
    static std::unique_ptr<GxEventWriter> open(const std::string& name,
                                               const GxEventWriterOptions& options,
                                               std::string* why);

    virtual ~GxEventWriter() = default;
    GxEventWriter(const GxEventWriter&) = delete;
    GxEventWriter& operator=(const GxEventWriter&) = delete;

    const std::string& name() const { return name_; }

    // Appends the events of `batch` (each event row with the rows that belong
    // to it: origins, origerr, netmag, stamag, mt, arrival, assoc, detection;
    // site rows may come alone). Every row is checked (field widths, the
    // bounds of gxev_limits.h; with assignIds every event's prefor must be an
    // origin of the batch with its evid) before anything is written.
    // Returns 0 once every event is durable (with sync) and visible to
    // readers; *first (may be null) then holds the ids the batch's id 1 of
    // each kind became. Returns -1 with the reason in *why when a row is
    // refused, the lock times out or a write fails: nothing of the batch is
    // left in the database then. A writer killed during the call leaves a
    // prefix of the batch's events, each complete, and no event row whose
    // referenced rows are missing.
    virtual int append(const GxEventBatch& batch, GxEventIds* first, std::string* why) = 0;

    // append() with the caller's own statements in the same transaction: the
    // rows and what `also` writes are committed together or not at all, also
    // when the program is killed. Only for writers that run SQL
    // (runsStatements()); the others return -1 with *why.
    virtual int appendWith(const GxEventBatch& batch, const GxEventAlso& also, GxEventIds* first,
                           std::string* why);
    virtual bool runsStatements() const { return false; }

    // Replaces the whole database by the rows of `batch` (tables without rows
    // are removed). All or nothing: after a failure or a kill at any moment
    // readers find the old database or the new one, never a mix (a reader
    // that resets during the switch-over sees code 3 again until it has the
    // new one). Ids are written as given. Returns 0, or -1 with *why; after
    // -1 the database is the old one, unless *why says the new one is
    // committed and the next writer finishes installing it.
    virtual int replace(const GxEventBatch& batch, std::string* why) = 0;

    // Starts a replace fed in batches, with the guarantees of replace(). The
    // writer lock (flat files) or the transaction (server) is held until the
    // replacement commits or is destroyed; make no other call on this writer
    // meanwhile. Null with *why when it cannot start. The default holds the
    // batches and replaces at commit; the backends stream them.
    virtual std::unique_ptr<GxEventReplacement> beginReplace(std::string* why);

    // The ids an append would give first now: the largest over every table
    // that carries them, plus one. Only a snapshot: another writer may take
    // them before the next call; let append() assign ids to be sure.
    // Returns 0, or -1 with *why.
    virtual int nextIds(GxEventIds* next, std::string* why) = 0;

protected:
    explicit GxEventWriter(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};
