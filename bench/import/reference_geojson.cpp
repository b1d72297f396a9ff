// The importer's GeoJSON reader as it was before it streamed: the whole file
// parsed into a QJsonDocument, then walked. Kept callable as the reference
// of the import benchmark; not used by the importer.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "catalogue.h"

namespace {

// Line and column of a byte offset, for parse errors.
std::string position(const QByteArray& data, int offset)
{
    // Both numbers start at 1 and the column counts bytes, so a multi-byte UTF-8 character
    // advances it by more than one. In "{\n x" offset 3 gives 2:2. An offset past the end stops at
    // the end of the data.
    int line = 1, column = 1;
    for (int i = 0; i < offset && i < data.size(); ++i) {
        if (data[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

std::string text(const QJsonValue& v)
{
    // A missing key or a value of another type gives an empty string instead of an error, so a
    // numeric id is treated as no id.
    return v.isString() ? ascii_text(v.toString()) : std::string();
}

}  // namespace

// Stops at the first bad feature and describes it in error. Events are appended as they are read,
// so after a failure out still holds those from the features before it; callers must not take it
// as unchanged.
bool reference_read_geojson(const QByteArray& data, const std::string& file, Catalogue* out,
                            std::string* error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = file + ":" + position(data, parse.offset) + ": JSON error: " +
                 parse.errorString().toStdString();
        return false;
    }
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value("type").toString() != "FeatureCollection" ||
        !root.value("features").isArray()) {
        *error = file + ": not a GeoJSON FeatureCollection with a features array";
        return false;
    }
    const QJsonArray features = root.value("features").toArray();
    int index = 0;
    for (const QJsonValue& fv : features) {
        // Incremented before any check, so messages number the features from 1.
        ++index;
        // toObject gives an empty object for a value of another type, so the id can be read for
        // the error messages before the type is checked.
        const QJsonObject f = fv.toObject();
        const std::string id = text(f.value("id"));
        auto fail = [&](const std::string& what) {
            *error = file + ": feature " + std::to_string(index) +
                     (id.empty() ? "" : " (id " + id + ")") + ": " + what;
            return false;
        };
        if (!fv.isObject())
            return fail("not an object");
        const QJsonObject p = f.value("properties").toObject();
        const QJsonObject g = f.value("geometry").toObject();
        if (!f.value("properties").isObject())
            return fail("no properties object");
        if (!p.value("time").isDouble())
            return fail("properties.time is not a number");
        const QJsonArray c = g.value("coordinates").toArray();
        // The depth may be absent or null, as in [-120.5, 36.1, null], and then keeps the default
        // of ImpOrigin. Any other non-number in third place is rejected.
        if (g.value("type").toString() != "Point" || c.size() < 2 || !c[0].isDouble() ||
            !c[1].isDouble() || (c.size() > 2 && !c[2].isDouble() && !c[2].isNull()))
            return fail("geometry is not a Point [longitude, latitude, depth]");
        ImpOrigin o;
        // Milliseconds become seconds: 1500000001000 is stored as 1500000001.0.
        o.time = p.value("time").toDouble() / 1000.0;
        o.lon = c[0].toDouble();
        o.lat = c[1].toDouble();
        if (c.size() > 2 && c[2].isDouble())
            o.depth = c[2].toDouble();
        // The upper limit of 360 admits both longitude conventions. A value of 190 is stored as
        // 190, not wrapped to -170.
        if (!(o.lat >= -90.0 && o.lat <= 90.0) || !(o.lon >= -180.0 && o.lon <= 360.0))
            return fail("coordinates " + std::to_string(o.lon) + ", " + std::to_string(o.lat) +
                        " out of range");
        // The test also sees the default depth when the file gives none, so that default must lie
        // in the range or equal -999.0.
        if (!(o.depth >= -20.0 && o.depth <= 800.0) && o.depth != -999.0)
            return fail("depth " + std::to_string(o.depth) + " km out of range");
        o.nass = p.value("nst").isDouble() ? count_value(p.value("nst").toDouble()) : -1;
        o.auth = text(p.value("net"));
        o.id = id;

        ImpEvent e;
        e.id = id;
        e.name = text(p.value("place"));
        e.type = text(p.value("type"));
        e.auth = o.auth;
        // The event and its only origin share the feature's id, which makes that origin the
        // preferred one.
        e.preferredOriginId = id;
        e.origins.push_back(o);
        const QJsonValue mag = p.value("mag");
        // A null or missing magnitude gives an event without magnitudes, while a string or other
        // type fails the whole reading. The station count reuses the origin's nst value.
        if (mag.isDouble()) {
            ImpMagnitude m;
            m.value = mag.toDouble();
            m.type = text(p.value("magType"));
            m.nsta = o.nass;
            m.auth = o.auth;
            e.magnitudes.push_back(m);
        } else if (!mag.isNull() && !mag.isUndefined()) {
            return fail("properties.mag is not a number");
        }
        out->events.push_back(std::move(e));
    }
    return true;
}
