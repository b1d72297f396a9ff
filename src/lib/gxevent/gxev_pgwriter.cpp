#include "gxev_pgwriter.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <libpq-fe.h>

#include "gxev_pg.h"

namespace {

// Referenced rows first, the event row last: the order flat-file writers
// use; inside one transaction it only keeps the statements readable.
const std::vector<std::string>& tableOrder()
{
    static const std::vector<std::string> order = {"site", "origin", "origerr", "netmag",
                                                   "stamag", "mt", "arrival", "assoc",
                                                   "detection", "event"};
    return order;
}

struct IdKind {
    const char* kind;
    const char* table;
    const char* field;
};

constexpr IdKind kIds[] = {{"evid", "event", "evid"},   {"orid", "origin", "orid"},
                           {"magid", "netmag", "magid"}, {"arid", "arrival", "arid"},
                           {"arid", "detection", "arid"}, {"mtid", "mt", "mtid"}};

std::string numberText(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

std::unique_ptr<GxevPgWriter> GxevPgWriter::open(const std::string& uri, std::string* why)
{
    std::unique_ptr<gxpg::Connection> c = gxpg::open_event_database(uri, why);
    if (!c)
        return nullptr;
    std::unique_ptr<GxevPgWriter> w(new GxevPgWriter());
    w->conn_ = std::move(c);
    return w;
}

GxevPgWriter::~GxevPgWriter() = default;

bool GxevPgWriter::insert(const CssSchema& s, const std::vector<CssRecord>& records,
                          std::string* why)
{
    // Each row as the flat file would hold it: formatted (which also checks
    // it) and read back.
    struct Parsed {
        std::string line;
        CssRow row;
    };
    std::vector<Parsed> rows(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        std::string reason;
        if (!records[i].format(&rows[i].line, &reason) ||
            css_parse_row(s, rows[i].line, &rows[i].row, &reason) != 0) {
            *why = "table " + s.table + ", row " + std::to_string(i + 1) + ": " + reason;
            return false;
        }
    }
    // One version per key: the last row of a key wins, as in the flat files.
    std::vector<int> keyFields;
    for (const std::string& k : gxpg::primary_key(s.table))
        keyFields.push_back(s.fieldIndex(k));
    std::vector<size_t> keep;
    if (keyFields.empty()) {
        for (size_t i = 0; i < rows.size(); ++i)
            keep.push_back(i);
    } else {
        std::unordered_map<std::string, size_t> last;
        std::vector<std::string> keys(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            for (int f : keyFields)
                keys[i] += std::string(rows[i].row.text(f)) + '\x1f';
            last[keys[i]] = i;
        }
        for (size_t i = 0; i < rows.size(); ++i)
            if (last[keys[i]] == i)
                keep.push_back(i);
    }

    const size_t nf = s.fields.size();
    const size_t perStatement = std::max<size_t>(1, std::min<size_t>(1000, 60000 / nf));
    std::string columns, update;
    for (const CssField& f : s.fields) {
        columns += (columns.empty() ? "" : ", ") + f.name;
        update += (update.empty() ? "" : ", ") + f.name + " = EXCLUDED." + f.name;
    }
    std::string conflict;
    if (!keyFields.empty()) {
        std::string key;
        for (const std::string& k : gxpg::primary_key(s.table))
            key += (key.empty() ? "" : ", ") + k;
        conflict = " ON CONFLICT (" + key + ") DO UPDATE SET " + update;
    }
    std::vector<std::string> values;
    std::vector<const char*> params;
    for (size_t start = 0; start < keep.size(); start += perStatement) {
        const size_t end = std::min(keep.size(), start + perStatement);
        std::string sql = "INSERT INTO " + s.table + " (" + columns + ") VALUES ";
        values.clear();
        params.clear();
        values.reserve((end - start) * nf);
        for (size_t k = start; k < end; ++k) {
            const CssRow& row = rows[keep[k]].row;
            sql += k == start ? "(" : ", (";
            for (size_t f = 0; f < nf; ++f) {
                sql += (f ? ", $" : "$") + std::to_string(values.size() + 1);
                values.push_back(s.fields[f].type == CssType::Text
                                     ? std::string(row.text(static_cast<int>(f)))
                                     : numberText(row.number(static_cast<int>(f))));
            }
            sql += ")";
        }
        for (const std::string& v : values)
            params.push_back(v.c_str());
        if (!conn_->command((sql + conflict).c_str(), params, why)) {
            *why = "table " + s.table + ": " + *why;
            return false;
        }
    }
    return true;
}

bool GxevPgWriter::write(const Batch& batch, std::string* why)
{
    if (!conn_->ok()) {
        std::string reason;
        if (!conn_->reconnect(&reason)) {
            *why = "cannot reach " + conn_->displayName() + ": " + reason;
            return false;
        }
    }
    if (!conn_->command("BEGIN", {}, why))
        return false;
    auto fail = [this]() {
        std::string ignored;
        conn_->command("ROLLBACK", {}, &ignored);
        return false;
    };
    if (!conn_->command((std::string("SELECT ") + gxpg::writer_lock()).c_str(), {}, why))
        return fail();
    for (const auto& [table, rows] : batch)
        if (!css_schema(table)) {
            *why = "no table '" + table + "' in the event schema";
            return fail();
        }
    for (const std::string& table : tableOrder()) {
        const auto it = batch.find(table);
        if (it != batch.end() && !it->second.empty() &&
            !insert(*css_schema(table), it->second, why))
            return fail();
    }
    // Ids written as given (a copied database) must not come out of the
    // sequences again.
    for (const IdKind& k : kIds) {
        const auto it = batch.find(k.table);
        if (it == batch.end() || it->second.empty())
            continue;
        double largest = 0;
        for (const CssRecord& r : it->second)
            largest = std::max(largest, r.number(k.field));
        if (largest < 1)
            continue;
        const std::string value = numberText(largest);
        const std::string seq = std::string("gxev_") + k.kind + "_seq";
        const std::string sql = "SELECT setval('" + seq + "', GREATEST($1::bigint, (SELECT "
                                "last_value FROM " + seq + ")))";
        if (!conn_->command(sql.c_str(), {value.c_str()}, why))
            return fail();
    }
    return conn_->command("COMMIT", {}, why);
}

bool GxevPgWriter::takeIds(const std::string& kind, long count, std::vector<long>* ids,
                           std::string* why)
{
    const IdKind* k = std::find_if(std::begin(kIds), std::end(kIds),
                                   [&kind](const IdKind& i) { return kind == i.kind; });
    if (k == std::end(kIds)) {
        *why = "no id kind '" + kind + "'";
        return false;
    }
    ids->clear();
    if (count <= 0)
        return true;
    const std::string n = std::to_string(count);
    const std::string sql = std::string("SELECT nextval('gxev_") + k->kind +
                            "_seq') FROM generate_series(1, $1::bigint)";
    gxpg::Result r = conn_->exec(sql.c_str(), {n.c_str()}, false, why);
    if (!r)
        return false;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        ids->push_back(std::atol(PQgetvalue(r.get(), i, 0)));
    return true;
}
