// A one-year window of a large catalogue on PostgreSQL (a private server in
// a temporary directory, as the tests start it): N events (default
// 1,000,000; GXEV_BENCH_EVENTS sets another N) with one origin and one
// magnitude each over 40 years, written with SQL on the server. Measured
// twice each, in one run:
//  - the windowed view: from opening the database to the listed events;
//  - the reference (every row read, the view filters), up to 2,000,000
//    events (beyond, it needs several GB);
//  - the floor: the bare query of the window's events, origins and
//    magnitudes through psql, output thrown away;
//  - the 10,000 largest of the year (a cap), read on the server against
//    the reference that reads the year and keeps the largest in the view.
// The server and its files are removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "GxEventView.h"
#include "gx_error.h"
#include "gx_reference_p.h"
#include "pg_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kT0 = 1.0e9;
constexpr double kYear = 365.25 * 86400.0;
constexpr double kSpan = 40 * kYear;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

long eventCount()
{
    const char* n = std::getenv("GXEV_BENCH_EVENTS");
    return n && std::atol(n) > 0 ? std::atol(n) : 1000000;
}

bool fill(gxpg::Connection& c, long n, std::string* why)
{
    const std::string total = std::to_string(n);
    constexpr long kStep = 1000000;
    for (long first = 1; first <= n; first += kStep) {
        const std::string a = std::to_string(first);
        const std::string b = std::to_string(std::min(n, first + kStep - 1));
        const std::string range = " FROM generate_series(" + a + "::bigint, " + b + ") g";
        const std::string origin =
            "INSERT INTO origin (lat, lon, depth, time, orid, evid, nass, ndef, auth, lddate) "
            "SELECT -80 + (g * 7919 % 16000) / 100.0, -180 + (g * 104729 % 36000) / 100.0, "
            "g % 700, " + gxpg::number_text(kT0) + " + g * (" + gxpg::number_text(kSpan) +
            " / " + total + "), g, g, 12, 10, 'bench', '20170714 02:40:00'" + range;
        const std::string event =
            "INSERT INTO event (evid, evname, prefor, auth, lddate) SELECT g, 'synthetic', g, "
            "'bench', '20170714 02:40:00'" + range;
        const std::string netmag =
            "INSERT INTO netmag (magid, orid, evid, magtype, magnitude, auth, lddate) SELECT g, "
            "g, g, 'mb', 2 + (g % 60) / 10.0, 'bench', '20170714 02:40:00'" + range;
        for (const std::string* sql : {&origin, &event, &netmag})
            if (!c.command(sql->c_str(), {}, why))
                return false;
    }
    return c.command("ANALYZE", {}, why);
}

std::string psqlPath()
{
    std::string best;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string p = e.path().string() + "/bin/psql";
        if (::access(p.c_str(), X_OK) == 0 && p > best)
            best = p;
    }
    return best;
}

// Seconds psql takes for `sql`, or -1.
double psql(const std::string& uri, const std::string& sql)
{
    const std::string bin = psqlPath();
    if (bin.empty())
        return -1;
    const auto t = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(bin.c_str(), "psql", "-X", "-q", "-A", "-t", "-o", "/dev/null", "-c", sql.c_str(),
              uri.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return since(t);
}

// Seconds from opening the database to the listed events of `w`; -1 on
// failure. *listed gets their number.
double openWindow(const std::string& uri, const GxEventWindow& w, int* listed)
{
    const auto t = Clock::now();
    GxEventView view(nullptr);
    PtrList* events = nullptr;
    if (view.setWindow(w) != 0 || view.configure("dbname", uri.c_str(), nullptr) != 0 ||
        view.refreshEvents(&events) != 0) {
        std::fprintf(stderr, "bench_pgwindow: %s", gx_error_text().c_str());
        return -1;
    }
    *listed = events->size();
    return since(t);
}

}  // namespace

int main()
{
    PgServer* pg = PgServer::shared();
    if (!pg) {
        std::printf("bench_pgwindow: skipped: %s\n", PgServer::whyNot().c_str());
        return 0;
    }
    const long n = eventCount();
    const std::string uri = newServerDatabase(*pg);
    std::string why;
    std::unique_ptr<gxpg::Connection> c = gxpg::Connection::open(uri, &why);
    const auto t = Clock::now();
    if (uri.empty() || !c || !fill(*c, n, &why)) {
        std::fprintf(stderr, "bench_pgwindow: %s\n", why.c_str());
        return 1;
    }
    std::printf("bench_pgwindow: %ld events with origin and magnitude written in %.1f s\n", n,
                since(t));
    GxEventWindow year;
    year.time_from = kT0 + 20 * kYear;
    year.time_to = year.time_from + kYear;
    const std::string bare =
        "SELECT e.*, o.*, n.* FROM origin o JOIN event e ON e.prefor = o.orid LEFT JOIN netmag n "
        "ON n.orid = o.orid WHERE o.time >= " + gxpg::number_text(year.time_from) +
        " AND o.time <= " + gxpg::number_text(year.time_to);
    for (int run = 1; run <= 2; ++run) {
        int listed = 0;
        const double windowed = openWindow(uri, year, &listed);
        std::printf("bench_pgwindow: run %d: one-year window of %ld events: %d listed in %.3f s",
                    run, n, listed, windowed);
        if (n <= 2000000) {
            GxReferenceScope reference(GxReference::ServerWindow);
            int all = 0;
            const double full = openWindow(uri, year, &all);
            std::printf("; reference (whole read, filtered) %.3f s (%.1fx)", full,
                        full / windowed);
        }
        std::printf("; bare query through psql %.3f s\n", psql(uri, bare));
    }
    // The 10,000 largest of the year: the cap on the server against the
    // whole year read and the largest kept by the view.
    GxEventWindow largest = year;
    largest.cap = 10000;
    for (int run = 1; run <= 2; ++run) {
        int listed = 0, all = 0;
        const double capped = openWindow(uri, largest, &listed);
        GxReferenceScope reference(GxReference::ServerCap);
        const double kept = openWindow(uri, largest, &all);
        std::printf("bench_pgwindow: run %d: the %d largest of the year: %.3f s; reference (the "
                    "year read, the largest kept by the view) %.3f s (%.1fx)\n",
                    run, listed, capped, kept, kept / capped);
    }
    return 0;
}
