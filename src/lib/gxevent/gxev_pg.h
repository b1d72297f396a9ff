// PostgreSQL plumbing shared by the event view's server source, the server
// writer and the importer: connection URIs (checked, shown without password),
// one connection with bound-parameter statements, and the CSS3.0 schema with
// its change sequence, change log and NOTIFY.
//
// Every statement goes through PQexecParams: values are bound parameters and
// identifiers are fixed in this library (table and field names of
// css30_schema), never taken from outside.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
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
// Seconds a viewer waits for any answer of the server before it gives up,
// cancels and connects again (GxEventView::setTimeLimit changes it).
constexpr double kViewerTimeLimit = 30.0;

struct ResultFree {
    void operator()(PGresult* r) const;
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Checks a database URI before it is handed to libpq: a postgresql:// URI of
// at most 2048 bytes without control characters that libpq can parse.
bool check_uri(const std::string& uri, std::string* why);
// The URI without its password (user:password@ and a password= parameter).
std::string display_name(const std::string& uri);

// What a connection waits for, readable from any thread, and a way to stop
// the wait from any thread.
class WaitState {
public:
    WaitState();
    ~WaitState();
    WaitState(const WaitState&) = delete;
    WaitState& operator=(const WaitState&) = delete;
    // When the request being waited for was sent (epoch seconds), 0 when
    // nothing is waited for.
    double since() const { return since_.load(); }
    std::string reason() const;
    void begin(const std::string& reason);
    void end();
    // Makes the wait in progress, and every wait after it until clear(),
    // give up at once.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    void clear();
    // Readable while cancelled: poll() it beside the socket.
    int wakeFd() const { return wake_; }

private:
    std::atomic<double> since_{0.0};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::string reason_;
    int wake_ = -1;
};

class Connection {
public:
    // Connects (connect_timeout 10 s unless the URI gives one, TCP
    // keepalives) and sets the statement timeout. Returns null with the
    // reason in *why; the reason never holds the password.
    static std::unique_ptr<Connection> open(const std::string& uri, std::string* why,
                                            double timeLimit);
    // The same without a time limit (as hosts built before it call it).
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
    // True after a wait was given up (time limit, cancel) until the next
    // connect.
    bool gaveUp() const { return gaveUp_; }

    // Every wait for the server (connecting, sending, each result) gives up
    // after this many seconds (0: never; the server's statement timeout
    // still holds): the statement is cancelled on the server, the
    // connection dropped (ok() false) and the reason given.
    void setTimeLimit(double seconds) { timeLimit_ = seconds; }
    double timeLimit() const { return timeLimit_; }
    WaitState& waitState() { return wait_; }
    const WaitState& waitState() const { return wait_; }
    // What the next requests are for, as waitState().reason() tells it.
    void setActivity(std::string what) { activity_ = std::move(what); }

    // One statement with text parameters (null: SQL NULL). Results in binary
    // when `binary`. Returns null with the reason (server's message) in *why.
    Result exec(const char* sql, const std::vector<const char*>& params, bool binary,
                std::string* why);
    Result exec(const char* sql, std::string* why) { return exec(sql, {}, false, why); }
    // The same with parameters given as bytes (binary formats where
    // `formats` says 1; empty: all text).
    Result execBytes(const char* sql, const std::vector<const char*>& values,
                     const std::vector<int>& lengths, const std::vector<int>& formats,
                     bool binary, std::string* why);
    // exec() in two steps, so that the caller can work while the server
    // runs the statement: send() it, then receive() its result (null with
    // the reason on failure).
    bool send(const char* sql, const std::vector<const char*>& params, bool binary,
              std::string* why);
    Result receive(std::string* why);
    // exec() of a statement without result rows; false with the reason.
    bool command(const char* sql, const std::vector<const char*>& params, std::string* why);
    // Reads what the server sent without waiting; false when the connection
    // is lost.
    bool consumeInput();

private:
    Connection() = default;
    bool setUp(std::string* why);
    bool connect(std::string* why);
    bool sendBytes(const char* sql, const std::vector<const char*>& values,
                   const std::vector<int>& lengths, const std::vector<int>& formats,
                   bool binary, std::string* why);
    // Waits until the socket is readable (or writable) or the deadline;
    // false with the reason after dropping the connection.
    bool await(bool forWrite, double deadline, std::string* why);
    double deadline() const;
    void abandon();
    std::string uri_, display_, activity_;
    PGconn* conn_ = nullptr;
    double timeLimit_ = 0.0;
    bool gaveUp_ = false;
    WaitState wait_;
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
std::unique_ptr<Connection> open_event_database(const std::string& uri, std::string* why,
                                                double timeLimit);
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
