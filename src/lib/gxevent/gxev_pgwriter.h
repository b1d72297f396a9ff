// Writes CSS3.0 rows to the tables of a PostgreSQL server (schema of
// gxev_pg.h): one transaction per batch, so a viewer sees all of a batch or
// none of it, and any number of writers may run at once. Values are stored as
// the flat files would hold them (each row is formatted and read back), so
// both backends give the same values for the same rows.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "css30_schema.h"

namespace gxpg {
class Connection;
}

class GxevPgWriter {
public:
    using Batch = std::map<std::string, std::vector<CssRecord>>;

    // Connects and checks the schema (made by init_schema, gxevimport --init).
    // Null with the reason in *why (never holding the password).
    static std::unique_ptr<GxevPgWriter> open(const std::string& uri, std::string* why);
    ~GxevPgWriter();

    // Writes every row of the batch in one transaction. A row whose key is
    // already stored replaces the stored row (the key of a later row wins
    // within a batch too). The id sequences move past the largest ids
    // written. False with the reason; then nothing of the batch is stored.
    bool write(const Batch& rows, std::string* why);

    // `count` new ids of one kind ("evid", "orid", "magid", "arid", "mtid")
    // from the database's sequence: unique among all writers.
    bool takeIds(const std::string& kind, long count, std::vector<long>* ids, std::string* why);

    gxpg::Connection& connection() { return *conn_; }

private:
    GxevPgWriter() = default;
    bool insert(const CssSchema& s, const std::vector<CssRecord>& rows, std::string* why);
    std::unique_ptr<gxpg::Connection> conn_;
};
