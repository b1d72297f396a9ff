// CSV catalogues with a header row. Columns are found by name, in any order
// and letter case (the USGS CSV feed has them all):
//   time        ISO 8601 text or epoch seconds (required)
//   latitude    degrees (required; also "lat")
//   longitude   degrees (required; also "lon")
//   depth       km
//   mag, magType, place, id, type, net, nst
// Fields may be quoted ("..."), with "" for a quote inside.
#include <QByteArray>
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
    fields->push_back(f);
    return !quoted;
}

bool number(const std::string& t, double* v)
{
    if (t.empty())
        return false;
    char* end = nullptr;
    *v = std::strtod(t.c_str(), &end);
    return *end == '\0' && std::isfinite(*v);
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool read_csv(const QByteArray& data, const std::string& file, Catalogue* out, std::string* error)
{
    const std::string text = data.toStdString();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(start, end - start);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
        start = end + 1;
    }
    auto fail = [&](size_t line, const std::string& what) {
        *error = file + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    if (lines.empty())
        return fail(1, "empty file: a header row is needed");
    std::vector<std::string> fields;
    if (!splitRecord(lines[0], &fields))
        return fail(1, "unterminated quote in header");
    const size_t headerCount = fields.size();
    std::map<std::string, size_t> col;
    for (size_t i = 0; i < fields.size(); ++i)
        col[lower(fields[i])] = i;
    auto find = [&](std::initializer_list<const char*> names) -> long {
        for (const char* n : names)
            if (col.count(n))
                return static_cast<long>(col[n]);
        return -1;
    };
    const long cTime = find({"time"}), cLat = find({"latitude", "lat"}),
               cLon = find({"longitude", "lon"}), cDepth = find({"depth"}), cMag = find({"mag"}),
               cType = find({"magtype"}), cPlace = find({"place"}), cId = find({"id"}),
               cEtype = find({"type"}), cNet = find({"net"}), cNst = find({"nst"});
    if (cTime < 0 || cLat < 0 || cLon < 0)
        return fail(1, "header must name the columns time, latitude and longitude");
    for (size_t ln = 1; ln < lines.size(); ++ln) {
        const size_t lineNo = ln + 1;
        if (lines[ln].find_first_not_of(" \t") == std::string::npos)
            continue;
        if (!splitRecord(lines[ln], &fields))
            return fail(lineNo, "unterminated quote");
        if (fields.size() != headerCount)
            return fail(lineNo, std::to_string(fields.size()) + " fields, header has " +
                                    std::to_string(headerCount));
        auto get = [&](long c) { return c >= 0 && static_cast<size_t>(c) < fields.size()
                                            ? fields[static_cast<size_t>(c)]
                                            : std::string(); };
        ImpOrigin o;
        if (!parse_time_text(get(cTime), &o.time))
            return fail(lineNo, "time '" + get(cTime) + "' is not a time");
        if (!number(get(cLat), &o.lat) || o.lat < -90.0 || o.lat > 90.0)
            return fail(lineNo, "latitude '" + get(cLat) + "' is not a latitude");
        if (!number(get(cLon), &o.lon) || o.lon < -180.0 || o.lon > 360.0)
            return fail(lineNo, "longitude '" + get(cLon) + "' is not a longitude");
        if (!get(cDepth).empty() && !number(get(cDepth), &o.depth))
            return fail(lineNo, "depth '" + get(cDepth) + "' is not a number");
        double nst = 0;
        if (number(get(cNst), &nst))
            o.nass = count_value(nst);
        o.auth = ascii_text(QString::fromStdString(get(cNet)));
        ImpEvent e;
        e.id = ascii_text(QString::fromStdString(get(cId)));
        o.id = e.id;
        e.preferredOriginId = e.id;
        e.name = ascii_text(QString::fromUtf8(get(cPlace).c_str()));
        e.type = get(cEtype);
        e.auth = o.auth;
        e.origins.push_back(o);
        if (!get(cMag).empty()) {
            ImpMagnitude m;
            if (!number(get(cMag), &m.value))
                return fail(lineNo, "mag '" + get(cMag) + "' is not a number");
            m.type = ascii_text(QString::fromStdString(get(cType)));
            m.nsta = o.nass;
            m.auth = o.auth;
            e.magnitudes.push_back(m);
        }
        out->events.push_back(std::move(e));
    }
    return true;
}
