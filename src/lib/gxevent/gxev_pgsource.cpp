/*
 * Feeds the event view from the tables of a PostgreSQL database. PgSource owns the connection and
 * polls the newest change sequence number of the tables; a PgTable compares its number with the
 * last one it read and answers None, Grown or Reset. On Grown, readNew() streams the newer rows
 * through a cursor to the caller's sink; on Reset the caller must clear() the table first and then
 * read it from the start. readRow() fetches a single row again by its sequence number and keeps it
 * as text. Tables and row reader share the one connection, so these calls must not overlap.
 */
#include "gxev_pgsource.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unordered_map>

#include <libpq-fe.h>

#include "gx_error.h"
#include "gxev_pg.h"

namespace {

constexpr long kChunk = 50000;   // rows per fetch while reading a table
constexpr size_t kCacheRows = 100000;  // rows kept for the field reader

// Columns are listed in schema order, so result column i is field i; decode() and fetchRow() index
// the results that way.
std::string fieldList(const CssSchema& s)
{
    std::string list;
    for (const CssField& f : s.fields)
        list += (list.empty() ? "" : ", ") + f.name;
    return list;
}

class PgSource;

// Holds the reading position of one table. PgSource writes polledMax and needsReset from its
// polls; lastSeq moves only in readNew() and clear().
class PgTable : public GxevSourceTable {
public:
    PgTable(PgSource& source, long index);
    // A table of the schema with no rows counts as missing, as a missing file
    // does (arrivals then stand in for detections).
    bool exists() const override { return rows > 0 || polledMax > 0; }
    CssTableChange check() override
    {
        // The flag stays set until clear(), so a reset is not lost when further polls pass before
        // the reader acts on it. It outranks Grown because rows already handed out may no longer
        // exist.
        if (needsReset)
            return CssTableChange::Reset;
        return polledMax > lastSeq ? CssTableChange::Grown : CssTableChange::None;
    }
    long readNew(const CssTable::Sink& sink) override;
    void clear() override
    {
        // polledMax is left alone: with lastSeq back at 0, a table that had rows at the last poll
        // answers Grown at once, without another round trip.
        lastSeq = 0;
        rows = malformed = 0;
        needsReset = false;
    }
    long rowCount() const override { return rows; }
    long malformedRows() const override { return malformed; }
    const std::string& path() const override { return path_; }

    const CssSchema& schema;
    long lastSeq = 0;    // change sequence of the last row read
    long polledMax = 0;  // largest change sequence at the last poll
    long rows = 0;
    long malformed = 0;
    bool needsReset = false;

private:
    bool decode(const PGresult* r, int row, double* numbers, std::string_view* texts,
                std::string* why) const;
    PgSource& source_;
    std::string path_;
    std::string select_;  // a cursor over the rows after a change sequence number, in order
};

class PgSource : public GxevSource, public GxevRowReader {
public:
    PgSource(std::unique_ptr<gxpg::Connection> c) : conn(std::move(c))
    {
        id_ = gxev_register_reader(this);
        // conn must be set before this loop, because the PgTable constructor takes the display
        // name from it.
        for (long i = 0; i < tableCount(); ++i)
            tables_.push_back(std::make_unique<PgTable>(*this, i));
        // Column i is the maximum of the i-th table name and is read for tables_[i]; the change
        // log follows at column n and the creation time of the schema at n + 1. pollOnce() depends
        // on this order.
        std::string sql = "SELECT ";
        for (const std::string& t : css_table_names())
            sql += "(SELECT max(gxev_seq) FROM " + t + "), ";
        poll_ = sql +
                "(SELECT max(seq) FROM gxev_changelog), (SELECT min(created)::text FROM "
                "gxev_schema)";
    }
    ~PgSource() override { gxev_unregister_reader(id_); }

    // Listens for announcements and takes the state of the change log, so
    // that only later deletions count.
    bool start(std::string* why) { return listen(why) && pollOnce(why); }

    long id() const override { return id_; }
    GxevSourceTable& table(long index) override { return *tables_[static_cast<size_t>(index)]; }

    // An error answered on a live connection, such as a statement timeout, is only reported and
    // the tables keep their state. Only a lost connection leads to a reconnect and a full reset.
    int poll() override
    {
        // Announcements are drained before the query, not after it: a commit already announced is
        // seen by the query, while one announced later stays queued and wakes the next wait.
        takeNotifies();
        std::string why;
        if (conn->ok() && pollOnce(&why))
            return 0;
        if (conn->ok())  // the server answered with an error (a timeout, ...)
            return gx_register_error(0, "GxEventView: database '%s': %s.\n", display().c_str(),
                                     why.c_str());
        // Lost: connect again; whatever happened meanwhile, start again.
        if (!conn->reconnect(&why) || !listen(&why) || !pollOnce(&why))
            return gx_register_error(0, "GxEventView: database '%s' cannot be reached: %s.\n",
                                     display().c_str(), why.c_str());
        // LISTEN belongs to a session, so the new one had to listen again before its poll. Marking
        // all tables for a reset makes the reader load everything anew instead of trusting
        // positions from before the break.
        resetAll();
        return 0;
    }

    int notifySocket() const override { return listening_ ? conn->socket() : -1; }

    int waitForChange(double seconds) override
    {
        using Clock = std::chrono::steady_clock;
        // The cap of one day keeps the conversion to clock ticks and the later milliseconds
        // (86,400,000) within their integer types. A longer wait therefore ends after a day with
        // 0.
        const auto deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(std::min(seconds, 86400.0)));
        if (!listening_)
            return GxevSource::waitForChange(seconds);
        for (;;) {
            if (!conn->ok() || PQconsumeInput(conn->get()) == 0)
                return -1;
            // libpq may already hold announcements that came in with the answer to an earlier
            // query. The socket would then show nothing to read, so the queue is checked before
            // sleeping.
            if (takeNotifies())
                return 1;
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            if (left <= 0)
                return 0;
            // The wait is rounded up: 0.4 ms left would otherwise become 0 and the loop would spin
            // until the deadline. Waking for any other reason is harmless, as the loop checks the
            // queue and the time left again.
            pollfd p{conn->socket(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000.0)));
        }
    }

    const std::string& displayName() const override { return conn->displayName(); }
    const CssSchema* schemaOf(long table) const override
    {
        return table >= 0 && table < tableCount() ? &tables_[static_cast<size_t>(table)]->schema
                                                  : nullptr;
    }

    // ref.record is the change sequence number of the row, not a position in the table. A row that
    // is not cached and has since been updated or deleted can no longer be found under its number,
    // and the call fails.
    int readRow(const DbRef& ref, std::string* line, CssRow* row) const override
    {
        const CssSchema* schema = schemaOf(ref.table);
        if (ref.database != id_ || !schema || ref.record < 0)
            return gx_register_error(0, "GxEventView::readRow: reference outside database %s\n",
                                     display().c_str());
        // A change sequence number names one version of a row for good.
        auto it = cache_.find(ref.record);
        if (it == cache_.end()) {
            std::string text, why;
            if (!fetchRow(*schema, ref.record, &text, &why))
                return gx_register_error(0, "GxEventView::readRow: row %ld of %s in %s: %s\n",
                                         ref.record, schema->table.c_str(), display().c_str(),
                                         why.c_str());
            // The cache is bounded by dropping it whole when full. That invalidates iterators,
            // which is why the iterator is taken anew from emplace() below.
            if (cache_.size() >= kCacheRows)
                cache_.clear();
            it = cache_.emplace(ref.record, std::move(text)).first;
        }
        *line = it->second;
        std::string why;
        if (css_parse_row(*schema, *line, row, &why) != 0)
            return gx_register_error(0, "GxEventView::readRow: row %ld of %s: %s\n", ref.record,
                                     schema->table.c_str(), why.c_str());
        return 0;
    }

    std::string display() const { return conn->displayName(); }

    std::unique_ptr<gxpg::Connection> conn;

private:
    // A read replica (hot standby) takes no LISTEN and hears no NOTIFY:
    // viewers there rely on their timer.
    bool listen(std::string* why)
    {
        gxpg::Result r = conn->exec("SELECT pg_is_in_recovery()", why);
        if (!r)
            return false;
        // pg_is_in_recovery() gives t on a standby. listening_ then stays false, notifySocket()
        // returns -1 and waitForChange() falls back to the wait of the base class.
        listening_ = std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0;
        return !listening_ ||
               conn->command((std::string("LISTEN ") + gxpg::kChannel).c_str(), {}, why);
    }

    bool takeNotifies()
    {
        bool any = false;
        if (!conn->ok())
            return false;
        // Moves what the socket holds into libpq's queue without blocking; PQnotifies() reads only
        // from that queue.
        PQconsumeInput(conn->get());
        while (PGnotify* n = PQnotifies(conn->get())) {
            any = true;
            PQfreemem(n);
        }
        return any;
    }

    void resetAll()
    {
        for (auto& t : tables_)
            t->needsReset = true;
    }

    // One round trip: the newest change sequence of every table, of the
    // change log, and the identity of the schema.
    bool pollOnce(std::string* why)
    {
        // All maxima come from a single statement and so from one snapshot: the table numbers and
        // the log number describe the same moment.
        gxpg::Result r = conn->exec(poll_.c_str(), why);
        if (!r)
            return false;
        // max() over an empty table is NULL and counts as 0. A table emptied after row 57 was read
        // thus polls as 0, below lastSeq, and is reset further down.
        auto number = [&r](int col) {
            return PQgetisnull(r.get(), 0, col) ? 0L
                                                : std::atol(PQgetvalue(r.get(), 0, col));
        };
        const int n = static_cast<int>(tables_.size());
        const long logMax = number(n);
        const std::string identity =
            PQgetisnull(r.get(), 0, n + 1) ? std::string() : PQgetvalue(r.get(), 0, n + 1);
        // On the first poll there is nothing to compare with, so started_ is false and the state
        // is only recorded. Later, another creation time or a log number that went back means that
        // earlier positions have no meaning.
        if (started_ && (identity != identity_ || logMax < logSeen_))
            resetAll();  // the schema was made anew
        if (started_ && logMax > logSeen_) {
            const std::string after = std::to_string(logSeen_);
            // A commit between the two statements can add log entries above logMax. They are found
            // now and again at the next poll, which costs an extra reset but misses nothing.
            gxpg::Result gone = conn->exec(
                "SELECT DISTINCT tbl FROM gxev_changelog WHERE seq > $1::bigint",
                {after.c_str()}, false, why);
            if (!gone)
                return false;
            for (int i = 0; i < PQntuples(gone.get()); ++i) {
                const int t = css_table_index(PQgetvalue(gone.get(), i, 0));
                if (t >= 0)
                    tables_[static_cast<size_t>(t)]->needsReset = true;
            }
        }
        for (int i = 0; i < n; ++i) {
            PgTable& t = *tables_[static_cast<size_t>(i)];
            t.polledMax = number(i);
            if (t.polledMax < t.lastSeq)
                t.needsReset = true;  // rows vanished without a log entry
        }
        // Stored only after the log query succeeded: a poll that fails there returns earlier, and
        // the next one looks at the same range of log entries again.
        logSeen_ = logMax;
        identity_ = identity;
        started_ = true;
        return true;
    }

    // Reads the row as text and formats it as a flat-file line, so readRow() can parse it with the
    // same css_parse_row() that reads file lines.
    bool fetchRow(const CssSchema& s, long seq, std::string* line, std::string* why) const
    {
        const std::string sql =
            "SELECT " + fieldList(s) + " FROM " + s.table + " WHERE gxev_seq = $1::bigint";
        const std::string key = std::to_string(seq);
        gxpg::Result r = conn->exec(sql.c_str(), {key.c_str()}, false, why);
        if (!r)
            return false;
        if (PQntuples(r.get()) != 1) {
            *why = "the row was updated or deleted";
            return false;
        }
        CssRecord rec(s);
        for (size_t i = 0; i < s.fields.size(); ++i) {
            const char* v = PQgetvalue(r.get(), 0, static_cast<int>(i));
            if (s.fields[i].type == CssType::Text)
                rec.set(s.fields[i].name, v);
            else
                rec.set(s.fields[i].name, std::strtod(v, nullptr));
        }
        return rec.format(line, why);
    }

    long id_ = -1;
    std::vector<std::unique_ptr<PgTable>> tables_;
    std::string poll_;
    long logSeen_ = 0;
    std::string identity_;
    bool started_ = false;
    bool listening_ = false;
    // Flat-file lines keyed by the change sequence number alone, without the table, so the numbers
    // must be unique across all tables. Mutable because readRow() is const.
    mutable std::unordered_map<long, std::string> cache_;
};

PgTable::PgTable(PgSource& source, long index)
    : schema(*css_schema(css_table_names()[static_cast<size_t>(index)])), source_(source)
{
    path_ = source.conn->displayName() + " table " + schema.table;
    // BINARY delivers numbers as 8 big-endian bytes, as decode() expects. The sequence number goes
    // last, after the schema's fields, and the ORDER BY lets lastSeq serve as the point to resume
    // from.
    select_ = "DECLARE gxev_rows BINARY NO SCROLL CURSOR FOR SELECT " + fieldList(schema) +
              ", gxev_seq FROM " + schema.table +
              " WHERE gxev_seq > $1::bigint ORDER BY gxev_seq";
}

// Checks one binary row and fills numbers and texts, one slot of each per field: a number leaves
// its text empty, a text leaves its number 0. The texts point into the result r and are valid only
// while it lives. On failure the slots before the bad field are already overwritten.
bool PgTable::decode(const PGresult* r, int row, double* numbers, std::string_view* texts,
                     std::string* why) const
{
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        const CssField& f = schema.fields[i];
        const int col = static_cast<int>(i);
        if (PQgetisnull(r, row, col)) {
            *why = "null in field " + f.name;
            return false;
        }
        const int len = PQgetlength(r, row, col);
        if (f.type != CssType::Text) {
            if (len != 8) {
                *why = "field " + f.name + " is not an 8-byte number";
                return false;
            }
            // The limit below is 2 to the power 53. From there on neighbouring integers share a
            // double: 9007199254740993 would turn into 9007199254740992, so the limit itself is
            // refused too.
            const double v = f.type == CssType::Long
                                 ? static_cast<double>(gxpg::get_int8(r, row, col))
                                 : gxpg::get_float8(r, row, col);
            // Longs must stay exact in a double; doubles must be numbers.
            if (!std::isfinite(v) ||
                (f.type == CssType::Long && std::fabs(v) >= 9007199254740992.0)) {
                *why = "bad number in field " + f.name;
                return false;
            }
            numbers[i] = v;
            texts[i] = std::string_view();
            continue;
        }
        std::string_view t(PQgetvalue(r, row, col), static_cast<size_t>(len));
        for (const char c : t) {
            // Without the cast, a byte such as 0xC3 of a UTF-8 letter would be negative where char
            // is signed and be refused as below 0x20.
            const unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f) {
                *why = "binary data in field " + f.name;
                return false;
            }
        }
        // Blanks around the value are dropped before the width check, so padding does not make a
        // text too long. The width is counted in bytes.
        while (!t.empty() && t.front() == ' ')
            t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ')
            t.remove_suffix(1);
        if (static_cast<int>(t.size()) > f.width) {
            *why = "text longer than field " + f.name;
            return false;
        }
        numbers[i] = 0.0;
        texts[i] = t;
    }
    return true;
}

long PgTable::readNew(const CssTable::Sink& sink)
{
    const int seqCol = static_cast<int>(schema.fields.size());
    CssRow row;
    double* numbers = nullptr;
    std::string_view* texts = nullptr;
    css_prepare_row(schema, &row, &numbers, &texts);
    gxpg::Connection& c = *source_.conn;
    std::string why;
    // Ends the transaction, and with it the cursor, if the connection still lives. Rows handed to
    // the sink before the failure stay counted, and lastSeq lets the next call go on after them.
    auto fail = [&]() {
        std::string ignored;
        if (c.ok())
            c.command("ROLLBACK", {}, &ignored);
        return gx_register_error(0, "GxEventView: database '%s', table %s: %s.\n",
                                 source_.display().c_str(), schema.table.c_str(), why.c_str());
    };
    // One cursor in one snapshot: the server sorts (or walks the index) once,
    // and hands the rows out in chunks.
    const std::string after = std::to_string(lastSeq);
    if (!c.command("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", {}, &why) ||
        !c.command(select_.c_str(), {after.c_str()}, &why))
        return fail();
    const std::string fetch = "FETCH " + std::to_string(kChunk) + " FROM gxev_rows";
    // Ask for the next chunk first: the server finds it while we link this one.
    if (!c.send(fetch.c_str(), {}, true, &why))
        return fail();
    long consumed = 0;
    for (;;) {
        gxpg::Result r = c.receive(&why);
        if (!r)
            return fail();
        const int n = PQntuples(r.get());
        // A full chunk means there may be more. A table of 120,000 rows comes as 50,000, 50,000
        // and 20,000; one of exactly 100,000 needs a third fetch that returns no rows. After a
        // short chunk no fetch is pending, so COMMIT can be sent.
        const bool more = n == kChunk;
        if (more && !c.send(fetch.c_str(), {}, true, &why))
            return fail();
        for (int i = 0; i < n; ++i) {
            const long seq = PQgetlength(r.get(), i, seqCol) == 8
                                 ? gxpg::get_int8(r.get(), i, seqCol)
                                 : lastSeq;
            if (seq <= lastSeq)
                continue;  // cannot happen with the ORDER BY: a guard
            // Moved on before decoding, so a malformed row is reported and counted once and not
            // read again at the next change.
            lastSeq = seq;
            ++consumed;
            if (!decode(r.get(), i, numbers, texts, &why)) {
                ++malformed;
                gx_complain(0, "%s: row %ld: %s\n", path().c_str(), seq, why.c_str());
                continue;
            }
            ++rows;
            // The texts in row point into r, which is freed at the end of this pass of the outer
            // loop, and the next row overwrites the slots. The sink must copy what it keeps.
            sink(row, seq);
        }
        if (!more)
            break;
    }
    if (!c.command("COMMIT", {}, &why))
        return fail();
    return consumed;
}

}  // namespace

std::unique_ptr<GxevSource> gxev_open_server_source(const std::string& uri, std::string* why)
{
    std::unique_ptr<gxpg::Connection> c = gxpg::open_event_database(uri, why);
    if (!c)
        return nullptr;
    auto source = std::make_unique<PgSource>(std::move(c));
    // start() listens before its first poll, so a commit between the two is not missed: the poll
    // sees it. On failure the source is destroyed, which unregisters it and closes the connection.
    if (!source->start(why))
        return nullptr;
    return source;
}
