/*
 * Writes batches of event rows to PostgreSQL over one connection, with each append or replace
 * inside a single transaction. A write starts in begin, which takes the writer lock, passes
 * through store, which inserts table by table and then moves the id sequences, and ends in commit.
 * An append can first shift the batch's ids onto free ones and can run the caller's statements
 * before the commit. A replace empties the tables and may take several batches. begin, store,
 * runAlso and commit roll back on their own failures; insert, nextIdsLocked and setSequence leave
 * that to their caller.
 */
#include "gxev_pgwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <libpq-fe.h>

#include "gxev_batch.h"
#include "gxev_pg.h"

namespace {

// Referenced rows first, the event row last: the order flat-file writers
// use; inside one transaction it only keeps the statements readable.
const std::vector<std::string>& tableOrder()
{
    // store looks up these names only, so rows of a table missing from the list would not be
    // inserted.
    static const std::vector<std::string> order = {"site", "origin", "origerr", "netmag",
                                                   "stamag", "mt", "fmech", "arrival",
                                                   "assoc", "detection", "remark", "event"};
    return order;
}


// Largest stored id of each kind, from the indexed fields that carry it: a
// guard for rows written with ids of their own (a copied database, SQL).
const char* const kStoredMax[gxev::kKinds] = {
    "GREATEST((SELECT max(evid) FROM event), (SELECT max(evid) FROM origin))",
    "(SELECT max(orid) FROM origin)",
    "(SELECT max(magid) FROM netmag)",
    "GREATEST((SELECT max(arid) FROM arrival), (SELECT max(arid) FROM assoc), "
    "(SELECT max(arid) FROM detection))",
    "(SELECT max(mtid) FROM mt)",
};

// Gives the name of the sequence for one id kind. It is pasted into SQL text, so it must match the
// sequences the schema creates.
std::string seqName(int kind)
{
    return std::string("gxev_") + gxev::kKindNames[kind] + "_seq";
}

// Statements of a caller inside a writer's open transaction.
class InTransaction final : public GxEventTransaction {
public:
    explicit InTransaction(gxpg::Connection* c) : conn_(c) {}
    // Runs one statement and copies its result out as text. An SQL NULL comes back as an empty
    // string, since PQgetvalue returns that for both. After a failed statement PostgreSQL refuses
    // the rest of the transaction, so the caller's function should then return false to have it
    // rolled back.
    bool exec(const char* sql, const std::vector<std::string>& params,
              std::vector<std::vector<std::string>>* rows, std::string* why) override
    {
        // These pointers refer into params, which has to stay unchanged until exec returns.
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        gxpg::Result r = conn_->exec(sql, values, false, why);
        if (!r)
            return false;
        if (rows) {
            rows->clear();
            for (int i = 0; i < PQntuples(r.get()); ++i) {
                rows->emplace_back();
                for (int f = 0; f < PQnfields(r.get()); ++f)
                    rows->back().emplace_back(PQgetvalue(r.get(), i, f));
            }
        }
        return true;
    }

private:
    gxpg::Connection* conn_;
};

class PgEventWriter : public GxEventWriter {
public:
    // The base class is initialised before the members, so displayName is read while c still owns
    // the connection; only then is it moved into conn_.
    PgEventWriter(std::unique_ptr<gxpg::Connection> c, const GxEventWriterOptions& options)
        : GxEventWriter(c->displayName()), conn_(std::move(c)), options_(options)
    {
    }

    int append(const GxEventBatch& batch, GxEventIds* first, std::string* why) override
    {
        return appendWith(batch, nullptr, first, why);
    }

    bool runsStatements() const override { return true; }

    // Checks the batch before opening a transaction, so a bad batch takes no lock. The caller's
    // statements run after the rows are stored and before the commit, so they see the new rows and
    // stand or fall with them. An empty function, as append passes, is skipped.
    int appendWith(const GxEventBatch& batch, const GxEventAlso& also, GxEventIds* first,
                   std::string* why) override
    {
        if (gxev::check_batch(batch, why) != 0 || !begin(why))
            return -1;
        GxEventIds base;
        if (!nextIdsLocked(&base, why))
            return rollback();
        const GxEventBatch* rows = &batch;
        GxEventBatch moved;
        if (batch.assignIds) {
            // The batch's ids 1..n of each kind become base..base+n-1; the
            // sequence moves past them (we hold the lock: no one else takes ids).
            long used[gxev::kKinds] = {0, 0, 0, 0, 0};
            // Finds the largest batch id of each kind over every field that carries one. Event ids
            // are left out when the batch keeps its own. A kind with no positive id stays 0 and
            // its sequence is not touched here.
            for (const gxev::IdField& f : gxev::id_fields()) {
                const auto it = batch.rows.find(f.table);
                if (it == batch.rows.end() || (batch.keepEvids && f.kind == gxev::kEvid))
                    continue;
                for (const CssRecord& r : it->second)
                    used[f.kind] = std::max(used[f.kind], static_cast<long>(r.number(f.field)));
            }
            for (int k = 0; k < gxev::kKinds; ++k) {
                // With base 41 and batch ids 1 to 3, the rows get 41 to 43 and the sequence is set
                // to 43.
                if (used[k] > 0 && !setSequence(k, base.*gxev::kMember[k] + used[k] - 1, why))
                    return rollback();
            }
            moved.assignIds = false;
            for (const auto& [table, list] : batch.rows)
                for (const CssRecord& r : list)
                    moved.rows[table].push_back(gxev::move_ids(r, base, batch.keepEvids));
            rows = &moved;
        }
        // No rollback here: each of the three has already ended the transaction when it returns
        // false.
        if (!store(*rows, why) || !runAlso(also, base, why) || !commit(why))
            return -1;
        // The base is reported also for a batch that brought its own ids; then it is the next free
        // id before the batch was stored.
        if (first)
            *first = base;
        return 0;
    }

    int replace(const GxEventBatch& batch, std::string* why) override
    {
        // If add fails, the replacement has already rolled back, and its destructor then does
        // nothing.
        const std::unique_ptr<GxEventReplacement> r = beginReplace(why);
        if (!r || r->add(batch, why) != 0)
            return -1;
        return r->commit(why);
    }

    // One transaction: the tables emptied, each batch inserted, one commit.
    class Replacement final : public GxEventReplacement {
    public:
        // Holds a plain pointer, so the writer must outlive the replacement. Both use the same
        // connection, so finish or drop a replacement before starting another write on that
        // writer.
        explicit Replacement(PgEventWriter* w) : w_(w) {}
        ~Replacement() override
        {
            // A replacement dropped without a commit leaves the old rows in place.
            if (open_)
                w_->rollback();
        }
        int start(std::string* why)
        {
            if (!w_->begin(why))
                return -1;
            open_ = true;
            // DELETE, not TRUNCATE: it takes no lock that readers wait on, so
            // viewers go on reading the old rows until the commit.
            for (const std::string& t : css_table_names())
                if (!w_->conn_->command(("DELETE FROM " + t).c_str(), {}, why))
                    return abandon();
            return 0;
        }
        // Stores the batch under the ids it carries; none are shifted as in an append. The first
        // failure ends the whole replace, and later calls to add or commit only report that it was
        // abandoned.
        int add(const GxEventBatch& batch, std::string* why) override
        {
            if (!open_) {
                *why = "the replace of " + w_->name() + " was abandoned after a failure";
                return -1;
            }
            if (gxev::check_batch(batch, why) != 0)
                return abandon();
            if (!w_->store(batch, why)) {
                open_ = false;  // store rolled back
                return -1;
            }
            return 0;
        }
        int commit(std::string* why) override
        {
            if (!open_) {
                *why = "the replace of " + w_->name() + " was abandoned after a failure";
                return -1;
            }
            // Cleared before the commit, because a failed commit rolls back itself and the
            // destructor must not do it again.
            open_ = false;
            return w_->commit(why) ? 0 : -1;
        }

    private:
        int abandon()
        {
            open_ = false;
            return w_->rollback();
        }
        PgEventWriter* w_;
        bool open_ = false;
    };

    std::unique_ptr<GxEventReplacement> beginReplace(std::string* why) override
    {
        auto r = std::make_unique<Replacement>(this);
        if (r->start(why) != 0)
            return nullptr;
        return r;
    }

    // Reads the next ids without taking the writer lock, so another writer may use them before the
    // caller does. appendWith asks again under the lock.
    int nextIds(GxEventIds* next, std::string* why) override
    {
        return connected(why) && nextIdsLocked(next, why) ? 0 : -1;
    }

private:
    // Reuses a working connection and otherwise tries one reconnect. *why is set only when that
    // fails too.
    bool connected(std::string* why)
    {
        if (conn_->ok())
            return true;
        std::string reason;
        if (conn_->reconnect(&reason))
            return true;
        *why = "cannot reach " + conn_->displayName() + ": " + reason;
        return false;
    }

    // A transaction holding the writer lock (waiting at most the lock timeout).
    bool begin(std::string* why)
    {
        if (!connected(why))
            return false;
        if (!conn_->command("BEGIN", {}, why)) {
            // A connection the server dropped (a restart) shows only now.
            std::string reason;
            // Retries BEGIN once, and only on a lost connection. Nothing has been written yet at
            // this point, so starting again repeats no work.
            if (conn_->ok() || !conn_->reconnect(&reason) || !conn_->command("BEGIN", {}, why))
                return false;
        }
        // A lock_timeout of 0 would wait for ever: at least 1 ms.
        const std::string timeout =
            std::to_string(std::max(1L, static_cast<long>(options_.lockTimeoutSeconds * 1000.0))) +
            "ms";
        // The third argument, true, limits the setting to this transaction, so the connection
        // returns to its usual commit mode afterwards.
        if ((!options_.sync &&
             !conn_->command("SELECT set_config('synchronous_commit', 'off', true)", {}, why)) ||
            !lock(timeout, why)) {
            *why = "cannot take the writer lock of " + conn_->displayName() + ": " + *why;
            rollback();
            return false;
        }
        return true;
    }
    // The writer lock, waiting at most `timeout`; who waits is told once.
    bool lock(const std::string& timeout, std::string* why)
    {
        // Tries the lock without waiting first, so the waiting callback is called only when
        // another session really holds it.
        gxpg::Result r = conn_->exec((std::string("SELECT ") + gxpg::writer_try_lock()).c_str(), why);
        if (!r)
            return false;
        if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0)
            return true;
        if (options_.waiting) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", options_.lockTimeoutSeconds);
            options_.waiting(conn_->displayName() +
                             " is being written by another program; waiting up to " + seconds +
                             " s");
        }
        // The timeout is set for this transaction only and put back to 0 once the lock is held, so
        // later statements are not cut short by it.
        return conn_->command("SELECT set_config('lock_timeout', $1, true)", {timeout.c_str()},
                              why) &&
               conn_->command((std::string("SELECT ") + gxpg::writer_lock()).c_str(), {}, why) &&
               conn_->command("SELECT set_config('lock_timeout', '0', true)", {}, why);
    }

    // Returns -1 so that callers can end with it directly. Its own error is dropped, which keeps
    // the first cause in the caller's *why.
    int rollback()
    {
        std::string ignored;
        conn_->command("ROLLBACK", {}, &ignored);
        return -1;
    }
    bool commit(std::string* why)
    {
        if (conn_->command("COMMIT", {}, why))
            return true;
        rollback();
        return false;
    }

    // Asks for all kinds in one SELECT, one column per kind in index order, which the reading loop
    // relies on. The next id is the larger of the stored maximum plus one and the sequence's next
    // value: a stored 120 with a used sequence at 100 gives 121. On empty tables COALESCE turns
    // the null maximum into 0, so the lowest result is 1.
    bool nextIdsLocked(GxEventIds* next, std::string* why)
    {
        std::string sql = "SELECT ";
        for (int k = 0; k < gxev::kKinds; ++k) {
            const std::string seq = seqName(k);
            sql += std::string(k ? ", " : "") + "GREATEST(COALESCE(" + kStoredMax[k] +
                   ", 0) + 1, (SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value "
                   "END FROM " + seq + "))";
        }
        gxpg::Result r = conn_->exec(sql.c_str(), why);
        if (!r)
            return false;
        for (int k = 0; k < gxev::kKinds; ++k)
            next->*gxev::kMember[k] = std::atol(PQgetvalue(r.get(), 0, k));
        return true;
    }

    // setval with two arguments marks the value as used, so the next id is last + 1. PostgreSQL
    // does not undo setval on a rollback: a failed write can leave a gap in the ids.
    bool setSequence(int kind, long last, std::string* why)
    {
        const std::string value = std::to_string(last);
        const std::string sql = "SELECT setval('" + seqName(kind) + "', $1::bigint)";
        return conn_->command(sql.c_str(), {value.c_str()}, why);
    }

    // Inserts every table of the batch; the sequences move past the largest
    // ids written. Rolls back on failure.
    bool store(const GxEventBatch& batch, std::string* why)
    {
        for (const std::string& table : tableOrder()) {
            const auto it = batch.rows.find(table);
            if (it != batch.rows.end() && !it->second.empty() &&
                !insert(*css_schema(table), it->second, why)) {
                rollback();
                return false;
            }
        }
        // Runs in the same transaction as the inserts and so sees their ids. If the sequence stood
        // at 100 and the batch brought ids up to 500, next is 501 and the sequence moves to 500.
        GxEventIds next;
        if (!nextIdsLocked(&next, why)) {
            rollback();
            return false;
        }
        for (int k = 0; k < gxev::kKinds; ++k) {
            // A next id of 1 means nothing was used yet; setting the sequence to 0 would fall
            // below the default minimum of a PostgreSQL sequence.
            if (next.*gxev::kMember[k] > 1 &&
                !setSequence(k, next.*gxev::kMember[k] - 1, why)) {
                rollback();
                return false;
            }
        }
        return true;
    }

    bool insert(const CssSchema& s, const std::vector<CssRecord>& rows, std::string* why);

    // The caller's statements of an append; rolls back on failure.
    bool runAlso(const GxEventAlso& also, const GxEventIds& first, std::string* why)
    {
        if (!also)
            return true;
        // Borrows the connection for the length of this call, so the caller's function must not
        // keep the object.
        InTransaction tx(conn_.get());
        if (also(tx, first, why))
            return true;
        rollback();
        return false;
    }

    std::unique_ptr<gxpg::Connection> conn_;
    GxEventWriterOptions options_;
};

// Reduces the rows to one per key, then sends them in blocks as an INSERT that overwrites stored
// rows of the same key. On failure it returns false with the table named in *why and leaves the
// rollback to store.
bool PgEventWriter::insert(const CssSchema& s, const std::vector<CssRecord>& records,
                          std::string* why)
{
    // One version per key: the last row of a key wins, as in the flat files.
    std::vector<std::string> keyFields = gxpg::primary_key(s.table);
    std::vector<size_t> keep;
    // A table without a key has nothing to conflict on, so all its rows are kept, duplicates too.
    if (keyFields.empty()) {
        for (size_t i = 0; i < records.size(); ++i)
            keep.push_back(i);
    } else {
        std::unordered_map<std::string, size_t> last;
        std::vector<std::string> keys(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            for (const std::string& f : keyFields) {
                // The index is used unchecked: every key name must be a field of the schema.
                const CssField& field = s.fields[static_cast<size_t>(s.fieldIndex(f))];
                keys[i] += (field.type == CssType::Text ? records[i].text(f)
                                                        : gxpg::number_text(records[i].number(f))) +
                           '\x1f';
            }
            // Later rows overwrite the index: keys A, B, A give A=2 and B=1, so rows 1 and 2 are
            // kept in their order. This is needed because PostgreSQL rejects an ON CONFLICT DO
            // UPDATE that meets the same key twice in one statement.
            last[keys[i]] = i;
        }
        for (size_t i = 0; i < records.size(); ++i)
            if (last[keys[i]] == i)
                keep.push_back(i);
    }
    // One array parameter per column (unnest): a statement of thousands of
    // rows stays small for the server to parse.
    const size_t nf = s.fields.size();
    // 12000 rows go out as statements of 5000, 5000 and 2000, all in the caller's transaction.
    constexpr size_t kPerStatement = 5000;
    std::string columns, arrays, update;
    for (size_t f = 0; f < nf; ++f) {
        const CssField& field = s.fields[f];
        columns += (f ? ", " : "") + field.name;
        arrays += (f ? ", $" : "$") + std::to_string(f + 1) +
                  (field.type == CssType::Long     ? "::bigint[]"
                   : field.type == CssType::Double ? "::float8[]"
                                                   : "::varchar[]");
        update += (f ? ", " : "") + field.name + " = EXCLUDED." + field.name;
    }
    std::string sql =
        "INSERT INTO " + s.table + " (" + columns + ") SELECT * FROM unnest(" + arrays + ")";
    if (!keyFields.empty()) {
        std::string key;
        for (const std::string& k : keyFields)
            key += (key.empty() ? "" : ", ") + k;
        // A row already stored under the key takes all its values from the new one.
        sql += " ON CONFLICT (" + key + ") DO UPDATE SET " + update;
    }
    std::vector<std::string> values(nf);
    std::vector<const char*> params(nf);
    std::string line;
    CssRow row;
    for (size_t start = 0; start < keep.size(); start += kPerStatement) {
        const size_t end = std::min(keep.size(), start + kPerStatement);
        for (std::string& v : values)
            v = "{";
        for (size_t k = start; k < end; ++k) {
            // The row as the flat file would hold it: formatted (which also
            // checks it) and read back.
            std::string reason;
            // The message counts rows from 1 in the caller's list, not among the rows left after
            // duplicates were dropped.
            if (!records[keep[k]].format(&line, &reason) ||
                css_parse_row(s, line, &row, &reason) != 0) {
                *why = "table " + s.table + ", row " + std::to_string(keep[k] + 1) + ": " +
                       reason;
                return false;
            }
            for (size_t f = 0; f < nf; ++f) {
                std::string& v = values[f];
                if (k > start)
                    v += ',';
                if (s.fields[f].type != CssType::Text) {
                    v += gxpg::number_text(row.number(static_cast<int>(f)));
                    continue;
                }
                // An array element in quotes: backslash and quote escaped.
                v += '"';
                // The text a"b\c becomes "a\"b\\c". The quotes also keep an empty text, or the
                // word NULL, from being read as something other than text.
                for (const char c : row.text(static_cast<int>(f))) {
                    if (c == '"' || c == '\\')
                        v += '\\';
                    v += c;
                }
                v += '"';
            }
        }
        for (size_t f = 0; f < nf; ++f) {
            values[f] += '}';
            // Pointers are taken only now, when the strings are complete, because appending can
            // move their storage.
            params[f] = values[f].c_str();
        }
        if (!conn_->command(sql.c_str(), params, why)) {
            *why = "table " + s.table + ": " + *why;
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<GxEventWriter> gxev_open_server_writer(const std::string& uri,
                                                       const GxEventWriterOptions& options,
                                                       std::string* why)
{
    std::unique_ptr<gxpg::Connection> c = gxpg::open_event_database(uri, why);
    if (!c)
        return nullptr;
    return std::make_unique<PgEventWriter>(std::move(c), options);
}

int gxev_server_has_rows(const std::string& uri, std::string* why)
{
    std::unique_ptr<gxpg::Connection> c = gxpg::open_event_database(uri, why);
    if (!c)
        return -1;
    // EXISTS stops at the first row found, so the answer is quick on large tables too.
    gxpg::Result r = c->exec("SELECT EXISTS (SELECT 1 FROM event) OR EXISTS (SELECT 1 FROM origin)",
                             why);
    if (!r)
        return -1;
    return std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0 ? 1 : 0;
}
