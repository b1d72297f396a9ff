// The PostgreSQL event database writer behind GxEventWriter::open for
// postgresql:// names (tables of gxev_pg.h). Every call is one transaction:
// viewers see all of a batch or none of it. Writers serialise on the
// database's writer lock (a transaction-level advisory lock, also taken by
// the row triggers), ids come from the database's sequences, and any number
// of writers on any number of machines may run at once. Values are stored as
// the flat files would hold them (each row is formatted and read back), so
// both backends give the same values for the same rows.
#pragma once

#include <memory>
#include <string>

#include "GxEventWriter.h"

// Connects and checks the schema (made by gxevimport --init). Null with the
// reason in *why (never holding the password).
std::unique_ptr<GxEventWriter> gxev_open_server_writer(const std::string& uri,
                                                       const GxEventWriterOptions& options,
                                                       std::string* why);

// Whether the server database holds any event or origin row: 1 yes, 0 no,
// -1 (with *why) when it cannot be asked.
int gxev_server_has_rows(const std::string& uri, std::string* why);
