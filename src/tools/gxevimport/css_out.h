// Catalogue -> CSS3.0 rows, for a GxEventWriter to write.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "catalogue.h"
#include "GxEventWriter.h"
#include "css30_schema.h"
#include "extras.h"

// Ids within one batch: each kind counts from 1, and the writer moves them
// past the largest ids of the database when it appends.
struct NextIds {
    long evid = 1, orid = 1, magid = 1, arid = 1, mtid = 1;
};

using TableRows = GxEventRows;

struct RowOptions {
    double lddate = 0;          // load date of every row
    double detectionsMinMag = 1e9;  // detection rows for the picks of events this large
    // The event's rows were made and checked once already (when it was read):
    // skip the check of every field.
    bool checked = false;
    // The event's comment (table remark, numbered by the evid): its full
    // public id where evname had to shorten it, region, the preferred
    // origin's evaluation mode and status, and the magnitude the file
    // prefers, whose netmag row then names the comment too.
    bool remarks = false;
};

// The comment lines of an event ("key: value", a value too long for one
// line continued on up to 10 lines of the same key), empty when it has
// nothing to say.
std::vector<std::string> remark_lines(const ImpEvent& e);

// Rows of one event; ids are taken from `ids`. False when a value does not
// fit its field (message names the event).
bool event_rows(const ImpEvent& e, const RowOptions& options, NextIds* ids, TableRows* out,
                std::string* error);
void site_rows(const std::vector<ImpStation>& stations, double lddate, TableRows* out);
