// The station list and moment-tensor readers of the importer on any bytes.
// Byte 0 chooses: even = a station list, odd = moment tensors attached to a
// catalogue of two events, then computed arrivals at the stations read.
#include "extras.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::quiet();
    const std::string path = fuzz::scratch(".csv");
    if (!fuzz::writeFile(path, fuzz::text(data + 1, size - 1)))
        return 0;
    std::string error;
    if (data[0] % 2 == 0) {
        std::vector<ImpStation> stations;
        if (read_stations(path, &stations, &error)) {
            for (const ImpStation& s : stations)
                fuzz::check(gxev::kLatitude.holds(s.lat) && gxev::kLongitude.holds(s.lon) &&
                            !s.sta.empty());
            Catalogue c;
            ImpEvent e;
            e.id = "e1";
            ImpOrigin o;
            o.lat = 10;
            o.lon = 20;
            o.time = 1.5e9;
            e.origins.push_back(o);
            ImpMagnitude m;
            m.value = 5;
            e.magnitudes.push_back(m);
            c.events.push_back(e);
            add_computed_arrivals(&c, stations, 4.0);
        } else {
            fuzz::check(!error.empty());
        }
    } else {
        Catalogue c;
        for (const char* id : {"e1", "e2"}) {
            ImpEvent e;
            e.id = id;
            c.events.push_back(e);
        }
        if (attach_moment_tensors(path, &c, &error)) {
            for (const ImpEvent& e : c.events)
                for (const ImpMoment& m : e.moments)
                    for (double v : m.m)
                        fuzz::check(std::isfinite(v));
        } else {
            fuzz::check(!error.empty());
        }
    }
    return 0;
}
