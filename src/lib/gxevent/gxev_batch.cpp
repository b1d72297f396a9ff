/*
 * Prepares a batch of table rows for storing, in two steps that share one list of id-bearing
 * fields. The check goes through the rows table by table and stops at the first fault, leaving its
 * reason in the caller's string. The move then shifts the batch's own ids, counted from 1, to the
 * block starting at the allocated base ids. It looks up the base for a field through that field's
 * kind, so the kind order ties the tables together.
 */
#include "gxev_batch.h"

#include <set>
#include <utility>

#include "gxev_validate.h"

namespace gxev {

// Indexed by Kind, so the order must follow the enum; a swapped entry would shift ids by another
// counter's base.
long GxEventIds::*const kMember[kKinds] = {&GxEventIds::evid, &GxEventIds::orid,
                                           &GxEventIds::magid, &GxEventIds::arid,
                                           &GxEventIds::mtid};
const char* const kKindNames[kKinds] = {"evid", "orid", "magid", "arid", "mtid"};

const std::vector<IdField>& id_fields()
{
    // A field missing here keeps its batch-relative id when rows are moved.
    static const std::vector<IdField> fields = {
        {"event", "evid", kEvid},      {"event", "prefor", kOrid},    {"origin", "orid", kOrid},
        {"origin", "evid", kEvid},     {"origin", "mbid", kMagid},    {"origin", "msid", kMagid},
        {"origin", "mlid", kMagid},    {"origerr", "orid", kOrid},    {"arrival", "arid", kArid},
        {"assoc", "arid", kArid},      {"assoc", "orid", kOrid},      {"netmag", "magid", kMagid},
        {"netmag", "orid", kOrid},     {"netmag", "evid", kEvid},     {"stamag", "magid", kMagid},
        {"stamag", "arid", kArid},     {"stamag", "orid", kOrid},     {"stamag", "evid", kEvid},
        {"detection", "arid", kArid},  {"mt", "mtid", kMtid},         {"mt", "orid", kOrid},
        {"mt", "evid", kEvid},         {"fmech", "orid", kOrid},      {"fmech", "evid", kEvid},
        // An event's comment takes its evid as commid, so comments need no
        // counter of their own and move with their event.
        {"event", "commid", kEvid},    {"netmag", "commid", kEvid},   {"remark", "commid", kEvid},
    };
    return fields;
}

int check_batch(const GxEventBatch& batch, std::string* why)
{
    auto fail = [why](const std::string& reason) {
        *why = reason;
        return -1;
    };
    for (const auto& [table, rows] : batch.rows) {
        if (css_table_index(table) < 0)
            return fail("no table '" + table + "' in an event database");
        for (size_t i = 0; i < rows.size(); ++i) {
            // Compared first, so the values are checked only for rows filed under their own table.
            std::string reason;
            if (rows[i].schema().table != table)
                reason = "a row of table " + rows[i].schema().table;
            else if (css_check_values(rows[i], &reason) == 0)
                continue;
            return fail(table + " row " + std::to_string(i + 1) + ": " + reason);
        }
    }
    if (!batch.assignIds)
        return 0;
    // Pairs, because the orid alone is not enough: an event with evid 2 and prefor 5 needs origin
    // (5, 2), and (5, 1) does not count. Without origin rows the set stays empty and any event row
    // fails.
    std::set<std::pair<long, long>> origins;  // orid, evid
    if (const auto it = batch.rows.find("origin"); it != batch.rows.end())
        for (const CssRecord& r : it->second)
            origins.emplace(static_cast<long>(r.number("orid")), static_cast<long>(r.number("evid")));
    if (const auto it = batch.rows.find("event"); it != batch.rows.end()) {
        for (size_t i = 0; i < it->second.size(); ++i) {
            const CssRecord& r = it->second[i];
            const long evid = static_cast<long>(r.number("evid"));
            const long prefor = static_cast<long>(r.number("prefor"));
            if (!origins.count({prefor, evid}))
                return fail("event row " + std::to_string(i + 1) + " (evid " +
                            std::to_string(evid) + "): its prefor " + std::to_string(prefor) +
                            " is no origin of this event in the batch");
        }
    }
    return 0;
}

CssRecord move_ids(const CssRecord& row, const GxEventIds& base, bool keepEvids)
{
    CssRecord moved = row;
    for (const IdField& f : id_fields()) {
        if (row.schema().table != f.table || (keepEvids && f.kind == kEvid))
            continue;
        const double v = moved.number(f.field);
        // Batch id 1 lands on the base itself: with base 1001, id 3 becomes 1003. Nulls are
        // negative and stay untouched.
        if (v > 0)
            moved.set(f.field, v + static_cast<double>(base.*kMember[f.kind] - 1));
    }
    return moved;
}

}  // namespace gxev
