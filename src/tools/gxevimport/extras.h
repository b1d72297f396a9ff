// Sample-database extras: a station list for the site table, moment tensors
// from a table of published or approximate solutions, and computed P arrivals.
#pragma once

#include <string>
#include <vector>

#include "catalogue.h"
#include "gxmoment.h"  // double_couple

struct ImpStation {
    std::string net, sta, name;
    double lat = 0, lon = 0, elev = 0;  // degrees, km
    long ondate = -1;                   // jdate
    long offdate = -1;                  // jdate; -1 open
};

// A station file, told apart by its first bytes: FDSN StationXML, the FDSN
// station service's text (#Network|Station|...), or the importer's own CSV
// with header net,sta,lat,lon,elev_m,ondate,name (ondate YYYY-MM-DD).
// Elevations are metres in all three; ImpStation holds km.
bool read_stations(const std::string& path, std::vector<ImpStation>* out, std::string* error);

// 1 CSV, 2 StationXML, 3 FDSN station text; 0 unreadable or empty.
int station_file_kind(const std::string& path);
// Reads a StationXML (kind 2) or FDSN station text (kind 3) file.
bool read_station_file(const std::string& path, int kind, std::vector<ImpStation>* out,
                       std::string* error);

// CSV with header and columns id plus either mrr,mtt,mpp,mrt,mrp,mtp (N m) or
// strike,dip,rake,mw (a double couple), and auth. Each row becomes a moment
// tensor of the event whose source id is `id`. Returns false for rows that
// are malformed or name no event.
bool attach_moment_tensors(const std::string& path, Catalogue* catalogue, std::string* error);

// The rows of such a file, for attaching while the events stream past.
struct ImpTensorRow {
    std::string id;  // source id of the event
    long line = 0;
    ImpMoment moment;
};
bool read_moment_tensors(const std::string& path, std::vector<ImpTensorRow>* out,
                         std::string* error);


// Adds a computed P pick and arrival at every station within 100 degrees to
// the preferred origin of each event with a preferred magnitude >= minMag.
void add_computed_arrivals(Catalogue* catalogue, const std::vector<ImpStation>& stations,
                           double minMag);
// The same for one event.
void add_computed_arrivals(ImpEvent* e, const std::vector<ImpStation>& stations, double minMag);
