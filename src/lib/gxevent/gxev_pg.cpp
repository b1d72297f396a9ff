#include "gxev_pg.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libpq-fe.h>

#include "css30_schema.h"
#include "gxev_source.h"

namespace gxpg {

namespace {

// Writers take this lock from their first row to their commit, so change
// sequence numbers are handed out in commit order: a reader that has seen
// number N can never later meet a committed row below N.
constexpr const char* kWriterLock = "pg_advisory_xact_lock(1736931702, 1)";
constexpr const char* kWriterTryLock = "pg_try_advisory_xact_lock(1736931702, 1)";

std::string trimNewline(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Key fields per table: an update that changes them (or any update of a table
// without keys) is logged, so viewers reset; other updates reach viewers as
// new versions of the same rows.
struct TableKeys {
    const char* table;
    std::vector<const char*> primary;  // primary key, empty: none
    std::vector<const char*> changeKeys;
    std::vector<const char*> indexed;  // extra indexes, one field each
};

const std::vector<TableKeys>& tableKeys()
{
    static const std::vector<TableKeys> keys = {
        {"event", {"evid"}, {"evid"}, {}},
        {"origin", {"orid"}, {"orid"}, {"evid", "time"}},
        {"origerr", {"orid"}, {"orid"}, {}},
        {"arrival", {"arid"}, {"arid", "time"}, {"time"}},
        {"assoc", {"arid", "orid"}, {"arid", "orid"}, {"orid"}},
        {"netmag", {"magid"}, {"magid"}, {"orid"}},
        {"stamag", {}, {}, {"magid"}},
        {"site", {"sta", "ondate"}, {"sta", "ondate"}, {}},
        {"detection", {}, {"arid", "time"}, {"arid", "time"}},
        {"mt", {"mtid"}, {"mtid"}, {"orid", "evid"}},
    };
    return keys;
}

std::string join(const std::vector<const char*>& v, const char* sep, const char* quote = "")
{
    std::string s;
    for (const char* x : v)
        s += (s.empty() ? "" : sep) + std::string(quote) + x + quote;
    return s;
}

std::string createTable(const CssSchema& s)
{
    std::string sql = "CREATE TABLE IF NOT EXISTS " + s.table + " (";
    for (const CssField& f : s.fields) {
        sql += f.name;
        if (f.type == CssType::Long)
            sql += " bigint NOT NULL DEFAULT " + number_text(f.nullNumber);
        else if (f.type == CssType::Double)
            sql += " double precision NOT NULL DEFAULT " + number_text(f.nullNumber);
        else
            sql += " varchar(" + std::to_string(f.width) + ") NOT NULL DEFAULT '-'";
        sql += ", ";
    }
    sql += "gxev_seq bigint NOT NULL DEFAULT 0";
    for (const TableKeys& k : tableKeys())
        if (s.table == k.table && !k.primary.empty())
            sql += ", PRIMARY KEY (" + join(k.primary, ", ") + ")";
    return sql + ")";
}

}  // namespace

std::string number_text(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

void ResultFree::operator()(PGresult* r) const
{
    PQclear(r);
}

bool check_uri(const std::string& uri, std::string* why)
{
    if (!gxev_is_server_name(uri.c_str())) {
        *why = "not a postgresql:// URI";
        return false;
    }
    if (uri.size() > 2048) {
        *why = "URI longer than 2048 bytes";
        return false;
    }
    for (const char c : uri) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            *why = "control character in the URI";
            return false;
        }
    }
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (!options) {
        *why = "not a valid connection URI" +
               (error ? ": " + trimNewline(error) : std::string(" (out of memory)"));
        PQfreemem(error);
        return false;
    }
    PQconninfoFree(options);
    return true;
}

std::string display_name(const std::string& uri)
{
    std::string out;
    const size_t scheme = uri.find("://");
    if (scheme == std::string::npos)
        return uri;
    const size_t start = scheme + 3;
    size_t authEnd = uri.find_first_of("/?", start);
    if (authEnd == std::string::npos)
        authEnd = uri.size();
    const std::string authority = uri.substr(start, authEnd - start);
    const size_t at = authority.rfind('@');
    std::string shown = authority;
    if (at != std::string::npos) {
        const std::string user = authority.substr(0, at);
        shown = user.substr(0, user.find(':')) + authority.substr(at);
    }
    out = uri.substr(0, start) + shown;
    const size_t query = uri.find('?', authEnd);
    out += uri.substr(authEnd, (query == std::string::npos ? uri.size() : query) - authEnd);
    if (query != std::string::npos) {
        std::string kept;
        size_t p = query + 1;
        while (p <= uri.size()) {
            size_t amp = uri.find('&', p);
            if (amp == std::string::npos)
                amp = uri.size();
            const std::string item = uri.substr(p, amp - p);
            std::string key = item.substr(0, item.find('='));
            // libpq decodes %XX in keys too.
            std::string decoded;
            for (size_t i = 0; i < key.size(); ++i) {
                if (key[i] == '%' && i + 2 < key.size()) {
                    decoded +=
                        static_cast<char>(std::strtol(key.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                } else {
                    decoded += key[i];
                }
            }
            if (decoded != "password" && !item.empty())
                kept += (kept.empty() ? "" : "&") + item;
            p = amp + 1;
        }
        if (!kept.empty())
            out += "?" + kept;
    }
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

std::unique_ptr<Connection> Connection::open(const std::string& uri, std::string* why)
{
    if (!check_uri(uri, why))
        return nullptr;
    std::unique_ptr<Connection> c(new Connection());
    c->uri_ = uri;
    c->display_ = display_name(uri);
    if (!c->setUp(why))
        return nullptr;
    return c;
}

Connection::~Connection()
{
    if (conn_)
        PQfinish(conn_);
}

bool Connection::setUp(std::string* why)
{
    if (conn_)
        PQfinish(conn_);
    // Later entries win: the URI's own connect_timeout overrides ours.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "gxevent", uri_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (conn_)  // server notices (a shutdown, ...) are not ours to print
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        *why = "cannot connect to " + display_ + ": " +
               (conn_ ? trimNewline(PQerrorMessage(conn_)) : std::string("out of memory"));
        return false;
    }
    // Keep a timeout the URI, role or database sets; else set ours.
    Result current = exec("SELECT current_setting('statement_timeout')", why);
    if (!current)
        return false;
    if (std::strcmp(PQgetvalue(current.get(), 0, 0), "0") == 0 &&
        !exec("SELECT set_config('statement_timeout', $1, false)", {kDefaultStatementTimeout},
              false, why))
        return false;
    return true;
}

bool Connection::ok() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

int Connection::socket() const
{
    return ok() ? PQsocket(conn_) : -1;
}

bool Connection::reconnect(std::string* why)
{
    return setUp(why);
}

Result Connection::exec(const char* sql, const std::vector<const char*>& params, bool binary,
                        std::string* why)
{
    if (!send(sql, params, binary, why))
        return nullptr;
    return receive(why);
}

bool Connection::send(const char* sql, const std::vector<const char*>& params, bool binary,
                      std::string* why)
{
    if (PQsendQueryParams(conn_, sql, static_cast<int>(params.size()), nullptr, params.data(),
                          nullptr, nullptr, binary ? 1 : 0) == 1)
        return true;
    *why = trimNewline(PQerrorMessage(conn_));
    return false;
}

Result Connection::receive(std::string* why)
{
    Result r(PQgetResult(conn_));
    // The statement is done once libpq hands out no more results.
    while (PGresult* more = PQgetResult(conn_))
        PQclear(more);
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) {
        *why = trimNewline(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_));
        if (why->empty())
            *why = trimNewline(PQerrorMessage(conn_));
        return nullptr;
    }
    return r;
}

bool Connection::command(const char* sql, const std::vector<const char*>& params,
                         std::string* why)
{
    return exec(sql, params, false, why) != nullptr;
}

const std::vector<std::string>& schema_statements()
{
    static const std::vector<std::string> statements = [] {
        const std::string lock = kWriterLock;
        std::vector<std::string> s = {
            "CREATE TABLE IF NOT EXISTS gxev_schema (version integer NOT NULL, "
            "created timestamptz NOT NULL DEFAULT clock_timestamp())",
            "CREATE SEQUENCE IF NOT EXISTS gxev_change_seq",
            "CREATE TABLE IF NOT EXISTS gxev_changelog (seq bigint PRIMARY KEY DEFAULT "
            "nextval('gxev_change_seq'), tbl varchar(16) NOT NULL, op char(1) NOT NULL, "
            "at timestamptz NOT NULL DEFAULT clock_timestamp())",
            // Before the rows of a statement: the lock, once per statement.
            "CREATE OR REPLACE FUNCTION gxev_lock() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
            "BEGIN\n"
            "  PERFORM " + lock + ";\n"
            "  RETURN NULL;\n"
            "END $f$",
            "CREATE OR REPLACE FUNCTION gxev_stamp() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
            "DECLARE k text;\n"
            "BEGIN\n"
            "  NEW.gxev_seq := nextval('gxev_change_seq');\n"
            "  IF TG_OP = 'UPDATE' THEN\n"
            "    IF TG_NARGS = 0 THEN\n"
            "      INSERT INTO gxev_changelog(tbl, op) VALUES (TG_TABLE_NAME, 'U');\n"
            "    ELSE\n"
            "      FOREACH k IN ARRAY TG_ARGV LOOP\n"
            "        IF to_jsonb(OLD) -> k IS DISTINCT FROM to_jsonb(NEW) -> k THEN\n"
            "          INSERT INTO gxev_changelog(tbl, op) VALUES (TG_TABLE_NAME, 'K');\n"
            "          EXIT;\n"
            "        END IF;\n"
            "      END LOOP;\n"
            "    END IF;\n"
            "  END IF;\n"
            "  RETURN NEW;\n"
            "END $f$",
            "CREATE OR REPLACE FUNCTION gxev_deleted() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
            "BEGIN\n"
            "  IF EXISTS (SELECT 1 FROM gxev_old) THEN\n"
            "    PERFORM " + lock + ";\n"
            "    INSERT INTO gxev_changelog(tbl, op) VALUES (TG_TABLE_NAME, 'D');\n"
            "  END IF;\n"
            "  RETURN NULL;\n"
            "END $f$",
            "CREATE OR REPLACE FUNCTION gxev_truncated() RETURNS trigger LANGUAGE plpgsql AS "
            "$f$\n"
            "BEGIN\n"
            "  PERFORM " + lock + ";\n"
            "  INSERT INTO gxev_changelog(tbl, op) VALUES (TG_TABLE_NAME, 'T');\n"
            "  RETURN NULL;\n"
            "END $f$",
            "CREATE OR REPLACE FUNCTION gxev_notify() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
            "BEGIN\n"
            "  PERFORM pg_notify('" + std::string(kChannel) + "', TG_TABLE_NAME);\n"
            "  RETURN NULL;\n"
            "END $f$",
        };
        for (const char* id : {"evid", "orid", "magid", "arid", "mtid"})
            s.push_back("CREATE SEQUENCE IF NOT EXISTS gxev_" + std::string(id) + "_seq");
        for (const TableKeys& k : tableKeys()) {
            const std::string t = k.table;
            s.push_back(createTable(*css_schema(t)));
            s.push_back("CREATE INDEX IF NOT EXISTS " + t + "_gxev_seq_idx ON " + t +
                        " (gxev_seq)");
            for (const char* f : k.indexed)
                s.push_back("CREATE INDEX IF NOT EXISTS " + t + "_" + f + "_idx ON " + t + " (" +
                            f + ")");
            s.push_back("CREATE OR REPLACE TRIGGER gxev_lock BEFORE INSERT OR UPDATE ON " + t +
                        " FOR EACH STATEMENT EXECUTE FUNCTION gxev_lock()");
            s.push_back("CREATE OR REPLACE TRIGGER gxev_stamp BEFORE INSERT OR UPDATE ON " + t +
                        " FOR EACH ROW EXECUTE FUNCTION gxev_stamp(" +
                        join(k.changeKeys, ", ", "'") + ")");
            s.push_back("CREATE OR REPLACE TRIGGER gxev_deleted AFTER DELETE ON " + t +
                        " REFERENCING OLD TABLE AS gxev_old FOR EACH STATEMENT EXECUTE "
                        "FUNCTION gxev_deleted()");
            s.push_back("CREATE OR REPLACE TRIGGER gxev_truncated AFTER TRUNCATE ON " + t +
                        " FOR EACH STATEMENT EXECUTE FUNCTION gxev_truncated()");
            s.push_back("CREATE OR REPLACE TRIGGER gxev_notify AFTER INSERT OR UPDATE OR DELETE "
                        "OR TRUNCATE ON " + t + " FOR EACH STATEMENT EXECUTE FUNCTION "
                        "gxev_notify()");
        }
        // The feed follower's id map, written in the transactions of its rows.
        s.push_back("CREATE TABLE IF NOT EXISTS gxev_feed_idmap (public_id text PRIMARY KEY, "
                    "evid bigint NOT NULL, prefor bigint NOT NULL, updated double precision, "
                    "origin_time double precision, fingerprint text NOT NULL)");
        return s;
    }();
    return statements;
}

bool init_schema(Connection& c, std::string* why)
{
    if (!c.command("BEGIN", {}, why))
        return false;
    auto fail = [&c](std::string* why) {
        std::string ignored;
        c.command("ROLLBACK", {}, &ignored);
        (void)why;
        return false;
    };
    // Two --init at once: the second waits and finds the schema there.
    if (!c.command(("SELECT " + std::string(kWriterLock)).c_str(), {}, why))
        return fail(why);
    for (const std::string& sql : schema_statements())
        if (!c.command(sql.c_str(), {}, why))
            return fail(why);
    Result v = c.exec("SELECT version FROM gxev_schema", why);
    if (!v)
        return fail(why);
    const std::string version = std::to_string(kSchemaVersion);
    if (PQntuples(v.get()) == 0) {
        if (!c.command("INSERT INTO gxev_schema (version) VALUES ($1::integer)",
                       {version.c_str()}, why))
            return fail(why);
    } else if (version != PQgetvalue(v.get(), 0, 0)) {
        *why = std::string("the database holds event schema version ") +
               PQgetvalue(v.get(), 0, 0) + ", this program writes version " + version;
        return fail(why);
    }
    return c.command("COMMIT", {}, why);
}

int schema_version(Connection& c, std::string* why)
{
    Result t = c.exec("SELECT to_regclass('gxev_schema') IS NOT NULL", why);
    if (!t)
        return -1;
    if (std::strcmp(PQgetvalue(t.get(), 0, 0), "t") != 0)
        return 0;
    Result v = c.exec("SELECT max(version) FROM gxev_schema", why);
    if (!v)
        return -1;
    return PQgetisnull(v.get(), 0, 0) ? 0 : std::atoi(PQgetvalue(v.get(), 0, 0));
}

std::unique_ptr<Connection> open_event_database(const std::string& uri, std::string* why)
{
    std::unique_ptr<Connection> c = Connection::open(uri, why);
    if (!c)
        return nullptr;
    const int version = schema_version(*c, why);
    if (version < 0)
        return nullptr;
    if (version != kSchemaVersion) {
        *why = version == 0 ? "no event tables in the database (make them with gxevimport "
                              "--init -o URI)"
                            : "event schema version " + std::to_string(version) +
                                  ", this library reads and writes version " +
                                  std::to_string(kSchemaVersion);
        return nullptr;
    }
    return c;
}

std::vector<std::string> primary_key(const std::string& table)
{
    for (const TableKeys& k : tableKeys())
        if (table == k.table)
            return std::vector<std::string>(k.primary.begin(), k.primary.end());
    return {};
}

const char* writer_lock()
{
    return kWriterLock;
}

const char* writer_try_lock()
{
    return kWriterTryLock;
}

long get_int8(const PGresult* r, int row, int col)
{
    const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return static_cast<long>(v);
}

double get_float8(const PGresult* r, int row, int col)
{
    const uint64_t bits = static_cast<uint64_t>(get_int8(r, row, col));
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace gxpg

std::string gxev_display_name(const std::string& name)
{
    return gxev_is_server_name(name.c_str()) ? gxpg::display_name(name) : name;
}
