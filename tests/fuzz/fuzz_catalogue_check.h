// What every catalogue reader guarantees for what it accepts: values within
// the shared bounds and distinct ids within each event.
#pragma once

#include <set>

#include "catalogue.h"
#include "fuzz_support.h"

namespace fuzz {

inline void checkCatalogue(const Catalogue& c)
{
    for (const ImpEvent& e : c.events) {
        std::set<std::string> ids;
        for (const ImpOrigin& o : e.origins) {
            check(gxev::kLatitude.holds(o.lat) && gxev::kLongitude.holds(o.lon));
            check(o.depth == -999.0 || gxev::kDepth.holds(o.depth));
            check(gxev::kEpochTime.holds(o.time));
            check(!o.id.empty() && ids.insert(o.id).second);
        }
        for (const ImpMagnitude& m : e.magnitudes)
            check(gxev::kMagnitude.holds(m.value));
        check(e.origins.empty() || e.preferredOrigin() != nullptr);
    }
}

// Reads the input with `reader` and checks what it accepted.
template <class Reader>
int readCatalogue(const uint8_t* data, size_t size, Reader reader)
{
    quiet();
    Catalogue c;
    std::string error;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (reader(bytes, "fuzz", &c, &error))
        checkCatalogue(c);
    else
        check(!error.empty());
    return 0;
}

}  // namespace fuzz
