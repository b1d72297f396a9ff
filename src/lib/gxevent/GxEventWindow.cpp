// The window's tests, shared by the view, the flat-file index and the server
// query so that they agree on the edges.
#include "GxEventWindow.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gx_number.h"
#include "gx_time.h"

bool GxEventWindow::whole() const
{
    // Compares with a default-constructed window, so a bound counts here exactly when operator==
    // compares it. A bound added to the struct has to be added there too, or a window that sets
    // only that bound would still pass as whole.
    return *this == GxEventWindow{};
}

// Compares lon as given, without wrapping it. The box from gxev_parse_region has its sides in
// -180..180, so lon should use that range too.
bool GxEventWindow::containsLongitude(double lon) const
{
    // The full circle accepts a longitude in another convention too, such as 200, which the plain
    // comparison below would refuse.
    if (west <= -180.0 && east >= 180.0)
        return true;
    if (west <= east)
        return lon >= west && lon <= east;
    // With west 170 and east -170, longitude 175 passes the first test, -175 passes the second,
    // and 0 passes neither.
    return lon >= west || lon <= east;  // across the date line
}

bool GxEventWindow::containsOrigin(double time, double lat, double lon, double depth) const
{
    // Null values get no special treatment: a latitude of -999 is outside even the default box,
    // while a depth of -999 passes as long as depth_min is unbounded. A NaN in time, lat or depth
    // fails its comparisons.
    return time >= time_from && time <= time_to && lat >= south && lat <= north &&
           depth >= depth_min && depth <= depth_max && containsLongitude(lon);
}

bool GxEventWindow::containsMagnitude(bool has_magnitude, double magnitude) const
{
    // Without a floor, events that have no magnitude stay in, so this test has to come before
    // has_magnitude is looked at.
    if (min_magnitude == -HUGE_VAL)
        return true;
    return has_magnitude && magnitude >= min_magnitude;
}

bool GxEventWindow::operator==(const GxEventWindow& o) const
{
    // Exact comparison is enough for unbounded sides, because an infinity equals itself.
    return time_from == o.time_from && time_to == o.time_to && west == o.west &&
           east == o.east && south == o.south && north == o.north &&
           depth_min == o.depth_min && depth_max == o.depth_max &&
           min_magnitude == o.min_magnitude && cap == o.cap;
}

bool gxev_parse_region(const std::string& text, GxEventWindow* window, std::string* why)
{
    std::vector<double> v;
    size_t start = 0;
    // The <= lets a trailing slash yield one more, empty field: "10/20/-5/" is refused for its
    // fourth field. An empty text likewise gives one empty field.
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos)
            slash = text.size();
        const std::string field = text.substr(start, slash - start);
        // Blanks after a slash are taken, as in "10/ 20/ -5/ 5".
        const size_t digits = field.find_first_not_of(" \t");
        double x = 0.0;
        if (digits == std::string::npos ||
            !gx_read_double_nearest(std::string_view(field).substr(digits), &x)) {
            *why = "region '" + text + "': '" + field + "' is not a number (W/E/S/N)";
            return false;
        }
        v.push_back(x);
        start = slash + 1;
    }
    if (v.size() != 4) {
        *why = "region '" + text + "': four numbers W/E/S/N wanted";
        return false;
    }
    if (v[0] < -360 || v[0] > 360 || v[1] < -360 || v[1] > 360) {
        *why = "region '" + text + "': longitudes lie in -360..360";
        return false;
    }
    // Together the three tests keep both latitudes within -90..90. S equal to N is allowed and
    // gives a box of zero height.
    if (v[2] < -90 || v[3] > 90 || v[2] > v[3]) {
        *why = "region '" + text + "': latitudes S <= N within -90..90";
        return false;
    }
    // Maps 190 to -170 and 350 to -10. Exactly -180 and 180 both stay as they are.
    auto wrap = [](double lon) {
        while (lon > 180.0)
            lon -= 360.0;
        while (lon < -180.0)
            lon += 360.0;
        return lon;
    };
    // Has to be decided on the unwrapped values: 0/360 would wrap to 0/0, a box of no width. By
    // contrast 170/190 spans 20 degrees and becomes 170/-170, the form containsLongitude reads as
    // crossing the date line.
    const bool everything = v[1] - v[0] >= 360.0;
    window->west = everything ? -180.0 : wrap(v[0]);
    window->east = everything ? 180.0 : wrap(v[1]);
    window->south = v[2];
    window->north = v[3];
    return true;
}

namespace {

bool parseNumber(const char* text, double* v)
{
    char* end = nullptr;
    const double x = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // Anything but blanks after the number refuses the text, as in "12 km". The finite test turns
    // away "inf", "nan" and overflowing input such as 1e999, so infinity can stand for no bound.
    if (end == text || !end || *end || !std::isfinite(x))
        return false;
    *v = x;
    return true;
}

// "MIN/MAX" with either side empty for no bound.
bool parseRange(const std::string& text, double* lo, double* hi)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    // Splits at the first slash, so in "1/2/3" the second part is "2/3", which parseNumber
    // refuses.
    const std::string a = text.substr(0, slash), b = text.substr(slash + 1);
    // An empty side keeps its infinity: "/30" gives no lower bound and 30 as the upper one.
    double x = -HUGE_VAL, y = HUGE_VAL;
    if ((!a.empty() && !parseNumber(a.c_str(), &x)) || (!b.empty() && !parseNumber(b.c_str(), &y)))
        return false;
    *lo = x;
    *hi = y;
    return true;
}

}  // namespace

bool gxev_set_window_bound(const std::string& key, const std::string& text, GxEventWindow* window,
                           std::string* why)
{
    // The branches change this copy, which reaches *window only on success, so a parse that fails
    // halfway leaves the caller's window alone.
    GxEventWindow w = *window;
    bool ok = true;
    if (key == "from" || key == "to") {
        double& bound = key == "from" ? w.time_from : w.time_to;
        if (text.empty())
            bound = key == "from" ? -HUGE_VAL : HUGE_VAL;
        else
            ok = gx_str2epoch(text.c_str(), &bound) == 0;
        *why = "not a time";
    } else if (key == "region") {
        if (text.empty()) {
            w.west = -180.0, w.east = 180.0, w.south = -90.0, w.north = 90.0;
        } else if (!gxev_parse_region(text, &w, why)) {
            ok = false;
        }
    } else if (key == "depth") {
        if (!text.empty())
            ok = parseRange(text, &w.depth_min, &w.depth_max);
        else
            w.depth_min = -HUGE_VAL, w.depth_max = HUGE_VAL;
        *why = "MIN/MAX in km wanted";
    } else if (key == "min_mag") {
        if (text.empty())
            w.min_magnitude = -HUGE_VAL;
        else
            ok = parseNumber(text.c_str(), &w.min_magnitude);
        *why = "not a number";
    } else if (key == "cap") {
        double x = 0;
        if (text.empty()) {
            w.cap = 0;
        } else {
            // Whole numbers in any notation strtod reads are accepted, so "1e3" is 1000 while
            // "2.5" is refused. The limit of 2e9 fits even a 32-bit long.
            ok = parseNumber(text.c_str(), &x) && x >= 0 && x <= 2e9 && x == std::floor(x);
            w.cap = static_cast<long>(x);
        }
        *why = "a count of events, 0 for none, wanted";
    } else {
        *why = "no such bound (from, to, region, depth, min_mag or cap)";
        return false;
    }
    if (ok) {
        *window = w;
        why->clear();
    }
    return ok;
}
