// The importer's picture of a catalogue, independent of its source format.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gxev_limits.h"

class QByteArray;
class QIODevice;
class QString;

struct ImpPick {
    std::string id;
    double time = NAN;
    std::string net, sta, chan, phase;
    std::string auth;
};

struct ImpArrival {
    std::string pickId;
    std::string phase;
    double distance = -1.0;  // degrees
    double azimuth = -1.0;   // station-to-event azimuth is not kept; source-to-station
    double residual = NAN;   // seconds
    bool defining = true;
};

struct ImpOrigin {
    std::string id;
    double time = NAN;
    double lat = NAN, lon = NAN;
    double depth = -999.0;  // km
    long nass = -1, ndef = -1;
    std::string auth, algorithm;
    std::vector<ImpArrival> arrivals;
};

struct ImpMagnitude {
    std::string id;
    std::string type;
    double value = NAN;
    std::string originId;  // empty: the preferred origin
    long nsta = -1;
    std::string auth;
};

struct ImpMoment {
    std::string originId;  // empty: the preferred origin
    double m[6] = {0, 0, 0, 0, 0, 0};  // Mrr Mtt Mpp Mrt Mrp Mtp, N m
    double scalar = -1.0;
    std::string auth;
};

struct ImpEvent {
    std::string where;  // "<file>:<line>[:<column>]" of the event in its source
    std::string id;     // source id, kept as evname
    std::string name;  // place or region
    std::string type;  // earthquake, explosion, quarry blast, ...
    std::string preferredOriginId, preferredMagnitudeId;
    std::string auth;
    std::vector<ImpOrigin> origins;
    std::vector<ImpMagnitude> magnitudes;
    std::vector<ImpMoment> moments;
    std::vector<ImpPick> picks;

    // The preferred origin, else the first; null without origins.
    const ImpOrigin* preferredOrigin() const;
    ImpOrigin* preferredOrigin();
    const ImpMagnitude* preferredMagnitude() const;
};

struct Catalogue {
    std::vector<ImpEvent> events;
    // What the readers changed on the way in (fresh ids for duplicates), one
    // line each with file and position.
    std::vector<std::string> notes;
};

// Where the readers send each event as soon as it is complete, so that a
// catalogue never has to be held whole. `event` returns false with a message
// to stop the reading.
struct EventSink {
    std::function<bool(ImpEvent&& e, std::string* error)> event;
    std::function<void(const std::string& note)> note;
};

// Streaming readers. Each reads `in` to its end and returns false with a
// message "<file>:<line>[:<column>]: <what>" naming the field at fault.
bool read_geojson(QIODevice& in, const std::string& file, const EventSink& sink,
                  std::string* error);
bool read_quakeml(QIODevice& in, const std::string& file, const EventSink& sink,
                  std::string* error);
bool read_csv(QIODevice& in, const std::string& file, const EventSink& sink, std::string* error);

// The same over a whole file held in memory, collecting the events.
bool read_geojson(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error);
bool read_quakeml(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error);
bool read_csv(const QByteArray& data, const std::string& file, Catalogue* out, std::string* error);

// Nesting deeper than this is refused by the JSON and XML readers: no
// catalogue needs more, and the readers' work stays bounded.
constexpr int kMaxNesting = 32;

// The longest single field (a JSON value, an XML text or attribute, and the
// blanks before it) and the longest CSV line the readers take, in bytes:
// what a reader holds at once is bounded by it, whatever the input. Set by
// the importer's --max-field.
constexpr size_t kDefaultMaxField = size_t(16) << 20;
size_t max_field_bytes();
void set_max_field_bytes(size_t bytes);
// "a field longer than 16 MiB" style text for the messages.
std::string max_field_text();

// The checks every reader applies, so that a value refused in one format is
// refused in all of them. Messages read "<file>:<position>: <field> <what>".
class FieldCheck {
public:
    FieldCheck(std::string file, std::string* error) : file_(std::move(file)), error_(error) {}

    const std::string& file() const { return file_; }
    // "<file>:<line>" or "<file>:<line>:<column>" (column 0: none).
    std::string where(long line, long column = 0) const;
    // Sets the message and returns false.
    bool fail(long line, long column, const std::string& what) const;

    // A decimal number (no hexadecimal, infinity or not-a-number) within
    // the range; `field` names it in the message.
    bool number(long line, long column, const std::string& field, const std::string& text,
                const gxev::Range& range, double* v) const;
    // A value already read as a number, within the range.
    bool range(long line, long column, const std::string& field, double v,
               const gxev::Range& range) const;
    // An ISO 8601 time text or decimal epoch seconds within kEpochTime.
    bool time(long line, long column, const std::string& field, const std::string& text,
              double* epoch) const;

private:
    std::string file_;
    std::string* error_;
};

// Decimal number text only: sign, digits, a point, an exponent. False for
// "0x10", "inf", "nan", blanks or trailing text, and for non-finite values.
bool decimal_number(const std::string& text, double* v);

// Gives origins without an id, and origins, magnitudes and picks whose id an
// earlier one of the event already has, fresh distinct ids; each change is
// sent to the sink's note with the event's `where` in front.
void distinct_ids(ImpEvent* e, const EventSink& sink);

// Text for fixed-width ASCII fields: accents folded, other non-ASCII dropped,
// control characters turned into blanks.
std::string ascii_text(const QString& text);
// Epoch seconds of an ISO 8601 time text or a plain decimal epoch number.
bool parse_time_text(const std::string& text, double* epoch);
// A count read as a number (station or phase counts): its whole part, or -1
// (unknown) for a negative, non-finite or absurdly large value, which no long
// could hold.
long count_value(double v);
