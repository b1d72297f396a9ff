// Event databases on the tests' private PostgreSQL server: a fresh database
// with the event schema, and a copy of a flat-file database into it. Failures
// are told on standard error (the callers assert on the results).
#pragma once

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CssTable.h"
#include "gxev_pg.h"
#include "GxEventWriter.h"
#include "pg_server.h"

// A new database with the event schema; its URI, or "" after a failure.
inline std::string newServerDatabase(PgServer& pg)
{
    const std::string db = pg.createDatabase();
    if (db.empty())
        return "";
    const std::string uri = pg.uri(db);
    std::string why;
    std::unique_ptr<gxpg::Connection> c = gxpg::Connection::open(uri, &why);
    if (!c || !gxpg::init_schema(*c, &why)) {
        std::fprintf(stderr, "newServerDatabase: %s\n", why.c_str());
        return "";
    }
    return uri;
}

// Every table of the flat-file database at `prefix`, as one batch.
inline GxEventBatch readFlatDatabase(const std::string& prefix)
{
    GxEventBatch batch;
    batch.assignIds = false;
    for (const std::string& table : css_table_names()) {
        CssTable t(*css_schema(table), prefix + "." + table);
        std::vector<CssRecord>& rows = batch.rows[table];
        t.readNew([&rows](const CssRow& row, long) { rows.emplace_back(row); });
    }
    return batch;
}

// Copies a flat-file database into the server database `uri`.
inline bool copyToServer(const std::string& prefix, const std::string& uri)
{
    std::string why;
    std::unique_ptr<GxEventWriter> w = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    if (!w || w->replace(readFlatDatabase(prefix), &why) != 0) {
        std::fprintf(stderr, "copyToServer: %s: %s\n", prefix.c_str(), why.c_str());
        return false;
    }
    return true;
}

// The server's sessions on the database of `uri` (other than the one asking),
// stopped with SIGSTOP for the life of the object, as a server that stalls
// without closing its connections; SIGCONT when it ends.
class StoppedSessions {
public:
    explicit StoppedSessions(const std::string& uri)
    {
        PGconn* c = PQconnectdb(uri.c_str());
        if (PQstatus(c) == CONNECTION_OK) {
            PGresult* r = PQexec(c,
                                 "SELECT pid FROM pg_stat_activity WHERE datname = "
                                 "current_database() AND pid <> pg_backend_pid() AND "
                                 "backend_type = 'client backend'");
            for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
                pids_.push_back(std::atoi(PQgetvalue(r, i, 0)));
            PQclear(r);
        }
        PQfinish(c);
        for (int pid : pids_)
            kill(pid, SIGSTOP);
    }
    ~StoppedSessions() { resume(); }
    StoppedSessions(const StoppedSessions&) = delete;
    StoppedSessions& operator=(const StoppedSessions&) = delete;

    void resume()
    {
        for (int pid : pids_)
            kill(pid, SIGCONT);
        pids_.clear();
    }
    size_t count() const { return pids_.size(); }

private:
    std::vector<int> pids_;
};
