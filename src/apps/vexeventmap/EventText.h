// Texts that describe an event: the details shown in the tool tip, the
// details panel and the event list.
#pragma once

#include <QString>

struct GXEVEvent;

// Origin time in UTC with tenths of a second ("2018-02-06 15:50:42.6 UTC",
// without " UTC" where a heading says so).
QString originTimeText(double epoch, bool withZone = true);

// The preferred magnitude with its type ("6.4 Mw"), or "" without one.
QString magnitudeText(const GXEVEvent* event);

// Number of stations associated with the preferred origin: the stations of
// its loaded associations, else the origin's nass; -1 when unknown.
int associatedStations(const GXEVEvent* event);

// The details, one "Name: value" line each: origin time, latitude,
// longitude, depth, magnitude with type, evid/orid, associated stations.
QString eventDetails(const GXEVEvent* event);
