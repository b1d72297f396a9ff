// The importer's picture of a catalogue, independent of its source format.
#pragma once

#include <cmath>
#include <string>
#include <vector>

class QByteArray;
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
    std::string id;    // source id, kept as evname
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
};

// Readers. Each returns false with a message "<file>:<position>: <what>".
bool read_geojson(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error);
bool read_quakeml(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error);
bool read_csv(const QByteArray& data, const std::string& file, Catalogue* out, std::string* error);

// Text for fixed-width ASCII fields: accents folded, other non-ASCII dropped,
// control characters turned into blanks.
std::string ascii_text(const QString& text);
// Epoch seconds of an ISO 8601 time text or a plain epoch number.
bool parse_time_text(const std::string& text, double* epoch);
// A count read as a number (station or phase counts): its whole part, or -1
// (unknown) for a negative, non-finite or absurdly large value, which no long
// could hold.
long count_value(double v);
