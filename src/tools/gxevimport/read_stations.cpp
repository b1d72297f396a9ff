// Station files for the site table beside the importer's own CSV list:
// FDSN StationXML and the FDSN station service's text (format=text, station
// or channel level). Elevations come in metres and go into site in km.
#include <QFile>
#include <QString>
#include <QXmlStreamReader>
#include <set>
#include <tuple>

#include "extras.h"
#include "css30_schema.h"
#include "gxev_limits.h"

namespace {

// Station elevations in metres: from the deepest borehole to the highest peak.
constexpr gxev::Range kElevationMetres{-12000.0, 9000.0};

// Checks and completes one station; false with the message set.
bool finishStation(const FieldCheck& check, long line, long column, const std::string& lat,
                   const std::string& lon, const std::string& elev, const std::string& start,
                   const std::string& end, ImpStation* s)
{
    // Both readers pass the code through ascii_text before this test, so the length counted is
    // that of the converted text.
    if (s->sta.empty() || s->sta.size() > 6)
        return check.fail(line, column,
                          "station code '" + s->sta + "' is not a code of 1 to 6 characters");
    // An empty elevation is accepted and stays 0 m, while latitude and longitude go to the number
    // check even when they are empty. The || chain ends at the first failing check, so that one
    // sets the message.
    double metres = 0;
    if (!check.number(line, column, "latitude", lat, gxev::kLatitude, &s->lat) ||
        !check.number(line, column, "longitude", lon, gxev::kLongitude, &s->lon) ||
        (!elev.empty() && !check.number(line, column, "elevation (m)", elev, kElevationMetres,
                                        &metres)))
        return false;
    // The range was tested on the value in metres, before this division: 2500 passes and is stored
    // as 2.5. The same limits applied to kilometres would refuse next to nothing.
    s->elev = metres / 1000.0;
    double t = 0;
    // A missing date is no error; ondate, or offdate below, then keeps the value it has in a fresh
    // ImpStation.
    if (!start.empty()) {
        if (!check.time(line, column, "start date", start, &t))
            return false;
        s->ondate = css_jdate(t);
    }
    if (!end.empty()) {
        if (!check.time(line, column, "end date", end, &t))
            return false;
        s->offdate = css_jdate(t);
    }
    return true;
}

// Pulls the document token by token. A Network code is held for the stations that follow it, a
// Station start tag resets the working record, its children fill it as text, and the end tag hands
// it to finishStation. Stations appended before a later error stay in *out, so the result has to
// be tested before the list is used.
bool readStationXml(QIODevice& in, const std::string& path, std::vector<ImpStation>* out,
                    std::string* error)
{
    const FieldCheck check(path, error);
    QXmlStreamReader xml(&in);
    std::string net, field;
    bool inStation = false, inChannel = false, inSite = false;
    ImpStation s;
    std::string lat, lon, elev, start, end;
    long line = 0, column = 0;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // depth counts the open elements, up at a start tag and down at an end tag. Testing on
            // the way in stops a deeply nested document before the element's content is handled.
            if (++depth > kMaxNesting)
                return check.fail(xml.lineNumber(), xml.columnNumber(),
                                  "XML nested deeper than " + std::to_string(kMaxNesting) +
                                      " elements");
            const QString name = xml.name().toString();
            if (name == "Network") {
                net = ascii_text(xml.attributes().value("code").toString());
            } else if (name == "Station") {
                inStation = true;
                // The record and the texts below are reset together. Without that, a station with
                // no Elevation would take over the value of the station before it.
                s = ImpStation();
                s.net = net;
                s.sta = ascii_text(xml.attributes().value("code").toString());
                start = xml.attributes().value("startDate").toString().trimmed().toStdString();
                end = xml.attributes().value("endDate").toString().trimmed().toStdString();
                lat = lon = elev = "";
                // The values are checked at the end tag, so the position of the start tag is kept
                // for the messages.
                line = xml.lineNumber();
                column = xml.columnNumber();
            } else if (name == "Channel") {
                // A Channel carries its own Latitude, Longitude and Elevation; this flag keeps
                // them from replacing the station's.
                inChannel = true;
            } else if (name == "Site") {
                // Site is entered rather than read as text, so that its Name child arrives as an
                // element of its own.
                inSite = true;
            } else if (inStation && !inChannel) {
                field = name.toStdString();
                // Reading the element with its children also swallows nested structure, so a Name
                // deep inside some other child of the station is not taken for the site name.
                const std::string text =
                    xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toStdString();
                --depth;  // readElementText consumed the end element
                if (field == "Latitude")
                    lat = text;
                else if (field == "Longitude")
                    lon = text;
                else if (field == "Elevation")
                    elev = text;
                else if (field == "Name" && inSite)
                    s.name = ascii_text(QString::fromStdString(text));
            }
        } else if (xml.isEndElement()) {
            --depth;
            const QString name = xml.name().toString();
            if (name == "Channel") {
                inChannel = false;
            } else if (name == "Site") {
                inSite = false;
            } else if (name == "Station" && inStation) {
                inStation = false;
                if (!finishStation(check, line, column, lat, lon, elev, start, end, &s))
                    return false;
                out->push_back(s);
            }
        }
    }
    // atEnd() also turns true after a parse error, so leaving the loop does not show that the
    // document was complete. A truncated file is caught here.
    if (xml.hasError())
        return check.fail(xml.lineNumber(), xml.columnNumber(),
                          "XML error: " + xml.errorString().toStdString());
    return true;
}

std::string trimmed(const std::string& s)
{
    // Carriage return counts as blank, so CR LF line ends leave nothing behind in the last field.
    // For "  AB " the first index is 2 and the last 3, which gives a length of 3 - 2 + 1 = 2.
    const size_t b = s.find_first_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Empty fields are kept so that positions still match the header: "IU||5|" gives four fields, the
// second and the last of them empty.
std::vector<std::string> barFields(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        out.push_back(trimmed(line.substr(start, bar == std::string::npos ? bar : bar - start)));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

bool readStationText(QIODevice& in, const std::string& path, std::vector<ImpStation>* out,
                     std::string* error)
{
    const FieldCheck check(path, error);
    std::map<std::string, size_t> col;
    // Zero until the header has been read, so it serves both as the expected field count and as
    // the flag that a header was seen.
    size_t columns = 0;
    long lineNo = 0;
    // The first row with a given key supplies the station and later ones are skipped. The same
    // station with another start time is a separate epoch and is kept.
    std::set<std::tuple<std::string, std::string, std::string>> seen;  // net, sta, start
    std::string line;
    bool tooLong = false;
    for (;;) {
        // False stands for the end of the input as well as for an overlong line; tooLong tells the
        // two apart.
        if (!read_limited_line(in, &line, &lineNo, &tooLong)) {
            if (tooLong)
                return check.fail(lineNo, 0, "line longer than " + max_field_text());
            break;
        }
        if (trimmed(line).empty())
            continue;
        std::vector<std::string> f = barFields(line);
        if (line[0] == '#') {
            if (columns)
                continue;  // a comment after the header
            f[0] = trimmed(f[0].substr(1));
            for (size_t i = 0; i < f.size(); ++i) {
                std::string n = f[i];
                for (char& c : n)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Lower-case names make the lookup independent of the header's spelling: "#Network
                // | Station" gives "network" at 0 and "station" at 1. Columns may stand in any
                // order.
                col[n] = i;
            }
            columns = f.size();
            for (const char* need : {"network", "station", "latitude", "longitude"})
                if (!col.count(need))
                    return check.fail(lineNo, 0, std::string("header has no column ") + need);
            continue;
        }
        if (!columns)
            return check.fail(lineNo, 0, "a header line #Network|Station|... is needed");
        // get() below indexes the row by header position, so a row shorter than the header must
        // not get that far.
        if (f.size() != columns)
            return check.fail(lineNo, 0, std::to_string(f.size()) + " fields, header has " +
                                             std::to_string(columns));
        // A column the header lacks reads as empty, which is how elevation, dates and site name
        // can be left out.
        auto get = [&](const char* name) {
            const auto it = col.find(name);
            return it == col.end() ? std::string() : f[it->second];
        };
        // Channel-level text repeats a station for each channel.
        if (!seen.insert({get("network"), get("station"), get("starttime")}).second)
            continue;
        ImpStation s;
        s.net = ascii_text(QString::fromStdString(get("network")));
        s.sta = ascii_text(QString::fromStdString(get("station")));
        s.name = ascii_text(QString::fromUtf8(get("sitename").c_str()));
        if (!finishStation(check, lineNo, 0, get("latitude"), get("longitude"), get("elevation"),
                           get("starttime"), get("endtime"), &s))
            return false;
        out->push_back(s);
    }
    return true;
}

}  // namespace

// Judges a file by its first characters: 0 when it cannot be opened or starts blank, 2 for XML, 3
// for bar-separated text and 1 for anything else.
int station_file_kind(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A byte order mark would otherwise be the first non-blank character and hide the '<' or '#'.
    // The bar sought below has to turn up within these 4096 bytes.
    const std::string head(without_bom(f.peek(4096).toStdString()));
    const size_t first = head.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return 0;
    if (head[first] == '<')
        return 2;
    if (head[first] == '#' && head.find('|') != std::string::npos)
        return 3;
    return 1;
}

bool read_station_file(const std::string& path, int kind, std::vector<ImpStation>* out,
                       std::string* error)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = path + ": cannot open: " + f.errorString().toStdString();
        return false;
    }
    // Kinds other than 2 are read as bar-separated text, so the caller has to sort out 0 and 1
    // beforehand.
    return kind == 2 ? readStationXml(f, path, out, error) : readStationText(f, path, out, error);
}
