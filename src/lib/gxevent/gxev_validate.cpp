// Value checks of event database rows against the bounds of gxev_limits.h.
#include "gxev_validate.h"

#include <cstdio>
#include <vector>

#include "gxev_limits.h"

namespace {

struct Bound {
    const char* field;
    gxev::Range range;
};

struct TableBounds {
    const char* table;
    std::vector<Bound> bounds;
};

// Fields and tables not listed here are never checked. Each name must exist in the CSS schemas,
// because checksOf uses the looked-up schema and index without testing them.
const std::vector<TableBounds>& tableBounds()
{
    using namespace gxev;
    static const std::vector<TableBounds> t = {
        {"origin",
         {{"lat", kLatitude}, {"lon", kLongitude}, {"depth", kDepth}, {"depdp", kDepth},
          {"time", kEpochTime}, {"mb", kMagnitude}, {"ms", kMagnitude}, {"ml", kMagnitude}}},
        {"netmag", {{"magnitude", kMagnitude}}},
        {"stamag", {{"magnitude", kMagnitude}}},
        {"site", {{"lat", kLatitude}, {"lon", kLongitude}}},
        {"arrival", {{"time", kEpochTime}}},
        {"detection", {{"time", kEpochTime}}},
    };
    return t;
}

// Checks of one schema with field indices resolved, built once.
struct Check {
    int index;
    // The field's own null value, copied from the schema so that a check needs no further lookup.
    double null;
    gxev::Range range;
    // Serves both the message and the lookup in a CssRecord, which is read by name; a CssRow is
    // read by index.
    const char* field;
};

const std::vector<Check>& checksOf(const CssSchema& schema)
{
    static const std::vector<std::pair<const CssSchema*, std::vector<Check>>> all = [] {
        std::vector<std::pair<const CssSchema*, std::vector<Check>>> v;
        for (const TableBounds& t : tableBounds()) {
            const CssSchema* s = css_schema(t.table);
            std::vector<Check> checks;
            for (const Bound& b : t.bounds) {
                const int i = s->fieldIndex(b.field);
                checks.push_back({i, s->fields[static_cast<size_t>(i)].nullNumber, b.range,
                                  b.field});
            }
            v.emplace_back(s, std::move(checks));
        }
        return v;
    }();
    static const std::vector<Check> none;
    // Schemas are matched by address, not by name: a copy of the origin schema would get the empty
    // list and pass unchecked.
    for (const auto& [s, checks] : all)
        if (s == &schema)
            return checks;
    return none;
}

// Besides the field's own null, two general null values are accepted in every checked field, so a
// lat of -999 passes as null. The comparisons are exact: -999.1 goes on to the range test.
bool isNullValue(double v, double fieldNull)
{
    return v == fieldNull || v == -999.0 || v == -9999999999.999;
}

// Shared by both row forms; get fetches the value for a check. It stops at the first bad value, so
// why names one field even when several are out of range, and is left untouched when all pass.
template <typename Get>
int checkAll(const CssSchema& schema, const Get& get, std::string* why)
{
    for (const Check& c : checksOf(schema)) {
        const double v = get(c);
        if (isNullValue(v, c.null) || c.range.holds(v))
            continue;
        if (why) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s %.10g outside %.10g..%.10g", c.field, v,
                          c.range.min, c.range.max);
            *why = buf;
        }
        return -1;
    }
    return 0;
}

}  // namespace

int css_check_values(const CssRow& row, std::string* why)
{
    // A row without a schema has no fields to look up, so it passes.
    if (!row.schema())
        return 0;
    return checkAll(*row.schema(), [&](const Check& c) { return row.number(c.index); }, why);
}

int css_check_values(const CssRecord& record, std::string* why)
{
    return checkAll(record.schema(), [&](const Check& c) { return record.number(c.field); },
                    why);
}
