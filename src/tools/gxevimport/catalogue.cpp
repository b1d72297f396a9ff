/*
 * Supplies the common steps of reading earthquake catalogues: converting text, numbers and times,
 * reading lines up to a size limit, checking fields, and mending the ids and references inside an
 * event. Events and notes travel through an EventSink; the whole-file readers at the end fill a
 * Catalogue by running the streaming readers over a memory buffer with such a sink. A record that
 * cannot be used goes to leave_out, which either notes it and goes on or, in strict mode, stops
 * the read with an error. The field limit and the strict flag are process-wide, so they are to be
 * set before reading starts.
 */
#include "catalogue.h"

#include <QBuffer>
#include <QIODevice>
#include <QString>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "gx_number.h"
#include "gx_time.h"

namespace {

// One body for the const and the non-const accessor. Without a preferred id, or with one that
// matches nothing, the first origin is taken, so the result is null only for an event without
// origins. The pointer is into the vector and ends with any change that reallocates it.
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
    // Follows the same rule as origins: the named one, else the first, else null. The empty test
    // keeps a magnitude without an id from matching an event that names no preference.
    for (const ImpMagnitude& m : magnitudes)
        if (!preferredMagnitudeId.empty() && m.id == preferredMagnitudeId)
            return &m;
    return magnitudes.empty() ? nullptr : &magnitudes.front();
}

// Splits the one USGS word into mode and status. "reviewed" sets both; "automatic" sets only the
// mode; any other word, even an empty one, goes into the status and leaves the mode alone.
void usgs_status(const std::string& status, ImpOrigin* o)
{
    if (status == "automatic") {
        o->evaluationMode = "automatic";
    } else if (status == "reviewed") {
        o->evaluationMode = "manual";
        o->evaluationStatus = "reviewed";
    } else {
        o->evaluationStatus = status;
    }
}

std::string ascii_text(const QString& text)
{
    // Compatibility decomposition splits an accented letter into its base and a mark, and the loop
    // then drops the mark: "São" becomes "Sao". A letter that has no decomposition is lost, so
    // "Tromsø" becomes "Troms". Control characters turn into spaces, which keeps words apart and
    // the result on one line.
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

namespace {

// A numeric UTC offset at the end of an ISO 8601 time ("+05:30", "-0800",
// "+00"), as xs:dateTime allows: its seconds east of UTC, and the length of
// the text before it. False when the text has none.
bool timeOffset(const std::string& text, double* seconds, size_t* before)
{
    const size_t clock = text.find('T');
    if (clock == std::string::npos)
        return false;
    // The date has dashes too, so a sign counts only after the 'T'. In "2024-01-02T03:04:05" the
    // last dash lies before it, and the text has no offset.
    const size_t sign = text.find_last_of("+-");
    if (sign == std::string::npos || sign < clock)
        return false;
    std::string digits;
    for (size_t i = sign + 1; i < text.size(); ++i) {
        // A colon is accepted only right after two digits, as in "+05:30".
        if (text[i] == ':' && i == sign + 3)
            continue;
        if (text[i] < '0' || text[i] > '9')
            return false;
        digits += text[i];
    }
    if (digits.size() != 2 && digits.size() != 4)
        return false;
    const int hours = std::stoi(digits.substr(0, 2));
    const int minutes = digits.size() == 4 ? std::stoi(digits.substr(2, 2)) : 0;
    // xs:dateTime ends its offsets at 14 hours.
    if (hours > 14 || minutes > 59)
        return false;
    *seconds = (text[sign] == '-' ? -1.0 : 1.0) * (hours * 3600.0 + minutes * 60.0);
    *before = sign;
    return true;
}

}  // namespace

// Takes the offset off by hand and gives gx_str2epoch the local time before it.
// "2024-01-01T05:30:00+05:30" is read as 05:30 and reduced by 19800 s to 00:00 UTC. Text without
// an offset goes to gx_str2epoch whole. A result that is not finite is refused either way.
bool parse_time_text(const std::string& text, double* epoch)
{
    double offset = 0;
    size_t before = 0;
    if (timeOffset(text, &offset, &before)) {
        const std::string local = text.substr(0, before);
        // A 'Z' before the offset would name two zones at once, so such text is refused.
        if (local.empty() || local.back() == 'Z' || gx_str2epoch(local.c_str(), epoch) != 0)
            return false;
        *epoch -= offset;
        return std::isfinite(*epoch);
    }
    return !text.empty() && gx_str2epoch(text.c_str(), epoch) == 0 && std::isfinite(*epoch);
}

// The result is a view into the caller's text and must not outlive it. Text shorter than three
// bytes passes unchanged.
std::string_view without_bom(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

bool decimal_number(const std::string& text, double* v)
{
    return gx_read_double_nearest(text, v);
}

namespace {
// Shared by all readers and not guarded by a lock.
size_t maxField = kDefaultMaxField;
}

size_t max_field_bytes()
{
    return maxField;
}

void set_max_field_bytes(size_t bytes)
{
    maxField = bytes;
}

// Ends an error message about the limit: 1048576 gives "1 MiB", while 1000, not a whole number of
// MiB, gives "1000 bytes".
std::string max_field_text()
{
    const size_t mib = size_t(1) << 20;
    const std::string size = maxField % mib == 0 ? std::to_string(maxField / mib) + " MiB"
                                                 : std::to_string(maxField) + " bytes";
    return size + " (the limit; --max-field raises it)";
}

// Returns false both at the end of input and for a line over the limit; *too_long tells them
// apart. After a line too long its remainder may still be unread, so a further call would not
// start at a new line. *line_no counts the long line too, so a message can name it.
bool read_limited_line(QIODevice& in, std::string* line, long* line_no, bool* too_long)
{
    *too_long = false;
    if (in.atEnd())
        return false;
    // Room for the limit, a line end and one byte more that tells a line too long.
    const QByteArray l = in.readLine(static_cast<qint64>(max_field_bytes()) + 3);
    line->assign(l.constData(), static_cast<size_t>(l.size()));
    // Removes "\n" and "\r\n" alike, so the limit applies to the text alone.
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r'))
        line->pop_back();
    // The byte order mark is looked for only in the first line, which requires the caller to start
    // *line_no at 0.
    if (++*line_no == 1)
        *line = std::string(without_bom(*line));
    if (line->size() > max_field_bytes()) {
        *too_long = true;
        return false;
    }
    return true;
}

// Gives "file:12:5", or "file:12" when the column is 0 or less, which stands for an unknown one.
std::string FieldCheck::where(long line, long column) const
{
    std::string w = file_ + ":" + std::to_string(line);
    if (column > 0)
        w += ":" + std::to_string(column);
    return w;
}

// Always returns false, so that a check can report and give up in one return statement.
bool FieldCheck::fail(long line, long column, const std::string& what) const
{
    *error_ = where(line, column) + ": " + what;
    return false;
}

namespace {

std::string shortNumber(double v)
{
    char text[32];
    // Ten significant digits keep coordinates readable, without the trailing digits of a binary
    // fraction.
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

// *v is written before the range is tested, so after false it may hold the value that was refused.
// The messages tell text that is no number from a number out of range.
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

namespace {
bool strictRecords = false;
}

bool strict_records()
{
    return strictRecords;
}

void set_strict_records(bool strict)
{
    strictRecords = strict;
}

// The one place that decides between going on and stopping. In strict mode it sets *error and
// returns false, and the caller must pass that on. Otherwise it returns true after telling the
// sink, and a whole event lost is reported through skipped as well as note. Either callback may be
// unset.
bool leave_out(const std::string& where, const std::string& what, bool wholeEvent,
               const EventSink& sink, std::string* error)
{
    const std::string text = (where.empty() ? "" : where + ": ") + what;
    if (strictRecords) {
        *error = text;
        return false;
    }
    const std::string note = text + (wholeEvent ? "; the event is left out" : "; left out");
    if (sink.note)
        sink.note(note);
    if (wholeEvent && sink.skipped)
        sink.skipped(note);
    return true;
}

namespace {

// Keeps the records of `list` that `keep` takes; each other one is left out
// with the note `why` gives it. False as leave_out is.
template <class T, class Keep, class Why>
bool keepOrLeaveOut(std::vector<T>* list, const ImpEvent& e, Keep keep, Why why,
                    const EventSink& sink, std::string* error)
{
    // The records kept are moved here and swapped in at the end, in their old order. On an early
    // false the list still holds moved-from records, so the event must then be given up.
    std::vector<T> kept;
    for (T& item : *list) {
        if (keep(item))
            kept.push_back(std::move(item));
        else if (!leave_out(e.where, why(item), false, sink, error))
            return false;
    }
    list->swap(kept);
    return true;
}

}  // namespace

// Removes records that point to a pick or origin the event does not have. An empty origin id is no
// reference and is kept. False comes only from strict mode and leaves the event partly processed.
bool drop_dangling(ImpEvent* e, const EventSink& sink, std::string* error)
{
    const std::string event = "event " + e->id;
    std::set<std::string> origins, picks, magnitudes;
    for (const ImpOrigin& o : e->origins)
        origins.insert(o.id);
    for (const ImpPick& p : e->picks)
        picks.insert(p.id);
    for (ImpOrigin& o : e->origins)
        if (!keepOrLeaveOut(
                &o.arrivals, *e, [&](const ImpArrival& a) { return picks.count(a.pickId) > 0; },
                [&](const ImpArrival& a) {
                    return event + ": arrival of origin " + o.id + " refers to unknown pick " +
                           a.pickId;
                },
                sink, error))
            return false;
    auto knownOrigin = [&](const std::string& id) { return id.empty() || origins.count(id) > 0; };
    if (!keepOrLeaveOut(
            &e->magnitudes, *e, [&](const ImpMagnitude& m) { return knownOrigin(m.originId); },
            [&](const ImpMagnitude& m) {
                return event + ": magnitude " + m.id + " refers to unknown origin " + m.originId;
            },
            sink, error) ||
        !keepOrLeaveOut(
            &e->moments, *e, [&](const ImpMoment& m) { return knownOrigin(m.originId); },
            [&](const ImpMoment& m) {
                return event + ": moment tensor refers to unknown origin " + m.originId;
            },
            sink, error) ||
        !keepOrLeaveOut(
            &e->mechanisms, *e, [&](const ImpMechanism& m) { return knownOrigin(m.originId); },
            [&](const ImpMechanism& m) {
                return event + ": focal mechanism refers to unknown origin " + m.originId;
            },
            sink, error))
        return false;
    // Collected only now, after the magnitudes with unknown origins are gone: a preferred
    // magnitude that was itself dropped then counts as missing below.
    for (const ImpMagnitude& m : e->magnitudes)
        magnitudes.insert(m.id);
    if (!knownOrigin(e->preferredOriginId)) {
        if (!leave_out(e->where, event + ": preferred origin " + e->preferredOriginId +
                                     " is not in the event (the first origin is taken)",
                       false, sink, error))
            return false;
        e->preferredOriginId.clear();
    }
    if (!e->preferredMagnitudeId.empty() && !magnitudes.count(e->preferredMagnitudeId)) {
        if (!leave_out(e->where, event + ": preferred magnitude " + e->preferredMagnitudeId +
                                     " is not in the event",
                       false, sink, error))
            return false;
        // Once cleared, preferredMagnitude falls back to the first magnitude left, if there is
        // one.
        e->preferredMagnitudeId.clear();
    }
    return true;
}

// Makes a short name from the short id, else from the public id. It is not sure to be unique,
// since different ids can end alike.
std::string event_name(const ImpEvent& e)
{
    constexpr size_t kWidth = 15;
    std::string name = e.shortId;
    if (name.empty()) {
        const std::string& id = e.id;
        // An id that is a query URL carries the name in a parameter:
        // "query?eventid=ab123&format=xml" gives "ab123".
        const size_t query = id.find("eventid=");
        if (query != std::string::npos) {
            name = id.substr(query + 8);
            name = name.substr(0, name.find_first_of("&#;"));
        } else {
            // Otherwise the last part of the path is taken, after dropping the query and any
            // closing separators: "smi:local/event/12345/" gives "12345".
            const std::string path = id.substr(0, id.find_first_of("?#"));
            size_t end = path.size();
            while (end > 0 && std::string("/:=").find(path[end - 1]) != std::string::npos)
                --end;
            const size_t begin = path.find_last_of("/:=", end == 0 ? 0 : end - 1);
            name = path.substr(begin == std::string::npos ? 0 : begin + 1,
                               end - (begin == std::string::npos ? 0 : begin + 1));
        }
        if (name.empty())
            name = id;
    }
    // A long name loses its beginning, not its end: the 20 letters from a to t become
    // "fghijklmnopqrst".
    return name.size() > kWidth ? name.substr(name.size() - kWidth) : name;
}

// Compares each tensor's moment with the event's moment magnitude to find tensors given in
// dyne-cm. Without a finite magnitude of a type starting with "mw" there is nothing to compare
// with, and the tensors stay as they are.
void check_tensor_units(ImpEvent* e, const EventSink& sink)
{
    double mw = NAN;
    for (const ImpMagnitude& m : e->magnitudes) {
        std::string t = m.type;
        for (char& c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t.rfind("mw", 0) == 0 && std::isfinite(m.value)) {
            // The preferred magnitude ends the search if it is of such a type; otherwise the last
            // one found is used.
            mw = m.value;
            if (m.id == e->preferredMagnitudeId)
                break;
        }
    }
    if (!std::isfinite(mw))
        return;
    // Moment magnitude from a moment in N-m. A factor of 1e7 shifts it by 2/3 * 7, about 4.67,
    // well over the tolerance of 3.0 below.
    auto magnitudeOf = [](double moment) { return 2.0 / 3.0 * (std::log10(moment) - 9.1); };
    for (ImpMoment& m : e->moments) {
        const double* t = m.m;
        // The scalar moment of a symmetric tensor. The last three elements are off the diagonal
        // and occur twice in the full matrix, hence the factor 2. It is used only when no positive
        // scalar moment was given.
        const double norm = std::sqrt((t[0] * t[0] + t[1] * t[1] + t[2] * t[2] +
                                       2 * (t[3] * t[3] + t[4] * t[4] + t[5] * t[5])) / 2.0);
        const double moment = m.scalar > 0 ? m.scalar : norm;
        // Written as a negation so that NaN is skipped along with zero, before a logarithm is
        // taken of it.
        if (!(moment > 0) || std::fabs(magnitudeOf(moment) - mw) <= 3.0)
            continue;
        char text[200];
        // For Mw 6.0 the moment is about 1.26e18 N-m, or 1.26e25 dyne-cm. The latter reads as Mw
        // 10.67, and after 1e-7 as 6.0 again, so it is converted. A mismatch that this factor does
        // not explain is only noted.
        if (std::fabs(magnitudeOf(moment * 1e-7) - mw) <= 0.3) {
            for (double& c : m.m)
                c *= 1e-7;
            // The scalar is scaled with the elements, so that the two still agree.
            if (m.scalar > 0)
                m.scalar *= 1e-7;
            std::snprintf(text, sizeof text,
                          "moment tensor in dyne-cm (its moment gives Mw %.1f against the "
                          "event's Mw %.1f): converted to N-m",
                          magnitudeOf(moment), mw);
        } else {
            std::snprintf(text, sizeof text,
                          "moment tensor's moment gives Mw %.1f against the event's Mw %.1f: "
                          "kept as given, check its units",
                          magnitudeOf(moment), mw);
        }
        if (sink.note)
            sink.note(e->where + ": event " + e->id + ": " + text);
    }
}

// Makes ids unique within each kind, in place. The first holder keeps its id and later ones get a
// new one, so references to a repeated id now mean the first. An origin and a magnitude may still
// share an id.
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
    // New ids avoid all those in the event, of whatever kind. The serial runs on across kinds: in
    // event E, a renewed origin becomes "E#origin1" and a pick after it "E#pick2".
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
        // Leaves early for a missing id that may stay missing, or for one seen here for the first
        // time.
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
    // Unlike origins, magnitudes and picks without an id keep it empty and are not treated as
    // duplicates of each other.
    for (ImpMagnitude& m : e->magnitudes)
        renew("magnitude", &m.id, false, &magnitudes);
    for (ImpPick& p : e->picks)
        renew("pick", &p.id, false, &picks);
}

namespace {

// Collects the events of a whole-file read.
EventSink collector(Catalogue* out)
{
    // The sink keeps the pointer, so *out must outlive it. Its event callback always returns true
    // and thus never asks the reader to stop.
    return EventSink{[out](ImpEvent&& e, std::string*) {
                         out->events.push_back(std::move(e));
                         return true;
                     },
                     [out](const std::string& note) { out->notes.push_back(note); },
                     [out](const std::string&) { ++out->skipped; }};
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

// The buffer and the sink select the streaming overload of the same name, so this is no recursion.
// The three readers below work in the same way.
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

bool read_fdsn_text(const QByteArray& data, const std::string& file, Catalogue* out,
                    std::string* error)
{
    return readBuffer(data, out, [&](QIODevice& in, const EventSink& sink) {
        return read_fdsn_text(in, file, sink, error);
    });
}

// Cuts off the fraction, so 12.7 gives 12. Negative values, NaN and anything from 1e15 up give -1;
// the test comes first because casting a double that does not fit a long is undefined.
long count_value(double v)
{
    return v >= 0.0 && v < 1e15 ? static_cast<long>(v) : -1;
}
