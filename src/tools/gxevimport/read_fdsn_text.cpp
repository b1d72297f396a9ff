// The text answer of an FDSN event web service (format=text): one event a
// line, fields separated by '|', under a '#' header naming the columns.
// Columns are found by header name (letter case ignored): EventID, Time,
// Latitude, Longitude, Depth/km, Author, Catalog, Contributor, ContributorID,
// MagType, Magnitude, MagAuthor, EventLocationName and, where the service
// gives it, EventType. Without a header line the 13 standard columns are
// taken in their standard order.
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "catalogue.h"
#include "gxev_limits.h"

namespace {

// A name's place in this list is its column index, so "time" is 1 and "magnitude" 10. The names
// are in lower case because the lookups in get() are.
const char* const kStandardColumns[] = {
    "eventid", "time",          "latitude",  "longitude", "depth/km", "author",
    "catalog", "contributor",   "contributorid", "magtype", "magnitude", "magauthor",
    "eventlocationname"};

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s)
{
    // '\r' counts as a blank, so the last field of a line ending in CR LF comes out without it.
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        // At the last field bar is npos; the huge count that results is cut by substr to what
        // remains of the line.
        out.push_back(trimmed(line.substr(start, bar - start)));
        if (bar == std::string::npos)
            return out;
        // After a bar that ends the line, start equals the line's length, which substr accepts, so
        // a last empty field is still counted: "a|b|" gives three.
        start = bar + 1;
    }
}

}  // namespace

// Sends one event a line to the sink as it goes, so when a later line is refused the events before
// it have been delivered. Input with nothing but blank lines or a header returns true without an
// event.
bool read_fdsn_text(QIODevice& in, const std::string& file, const EventSink& sink,
                    std::string* error)
{
    std::map<std::string, size_t> col;
    // These indexes hold until a header replaces them; without one, a line must have the 13
    // standard fields.
    for (size_t i = 0; i < std::size(kStandardColumns); ++i)
        col[kStandardColumns[i]] = i;
    size_t columns = std::size(kStandardColumns);
    long lineNo = 0;
    bool sawEvent = false;
    // Takes lineNo by reference, so the message names the line read last. It returns false for the
    // caller to pass on.
    auto fail = [&](const std::string& what) {
        *error = file + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    std::string line;
    bool tooLong = false;
    for (;;) {
        if (!read_limited_line(in, &line, &lineNo, &tooLong)) {
            if (tooLong)
                return fail("line longer than " + max_field_text());
            break;
        }
        if (trimmed(line).empty())
            continue;
        // The conversions below take c_str(), which ends at the first NUL; without this test a
        // field holding one would be cut short unnoticed.
        if (line.find('\0') != std::string::npos)
            return fail("binary data");
        std::vector<std::string> f = split(line);
        if (line[0] == '#') {
            // A second header further down, as when two answers are joined in one file, ends the
            // import here.
            if (lineNo != 1 || sawEvent)
                return fail("header line after the first line");
            // The '#' belongs to the first name: both "#EventID" and "# EventID" become "EventID".
            f[0] = trimmed(f[0].substr(1));
            col.clear();
            for (size_t i = 0; i < f.size(); ++i)
                col[lower(f[i])] = i;
            columns = f.size();
            // Other columns may be missing from the header; get() then gives empty text for them.
            if (!col.count("eventid") || !col.count("time") || !col.count("latitude") ||
                !col.count("longitude"))
                return fail("header must name EventID, Time, Latitude and Longitude");
            continue;
        }
        // Keeps f[it->second] in get() within bounds, since the indexes in col lie below columns.
        if (f.size() != columns)
            return fail(std::to_string(f.size()) + " fields, " + std::to_string(columns) +
                        " expected");
        auto get = [&](const char* name) {
            const auto it = col.find(name);
            return it == col.end() ? std::string() : f[it->second];
        };
        ImpOrigin o;
        ImpEvent e;
        e.where = file + ":" + std::to_string(lineNo);
        e.id = ascii_text(QString::fromUtf8(get("eventid").c_str()));
        // An event must have an id here, and it is tested after ascii_text, in the form that is
        // stored.
        if (e.id.empty())
            return fail("no EventID");
        // The range test runs only on a time that was read, as || stops at the first failure.
        // Latitude, longitude, depth and magnitude follow the same pattern.
        if (!parse_time_text(get("time"), &o.time) || !gxev::kEpochTime.holds(o.time))
            return fail("time '" + get("time") + "' is not a time");
        if (!decimal_number(get("latitude"), &o.lat) || !gxev::kLatitude.holds(o.lat))
            return fail("latitude '" + get("latitude") + "' is not a latitude");
        if (!decimal_number(get("longitude"), &o.lon) || !gxev::kLongitude.holds(o.lon))
            return fail("longitude '" + get("longitude") + "' is not a longitude");
        const std::string depth = get("depth/km");
        // An empty depth leaves o.depth at its initial value; the import goes on.
        if (!depth.empty() && (!decimal_number(depth, &o.depth) || !gxev::kDepth.holds(o.depth)))
            return fail("depth '" + depth + "' is not a depth in km");
        o.id = e.id;
        o.auth = ascii_text(QString::fromUtf8(get("author").c_str()));
        e.auth = o.auth;
        e.name = ascii_text(QString::fromUtf8(get("eventlocationname").c_str()));
        e.type = lower(trimmed(ascii_text(QString::fromUtf8(get("eventtype").c_str()))));
        e.preferredOriginId = o.id;
        // The origin is copied here, so its id and author have to be set above.
        e.origins.push_back(o);
        const std::string mag = get("magnitude");
        if (!mag.empty()) {
            ImpMagnitude m;
            if (!decimal_number(mag, &m.value) || !gxev::kMagnitude.holds(m.value))
                return fail("magnitude '" + mag + "' is not a magnitude");
            m.type = ascii_text(QString::fromUtf8(get("magtype").c_str()));
            // The magnitude carries its own author, which may differ from the origin's.
            m.auth = ascii_text(QString::fromUtf8(get("magauthor").c_str()));
            e.magnitudes.push_back(m);
        }
        sawEvent = true;
        if (!sink.event(std::move(e), error))
            return false;
    }
    return true;
}
