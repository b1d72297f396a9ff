// Turns a parsed feed answer into appended rows: new events get new evids,
// revised ones new origin and magnitude rows under their old evid with a new
// event row, deleted ones an event row without preferred origin (prefor -1).
#pragma once

#include <string>

#include "GxEventWriter.h"
#include "feed_idmap.h"
#include "feed_parse.h"

struct PollCounts {
    long added = 0, revised = 0, deleted = 0, unchanged = 0;
    long refused = 0;          // events whose values no row can hold
    std::string firstRefusal;  // why the first of them was refused
};

// Fingerprint of what a row set shows of an event: preferred origin, its
// magnitudes and the event type.
std::string feed_fingerprint(const ImpEvent& e);

// Writes what changed since the id map's last look through `writer` and
// updates the map. On a failure nothing the map holds is lost: it is read
// again from the database.
bool feed_apply(const FeedBatch& batch, GxEventWriter* writer, FeedIdStore* ids,
                PollCounts* counts, std::string* error);
