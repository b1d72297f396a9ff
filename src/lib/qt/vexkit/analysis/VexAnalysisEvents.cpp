// Events of the event view in the analysis views' form.
#include "VexAnalysisEvents.h"

#include <cmath>
#include <cstring>

#include "GxEventView.h"
#include "PtrList.h"
#include "VexMapEvents.h"

namespace {

// Turns -999 and anything below it, as well as infinities, into NaN; the small margin also catches
// values a rounding error above -999. A depth of -3 is kept.
double orNaN(double v)
{
    return std::isfinite(v) && v > -999.0 + 1e-9 ? v : std::nan("");
}

}  // namespace

std::vector<VexSeismicEvent> vex_seismic_events(const PtrList* events)
{
    std::vector<VexSeismicEvent> out;
    if (!events)
        return out;
    out.reserve(events->size());
    for (int i = 0; i < events->size(); ++i) {
        const auto* ev = static_cast<const GXEVEvent*>(events->get(i));
        if (!ev || !ev->pref_origin)
            continue;
        VexSeismicEvent e;
        e.evid = ev->evid;
        e.time = ev->pref_origin->time;
        e.lat = ev->pref_origin->lat;
        e.lon = ev->pref_origin->lon;
        e.depth = orNaN(ev->pref_origin->depth);
        e.magnitude = std::nan("");
        if (const GXEVMagnitude* m = ev->pref_magnitude) {
            e.magnitude = orNaN(m->magnitude);
            if (std::isfinite(e.magnitude)) {
                // strnlen stops at the end of the field, so a type that fills it without a
                // terminator is read correctly.
                std::string type(m->magtype, strnlen(m->magtype, sizeof m->magtype));
                // Strips padding and the "-" placeholder from the end: "mb  " becomes "mb" and "-"
                // becomes empty. Without a usable magnitude, magtype keeps its initial value.
                while (!type.empty() && (type.back() == ' ' || type.back() == '-'))
                    type.pop_back();
                e.magtype = type;
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<VexSeismicEvent> vex_seismic_events(const VexMapEvents& map)
{
    return vex_seismic_events(map.mapevents.events);
}
