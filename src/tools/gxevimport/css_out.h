// Catalogue -> CSS3.0 rows, and writing them to a database.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "catalogue.h"
#include "css30_schema.h"
#include "extras.h"

struct NextIds {
    long evid = 1, orid = 1, magid = 1, arid = 1, mtid = 1;
};

// Tables in the order a real-time writer appends them: the event row last, so
// that an event appears with its origin already there.
using TableRows = std::map<std::string, std::vector<CssRecord>>;
const std::vector<std::string>& write_order();

// Ids after the largest ones in an existing database (missing tables count as
// empty). False when a table cannot be read.
bool scan_next_ids(const std::string& prefix, NextIds* ids, std::string* error);

struct RowOptions {
    double lddate = 0;          // load date of every row
    double detectionsMinMag = 1e9;  // detection rows for the picks of events this large
};

// Rows of one event; ids are taken from `ids`. False when a value does not
// fit its field (message names the event).
bool event_rows(const ImpEvent& e, const RowOptions& options, NextIds* ids, TableRows* out,
                std::string* error);
void site_rows(const std::vector<ImpStation>& stations, double lddate, TableRows* out);

// Appends each table's rows with one write(), in write_order(). With
// replace, the tables are written anew and the other tables of the prefix
// removed instead.
bool write_rows(const std::string& prefix, const TableRows& rows, bool replace,
                std::string* error);
