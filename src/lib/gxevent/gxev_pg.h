// PostgreSQL plumbing shared by the event view's server source, the server
// writer and the importer: connection URIs (checked, shown without password),
// one connection with bound-parameter statements, and the CSS3.0 schema with
// its change sequence, change log and NOTIFY.
//
// Every statement goes through PQexecParams: values are bound parameters and
// identifiers are fixed in this library (table and field names of
// css30_schema), never taken from outside.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace gxpg {

// The channel the triggers notify on commit; the payload is the table name.
constexpr const char* kChannel = "gxev_change";
// Schema version this library reads and writes.
constexpr int kSchemaVersion = 1;
// Statement timeout set when the URI, role or database sets none.
constexpr const char* kDefaultStatementTimeout = "60s";

struct ResultFree {
    void operator()(PGresult* r) const;
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Checks a database URI before it is handed to libpq: a postgresql:// URI of
// at most 2048 bytes without control characters that libpq can parse.
bool check_uri(const std::string& uri, std::string* why);
// The URI without its password (user:password@ and a password= parameter).
std::string display_name(const std::string& uri);

class Connection {
public:
    // Connects (connect_timeout 10 s unless the URI gives one) and sets the
    // statement timeout. Returns null with the reason in *why; the reason
    // never holds the password.
    static std::unique_ptr<Connection> open(const std::string& uri, std::string* why);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* get() const { return conn_; }
    const std::string& displayName() const { return display_; }
    bool ok() const;
    int socket() const;
    // Drops the connection and connects again with the same URI.
    bool reconnect(std::string* why);

    // One statement with text parameters (null: SQL NULL). Results in binary
    // when `binary`. Returns null with the reason (server's message) in *why.
    Result exec(const char* sql, const std::vector<const char*>& params, bool binary,
                std::string* why);
    Result exec(const char* sql, std::string* why) { return exec(sql, {}, false, why); }
    // exec() in two steps, so that the caller can work while the server
    // runs the statement: send() it, then receive() its result (null with
    // the reason on failure).
    bool send(const char* sql, const std::vector<const char*>& params, bool binary,
              std::string* why);
    Result receive(std::string* why);
    // exec() of a statement without result rows; false with the reason.
    bool command(const char* sql, const std::vector<const char*>& params, std::string* why);

private:
    Connection() = default;
    bool setUp(std::string* why);
    std::string uri_, display_;
    PGconn* conn_ = nullptr;
};

// The statements that create the schema (tables with change sequence
// columns, keys and indexes, the change log, the triggers, the id sequences
// and the version row). All of them may run again on an existing schema.
const std::vector<std::string>& schema_statements();
// Creates the schema in one transaction. False with the reason.
bool init_schema(Connection& c, std::string* why);
// The schema version in the database: 0 when there is no schema, -1 (with
// the reason) when it cannot be read.
int schema_version(Connection& c, std::string* why);

// Connects to a database that holds the event schema of this version. Null
// with the reason (which says how to make the schema when there is none).
std::unique_ptr<Connection> open_event_database(const std::string& uri, std::string* why);

// Primary key fields of a table (empty: none).
std::vector<std::string> primary_key(const std::string& table);
// The lock every writing transaction holds from its first row to its commit.
const char* writer_lock();
// The same without waiting: true when taken.
const char* writer_try_lock();

// A number as a parameter text (all 17 significant digits).
std::string number_text(double v);

// Values of a binary result: big-endian 8-byte integers and doubles.
long get_int8(const PGresult* r, int row, int col);
double get_float8(const PGresult* r, int row, int col);

}  // namespace gxpg
