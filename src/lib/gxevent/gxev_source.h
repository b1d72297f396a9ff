// Where the event view's rows come from: a flat-file database (the default) or
// a PostgreSQL server (names "postgresql://..."). The view asks its source
// which tables changed and for the rows it has not read yet; the source also
// reads single rows back for the field reader (gx_db_get_double and peers).
#pragma once

#include <memory>
#include <string>

#include "CssTable.h"
#include "DbRef.h"
#include "GxEventWindow.h"

class CssDatabase;
class GxWorkerPool;

// A database that the field reader can read rows back from by DbRef. Every
// open one is registered under the number its DbRefs carry.
class GxevRowReader {
public:
    virtual ~GxevRowReader() = default;
    // The name to show in messages (for a server: the URI without password).
    virtual const std::string& displayName() const = 0;
    // Layout of a table, or null when the index is out of range.
    virtual const CssSchema* schemaOf(long table) const = 0;
    // Reads the row `ref` names. Returns 0, or -1 with a message registered.
    virtual int readRow(const DbRef& ref, std::string* line, CssRow* row) const = 0;
};

// Registry of open row readers: a new number (never reused in a process), the
// reader of a number (null when closed), and removal.
long gxev_register_reader(GxevRowReader* reader);
GxevRowReader* gxev_find_reader(long id);
void gxev_unregister_reader(long id);

// One table of a source, as the view sees it.
class GxevSourceTable {
public:
    virtual ~GxevSourceTable() = default;
    virtual bool exists() const = 0;
    // What changed since the last read: Grown (readNew reads the new rows) or
    // Reset (start again). Sources that talk to a server answer from the last
    // poll().
    virtual CssTableChange check() = 0;
    // Reads the rows not read yet. Returns the rows consumed (good and
    // malformed), or -1 with a message registered.
    virtual long readNew(const CssTable::Sink& sink) = 0;
    // The same with the rows parsed and prepared on workers of `pool` where
    // the source can (flat files); rows are still taken on the calling thread
    // in row order.
    virtual long readNew(const CssTable::Handler& handler, GxWorkerPool& pool, int nworkers);
    // Forgets what was read: the next readNew() starts at the beginning.
    virtual void clear() = 0;
    virtual long rowCount() const = 0;
    virtual long malformedRows() const = 0;
    virtual const std::string& path() const = 0;
};

class GxevSource {
public:
    virtual ~GxevSource() = default;
    // DbRef database number of this source's rows.
    virtual long id() const = 0;
    long tableCount() const;
    virtual GxevSourceTable& table(long index) = 0;
    const GxevSourceTable& table(long index) const
    {
        return const_cast<GxevSource*>(this)->table(index);
    }
    DbRef ref(long tableIndex, long record, long field = -1) const
    {
        return DbRef{id(), tableIndex, field, record};
    }
    // Looks for changes before the tables are checked one by one (one round
    // trip for a server; nothing for files). Returns 0, or -1 with a message
    // registered when the database cannot be reached.
    virtual int poll() { return 0; }
    // A descriptor that becomes readable when the database announces a
    // change (LISTEN/NOTIFY), or -1. It may change after a reconnect.
    virtual int notifySocket() const { return -1; }
    // Waits up to `seconds` for such an announcement: 1 announced, 0 not
    // (timeout, or a source without announcements), -1 connection lost.
    virtual int waitForChange(double seconds);
    virtual uint64_t bytesRead() const { return 0; }
    virtual uint64_t bytesChecked() const { return 0; }
    // True while a writer installs a replace (or died doing so): the tables
    // are a mix of old and new, so the view keeps what it has.
    virtual bool replacing() const { return false; }
    // The flat-file database behind the source, or null.
    virtual CssDatabase* files() { return nullptr; }

    // The window the view shows. A source that can read only the rows of the
    // window's events (a server) does so from the next full read on and
    // returns true when what it reads changes (the view must reset); others
    // read everything and return false (the view filters).
    virtual bool setWindow(const GxEventWindow&) { return false; }
    // The number of events in the window before its cap, when the source
    // reads only the largest (as of its last look at the window); -1 when it
    // reads all of the window and the view counts.
    virtual long windowTotal() const { return -1; }
    // A limit on every wait for the database (seconds; 0: none); sources
    // without waits ignore it.
    virtual void setTimeLimit(double) {}
    // Callable from any thread: when the wait for the database in progress
    // began (epoch seconds; 0 when none) and what it waits for.
    virtual double waitingSince() const { return 0.0; }
    virtual std::string waitReason() const { return std::string(); }
    // Callable from any thread: the read in progress returns soon with -1 and
    // a message; later reads fail until the next poll() or a read from
    // scratch (all tables cleared).
    virtual void cancel() {}
};

// True for names the PostgreSQL backend takes ("postgresql://", "postgres://").
bool gxev_is_server_name(const char* name);
// A name fit for messages and window titles: a server URI without its
// password (also one given as a query parameter), other names unchanged.
std::string gxev_display_name(const std::string& name);

// Overwrites, in place and at the same length, the password of a URI (the
// `user:PASSWORD@` part and a `password=` query value) with 'x'. A program
// calls gxev_hide_passwords on its argv once it has read its arguments, so
// that `ps` and /proc/PID/cmdline no longer show them.
void gxev_hide_password(char* text);
// A URI query key as libpq reads it (%XX decoded), for telling a password=
// parameter however it is written.
std::string gxev_uri_query_key(const std::string& key);
void gxev_hide_passwords(int argc, char** argv);

// Opens the source a database name names: a server URI or a flat-file
// prefix. Nothing is read yet. Returns null with the reason in *why.
std::unique_ptr<GxevSource> gxev_open_source(const std::string& name, std::string* why);

// Makes `row` a row of `schema` whose values the caller fills in place: the
// numbers of number fields and the trimmed texts of text fields ("-" for
// null), for rows that come split into fields (from a server). The texts must
// outlive the row; number fields have no text. Reusing one row avoids
// allocations.
void css_prepare_row(const CssSchema& schema, CssRow* row, double** numbers,
                     std::string_view** texts);
