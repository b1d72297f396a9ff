/*
 * Runs PostgreSQL statements through libpq without blocking in it, and builds the event tables
 * together with the triggers that number and log their changes. A Connection is checked, connected
 * and given a statement timeout by open(). After that, exec() and its variants come down to
 * sendBytes() followed by receive(), and both wait only in await(). A WaitState shared with other
 * threads tells what is being waited for and can stop the wait. A wait that is given up drops the
 * connection, so nothing more can be sent until reconnect(). The table list in tableKeys() drives
 * the tables, indexes and trigger arguments that init_schema() creates.
 */
#include "gxev_pg.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include <libpq-fe.h>

#include "css30_schema.h"
#include "gxev_source.h"

namespace gxpg {

namespace {

// Writers take this lock from their first row to their commit, so change
// sequence numbers are handed out in commit order: a reader that has seen
// number N can never later meet a committed row below N.
constexpr const char* kWriterLock = "pg_advisory_xact_lock(1736931702, 1)";
// Must name the same two keys as kWriterLock, or the waiting and the non-waiting form would not
// exclude each other. Both are bare calls to be put after SELECT or PERFORM, and the lock lasts
// until the transaction ends.
constexpr const char* kWriterTryLock = "pg_try_advisory_xact_lock(1736931702, 1)";

// libpq ends its error messages with a newline, which would break up the reasons they are put
// into.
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
    // Has to be a name css_schema() knows, since schema_statements() dereferences the result
    // unchecked.
    const char* table;
    std::vector<const char*> primary;  // primary key, empty: none
    // Passed as arguments to the gxev_stamp trigger. An empty list gives the trigger no arguments,
    // which makes it log every updated row.
    std::vector<const char*> changeKeys;
    // Extra b-tree indexes, each on the fields "a" or "a, b". Those on event
    // prefor, origin time and lat, lon and netmag magnitude serve window
    // queries.
    std::vector<const char*> indexed;
};

// Every table of the schema needs an entry here: one without it gets no table, index or trigger.
// The field names go into the SQL as they are, so they must match the columns from css30_schema.
const std::vector<TableKeys>& tableKeys()
{
    static const std::vector<TableKeys> keys = {
        {"event", {"evid"}, {"evid"}, {"prefor"}},
        {"origin", {"orid"}, {"orid"}, {"evid", "time", "lat, lon"}},
        {"origerr", {"orid"}, {"orid"}, {}},
        {"arrival", {"arid"}, {"arid", "time"}, {"time"}},
        {"assoc", {"arid", "orid"}, {"arid", "orid"}, {"orid"}},
        {"netmag", {"magid"}, {"magid"}, {"orid", "magnitude"}},
        {"stamag", {}, {}, {"magid"}},
        {"site", {"sta", "ondate"}, {"sta", "ondate"}, {}},
        {"detection", {}, {"arid", "time"}, {"arid", "time"}},
        {"mt", {"mtid"}, {"mtid"}, {"orid", "evid"}},
        {"fmech", {}, {}, {"orid"}},
        {"remark", {"commid", "lineno"}, {"commid", "lineno"}, {}},
    };
    return keys;
}

// Puts the quote on both sides of each item without escaping anything inside it: {"arid", "orid"}
// with ", " and "'" gives 'arid', 'orid'. An empty list gives an empty string.
std::string join(const std::vector<const char*>& v, const char* sep, const char* quote = "")
{
    std::string s;
    for (const char* x : v)
        s += (s.empty() ? "" : sep) + std::string(quote) + x + quote;
    return s;
}

// Every column is NOT NULL with a default standing for "no value": the field's null number, or '-'
// for text. An insert may therefore leave fields out, and readers meet no SQL NULL.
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
    // Coming last, it lets each field above end in a comma without a special case. The 0 is only a
    // placeholder, as the gxev_stamp trigger overwrites it on insert and update.
    sql += "gxev_seq bigint NOT NULL DEFAULT 0";
    for (const TableKeys& k : tableKeys())
        if (s.table == k.table && !k.primary.empty())
            sql += ", PRIMARY KEY (" + join(k.primary, ", ") + ")";
    return sql + ")";
}

}  // namespace

// 17 significant digits bring any finite double back unchanged, at the price of texts such as
// 0.10000000000000001 for 0.1. Whole numbers of moderate size stay plain, so -1 gives "-1" and
// also serves as a bigint default.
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

// The cheap checks come first, so libpq parses only text of bounded length. On false, *why holds
// the reason; on success it is left untouched.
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
    // Goes by the string's size and not by a terminator, so an embedded zero byte is found too,
    // where c_str() would hide what follows it. The cast keeps bytes from 0x80 up from counting as
    // negative and so as control characters.
    for (const char c : uri) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            *why = "control character in the URI";
            return false;
        }
    }
    char* error = nullptr;
    // Only parses, no connection is made. The options and the error text are both allocated by
    // libpq and must be released with its own functions.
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

// Takes the URI apart by hand instead of through libpq, so it also gives a result for text that
// libpq would refuse. Text without "://" comes back unchanged.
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
    // The last '@' separates user and host, so an '@' inside the password stays on the user's side
    // and is dropped with it.
    const size_t at = authority.rfind('@');
    std::string shown = authority;
    if (at != std::string::npos) {
        const std::string user = authority.substr(0, at);
        // Cuts the user part at its first colon: "user:pw@host" has at = 7, user = "user:pw", and
        // becomes "user" + "@host". Without a colon, find() gives npos and substr() keeps the
        // whole name.
        shown = user.substr(0, user.find(':')) + authority.substr(at);
    }
    out = uri.substr(0, start) + shown;
    const size_t query = uri.find('?', authEnd);
    out += uri.substr(authEnd, (query == std::string::npos ? uri.size() : query) - authEnd);
    if (query != std::string::npos) {
        std::string kept;
        size_t p = query + 1;
        // The last item ends at uri.size(), which sets p one past it and stops the loop. An empty
        // query starts with p equal to the size, which substr() still accepts.
        while (p <= uri.size()) {
            size_t amp = uri.find('&', p);
            if (amp == std::string::npos)
                amp = uri.size();
            const std::string item = uri.substr(p, amp - p);
            // The remaining parameters keep their order and spelling. If none remains, the '?' is
            // left out as well.
            if (gxev_uri_query_key(item.substr(0, item.find('='))) != "password" && !item.empty())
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

namespace {

// Wall clock, for the start time that since() shows to others. Deadlines use nowSteady() instead,
// which does not jump when the system time is set.
double nowEpoch()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double nowSteady()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sends the server a cancel request for what the connection runs, on a
// thread of its own: PQcancel connects to the server and may wait as long
// as the network does, which the caller must not.
void cancelOnServer(PGconn* conn)
{
    // A PGcancel holds its own copy of what is needed to reach the server, so the caller may
    // finish the connection while the thread still uses it. The thread, or the handler below when
    // none could be started, frees it.
    PGcancel* cancel = PQgetCancel(conn);
    if (!cancel)
        return;
    try {
        std::thread([cancel] {
            char buf[256];
            PQcancel(cancel, buf, sizeof buf);
            PQfreeCancel(cancel);
        }).detach();
    } catch (const std::exception&) {
        PQfreeCancel(cancel);  // no thread: the server ends it at its statement timeout
    }
}

std::string seconds(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

}  // namespace

// A negative descriptor, when eventfd() fails, is allowed for: await() then polls the socket alone
// and notices a cancel only when that poll returns.
WaitState::WaitState() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WaitState::~WaitState()
{
    if (wake_ >= 0)
        ::close(wake_);
}

// Empty while nothing is waited for, although reason_ still holds the text of the last wait,
// because end() resets only the time.
std::string WaitState::reason() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return since_.load() > 0 ? reason_ : std::string();
}

void WaitState::begin(const std::string& reason)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reason_ = reason;
    }
    // Stored after the text, so a thread that sees a wait has begun does not get the reason of the
    // one before.
    since_.store(nowEpoch());
}

void WaitState::end()
{
    since_.store(0.0);
}

// The flag is set before the wake-up is written, so a thread woken in await() finds it set. Both
// last until clear(), so a cancel between two waits still stops the next one.
void WaitState::cancel()
{
    cancelled_.store(true);
    const uint64_t one = 1;
    if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
        // Already signalled: the counter is not read until clear().
    }
}

void WaitState::clear()
{
    // The flag goes down before the counter is drained. A poll that wakes in between finds no
    // cancel and, in await(), drains the counter itself.
    cancelled_.store(false);
    uint64_t n = 0;
    if (wake_ >= 0 && ::read(wake_, &n, sizeof n) < 0) {
        // Nothing was signalled.
    }
}

std::unique_ptr<Connection> Connection::open(const std::string& uri, std::string* why)
{
    return open(uri, why, 0.0);
}

std::unique_ptr<Connection> Connection::open(const std::string& uri, std::string* why,
                                             double timeLimit)
{
    if (!check_uri(uri, why))
        return nullptr;
    std::unique_ptr<Connection> c(new Connection());
    c->uri_ = uri;
    c->display_ = display_name(uri);
    c->timeLimit_ = timeLimit;
    if (!c->setUp(why))
        return nullptr;
    return c;
}

Connection::~Connection()
{
    if (conn_)
        PQfinish(conn_);
}

// An absolute time, so the repeated polls of one wait share a single limit instead of starting it
// anew. No limit becomes infinity, which await() never reaches.
double Connection::deadline() const
{
    return timeLimit_ > 0 ? nowSteady() + timeLimit_ : HUGE_VAL;
}

// May be called repeatedly and without a connection. An open transaction is lost with the
// connection, and the server rolls it back.
void Connection::abandon()
{
    if (!conn_)
        return;
    // Asked before PQfinish(), which frees what PQgetCancel() reads. A connection still being set
    // up is not in the active state, so no cancel request goes out for it.
    if (PQtransactionStatus(conn_) == PQTRANS_ACTIVE)
        cancelOnServer(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
}

// The one place that waits for the server. A true result only means that the socket has something
// to report, perhaps an error, which the next libpq call then tells. After false, conn_ is null
// and the caller must not use it.
bool Connection::await(bool forWrite, double until, std::string* why)
{
    // Read anew on each call because libpq may change sockets while connecting, for instance when
    // it tries the host's next address.
    const int fd = PQsocket(conn_);
    for (;;) {
        if (wait_.cancelled()) {
            abandon();
            gaveUp_ = true;
            *why = "cancelled";
            return false;
        }
        const double left = until - nowSteady();
        if (left <= 0) {
            abandon();
            gaveUp_ = true;
            *why = "no answer from the server within " + seconds(timeLimit_) + " s (" +
                   (activity_.empty() ? std::string("a statement") : activity_) +
                   "); the connection is dropped and made again at the next check";
            return false;
        }
        // A wait for writing also watches for input: a server blocked on sending its own output
        // may stop reading ours, and then neither side would get on.
        pollfd p[2] = {{fd, static_cast<short>(forWrite ? POLLOUT | POLLIN : POLLIN), 0},
                       {wait_.wakeFd(), POLLIN, 0}};
        // Rounded up, so 0.4 ms left polls for 1 ms instead of spinning with 0. Very long or
        // infinite limits are capped to a value that fits an int, and the loop polls again when it
        // runs out.
        const int ms = left > 1e6 ? 1000000000 : static_cast<int>(std::ceil(left * 1000.0));
        const int n = ::poll(p, wait_.wakeFd() >= 0 ? 2 : 1, ms);
        if (n > 0 && p[0].revents)
            return true;
        // Without this read, the leftover signal would keep the descriptor readable and the loop
        // would spin.
        if (n > 0 && p[1].revents && !wait_.cancelled()) {
            uint64_t stale = 0;  // a cancel that a clear() overtook
            if (::read(wait_.wakeFd(), &stale, sizeof stale) < 0) {
                // Drained by another reader meanwhile.
            }
        }
        if (n < 0 && errno != EINTR) {
            abandon();
            *why = std::string("poll: ") + std::strerror(errno);
            return false;
        }
    }
}

bool Connection::connect(std::string* why)
{
    // Later entries win: the URI's own settings override ours. Keepalives
    // find a server that vanished without closing the connection.
    const char* keys[] = {"connect_timeout", "application_name", "keepalives",
                          "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "tcp_user_timeout", "dbname", nullptr};
    const char* values[] = {"10", "gxevent", "1", "15", "5", "3", "30000", uri_.c_str(),
                            nullptr};
    // One limit for the whole connection attempt, whatever number of polling steps it takes.
    const double until = deadline();
    wait_.begin("connecting to " + display_);
    conn_ = PQconnectStartParams(keys, values, 1);
    bool done = false;
    std::string reason;
    if (conn_ && PQstatus(conn_) != CONNECTION_BAD) {
        for (;;) {
            const PostgresPollingStatusType s = PQconnectPoll(conn_);
            if (s == PGRES_POLLING_OK) {
                done = true;
                break;
            }
            if (s == PGRES_POLLING_FAILED)
                break;
            if (!await(s == PGRES_POLLING_WRITING, until, &reason))
                break;
        }
    }
    wait_.end();
    // The reason from await() is used first, because by then it has dropped conn_ and libpq's
    // message is gone with it.
    if (!done) {
        *why = "cannot connect to " + display_ + ": " +
               (!reason.empty() ? reason
                : conn_        ? trimNewline(PQerrorMessage(conn_))
                               : std::string("out of memory"));
        abandon();
        return false;
    }
    // Server notices (a shutdown, ...) are not ours to print.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // Set only once connected. From here on, PQsendQueryParams() may leave data in libpq's buffer,
    // which sendBytes() has to flush.
    PQsetnonblocking(conn_, 1);
    return true;
}

// Used for the first connection and for every reconnect. It does not clear a cancel: until
// waitState().clear() is called, each new attempt gives up again.
bool Connection::setUp(std::string* why)
{
    abandon();
    gaveUp_ = false;
    if (!connect(why))
        return false;
    // Keep a timeout the URI, role or database sets; else set ours.
    Result current = exec("SELECT current_setting('statement_timeout')", why);
    if (!current)
        return false;
    // The server reports "0" when the timeout is off. The false passed to set_config() makes the
    // value hold for the session and not just for the current transaction.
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

bool Connection::consumeInput()
{
    return ok() && PQconsumeInput(conn_) == 1;
}

// Sending and receiving each get a full time limit, so with a limit of 30 s one statement may take
// up to about 60 s before it is given up.
Result Connection::exec(const char* sql, const std::vector<const char*>& params, bool binary,
                        std::string* why)
{
    if (!send(sql, params, binary, why))
        return nullptr;
    return receive(why);
}

Result Connection::execBytes(const char* sql, const std::vector<const char*>& values,
                             const std::vector<int>& lengths, const std::vector<int>& formats,
                             bool binary, std::string* why)
{
    if (!sendBytes(sql, values, lengths, formats, binary, why))
        return nullptr;
    return receive(why);
}

bool Connection::send(const char* sql, const std::vector<const char*>& params, bool binary,
                      std::string* why)
{
    return sendBytes(sql, params, {}, {}, binary, why);
}

// Non-empty lengths and formats need one entry for each value, since libpq indexes them by
// parameter. The sql must be a single command, which is all that a statement with parameters may
// hold.
bool Connection::sendBytes(const char* sql, const std::vector<const char*>& values,
                           const std::vector<int>& lengths, const std::vector<int>& formats,
                           bool binary, std::string* why)
{
    if (!ok()) {
        *why = "not connected to " + display_;
        return false;
    }
    if (wait_.cancelled()) {
        // Between statements (a transaction may be open): start afresh.
        abandon();
        gaveUp_ = true;
        *why = "cancelled";
        return false;
    }
    if (PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                          lengths.empty() ? nullptr : lengths.data(),
                          formats.empty() ? nullptr : formats.data(), binary ? 1 : 0) != 1) {
        *why = trimNewline(PQerrorMessage(conn_));
        return false;
    }
    // Non-blocking: a large statement goes out as the server takes it.
    const double until = deadline();
    wait_.begin(activity_.empty() ? "a statement to " + display_ : activity_);
    int f;
    // PQflush() gives 1 while data is left to send, 0 when all is sent and -1 on failure.
    while ((f = PQflush(conn_)) == 1) {
        if (!await(true, until, why)) {
            wait_.end();
            return false;
        }
        // Takes in what the server sent meanwhile, so that its output cannot hold up the rest of
        // ours.
        if (PQconsumeInput(conn_) == 0)
            break;
    }
    wait_.end();
    if (f < 0) {
        *why = trimNewline(PQerrorMessage(conn_));
        return false;
    }
    return true;
}

// Must follow a successful send. The connection takes no new statement until every result of this
// one has been fetched, so the loop runs until libpq returns null, even after an error result.
Result Connection::receive(std::string* why)
{
    const double until = deadline();
    wait_.begin(activity_.empty() ? "a statement to " + display_ : activity_);
    struct End {
        WaitState& w;
        ~End() { w.end(); }
    } end{wait_};
    // The statement is done once libpq hands out no more results.
    Result r;
    bool first = true;
    for (;;) {
        if (!conn_) {
            *why = "not connected to " + display_;
            return nullptr;
        }
        // PQgetResult() would block inside libpq, out of reach of cancel and time limit, so it is
        // called only when a result is complete.
        while (PQisBusy(conn_)) {
            if (!await(false, until, why))
                return nullptr;
            if (PQconsumeInput(conn_) == 0) {
                *why = trimNewline(PQerrorMessage(conn_));
                return nullptr;
            }
        }
        PGresult* next = PQgetResult(conn_);
        if (!next)
            break;
        // The first result decides about success and is the one returned; later ones are freed
        // here.
        if (first)
            r.reset(next);
        else
            PQclear(next);
        first = false;
    }
    // No result at all counts as a failure, with the message taken from the connection. Any status
    // other than rows or a completed command fails as well.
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

// Built once, on first use. The order matters: sequences come before the defaults that call them,
// and tables and functions before the triggers that join them.
const std::vector<std::string>& schema_statements()
{
    static const std::vector<std::string> statements = [] {
        const std::string lock = kWriterLock;
        // Inserts leave no log entry, because the new gxev_seq on the rows shows them. Log entries
        // draw from the same sequence as the rows: if an update that changes a key stamps its row
        // 41, its 'K' entry gets 42. EXIT keeps that to one entry per row, however many keys
        // changed.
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
            // Index names cannot hold the comma and space of a field pair: for origin, "lat, lon"
            // becomes "lat,lon", then "lat_lon", and the index is origin_lat_lon_idx. The field
            // list itself is used unchanged.
            for (const char* f : k.indexed) {
                std::string name = f;
                name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                std::replace(name.begin(), name.end(), ',', '_');
                s.push_back("CREATE INDEX IF NOT EXISTS " + t + "_" + name + "_idx ON " + t +
                            " (" + f + ")");
            }
            // A BEFORE trigger for the statement fires ahead of those for its rows, so the lock is
            // held before gxev_stamp draws the first number.
            s.push_back("CREATE OR REPLACE TRIGGER gxev_lock BEFORE INSERT OR UPDATE ON " + t +
                        " FOR EACH STATEMENT EXECUTE FUNCTION gxev_lock()");
            s.push_back("CREATE OR REPLACE TRIGGER gxev_stamp BEFORE INSERT OR UPDATE ON " + t +
                        " FOR EACH ROW EXECUTE FUNCTION gxev_stamp(" +
                        join(k.changeKeys, ", ", "'") + ")");
            // The removed rows are visible as gxev_old only to an AFTER trigger. They let the
            // function log one 'D' for the whole statement, and none when nothing was deleted.
            s.push_back("CREATE OR REPLACE TRIGGER gxev_deleted AFTER DELETE ON " + t +
                        " REFERENCING OLD TABLE AS gxev_old FOR EACH STATEMENT EXECUTE "
                        "FUNCTION gxev_deleted()");
            s.push_back("CREATE OR REPLACE TRIGGER gxev_truncated AFTER TRUNCATE ON " + t +
                        " FOR EACH STATEMENT EXECUTE FUNCTION gxev_truncated()");
            // Notifications go out at commit, and equal ones within a transaction are merged, so
            // many statements on one table may reach listeners as a single message.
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

// Table definitions are transactional in PostgreSQL, so a failure at any step leaves the database
// as it was. The connection must not already be in a transaction.
bool init_schema(Connection& c, std::string* why)
{
    if (!c.command("BEGIN", {}, why))
        return false;
    // The rollback's own message goes to a throwaway string, so *why keeps the first cause.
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
    // Read only after the statements have run, since the table may not have existed before. With
    // another version found, the rollback also takes back the functions and triggers just
    // replaced.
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
    // to_regclass() gives NULL for a missing table where a plain query would fail, so "no schema"
    // can be told from an error.
    Result t = c.exec("SELECT to_regclass('gxev_schema') IS NOT NULL", why);
    if (!t)
        return -1;
    if (std::strcmp(PQgetvalue(t.get(), 0, 0), "t") != 0)
        return 0;
    Result v = c.exec("SELECT max(version) FROM gxev_schema", why);
    if (!v)
        return -1;
    // max() over an empty table is NULL, and a schema table without a version row counts as no
    // schema.
    return PQgetisnull(v.get(), 0, 0) ? 0 : std::atoi(PQgetvalue(v.get(), 0, 0));
}

std::unique_ptr<Connection> open_event_database(const std::string& uri, std::string* why)
{
    return open_event_database(uri, why, 0.0);
}

std::unique_ptr<Connection> open_event_database(const std::string& uri, std::string* why,
                                                double timeLimit)
{
    std::unique_ptr<Connection> c = Connection::open(uri, why, timeLimit);
    if (!c)
        return nullptr;
    // Any failure from here on closes the connection, as c still owns it.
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

// An unknown table gives the same empty result as a table without a primary key.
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

// The column must be a non-null 8-byte value fetched in binary: eight bytes are read without
// looking at the length. Bytes ending in 01 02 give 1, then 1 * 256 + 2 = 258. Reading them as
// unsigned keeps a byte like 0xff from spreading ones over the higher bits.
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
    // Copies the bit pattern, where a cast would convert the integer's value: the bits
    // 0x3FF0000000000000 become 1.0.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace gxpg

// Names that are not server URIs are passed through as they are, control characters included.
std::string gxev_display_name(const std::string& name)
{
    return gxev_is_server_name(name.c_str()) ? gxpg::display_name(name) : name;
}
