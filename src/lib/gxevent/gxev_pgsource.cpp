#include "gxev_pgsource.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <poll.h>
#include <unordered_map>

#include <libpq-fe.h>

#include "gx_error.h"
#include "gx_reference_p.h"
#include "gxev_pg.h"

namespace {

constexpr long kChunk = 50000;   // rows per fetch while reading a table
constexpr size_t kCacheRows = 100000;  // rows kept for the field reader

// Planner settings for a read of a window, in its transaction. A window
// is a small part of the catalogue whose index pages are mostly in memory:
// with the default page costs the planner scans every event for a join of a
// year's origins (seconds at ten million events) rather than looking each
// one up, and a window's rows sorted by change sequence spill to disk.
bool planForWindow(gxpg::Connection& c, std::string* why)
{
    return c.command("SET LOCAL random_page_cost = 1.1", {}, why) &&
           c.command("SET LOCAL work_mem = '64MB'", {}, why);
}

// One query of a window's events, planned as a window read.
gxpg::Result execPlanned(gxpg::Connection& c, const std::string& sql,
                         const std::vector<const char*>& params, std::string* why)
{
    gxpg::Result r;
    if (!c.command("BEGIN READ ONLY", {}, why))
        return r;
    if (planForWindow(c, why))
        r = c.exec(sql.c_str(), params, true, why);
    std::string ended;
    if (c.ok() && !c.command(r ? "COMMIT" : "ROLLBACK", {}, &ended) && r) {
        *why = ended;
        r = gxpg::Result();
    }
    return r;
}

// Tables added to the schema after the first databases were made.
const char* const kLateTables[] = {"fmech", "remark"};

// Columns are listed in schema order, so result column i is field i; decode() and fetchRow() index
// the results that way.
std::string fieldList(const CssSchema& s)
{
    std::string list;
    for (const CssField& f : s.fields)
        list += (list.empty() ? "" : ", ") + f.name;
    return list;
}

// A statement under construction and its parameters (text, or binary
// arrays of ids).
struct WindowSql {
    std::vector<std::string> values;
    std::vector<int> formats;
    std::string number(double v)
    {
        values.push_back(gxpg::number_text(v));
        formats.push_back(0);
        return "$" + std::to_string(values.size()) + "::float8";
    }
    std::string seq(long v)
    {
        values.push_back(std::to_string(v));
        formats.push_back(0);
        return "$" + std::to_string(values.size()) + "::bigint";
    }
    // A bigint[] in the binary array format: no text to make and parse for
    // the server, whatever the number of ids.
    std::string ids(const std::vector<long>& v)
    {
        std::string b;
        auto put32 = [&b](uint32_t x) {
            for (int s = 24; s >= 0; s -= 8)
                b += static_cast<char>((x >> s) & 0xff);
        };
        b.reserve(20 + v.size() * 12);
        put32(1);   // dimensions
        put32(0);   // no nulls
        put32(20);  // int8
        put32(static_cast<uint32_t>(v.size()));
        put32(1);  // lower bound
        for (const long x : v) {
            put32(8);
            const auto u = static_cast<uint64_t>(x);
            for (int s = 56; s >= 0; s -= 8)
                b += static_cast<char>((u >> s) & 0xff);
        }
        values.push_back(std::move(b));
        formats.push_back(1);
        return "$" + std::to_string(values.size()) + "::bigint[]";
    }
};

// The window's origin tests on origin alias `p`, as GxEventWindow makes
// them (infinite bounds left out), and the magnitude floor as "a netmag row
// of the origin at or above it" (the preferred magnitude is one of them; the
// view tests which).
std::string windowPredicate(const GxEventWindow& w, const char* p, WindowSql* q)
{
    const std::string a = std::string(p) + ".";
    std::vector<std::string> c;
    if (!std::isinf(w.time_from))
        c.push_back(a + "time >= " + q->number(w.time_from));
    if (!std::isinf(w.time_to))
        c.push_back(a + "time <= " + q->number(w.time_to));
    c.push_back(a + "lat >= " + q->number(w.south));
    c.push_back(a + "lat <= " + q->number(w.north));
    if (!std::isinf(w.depth_min))
        c.push_back(a + "depth >= " + q->number(w.depth_min));
    if (!std::isinf(w.depth_max))
        c.push_back(a + "depth <= " + q->number(w.depth_max));
    if (!(w.west <= -180.0 && w.east >= 180.0)) {
        const std::string west = a + "lon >= " + q->number(w.west);
        const std::string east = a + "lon <= " + q->number(w.east);
        c.push_back(w.west <= w.east ? west + " AND " + east : "(" + west + " OR " + east + ")");
    }
    if (!std::isinf(w.min_magnitude))
        c.push_back(a + "orid IN (SELECT n.orid FROM netmag n WHERE n.magnitude >= " +
                    q->number(w.min_magnitude) + ")");
    std::string s;
    for (const std::string& x : c)
        s += (s.empty() ? "" : " AND ") + x;
    return s;
}


// Whether every origin inside `inner` (and every magnitude) is inside
// `outer`, as GxEventWindow tests them (raw longitudes included).
bool contains(const GxEventWindow& outer, const GxEventWindow& inner)
{
    const bool lonWhole = [](const GxEventWindow& w) {
        return w.west <= -180.0 && w.east >= 180.0;
    }(outer);
    bool lon = lonWhole;
    if (!lon && !(inner.west <= -180.0 && inner.east >= 180.0)) {
        const bool innerCrosses = inner.west > inner.east;
        if (outer.west <= outer.east)
            lon = !innerCrosses && inner.west >= outer.west && inner.east <= outer.east;
        else if (innerCrosses)
            lon = inner.west >= outer.west && inner.east <= outer.east;
        else
            lon = inner.west >= outer.west || inner.east <= outer.east;
    }
    return lon && inner.time_from >= outer.time_from && inner.time_to <= outer.time_to &&
           inner.south >= outer.south && inner.north <= outer.north &&
           inner.depth_min >= outer.depth_min && inner.depth_max <= outer.depth_max &&
           inner.min_magnitude >= outer.min_magnitude;
}

// Whether the events read for window `outer` hold all that `inner` lists: a
// window inside an uncapped one, or the same bounds with a cap no larger.
bool covers(const GxEventWindow& outer, const GxEventWindow& inner)
{
    if (outer.cap == 0)
        return contains(outer, inner);
    GxEventWindow a = outer, b = inner;
    a.cap = b.cap = 0;
    return a == b && inner.cap > 0 && inner.cap <= outer.cap;
}

// The preferred magnitude of origin `p` as the view picks it: the first of
// Mw, Ms, mb, ML, Md and the others (by the type's first letters, any case),
// then the highest magid. The two must agree, or a capped read misses events.
std::string preferredMagnitude(const char* p)
{
    std::string rank = "CASE";
    const char* const types[] = {"mw", "ms", "mb", "ml", "md"};
    for (int i = 0; i < 5; ++i)
        rank += std::string(" WHEN lower(n.magtype) LIKE '") + types[i] + "%' THEN " +
                std::to_string(i);
    return "(SELECT n.magnitude FROM netmag n WHERE n.orid = " + std::string(p) +
           ".orid ORDER BY " + rank + " ELSE 5 END, n.magid DESC LIMIT 1)";
}

// The largest `cap` events of the window (evid, prefor) and the number of
// events in it before the cap (the same on every row), ranked as the view
// ranks them for the cap: preferred magnitude (none lowest), then the newer
// origin time, then the higher evid. Unlike the window's own predicate, the
// magnitude floor tests the preferred magnitude: an event below it must not
// take a place.
std::string cappedQuery(const GxEventWindow& w, WindowSql* q)
{
    const std::string where = windowPredicate(w, "p", q);
    std::string sql = "SELECT evid, prefor, count(*) OVER () AS total FROM (SELECT e.evid, e.prefor, "
                      "p.time AS t, " + preferredMagnitude("p") +
                      " AS m FROM origin p JOIN event e ON e.prefor = p.orid";
    if (!where.empty())
        sql += " WHERE " + where;
    sql += ") w";
    if (!std::isinf(w.min_magnitude))
        sql += " WHERE m >= " + q->number(w.min_magnitude);
    return sql + " ORDER BY m DESC NULLS LAST, t DESC, evid DESC LIMIT " + q->seq(w.cap);
}

std::string qualifiedFields(const CssSchema& s)
{
    std::string list;
    for (const CssField& f : s.fields)
        list += "t." + f.name + ", ";
    return list + "t.gxev_seq";
}

// Rows of table t (alias t) that belong to the events `evids` with the
// origins `orids`, or "" for a table of no event (site).
std::string ownerCondition(const std::string& table, const std::string& evids,
                           const std::string& orids)
{
    if (table == "event")
        return "t.evid = ANY(" + evids + ")";
    if (table == "origin" || table == "origerr" || table == "netmag" || table == "fmech")
        return "t.orid = ANY(" + orids + ")";
    if (table == "remark")  // an event's comment is numbered by its evid
        return "t.commid = ANY(" + evids + ")";
    if (table == "mt")
        return "(t.orid = ANY(" + orids + ") OR t.evid = ANY(" + evids + "))";
    if (table == "stamag")
        return "t.magid IN (SELECT n.magid FROM netmag n WHERE n.orid = ANY(" + orids + "))";
    if (table == "arrival" || table == "detection" || table == "assoc")
        return "t.arid IN (SELECT s.arid FROM assoc s WHERE s.orid = ANY(" + orids + "))";
    return "";
}

// The picks of the window's span (spanCondition of arrival and detection):
// their associations are read too, for the residuals and phases of the
// detections shown.
std::string spanArids(const GxEventWindow& w, WindowSql* q)
{
    std::string s = "TRUE";
    if (!std::isinf(w.time_from))
        s = "x.time >= " + q->number(w.time_from);
    if (!std::isinf(w.time_to))
        s += " AND x.time <= " + q->number(w.time_to + 1800.0);
    return "t.arid IN (SELECT x.arid FROM arrival x WHERE " + s +
           " UNION SELECT x.arid FROM detection x WHERE " + s + ")";
}

// Picks read as detections (arrival, detection) are also read by time: those
// in the window's span, to 30 minutes after its end. "" for other tables.
std::string spanCondition(const std::string& table, const GxEventWindow& w, WindowSql* q)
{
    if (table == "assoc")
        return spanArids(w, q);
    if (table != "arrival" && table != "detection")
        return "";
    std::string s = "TRUE";
    if (!std::isinf(w.time_from))
        s = "t.time >= " + q->number(w.time_from);
    if (!std::isinf(w.time_to))
        s += " AND t.time <= " + q->number(w.time_to + 1800.0);
    return "(" + s + ")";
}

std::string windowTableQuery(const CssSchema& s, const GxEventWindow& w,
                             const std::vector<long>& evids, const std::vector<long>& orids,
                             long bound, WindowSql* q)
{
    std::string sql = "SELECT " + qualifiedFields(s) + " FROM " + s.table +
                      " t WHERE t.gxev_seq <= " + q->seq(bound);
    std::string owner;
    if (s.table == "event" || s.table == "remark")
        owner = ownerCondition(s.table, q->ids(evids), "");
    else if (s.table == "mt")
        owner = ownerCondition(s.table, q->ids(evids), q->ids(orids));
    else if (s.table != "site")
        owner = ownerCondition(s.table, "", q->ids(orids));
    const std::string span = spanCondition(s.table, w, q);
    if (!owner.empty())
        sql += " AND (" + owner + (span.empty() ? "" : " OR " + span) + ")";
    return sql + " ORDER BY t.gxev_seq";
}

std::string windowDeltaQuery(const CssSchema& s, const GxEventWindow& w, long after, long bound,
                             const std::vector<long>& evids, const std::vector<long>& orids,
                             long windowSeq, WindowSql* q)
{
    std::string sql = "SELECT " + qualifiedFields(s) + " FROM " + s.table +
                      " t WHERE t.gxev_seq > " + q->seq(after) +
                      " AND t.gxev_seq <= " + q->seq(bound);
    if (!evids.empty() && s.table != "site") {
        // Rows read in full before were only the window's: those of events
        // that came in since are still to come.
        std::string owner;
        if (s.table == "event" || s.table == "remark")
            owner = ownerCondition(s.table, q->ids(evids), "");
        else if (s.table == "mt")
            owner = ownerCondition(s.table, q->ids(evids), q->ids(orids));
        else
            owner = ownerCondition(s.table, "", q->ids(orids));
        const std::string span = spanCondition(s.table, w, q);
        sql += " UNION ALL SELECT " + qualifiedFields(s) + " FROM " + s.table +
               " t WHERE t.gxev_seq <= " + q->seq(windowSeq) + " AND " + owner +
               (span.empty() ? "" : " AND NOT " + span);
    }
    return sql + " ORDER BY gxev_seq";
}

class PgSource;

class PgTable : public GxevSourceTable {
public:
    PgTable(PgSource& source, long index);
    // A table of the schema with no rows counts as missing, as a missing file
    // does (arrivals then stand in for detections).
    bool exists() const override { return rows > 0 || polledMax > 0; }
    CssTableChange check() override
    {
        if (needsReset)
            return CssTableChange::Reset;
        return polledMax > lastSeq || !enteringEvids.empty() ? CssTableChange::Grown
                                                             : CssTableChange::None;
    }
    long readNew(const CssTable::Sink& sink) override;
    void clear() override;
    bool present = true;  // false: a late table not in the database (yet)
    long rowCount() const override { return rows; }
    long malformedRows() const override { return malformed; }
    const std::string& path() const override { return path_; }

    const CssSchema& schema;
    long lastSeq = 0;    // rows up to this change sequence were read
    long maxSeen = 0;    // largest change sequence read
    long polledMax = 0;  // largest change sequence at the last poll
    long rows = 0;
    long malformed = 0;
    bool needsReset = false;
    // Events that came into the window since the table was read in full, and
    // their origins: their rows read before are still to be delivered.
    std::vector<long> enteringEvids, enteringOrids;
    bool windowRead = false;  // read in full for the window

private:
    bool decode(const PGresult* r, int row, double* numbers, std::string_view* texts,
                std::string* why) const;
    long readWindow(const CssTable::Sink& sink);
    // Runs the cursor `declare` (parameters as bytes) in one read-only
    // snapshot and hands its rows out in chunks.
    long stream(const std::string& declare, const std::vector<std::string>& values,
                const std::vector<int>& formats, const CssTable::Sink& sink, bool ordered);
    PgSource& source_;
    std::string path_;
    std::string select_;  // a cursor over the rows after a change sequence number, in order
};

class PgSource : public GxevSource, public GxevRowReader {
public:
    PgSource(std::unique_ptr<gxpg::Connection> c) : conn(std::move(c))
    {
        id_ = gxev_register_reader(this);
        for (long i = 0; i < tableCount(); ++i)
            tables_.push_back(std::make_unique<PgTable>(*this, i));
        makePoll();
    }
    ~PgSource() override { gxev_unregister_reader(id_); }

    // Listens for announcements and takes the state of the change log, so
    // that only later deletions count.
    bool start(std::string* why) { return listen(why) && pollOnce(why); }

    long id() const override { return id_; }
    GxevSourceTable& table(long index) override { return *tables_[static_cast<size_t>(index)]; }

    int poll() override
    {
        conn->waitState().clear();
        takeNotifies();
        std::string why;
        if (conn->ok()) {
            if (pollOnce(&why))
                return 0;
            // The server answered with an error (a timeout, ...), or we gave
            // up waiting (connected again at the next poll, so that the
            // caller hears of it).
            if (conn->ok() || conn->gaveUp())
                return gx_register_error(0, "GxEventView: database '%s': %s.\n",
                                         display().c_str(), why.c_str());
        }
        // Lost: connect again; whatever happened meanwhile, start again.
        if (!conn->reconnect(&why) || !listen(&why) || !pollOnce(&why))
            return gx_register_error(0, "GxEventView: database '%s' cannot be reached: %s.\n",
                                     display().c_str(), why.c_str());
        resetAll();
        return 0;
    }

    bool setWindow(const GxEventWindow& w) override
    {
        // The reference reads everything, as before windows, and leaves the
        // filtering to the view.
        GxEventWindow bounds = gx_reference(GxReference::ServerWindow) ? GxEventWindow{} : w;
        // The reference of the cap reads all of the window; the view keeps
        // the largest.
        if (gx_reference(GxReference::ServerCap))
            bounds.cap = 0;
        const bool windowed = !bounds.whole();
        if (windowed == windowed_ && (!windowed || bounds == window_))
            return false;
        // A window inside the one read needs no query: the view filters.
        if (windowed && windowed_ && covers(window_, bounds))
            return false;
        windowed_ = windowed;
        window_ = windowed ? bounds : GxEventWindow{};
        knownValid_ = false;
        return true;
    }
    void setTimeLimit(double seconds) override { conn->setTimeLimit(seconds); }
    double waitingSince() const override { return conn->waitState().since(); }
    std::string waitReason() const override { return conn->waitState().reason(); }
    void cancel() override { conn->waitState().cancel(); }

    bool windowed() const { return windowed_; }
    bool allCleared() const
    {
        for (const auto& t : tables_)
            if (t->maxSeen > 0 || t->lastSeq > 0 || t->windowRead)
                return false;
        return true;
    }
    // Connects again for a read from scratch: nothing read is kept, so
    // nothing is to be reset.
    bool connectAgain(std::string* why)
    {
        conn->waitState().clear();
        if (!conn->reconnect(why) || !listen(why) || !pollOnce(why))
            return false;
        for (auto& t : tables_)
            t->needsReset = false;
        return true;
    }
    const GxEventWindow& window() const { return window_; }
    long bound() const { return bound_; }
    long windowSeq() const { return windowSeq_; }
    const std::vector<long>& knownEvids() const { return known_; }
    const std::vector<long>& knownOrids() const { return knownOrids_; }
    long windowTotal() const override { return windowed_ && window_.cap > 0 ? total_ : -1; }
    void forgetWindowRead() { knownValid_ = false; }
    bool prepareWindow(std::string* why);

    int notifySocket() const override { return listening_ ? conn->socket() : -1; }

    int waitForChange(double seconds) override
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(std::min(seconds, 86400.0)));
        if (!listening_)
            return GxevSource::waitForChange(seconds);
        for (;;) {
            if (!conn->ok() || PQconsumeInput(conn->get()) == 0)
                return -1;
            if (takeNotifies())
                return 1;
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            if (left <= 0)
                return 0;
            if (conn->waitState().cancelled())
                return 0;
            pollfd p[2] = {{conn->socket(), POLLIN, 0}, {conn->waitState().wakeFd(), POLLIN, 0}};
            ::poll(p, 2, static_cast<int>(std::ceil(left * 1000.0)));
        }
    }

    const std::string& displayName() const override { return conn->displayName(); }
    const CssSchema* schemaOf(long table) const override
    {
        return table >= 0 && table < tableCount() ? &tables_[static_cast<size_t>(table)]->schema
                                                  : nullptr;
    }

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
            conn->setActivity("reading a row of " + schema->table + " back from " + display());
            const bool fetched = fetchRow(*schema, ref.record, &text, &why);
            conn->setActivity(std::string());
            if (!fetched)
                return gx_register_error(0, "GxEventView::readRow: row %ld of %s in %s: %s\n",
                                         ref.record, schema->table.c_str(), display().c_str(),
                                         why.c_str());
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

    // The poll's statement: a table added to the schema later may be missing
    // in a database made before it (until --init runs again), and counts as
    // empty; the poll asks whether it has come.
    void makePoll()
    {
        std::string sql = "SELECT ";
        for (const auto& t : tables_)
            sql += t->present ? "(SELECT max(gxev_seq) FROM " + t->schema.table + "), "
                              : std::string("NULL::bigint, ");
        sql += "(SELECT max(seq) FROM gxev_changelog), (SELECT min(created)::text FROM "
               "gxev_schema)";
        for (const char* late : kLateTables)
            sql += std::string(", to_regclass('") + late + "') IS NOT NULL";
        poll_ = sql;
    }

    // Whether the poll found the late tables as it thought them; if not, the
    // statement is made again and the poll repeated.
    bool samePresence(const PGresult* r, int first)
    {
        bool same = true;
        for (const char* late : kLateTables) {
            PgTable& t = *tables_[static_cast<size_t>(css_table_index(late))];
            const bool present = std::strcmp(PQgetvalue(r, 0, first++), "t") == 0;
            if (present != t.present) {
                t.present = present;
                t.needsReset = started_;
                same = false;
            }
        }
        if (!same)
            makePoll();
        return same;
    }

    // One round trip: the newest change sequence of every table, of the
    // change log, and the identity of the schema.
    bool pollOnce(std::string* why)
    {
        conn->setActivity("looking for changes in " + display());
        gxpg::Result r = conn->exec(poll_.c_str(), why);
        if (r && !samePresence(r.get(), static_cast<int>(tables_.size()) + 2))
            r = conn->exec(poll_.c_str(), why);
        conn->setActivity(std::string());
        if (!r)
            return false;
        auto number = [&r](int col) {
            return PQgetisnull(r.get(), 0, col) ? 0L
                                                : std::atol(PQgetvalue(r.get(), 0, col));
        };
        const int n = static_cast<int>(tables_.size());
        const long logMax = number(n);
        const std::string identity =
            PQgetisnull(r.get(), 0, n + 1) ? std::string() : PQgetvalue(r.get(), 0, n + 1);
        if (started_ && (identity != identity_ || logMax < logSeen_))
            resetAll();  // the schema was made anew
        if (started_ && logMax > logSeen_) {
            const std::string after = std::to_string(logSeen_);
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
            if (t.polledMax < t.maxSeen)
                t.needsReset = true;  // rows vanished without a log entry
        }
        logSeen_ = logMax;
        identity_ = identity;
        started_ = true;
        long top = logMax;
        for (const auto& t : tables_)
            top = std::max(top, t->polledMax);
        bound_ = top;
        return !windowed_ || !knownValid_ || findEntering(why);
    }

    bool findEntering(std::string* why);
    bool findEnteringLargest(std::string* why);
    bool takeEntering(const std::vector<long>& entering, std::string* why);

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

    // The window, and what of it was read: the events of the window (sorted
    // evids) and their origins, as of change sequence windowSeq_; later rows
    // are all read.
    GxEventWindow window_;
    bool windowed_ = false;
    bool knownValid_ = false;
    std::vector<long> known_, knownOrids_;
    long windowSeq_ = 0;
    long bound_ = 0;  // rows read go up to this change sequence (the last poll's)
    long total_ = 0;  // events in a capped window before the cap, at the last look
};

// Ids of a binary result's first column.
std::vector<long> idsOf(const PGresult* r)
{
    std::vector<long> v;
    v.reserve(static_cast<size_t>(PQntuples(r)));
    for (int i = 0; i < PQntuples(r); ++i)
        if (!PQgetisnull(r, i, 0))
            v.push_back(gxpg::get_int8(r, i, 0));
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// The origins of events `evids`: those with their evid and their preferred
// ones (which may be filed under another evid).
bool originsOf(gxpg::Connection& c, const std::vector<long>& evids, std::vector<long>* orids,
               std::string* why)
{
    WindowSql q;
    const std::string e = q.ids(evids);
    const std::string sql = "SELECT orid FROM origin WHERE evid = ANY(" + e +
                            ") UNION SELECT prefor FROM event WHERE evid = ANY(" + e + ")";
    std::vector<const char*> ptrs;
    std::vector<int> lengths;
    for (const std::string& v : q.values) {
        ptrs.push_back(v.data());
        lengths.push_back(static_cast<int>(v.size()));
    }
    gxpg::Result r = c.execBytes(sql.c_str(), ptrs, lengths, q.formats, true, why);
    if (!r)
        return false;
    *orids = idsOf(r.get());
    return true;
}

bool PgSource::prepareWindow(std::string* why)
{
    if (knownValid_)
        return true;
    // One round trip: the window's events (kind 0), their origins (kind 1:
    // those with their evid and the preferred ones) and, with a cap, the
    // number in the window before it (kind 2).
    std::vector<std::string> values;
    const bool capped = window_.cap > 0;
    // (evid is unique in k: a join, no IN to hash and spill.)
    std::string sql = "WITH k AS MATERIALIZED (" + gxev_server_window_query(window_, &values) +
                      ") SELECT 0::bigint, evid FROM k UNION ALL SELECT 1::bigint, o.orid "
                      "FROM k JOIN origin o ON o.evid = k.evid UNION ALL "
                      "SELECT 1::bigint, prefor FROM k";
    if (capped)
        sql += " UNION ALL SELECT 2::bigint, coalesce(max(total), 0) FROM k";
    std::vector<const char*> ptrs;
    for (const std::string& v : values)
        ptrs.push_back(v.c_str());
    conn->setActivity("finding the events of the window in " + display());
    gxpg::Result r = execPlanned(*conn, sql, ptrs, why);
    conn->setActivity(std::string());
    if (!r)
        return false;
    std::vector<long> ids[2];
    long total = 0;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const long kind = gxpg::get_int8(r.get(), i, 0);
        const long value = gxpg::get_int8(r.get(), i, 1);
        if (kind == 2)
            total = value;
        else
            ids[kind != 0].push_back(value);
    }
    for (std::vector<long>& v : ids) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    }
    known_.swap(ids[0]);
    knownOrids_.swap(ids[1]);
    total_ = total;
    windowSeq_ = bound_;
    knownValid_ = true;
    return true;
}

// Events that a change since the last read may have brought into the window
// (a new event row, a new version of its preferred origin, a new magnitude of
// it) and that are in it now, but were not before: their earlier rows are to
// be read too.
bool PgSource::findEntering(std::string* why)
{
    PgTable& ev = *tables_[static_cast<size_t>(css_table_index("event"))];
    PgTable& orig = *tables_[static_cast<size_t>(css_table_index("origin"))];
    PgTable& mag = *tables_[static_cast<size_t>(css_table_index("netmag"))];
    if (!ev.windowRead || !orig.windowRead || !mag.windowRead)
        return true;
    if (ev.polledMax <= ev.lastSeq && orig.polledMax <= orig.lastSeq &&
        mag.polledMax <= mag.lastSeq)
        return true;
    if (window_.cap > 0)
        return findEnteringLargest(why);
    WindowSql q;
    const std::string top = q.seq(bound_);
    const std::string sql =
        "SELECT DISTINCT e.evid FROM event e JOIN origin p ON p.orid = e.prefor WHERE e.evid IN "
        "(SELECT evid FROM event WHERE gxev_seq > " + q.seq(ev.lastSeq) + " AND gxev_seq <= " +
        top + " UNION SELECT x.evid FROM event x JOIN origin o ON o.orid = x.prefor WHERE "
        "o.gxev_seq > " + q.seq(orig.lastSeq) + " AND o.gxev_seq <= " + top +
        " UNION SELECT x.evid FROM event x JOIN netmag n ON n.orid = x.prefor WHERE "
        "n.gxev_seq > " + q.seq(mag.lastSeq) + " AND n.gxev_seq <= " + top + ") AND " +
        windowPredicate(window_, "p", &q);
    std::vector<const char*> ptrs;
    for (const std::string& v : q.values)
        ptrs.push_back(v.c_str());
    conn->setActivity("looking for events come into the window in " + display());
    gxpg::Result r = conn->exec(sql.c_str(), ptrs, true, why);
    conn->setActivity(std::string());
    if (!r)
        return false;
    std::vector<long> entering;
    for (const long evid : idsOf(r.get()))
        if (!std::binary_search(known_.begin(), known_.end(), evid))
            entering.push_back(evid);
    return takeEntering(entering, why);
}

// With a cap, a change can also lift an unchanged event into the largest (one
// above it revised out, or made smaller): the largest are asked for again.
// The view holds the ones read before as well and keeps the largest of all.
bool PgSource::findEnteringLargest(std::string* why)
{
    WindowSql q;
    const std::string sql = cappedQuery(window_, &q);
    std::vector<const char*> ptrs;
    for (const std::string& v : q.values)
        ptrs.push_back(v.c_str());
    conn->setActivity("looking for events come into the window in " + display());
    gxpg::Result r = execPlanned(*conn, sql, ptrs, why);
    conn->setActivity(std::string());
    if (!r)
        return false;
    total_ = PQntuples(r.get()) > 0 ? gxpg::get_int8(r.get(), 0, 2) : 0;
    std::vector<long> entering;
    for (const long evid : idsOf(r.get()))
        if (!std::binary_search(known_.begin(), known_.end(), evid))
            entering.push_back(evid);
    return takeEntering(entering, why);
}

// Reads the earlier rows of `entering` (sorted evids not read yet) with the
// next reads of every table.
bool PgSource::takeEntering(const std::vector<long>& entering, std::string* why)
{
    if (entering.empty())
        return true;
    std::vector<long> orids;
    if (!originsOf(*conn, entering, &orids, why))
        return false;
    std::vector<long> merged;
    merged.reserve(known_.size() + entering.size());
    std::merge(known_.begin(), known_.end(), entering.begin(), entering.end(),
               std::back_inserter(merged));
    known_.swap(merged);
    for (auto& t : tables_) {
        t->enteringEvids.insert(t->enteringEvids.end(), entering.begin(), entering.end());
        t->enteringOrids.insert(t->enteringOrids.end(), orids.begin(), orids.end());
    }
    return true;
}

PgTable::PgTable(PgSource& source, long index)
    : schema(*css_schema(css_table_names()[static_cast<size_t>(index)])), source_(source)
{
    path_ = source.conn->displayName() + " table " + schema.table;
    // Late tables wait for the first poll to say that they are there.
    for (const char* late : kLateTables)
        if (schema.table == late)
            present = false;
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

long PgTable::stream(const std::string& declare, const std::vector<std::string>& values,
                     const std::vector<int>& formats, const CssTable::Sink& sink, bool ordered)
{
    const int seqCol = static_cast<int>(schema.fields.size());
    CssRow row;
    double* numbers = nullptr;
    std::string_view* texts = nullptr;
    css_prepare_row(schema, &row, &numbers, &texts);
    gxpg::Connection& c = *source_.conn;
    c.setActivity("reading table " + schema.table + " of " + source_.display());
    std::string why;
    auto fail = [&]() {
        std::string ignored;
        if (c.ok())
            c.command("ROLLBACK", {}, &ignored);
        c.setActivity(std::string());
        return gx_register_error(0, "GxEventView: database '%s', table %s: %s.\n",
                                 source_.display().c_str(), schema.table.c_str(), why.c_str());
    };
    std::vector<const char*> ptrs;
    std::vector<int> lengths;
    for (const std::string& v : values) {
        ptrs.push_back(v.data());
        lengths.push_back(static_cast<int>(v.size()));
    }
    // One cursor in one snapshot: the server sorts (or walks the index) once,
    // and hands the rows out in chunks.
    // A cursor is planned for its first rows; a window's rows are all wanted
    // (planned so, the server walks the window's index, not every row in
    // change sequence order).
    if (!c.command("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", {}, &why) ||
        (!ordered && !c.command("SET LOCAL cursor_tuple_fraction = 1", {}, &why)) ||
        (!ordered && !planForWindow(c, &why)) ||
        !c.execBytes(declare.c_str(), ptrs, lengths, formats, false, &why))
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
        const bool more = n == kChunk;
        if (more && !c.send(fetch.c_str(), {}, true, &why))
            return fail();
        for (int i = 0; i < n; ++i) {
            const long seq = PQgetlength(r.get(), i, seqCol) == 8
                                 ? gxpg::get_int8(r.get(), i, seqCol)
                                 : -1;
            if (ordered) {
                if (seq <= lastSeq)
                    continue;  // cannot happen with the ORDER BY: a guard
                lastSeq = seq;
            }
            if (seq < 0)
                continue;
            maxSeen = std::max(maxSeen, seq);
            ++consumed;
            if (!decode(r.get(), i, numbers, texts, &why)) {
                ++malformed;
                gx_complain(0, "%s: row %ld: %s\n", path().c_str(), seq, why.c_str());
                continue;
            }
            ++rows;
            sink(row, seq);
        }
        if (!more)
            break;
    }
    if (!c.command("COMMIT", {}, &why))
        return fail();
    c.setActivity(std::string());
    return consumed;
}

long PgTable::readNew(const CssTable::Sink& sink)
{
    // After a cancel or a time limit, a read from scratch (a reset) may
    // connect again at once: it starts anew anyway.
    std::string why;
    if (!source_.conn->ok() && source_.allCleared() && !source_.connectAgain(&why))
        return gx_register_error(0, "GxEventView: database '%s' cannot be reached: %s.\n",
                                 source_.display().c_str(), why.c_str());
    if (!present) {
        enteringEvids.clear();
        enteringOrids.clear();
        return 0;
    }
    if (source_.windowed())
        return readWindow(sink);
    return stream(select_, {std::to_string(lastSeq)}, {0}, sink, true);
}

long PgTable::readWindow(const CssTable::Sink& sink)
{
    std::string why;
    if (!source_.prepareWindow(&why))
        return gx_register_error(0, "GxEventView: database '%s', table %s: %s.\n",
                                 source_.display().c_str(), schema.table.c_str(), why.c_str());
    const long bound = source_.bound();
    if (polledMax == 0) {  // no rows at all at the last poll: nothing to ask
        lastSeq = std::max(lastSeq, bound);
        windowRead = true;
        enteringEvids.clear();
        enteringOrids.clear();
        return 0;
    }
    WindowSql q;
    std::string sql;
    if (!windowRead) {
        sql = windowTableQuery(schema, source_.window(), source_.knownEvids(),
                               source_.knownOrids(), bound, &q);
    } else {
        sql = windowDeltaQuery(schema, source_.window(), lastSeq, bound, enteringEvids,
                               enteringOrids, source_.windowSeq(), &q);
    }
    const long n = stream("DECLARE gxev_rows BINARY NO SCROLL CURSOR FOR " + sql, q.values,
                          q.formats, sink, false);
    if (n < 0)
        return -1;
    lastSeq = std::max(lastSeq, bound);
    windowRead = true;
    enteringEvids.clear();
    enteringOrids.clear();
    return n;
}

void PgTable::clear()
{
    lastSeq = maxSeen = 0;
    rows = malformed = 0;
    needsReset = false;
    windowRead = false;
    enteringEvids.clear();
    enteringOrids.clear();
    source_.forgetWindowRead();
}

}  // namespace

std::string gxev_server_window_query(const GxEventWindow& window, std::vector<std::string>* params)
{
    WindowSql q;
    if (window.cap > 0) {
        const std::string capped = cappedQuery(window, &q);
        *params = q.values;
        return capped;
    }
    std::string sql = "SELECT e.evid, e.prefor FROM origin p JOIN event e ON e.prefor = p.orid";
    const std::string where = windowPredicate(window, "p", &q);
    if (!where.empty())
        sql += " WHERE " + where;
    *params = q.values;
    return sql;
}

std::unique_ptr<GxevSource> gxev_open_server_source(const std::string& uri, std::string* why)
{
    std::unique_ptr<gxpg::Connection> c =
        gxpg::open_event_database(uri, why, gxpg::kViewerTimeLimit);
    if (!c)
        return nullptr;
    auto source = std::make_unique<PgSource>(std::move(c));
    if (!source->start(why))
        return nullptr;
    return source;
}
