// The event view's PostgreSQL source: rows come from the CSS3.0 tables of a
// server (schema of gxev_pg.h), changes are found by the change sequence and
// the change log, and LISTEN/NOTIFY wakes waiting viewers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gxev_source.h"

// Connects to the server a postgresql:// URI names and checks its schema.
// Returns null with the reason in *why (never holding the password).
std::unique_ptr<GxevSource> gxev_open_server_source(const std::string& uri, std::string* why);

// The query that finds the events of a window on the server: evid and prefor
// of the events whose preferred origin lies in it (the magnitude floor as "a
// magnitude of that origin at or above it"). With a cap, the largest events
// only (by the preferred magnitude, as the view ranks them; the floor then on
// the preferred magnitude) and a third column, the number in the window
// before the cap. Its parameters (texts) in *params.
std::string gxev_server_window_query(const GxEventWindow& window,
                                     std::vector<std::string>* params);
