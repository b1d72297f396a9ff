// The importer's picture of a catalogue, independent of its source format.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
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
    double uncertainty = -1.0;  // seconds; -1 unknown
    std::string polarity;       // QuakeML's positive, negative, undecidable, or empty
    std::string onset;          // impulsive, emergent, questionable, or empty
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
    // QuakeML's evaluationMode (manual, automatic) and evaluationStatus
    // (preliminary, confirmed, reviewed, final, rejected); empty unknown.
    std::string evaluationMode, evaluationStatus;
    std::vector<ImpArrival> arrivals;
    // Uncertainties (-1 unknown): the horizontal ellipse's axes in km and the
    // major axis's azimuth, depth (km), time and residual standard error (s),
    // latitude and longitude (km), and the confidence level (0..1).
    double smajax = -1.0, sminax = -1.0, strike = -1.0, sdepth = -1.0, stime = -1.0;
    double sdobs = -1.0, slat = -1.0, slon = -1.0, conf = -1.0;
    bool hasUncertainty() const
    {
        return smajax >= 0 || sminax >= 0 || sdepth >= 0 || stime >= 0 || sdobs >= 0 ||
               slat >= 0 || slon >= 0;
    }
};

struct ImpMagnitude {
    std::string id;
    std::string type;
    double value = NAN;
    std::string originId;  // empty: the preferred origin
    long nsta = -1;
    std::string auth;
    double uncertainty = -1.0;
};

// A station's magnitude, and the network magnitude it went into (empty: none).
struct ImpStationMagnitude {
    std::string id, magnitudeId, originId;
    std::string sta, type, phase, auth;
    double value = NAN;
    double uncertainty = -1.0;
    std::string pickId;  // the pick of its amplitude, where the file says
};

struct ImpMoment {
    std::string originId;  // empty: the preferred origin
    double m[6] = {0, 0, 0, 0, 0, 0};  // Mrr Mtt Mpp Mrt Mrp Mtp, N m
    double scalar = -1.0;
    std::string auth;
};

// Bounds of a focal mechanism's angles in degrees, for every reader alike.
constexpr gxev::Range kStrikeRange{-360.0, 360.0}, kDipRange{0.0, 90.0},
    kRakeRange{-360.0, 360.0}, kPlungeRange{-90.0, 90.0};

// A focal mechanism as agencies give it without a tensor: nodal planes and
// principal axes in degrees, NaN where not given.
struct ImpMechanism {
    std::string originId;  // empty: the preferred origin
    double planes[2][3] = {{NAN, NAN, NAN}, {NAN, NAN, NAN}};  // strike, dip, rake
    double axes[3][2] = {{NAN, NAN}, {NAN, NAN}, {NAN, NAN}};  // T, P, N: azimuth, plunge
    std::string auth;
    bool given() const
    {
        for (const auto& p : planes)
            for (double v : p)
                if (!std::isnan(v))
                    return true;
        for (const auto& a : axes)
            for (double v : a)
                if (!std::isnan(v))
                    return true;
        return false;
    }
};

struct ImpEvent {
    std::string where;  // "<file>:<line>[:<column>]" of the event in its source
    std::string id;     // source id (public id)
    std::string shortId;  // the agency's own short event id where the file gives one
    std::string name;  // place or region (the region name where the file tells them apart)
    std::string type;  // earthquake, explosion, quarry blast, ...
    std::string preferredOriginId, preferredMagnitudeId;
    std::string auth;
    std::vector<ImpOrigin> origins;
    std::vector<ImpMagnitude> magnitudes;
    std::vector<ImpStationMagnitude> stationMagnitudes;
    std::vector<ImpMoment> moments;
    std::vector<ImpMechanism> mechanisms;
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
    long skipped = 0;  // events left out (see leave_out)
};

// Where the readers send each event as soon as it is complete, so that a
// catalogue never has to be held whole. `event` returns false with a message
// to stop the reading.
struct EventSink {
    std::function<bool(ImpEvent&& e, std::string* error)> event;
    std::function<void(const std::string& note)> note;
    // An event left out (no usable origin), with the note that says why; the
    // note also goes to `note`.
    std::function<void(const std::string& note)> skipped;
};

// With --strict a record the readers cannot use (an origin without time or
// place, an event without a usable origin, a reference to a record that is
// not in the file) refuses the whole input, as the importer once did; by
// default that one record is left out with a located note and the rest read.
bool strict_records();
void set_strict_records(bool strict);

// A record left out: in strict mode sets *error to "<where>: <what>" and
// returns false; else tells the sink "<where>: <what>; left out" (and, for a
// whole event, its `skipped`) and returns true.
bool leave_out(const std::string& where, const std::string& what, bool wholeEvent,
               const EventSink& sink, std::string* error);

// Leaves out the references of an event that name nothing in it (an arrival's
// pick, a magnitude's or a moment tensor's origin) and a preferred origin or
// magnitude that is not there, each with a note (see leave_out). False in
// strict mode at the first one.
bool drop_dangling(ImpEvent* e, const EventSink& sink, std::string* error);

// Streaming readers. Each reads `in` to its end and returns false with a
// message "<file>:<line>[:<column>]: <what>" naming the field at fault.
bool read_geojson(QIODevice& in, const std::string& file, const EventSink& sink,
                  std::string* error);
bool read_quakeml(QIODevice& in, const std::string& file, const EventSink& sink,
                  std::string* error);
bool read_csv(QIODevice& in, const std::string& file, const EventSink& sink, std::string* error);
// The text answer of an FDSN event service (format=text), as a feed serves it.
bool read_fdsn_text(QIODevice& in, const std::string& file, const EventSink& sink,
                    std::string* error);

// The same over a whole file held in memory, collecting the events.
bool read_geojson(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error);
bool read_quakeml(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error);
bool read_csv(const QByteArray& data, const std::string& file, Catalogue* out, std::string* error);
bool read_fdsn_text(const QByteArray& data, const std::string& file, Catalogue* out,
                    std::string* error);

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
// The next line of `in` without its line end (and, on the first line, without
// a byte-order mark), reading no more than the field limit allows. False at
// the end of the input, and false with *too_long set for a line longer than
// the limit; *line_no counts the lines read.
bool read_limited_line(QIODevice& in, std::string* line, long* line_no, bool* too_long);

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

// The event's name for the 15 characters of evname: the agency's short
// event id where the file gives one, else the distinctive tail of its id
// (an "eventid=" query value, else the last part of the path), cut from the
// left when longer.
std::string event_name(const ImpEvent& e);

// A tensor whose scalar moment gives a moment magnitude more than 3 units from
// the event's own Mw is checked for dyne-cm: when a factor 1e-7 brings it
// within 0.3 the components and moment are converted, with a note; else they
// are kept with a warning note.
void check_tensor_units(ImpEvent* e, const EventSink& sink);

// Gives origins without an id, and origins, magnitudes and picks whose id an
// earlier one of the event already has, fresh distinct ids; each change is
// sent to the sink's note with the event's `where` in front.
void distinct_ids(ImpEvent* e, const EventSink& sink);

// The USGS review status ("automatic", "reviewed", as GeoJSON and CSV feeds
// give it) as QuakeML's evaluation mode and status of the origin: reviewed
// means reviewed by hand (mode manual). Other values are kept as the status.
void usgs_status(const std::string& status, ImpOrigin* o);

// Text for fixed-width ASCII fields: accents folded, other non-ASCII dropped,
// control characters turned into blanks.
std::string ascii_text(const QString& text);
// Epoch seconds of an ISO 8601 time text or a plain decimal epoch number.
// A numeric UTC offset ("2012-04-04T14:21:42.3+00:00", "...-08:00") is read
// as xs:dateTime reads it.
bool parse_time_text(const std::string& text, double* epoch);
// The text without a UTF-8 byte-order mark at its start.
std::string_view without_bom(std::string_view text);
// A count read as a number (station or phase counts): its whole part, or -1
// (unknown) for a negative, non-finite or absurdly large value, which no long
// could hold.
long count_value(double v);
