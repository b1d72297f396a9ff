// A window on the catalogue: which events an event view reads and shows. An
// event is in the window when its preferred origin lies in the time span, the
// latitude/longitude box and the depth range, and its preferred magnitude is
// at least the floor; the cap then keeps the largest of those.
#pragma once

#include <cmath>
#include <string>

struct GxEventWindow {
    double time_from = -HUGE_VAL;  // epoch seconds, inclusive
    double time_to = HUGE_VAL;     // inclusive
    // Longitudes in degrees; west > east is a box across the date line
    // (west 170, east -170 is 20 degrees wide). Both bounds inclusive.
    double west = -180.0, east = 180.0;
    double south = -90.0, north = 90.0;
    double depth_min = -HUGE_VAL, depth_max = HUGE_VAL;  // km, inclusive
    // Preferred magnitude floor; once set, events without a magnitude are out.
    double min_magnitude = -HUGE_VAL;
    // At most this many events, the largest by preferred magnitude (events
    // without one count as smallest; ties go to the newer origin time, then
    // the higher evid); 0 for no cap.
    long cap = 0;

    // No bound and no cap: the whole catalogue.
    bool whole() const;
    // The origin and magnitude tests (not the cap).
    bool containsOrigin(double time, double lat, double lon, double depth) const;
    bool containsMagnitude(bool has_magnitude, double magnitude) const;
    bool containsLongitude(double lon) const;

    bool operator==(const GxEventWindow& o) const;
    bool operator!=(const GxEventWindow& o) const { return !(*this == o); }
};

// Reads a region "W/E/S/N" (the order GMT's -R uses) into the window's box.
// Returns true, or false with the reason in *why and the window unchanged.
bool gxev_parse_region(const std::string& text, GxEventWindow* window, std::string* why);

// Sets one bound of the window from its text, as the event map's window
// options take it: `key` is "from" or "to" (a time), "region" (W/E/S/N),
// "depth" (MIN/MAX in km, either side empty), "min_mag" or "cap"; an empty
// text clears the bound. Returns true, or false with the reason in *why and
// the window unchanged (also for an unknown key).
bool gxev_set_window_bound(const std::string& key, const std::string& text, GxEventWindow* window,
                           std::string* why);
