// The window's tests, shared by the view, the flat-file index and the server
// query so that they agree on the edges.
#include "GxEventWindow.h"

#include <cstdlib>
#include <vector>

#include "gx_number.h"

bool GxEventWindow::whole() const
{
    return *this == GxEventWindow{};
}

bool GxEventWindow::containsLongitude(double lon) const
{
    if (west <= -180.0 && east >= 180.0)
        return true;
    if (west <= east)
        return lon >= west && lon <= east;
    return lon >= west || lon <= east;  // across the date line
}

bool GxEventWindow::containsOrigin(double time, double lat, double lon, double depth) const
{
    return time >= time_from && time <= time_to && lat >= south && lat <= north &&
           depth >= depth_min && depth <= depth_max && containsLongitude(lon);
}

bool GxEventWindow::containsMagnitude(bool has_magnitude, double magnitude) const
{
    if (min_magnitude == -HUGE_VAL)
        return true;
    return has_magnitude && magnitude >= min_magnitude;
}

bool GxEventWindow::operator==(const GxEventWindow& o) const
{
    return time_from == o.time_from && time_to == o.time_to && west == o.west &&
           east == o.east && south == o.south && north == o.north &&
           depth_min == o.depth_min && depth_max == o.depth_max &&
           min_magnitude == o.min_magnitude && cap == o.cap;
}

bool gxev_parse_region(const std::string& text, GxEventWindow* window, std::string* why)
{
    std::vector<double> v;
    size_t start = 0;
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
    if (v[2] < -90 || v[3] > 90 || v[2] > v[3]) {
        *why = "region '" + text + "': latitudes S <= N within -90..90";
        return false;
    }
    auto wrap = [](double lon) {
        while (lon > 180.0)
            lon -= 360.0;
        while (lon < -180.0)
            lon += 360.0;
        return lon;
    };
    const bool everything = v[1] - v[0] >= 360.0;
    window->west = everything ? -180.0 : wrap(v[0]);
    window->east = everything ? 180.0 : wrap(v[1]);
    window->south = v[2];
    window->north = v[3];
    return true;
}
