#include "catalogue.h"

#include <QBuffer>
#include <QString>
#include <cstdlib>
#include <set>

#include "gx_number.h"
#include "gx_time.h"

namespace {

template <class Event, class Origin>
Origin* findPreferred(Event& e)
{
    if (e.origins.empty())
        return nullptr;
    for (auto& o : e.origins)
        if (!e.preferredOriginId.empty() && o.id == e.preferredOriginId)
            return &o;
    return &e.origins.front();
}

}  // namespace

const ImpOrigin* ImpEvent::preferredOrigin() const
{
    return findPreferred<const ImpEvent, const ImpOrigin>(*this);
}

ImpOrigin* ImpEvent::preferredOrigin()
{
    return findPreferred<ImpEvent, ImpOrigin>(*this);
}

const ImpMagnitude* ImpEvent::preferredMagnitude() const
{
    for (const ImpMagnitude& m : magnitudes)
        if (!preferredMagnitudeId.empty() && m.id == preferredMagnitudeId)
            return &m;
    return magnitudes.empty() ? nullptr : &magnitudes.front();
}

std::string ascii_text(const QString& text)
{
    const QString folded = text.normalized(QString::NormalizationForm_KD);
    std::string out;
    for (const QChar c : folded) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f)
            out += ' ';
        else if (u < 0x80)
            out += static_cast<char>(u);
    }
    return out;
}

bool parse_time_text(const std::string& text, double* epoch)
{
    return !text.empty() && gx_str2epoch(text.c_str(), epoch) == 0 && std::isfinite(*epoch);
}

bool decimal_number(const std::string& text, double* v)
{
    return gx_read_double_nearest(text, v);
}

std::string FieldCheck::where(long line, long column) const
{
    std::string w = file_ + ":" + std::to_string(line);
    if (column > 0)
        w += ":" + std::to_string(column);
    return w;
}

bool FieldCheck::fail(long line, long column, const std::string& what) const
{
    *error_ = where(line, column) + ": " + what;
    return false;
}

namespace {

std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

}  // namespace

bool FieldCheck::range(long line, long column, const std::string& field, double v,
                       const gxev::Range& r) const
{
    if (r.holds(v))
        return true;
    return fail(line, column, field + " " + shortNumber(v) + " is outside " + shortNumber(r.min) +
                                  ".." + shortNumber(r.max));
}

bool FieldCheck::number(long line, long column, const std::string& field,
                        const std::string& text, const gxev::Range& r, double* v) const
{
    if (!decimal_number(text, v))
        return fail(line, column, field + " '" + text + "' is not a decimal number");
    return range(line, column, field, *v, r);
}

bool FieldCheck::time(long line, long column, const std::string& field, const std::string& text,
                      double* epoch) const
{
    if (!parse_time_text(text, epoch))
        return fail(line, column, field + " '" + text + "' is not a time");
    return range(line, column, field, *epoch, gxev::kEpochTime);
}

void distinct_ids(ImpEvent* e, const EventSink& sink)
{
    std::set<std::string> taken;
    for (const ImpOrigin& o : e->origins)
        taken.insert(o.id);
    for (const ImpMagnitude& m : e->magnitudes)
        taken.insert(m.id);
    for (const ImpPick& p : e->picks)
        taken.insert(p.id);
    long serial = 0;
    auto fresh = [&](const char* kind) {
        std::string id;
        do
            id = e->id + "#" + kind + std::to_string(++serial);
        while (taken.count(id));
        taken.insert(id);
        return id;
    };
    auto renew = [&](const char* kind, std::string* id, bool missingToo, std::set<std::string>* seen) {
        const bool missing = id->empty();
        if (missing ? !missingToo : seen->insert(*id).second)
            return;
        const std::string old = *id;
        *id = fresh(kind);
        if (sink.note)
            sink.note(e->where + ": event " + e->id + ": " + kind +
                      (missing ? " without publicID" : " publicID " + old + " used twice") +
                      " is given the id " + *id);
    };
    std::set<std::string> origins, magnitudes, picks;
    for (ImpOrigin& o : e->origins)
        renew("origin", &o.id, true, &origins);
    for (ImpMagnitude& m : e->magnitudes)
        renew("magnitude", &m.id, false, &magnitudes);
    for (ImpPick& p : e->picks)
        renew("pick", &p.id, false, &picks);
}

namespace {

// Collects the events of a whole-file read.
EventSink collector(Catalogue* out)
{
    return EventSink{[out](ImpEvent&& e, std::string*) {
                         out->events.push_back(std::move(e));
                         return true;
                     },
                     [out](const std::string& note) { out->notes.push_back(note); }};
}

// Runs a streaming reader over a whole file held in memory.
template <class Reader>
bool readBuffer(const QByteArray& data, Catalogue* out, Reader reader)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return reader(buffer, collector(out));
}

}  // namespace

bool read_geojson(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error)
{
    return readBuffer(data, out, [&](QIODevice& in, const EventSink& sink) {
        return read_geojson(in, file, sink, error);
    });
}

bool read_quakeml(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error)
{
    return readBuffer(data, out, [&](QIODevice& in, const EventSink& sink) {
        return read_quakeml(in, file, sink, error);
    });
}

bool read_csv(const QByteArray& data, const std::string& file, Catalogue* out, std::string* error)
{
    return readBuffer(data, out, [&](QIODevice& in, const EventSink& sink) {
        return read_csv(in, file, sink, error);
    });
}

long count_value(double v)
{
    return v >= 0.0 && v < 1e15 ? static_cast<long>(v) : -1;
}
