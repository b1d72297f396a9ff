// CSV catalogues with a header row. Columns are found by name, in any order
// and letter case (the USGS CSV feed has them all):
//   time        ISO 8601 text or epoch seconds (required)
//   latitude    degrees (required; also "lat")
//   longitude   degrees (required; also "lon")
//   depth       km
//   mag, magType, place, id, type, net, nst
// Fields may be quoted ("..."), with "" for a quote inside.
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "catalogue.h"

namespace {

// Splits one record; false for an unterminated quote.
bool splitRecord(const std::string& line, std::vector<std::string>* fields)
{
    // The quote state lasts across commas, so the record "a ""b"", c",5 gives two fields, a "b", c
    // and 5.
    fields->clear();
    std::string f;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                f += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                f += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields->push_back(f);
            f.clear();
        } else {
            f += c;
        }
    }
    // No comma follows the last field, so it is added here. The record a, thus gives two fields,
    // the second one empty, and an empty record gives one empty field.
    fields->push_back(f);
    return !quoted;
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, and char may be signed, so the byte
    // goes through unsigned char first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Reads the header, then builds one event a row and hands it to the sink before reading on. A bad
// row ends the import with false, but the events of the rows above it have gone to the sink by
// then.
bool read_csv(QIODevice& in, const std::string& file, const EventSink& sink, std::string* error)
{
    const FieldCheck check(file, error);
    long lineNo = 0;
    bool tooLong = false;
    // The result is false both at the end of the input and for an overlong line. tooLong tells the
    // two apart, so callers look at it after a false.
    auto nextLine = [&](std::string* line) { return read_limited_line(in, line, &lineNo, &tooLong); };
    std::string line;
    std::vector<std::string> fields;
    auto lineTooLong = [&] {
        return check.fail(lineNo, 0, "line longer than " + max_field_text());
    };
    if (!nextLine(&line))
        return tooLong ? lineTooLong() : check.fail(1, 0, "empty file: a header row is needed");
    if (!splitRecord(line, &fields))
        return check.fail(1, 0, "unterminated quote in header");
    // fields is filled anew for each record, so the header's count has to be kept before the first
    // row is split.
    const size_t headerCount = fields.size();
    // Of two columns with the same name, the later one replaces the earlier.
    std::map<std::string, size_t> col;
    for (size_t i = 0; i < fields.size(); ++i)
        col[lower(fields[i])] = i;
    // The order of the names is their priority: with both "depth" and "dep" in the header, "depth"
    // is taken. -1 stands for a column the header lacks.
    auto find = [&](std::initializer_list<const char*> names) -> long {
        for (const char* n : names)
            if (col.count(n))
                return static_cast<long>(col[n]);
        return -1;
    };
    // The names USGS, EMSC, ISC and FDSN exports use for the same columns.
    const long cTime = find({"time", "origintime", "origin_time", "datetime", "date_time"}),
               cLat = find({"latitude", "lat"}), cLon = find({"longitude", "lon", "long"}),
               cDepth = find({"depth", "dep", "depth_km", "depth(km)", "depth/km"}),
               cMag = find({"mag", "magnitude"}), cType = find({"magtype", "mag_type", "magnitudetype"}),
               cPlace = find({"place", "region", "eventlocationname", "location"}),
               cId = find({"id", "eventid", "event_id"}), cEtype = find({"type", "eventtype", "event_type"}),
               cNet = find({"net", "network"}), cNst = find({"nst"}), cStatus = find({"status"});
    // Nodal planes: strike, dip and rake of the first plane and of the second.
    const long cPlanes[2][3] = {
        {find({"strike", "strike1", "np1_strike"}), find({"dip", "dip1", "np1_dip"}),
         find({"rake", "rake1", "np1_rake"})},
        {find({"strike2", "np2_strike"}), find({"dip2", "np2_dip"}), find({"rake2", "np2_rake"})}};
    // The other columns may stay at -1, which get() below turns into empty text.
    if (cTime < 0 || cLat < 0 || cLon < 0)
        return check.fail(1, 0, "header must name the columns time, latitude and longitude");
    while (nextLine(&line)) {
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        if (!splitRecord(line, &fields))
            return check.fail(lineNo, 0, "unterminated quote");
        // Column indexes come from the header and lie below headerCount, so this test is what
        // keeps the lookup in get() within bounds.
        if (fields.size() != headerCount)
            return check.fail(lineNo, 0, std::to_string(fields.size()) + " fields, header has " +
                                             std::to_string(headerCount));
        // Blanks around a field are no part of its value.
        auto get = [&](long c) {
            // A missing column and a blank field look the same to the code below: both are empty
            // text.
            if (c < 0)
                return std::string();
            const std::string& f = fields[static_cast<size_t>(c)];
            const size_t begin = f.find_first_not_of(" \t");
            // For "  7.5 " begin is 2 and the last non-blank is at 4, so 4 + 1 - 2 = 3 characters
            // are kept.
            return begin == std::string::npos ? std::string()
                                              : f.substr(begin, f.find_last_not_of(" \t") + 1 - begin);
        };
        ImpOrigin o;
        if (!check.time(lineNo, 0, "time", get(cTime), &o.time) ||
            !check.number(lineNo, 0, "latitude", get(cLat), gxev::kLatitude, &o.lat) ||
            !check.number(lineNo, 0, "longitude", get(cLon), gxev::kLongitude, &o.lon))
            return false;
        // A blank depth is no error; o.depth keeps its initial value. Text that is there must pass
        // the check.
        if (!get(cDepth).empty() &&
            !check.number(lineNo, 0, "depth (km)", get(cDepth), gxev::kDepth, &o.depth))
            return false;
        double nst = 0;
        // Unlike a bad depth or mag, an nst that decimal_number refuses does not stop the import;
        // nass keeps its initial value.
        if (decimal_number(get(cNst), &nst))
            o.nass = count_value(nst);
        o.auth = ascii_text(QString::fromStdString(get(cNet)));
        usgs_status(ascii_text(QString::fromStdString(get(cStatus))), &o);
        ImpEvent e;
        e.id = ascii_text(QString::fromStdString(get(cId)));
        // The origin shares the event's id, so preferredOriginId points at the one origin a row
        // gives.
        o.id = e.id;
        e.preferredOriginId = e.id;
        e.name = ascii_text(QString::fromUtf8(get(cPlace).c_str()));
        e.type = get(cEtype);
        e.auth = o.auth;
        // This copies the origin, so its id, author, station count and status must be set before.
        e.origins.push_back(o);
        // A blank magnitude gives an event without one, not a magnitude of zero.
        if (!get(cMag).empty()) {
            ImpMagnitude m;
            if (!check.number(lineNo, 0, "mag", get(cMag), gxev::kMagnitude, &m.value))
                return false;
            m.type = ascii_text(QString::fromStdString(get(cType)));
            m.nsta = o.nass;
            m.auth = o.auth;
            e.magnitudes.push_back(m);
        }
        ImpMechanism fm;
        static const char* const angles[3] = {"strike", "dip", "rake"};
        static const gxev::Range* const ranges[3] = {&kStrikeRange, &kDipRange, &kRakeRange};
        // i is the plane and j the angle: i = 1, j = 1 checks the second plane's dip and names it
        // "nodal plane 2 dip" in a message.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                if (!get(cPlanes[i][j]).empty() &&
                    !check.number(lineNo, 0, "nodal plane " + std::to_string(i + 1) + " " + angles[j],
                                  get(cPlanes[i][j]), *ranges[j], &fm.planes[i][j]))
                    return false;
        if (fm.given()) {
            fm.auth = o.auth;
            e.mechanisms.push_back(fm);
        }
        e.where = check.where(lineNo);
        // Runs once the origin, magnitude and mechanism are in the event, and before the move
        // below, after which e is not used again.
        distinct_ids(&e, sink);
        if (!sink.event(std::move(e), error))
            return false;
    }
    return tooLong ? lineTooLong() : true;
}
