// The id map table on the server and the follower lock.
#include "feed_idmap_server.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <libpq-fe.h>

#include "gxev_pg.h"

namespace {

// The follower lock: a session advisory lock, beside the writers' own
// transaction lock (1736931702, 1). Advisory locks belong to one database.
constexpr const char* kTryLock = "SELECT pg_try_advisory_lock(1736931702, 2), pg_backend_pid()";
// PostgreSQL shows a lock taken with two integer keys as classid, objid and objsubid 2. The
// question is asked inside the writer's transaction, so the holder is named by the pid that
// takeLock() noted.
constexpr const char* kLockHeld =
    "SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted AND classid = 1736931702 "
    "AND objid = 2 AND objsubid = 2 AND pid = $1::integer AND database = "
    "(SELECT oid FROM pg_database WHERE datname = current_database())";
// to_regclass gives NULL for a missing table instead of failing, so lock() can answer with its own
// message.
constexpr const char* kHasTable = "SELECT to_regclass('gxev_feed_idmap') IS NOT NULL";
// The join keeps an entry only while the event row still has the same prefor, which for a deletion
// is the negative one.
constexpr const char* kLoad =
    "SELECT m.public_id, m.evid, m.prefor, m.updated, m.origin_time, m.fingerprint "
    "FROM gxev_feed_idmap m JOIN event e ON e.evid = m.evid AND e.prefor = m.prefor";
// unnest turns the six arrays into rows, element by element. A public id may occur only once in a
// batch, since PostgreSQL refuses to update the same row twice in one ON CONFLICT statement.
constexpr const char* kUpsert =
    "INSERT INTO gxev_feed_idmap (public_id, evid, prefor, updated, origin_time, fingerprint) "
    "SELECT * FROM unnest($1::text[], $2::bigint[], $3::bigint[], $4::float8[], $5::float8[], "
    "$6::text[]) ON CONFLICT (public_id) DO UPDATE SET evid = EXCLUDED.evid, "
    "prefor = EXCLUDED.prefor, updated = EXCLUDED.updated, origin_time = EXCLUDED.origin_time, "
    "fingerprint = EXCLUDED.fingerprint";

// Array literals of the upsert's parameters: texts quoted with their quotes
// and backslashes escaped, unknown numbers NULL.
void addText(std::string* array, const std::string& text)
{
    *array += array->size() > 1 ? ",\"" : "\"";
    // The id a"b goes out as "a\"b". Inside the quotes, commas, braces and the word NULL are plain
    // text as well.
    for (const char c : text) {
        if (c == '"' || c == '\\')
            *array += '\\';
        *array += c;
    }
    *array += '"';
}

// The array starts as "{", so a size above 1 means an element is already there and a comma is due.
void addNumber(std::string* array, double v)
{
    *array += array->size() > 1 ? "," : "";
    *array += std::isfinite(v) ? gxpg::number_text(v) : std::string("NULL");
}

// Two entries give {"us1","us2"}, {12,13} and so on, with the same position in all six arrays for
// one entry. No entries give "{}" six times, which upserts nothing.
std::vector<std::string> upsertParams(const IdEntries& entries)
{
    std::vector<std::string> p(6, "{");
    for (const auto& [id, e] : entries) {
        addText(&p[0], id);
        // The ids pass through double, which holds whole numbers exactly up to 2^53.
        addNumber(&p[1], static_cast<double>(e.evid));
        addNumber(&p[2], static_cast<double>(e.prefor));
        addNumber(&p[3], e.updated);
        addNumber(&p[4], e.originTime);
        addText(&p[5], e.fingerprint);
    }
    for (std::string& a : p)
        a += '}';
    return p;
}

double numberOrNan(const PGresult* r, int row, int col)
{
    return PQgetisnull(r, row, col) ? NAN : std::strtod(PQgetvalue(r, row, col), nullptr);
}

}  // namespace

// Defined here because the header only declares gxpg::Connection, and unique_ptr needs the
// complete type to destroy it.
FeedServerIdMap::FeedServerIdMap() = default;
FeedServerIdMap::~FeedServerIdMap() = default;

bool FeedServerIdMap::lock(const std::string& uri, std::string* error)
{
    conn_ = gxpg::open_event_database(uri, error);
    if (!conn_)
        return false;
    name_ = conn_->displayName();
    gxpg::Result t = conn_->exec(kHasTable, error);
    if (!t)
        return false;
    if (std::strcmp(PQgetvalue(t.get(), 0, 0), "t") != 0) {
        *error = name_ + " has no table gxev_feed_idmap for the follower's id map (make it with "
                         "gxevimport --init -o URI)";
        return false;
    }
    return takeLock(error);
}

// The try form answers at once instead of waiting for the other follower. The lock belongs to the
// session of conn_, and the pid comes from the same statement, so it names that very session.
bool FeedServerIdMap::takeLock(std::string* error)
{
    gxpg::Result r = conn_->exec(kTryLock, error);
    if (!r)
        return false;
    if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0) {
        *error = name_ + ": another follower is writing this database";
        return false;
    }
    pid_ = std::atol(PQgetvalue(r.get(), 0, 1));
    return true;
}

bool FeedServerIdMap::load(std::string* error)
{
    // Stays false on each failing path, so hold() tries the load again even when the connection is
    // fine.
    loaded_ = false;
    // Under the writers' lock: an append of a follower that lost its lock a
    // moment ago is either committed and read here, or not at all.
    std::string ignored;
    // The timeout setting and the writers' lock both last only until the end of a transaction, so
    // they need an explicit one.
    if (!conn_->command("BEGIN", {}, error))
        return false;
    gxpg::Result r;
    if (conn_->command("SELECT set_config('lock_timeout', '30s', true)", {}, error) &&
        conn_->command((std::string("SELECT ") + gxpg::writer_lock()).c_str(), {}, error))
        r = conn_->exec(kLoad, error);
    // Ends the transaction and with it the writers' lock, whether or not the read worked. Its own
    // message goes to ignored so that the reason in *error survives.
    conn_->command(r ? "COMMIT" : "ROLLBACK", {}, &ignored);
    if (!r) {
        *error = name_ + ": cannot read the id map: " + *error;
        return false;
    }
    std::unordered_map<std::string, IdEntry> map;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        IdEntry e;
        e.evid = std::atol(PQgetvalue(r.get(), i, 1));
        e.prefor = std::atol(PQgetvalue(r.get(), i, 2));
        e.updated = numberOrNan(r.get(), i, 3);
        e.originTime = numberOrNan(r.get(), i, 4);
        e.fingerprint = PQgetvalue(r.get(), i, 5);
        map[PQgetvalue(r.get(), i, 0)] = e;
    }
    // Swapped in only when complete: a failed read leaves the old entries untouched.
    map_.swap(map);
    loaded_ = true;
    return true;
}

bool FeedServerIdMap::hold(std::string* error)
{
    std::string why;
    if (conn_->ok() && conn_->exec("SELECT 1", &why))
        return loaded_ || load(error);  // a map that failed to load is not used
    if (!conn_->reconnect(&why)) {
        *error = why;
        return false;
    }
    // Lock first, then map: entries read before the lock is held could still be changed by another
    // follower. takeLock() also renews pid_, as the new session has another server process.
    return takeLock(error) && load(error);
}

bool FeedServerIdMap::write(GxEventWriter* writer, const GxEventBatch& batch,
                            const PlaceIds& place, std::string* error)
{
    // Filled inside the transaction from the ids the rows really got, so nothing is predicted and
    // corrected as in the file map. It outlives the callback because map_ takes the entries only
    // after appendWith() has succeeded.
    IdEntries placed;
    const GxEventAlso also = [&](GxEventTransaction& tx, const GxEventIds& first,
                                 std::string* why) {
        placed = place(first);
        // Only while our lock stands: without it another follower may be
        // writing these events under evids of its own.
        std::vector<std::vector<std::string>> held;
        if (!tx.exec(kLockHeld, {std::to_string(pid_)}, &held, why))
            return false;
        // No row is a successful query with a bad answer, so it needs its own message, unlike the
        // failed query above.
        if (held.empty()) {
            *why = name_ + ": the follower lock was lost with the connection that held it";
            return false;
        }
        return tx.exec(kUpsert, upsertParams(placed), nullptr, why);
    };
    if (writer->appendWith(batch, also, nullptr, error) != 0)
        return false;
    for (const auto& [id, e] : placed)
        map_[id] = e;
    return true;
}
