/*
 * Turns CSV station and moment tensor tables into importer structs, and adds predicted P picks to
 * events. Both table readers go through readTable, which loads the file into rows keyed by column
 * name and keeps each row's line number for messages; a station file recognised as StationXML or
 * FDSN text goes to read_station_file instead. Tensor rows can be attached to a whole catalogue by
 * event id, or returned to a caller that attaches them itself. Failures return false with a
 * message naming the file, and rows already appended to the output stay there.
 */
#include "extras.h"

#include <QFile>
#include <QString>
#include <cmath>
#include <cstdlib>
#include <map>

#include "css30_schema.h"
#include "gx_sphere.h"
#include "gxev_traveltime.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
// Station elevations in metres: from the deepest borehole to the highest peak.
constexpr gxev::Range kElevation{-12000.0, 9000.0};

bool readLines(const std::string& path, std::vector<std::string>* lines, std::string* error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + ": cannot open: " + f.errorString().toStdString();
        return false;
    }
    std::string s;
    long lineNo = 0;
    bool tooLong = false;
    while (read_limited_line(f, &s, &lineNo, &tooLong))
        lines->push_back(s);
    // The loop above ends both at the end of the file and at an over-long line, so the flag has to
    // be looked at afterwards; without it a cut-off file would pass as a complete one.
    if (tooLong) {
        *error = path + ":" + std::to_string(lineNo) + ": line longer than " + max_field_text();
        return false;
    }
    return true;
}

// Splits at commas outside double quotes and drops the quotes themselves: the line a,"b,c", gives
// the three fields a, then b,c, then an empty one. A quote still open at the end of the line is
// not reported.
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::string f;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted) {
            out.push_back(f);
            f.clear();
        } else
            f += c;
    }
    // The last field has no comma after it, so it is added here; an empty line therefore gives one
    // empty field, not none.
    out.push_back(f);
    return out;
}

// A header-driven CSV table; rows keyed by column name.
struct Table {
    std::vector<std::map<std::string, std::string>> rows;
    std::vector<size_t> lineNumbers;
};

// Reads the whole file, takes the first line after any leading # lines as the header, and insists
// that every row has as many fields as the header. Columns may come in any order and extra ones
// are kept, since callers look them up by name.
bool readTable(const std::string& path, const std::vector<std::string>& required, Table* t,
               std::string* error)
{
    std::vector<std::string> lines;
    if (!readLines(path, &lines, error))
        return false;
    size_t first = 0;  // comment lines may precede the header
    while (first < lines.size() && !lines[first].empty() && lines[first][0] == '#')
        ++first;
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
    if (lines.empty() || lines[0].empty()) {
        *error = path + ":1: a header row is needed";
        return false;
    }
    const std::vector<std::string> header = split(lines[0]);
    for (const std::string& r : required) {
        bool found = false;
        for (const std::string& h : header)
            found = found || h == r;
        if (!found) {
            *error = path + ":" + std::to_string(first + 1) + ": header has no column " + r;
            return false;
        }
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '#')
            continue;
        const std::vector<std::string> f = split(lines[i]);
        if (f.size() != header.size()) {
            *error = path + ":" + std::to_string(i + 1 + first) + ": " + std::to_string(f.size()) +
                     " fields, header has " + std::to_string(header.size());
            return false;
        }
        std::map<std::string, std::string> row;
        // If the header names a column twice, the later field replaces the earlier one.
        for (size_t k = 0; k < f.size(); ++k)
            row[header[k]] = f[k];
        t->rows.push_back(row);
        t->lineNumbers.push_back(i + 1 + first);
    }
    return true;
}

}  // namespace

bool read_stations(const std::string& path, std::vector<ImpStation>* out, std::string* error)
{
    // Kinds 0 and 1 both go on to the CSV reader, so an unreadable or empty file gets its error
    // message from readTable.
    const int kind = station_file_kind(path);
    if (kind == 2 || kind == 3)
        return read_station_file(path, kind, out, error);
    Table t;
    if (!readTable(path, {"net", "sta", "lat", "lon", "elev_m", "ondate", "name"}, &t, error))
        return false;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        auto& r = t.rows[i];
        ImpStation s;
        s.net = r["net"];
        s.sta = r["sta"];
        s.name = r["name"];
        double elev = 0, on = 0;
        const FieldCheck check(path, error);
        const long line = static_cast<long>(t.lineNumbers[i]);
        if (s.sta.empty() || s.sta.size() > 6)
            return check.fail(line, 0, "sta '" + s.sta + "' is not a station code of 1 to 6 characters");
        if (!check.number(line, 0, "lat", r["lat"], gxev::kLatitude, &s.lat) ||
            !check.number(line, 0, "lon", r["lon"], gxev::kLongitude, &s.lon) ||
            !check.number(line, 0, "elev_m", r["elev_m"], kElevation, &elev))
            return false;
        // The table has metres, ImpStation has kilometres: 1500 becomes 1.5. The range check above
        // is done on the metres.
        s.elev = elev / 1000.0;
        // An empty ondate is allowed and leaves the -1 that ImpStation starts with.
        if (!r["ondate"].empty()) {
            if (!parse_time_text(r["ondate"], &on)) {
                *error = path + ":" + std::to_string(t.lineNumbers[i]) + ": bad ondate '" +
                         r["ondate"] + "'";
                return false;
            }
            s.ondate = css_jdate(on);
        }
        out->push_back(s);
    }
    return true;
}

bool read_moment_tensors(const std::string& path, std::vector<ImpTensorRow>* out,
                         std::string* error)
{
    Table t;
    // Only id and auth are demanded of the header, because the tensor itself may come in either of
    // two sets of columns.
    if (!readTable(path, {"id", "auth"}, &t, error))
        return false;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        auto& r = t.rows[i];
        const std::string where = path + ":" + std::to_string(t.lineNumbers[i]) + ": ";
        ImpTensorRow row;
        row.id = r["id"];
        row.line = static_cast<long>(t.lineNumbers[i]);
        ImpMoment& m = row.moment;
        m.auth = r["auth"];
        static const char* names[6] = {"mrr", "mtt", "mpp", "mrt", "mrp", "mtp"};
        // Every row holds all the header's names, so this chooses the form for the whole file:
        // once there is an mrr column, each row must give all six components, even if strike, dip
        // and rake are there too.
        if (r.count("mrr")) {
            for (int k = 0; k < 6; ++k) {
                if (!decimal_number(r[names[k]], &m.m[k])) {
                    *error = where + names[k] + " '" + r[names[k]] + "' is not a number";
                    return false;
                }
            }
        } else {
            double strike = 0, dip = 0, rake = 0, mw = 0;
            if (!decimal_number(r["strike"], &strike) || !decimal_number(r["dip"], &dip) ||
                !decimal_number(r["rake"], &rake) || !decimal_number(r["mw"], &mw)) {
                *error = where + "needs mrr..mtp or strike, dip, rake and mw";
                return false;
            }
            if (!FieldCheck(path, error).range(row.line, 0, "mw", mw, gxev::kMagnitude))
                return false;
            // Scalar moment in N m from the moment magnitude: mw 6.0 gives 10^(9.0 + 9.1), about
            // 1.26e18. double_couple then fills the six components from the angles and this
            // moment.
            m.scalar = std::pow(10.0, 1.5 * mw + 9.1);
            double_couple(strike, dip, rake, m.scalar, m.m);
        }
        out->push_back(std::move(row));
    }
    return true;
}

bool attach_moment_tensors(const std::string& path, Catalogue* catalogue, std::string* error)
{
    std::vector<ImpTensorRow> rows;
    if (!read_moment_tensors(path, &rows, error))
        return false;
    std::map<std::string, ImpEvent*> byId;
    // When several events share an id the last one takes the map entry, and so gets the tensors.
    // The pointers stay good because nothing is added to the catalogue's events while they are in
    // use.
    for (ImpEvent& e : catalogue->events)
        byId[e.id] = &e;
    for (const ImpTensorRow& r : rows) {
        auto it = byId.find(r.id);
        if (it == byId.end()) {
            *error = path + ":" + std::to_string(r.line) + ": no event with id " + r.id;
            return false;
        }
        it->second->moments.push_back(r.moment);
    }
    return true;
}

void add_computed_arrivals(Catalogue* catalogue, const std::vector<ImpStation>& stations,
                           double minMag)
{
    for (ImpEvent& e : catalogue->events)
        add_computed_arrivals(&e, stations, minMag);
}

void add_computed_arrivals(ImpEvent* event, const std::vector<ImpStation>& stations,
                           double minMag)
{
    ImpEvent& e = *event;
    {
        const ImpMagnitude* mag = e.preferredMagnitude();
        ImpOrigin* o = e.preferredOrigin();
        // Written as a negated >= so that a NaN magnitude or a NaN threshold also leaves the event
        // alone; with a plain < either would pass.
        if (!mag || !o || !(mag->value >= minMag))
            return;
        for (const ImpStation& s : stations) {
            double delta = 0, az = 0;
            gx_sphere_dist_az(o->lat * kDeg, o->lon * kDeg, s.lat * kDeg, s.lon * kDeg, &delta,
                              &az);
            // The sphere routine works in radians, the travel time in degrees. A negative depth,
            // or one that is NaN, is taken as the surface.
            const double tt = gxev_p_traveltime(delta / kDeg, o->depth > 0 ? o->depth : 0.0);
            // A negative time marks a distance with no P arrival to compute; such a station gets
            // neither a pick nor an arrival.
            if (tt < 0.0)
                continue;
            ImpPick p;
            p.id = e.id + "/" + s.sta + "/P";
            p.time = o->time + tt;
            p.net = s.net;
            p.sta = s.sta;
            p.chan = "BHZ";
            p.phase = "P";
            p.auth = "computed";
            e.picks.push_back(p);
            ImpArrival a;
            a.pickId = p.id;
            a.phase = "P";
            a.distance = delta / kDeg;
            // Brings the azimuth into 0 up to but not including 360: -90 becomes 270, and 360
            // becomes 0.
            a.azimuth = std::fmod(az / kDeg + 360.0, 360.0);
            a.residual = 0.0;
            o->arrivals.push_back(a);
        }
        // Counts every arrival of the origin, those it had before as well as the computed ones,
        // and replaces whatever counts the source gave.
        o->nass = o->ndef = static_cast<long>(o->arrivals.size());
    }
}
