// What every event writer does with a batch before storing it, whatever the
// backend: the fields that carry allocated ids, the checks of the rows, and
// moving batch-relative ids to the ids the writer allocated.
#pragma once

#include <string>
#include <vector>

#include "GxEventWriter.h"

namespace gxev {

enum Kind { kEvid, kOrid, kMagid, kArid, kMtid, kKinds };
extern long GxEventIds::*const kMember[kKinds];
// Names of the kinds: "evid", "orid", "magid", "arid", "mtid".
extern const char* const kKindNames[kKinds];

struct IdField {
    const char* table;
    const char* field;
    Kind kind;
};
// Every field that holds an id the writer allocates.
const std::vector<IdField>& id_fields();

// Checks every row (known table, field bounds; with assignIds every event's
// prefor must be an origin of the batch with its evid). 0, or -1 with *why.
int check_batch(const GxEventBatch& batch, std::string* why);

// The row with its batch ids moved: an id v > 0 of kind k becomes
// v + base.k - 1; null ids stay null; with keepEvids evids stay as given.
CssRecord move_ids(const CssRecord& row, const GxEventIds& base, bool keepEvids);

}  // namespace gxev
