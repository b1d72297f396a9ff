// The events of an event view or an event map as the analysis views take
// them: the preferred origin and the preferred magnitude of each.
#pragma once

#include <vector>

#include "VexSeismicityStats.h"

class PtrList;
class VexMapEvents;

// From a list of GXEVEvent* (an event view's refreshEvents list). Events
// without a preferred origin are left out; a missing or null magnitude or
// depth (CSS -999) becomes NaN.
std::vector<VexSeismicEvent> vex_seismic_events(const PtrList* events);
// The events the map shows (its catalogue window).
std::vector<VexSeismicEvent> vex_seismic_events(const VexMapEvents& map);
