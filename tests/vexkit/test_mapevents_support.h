// Helpers for the event map tests: a small CSS3.0 database written in a
// scratch directory, and an event map on a viewport of known geometry that
// draws no map layers (so that pixels show only the event map's items).
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "CssTable.h"
#include "GxEventView.h"
#include "PtrList.h"
#include "VexMapEvents.h"
#include "VexPicker.h"
#include "css30_schema.h"
#include "gx_time.h"
#include "vexkit_fixture.h"

namespace mapevents_test {

inline CssRecord row(const char* table, std::initializer_list<std::pair<const char*, double>> numbers,
                     std::initializer_list<std::pair<const char*, const char*>> texts = {})
{
    CssRecord r(table);
    for (const auto& n : numbers)
        r.set(n.first, n.second);
    for (const auto& t : texts)
        r.set(t.first, t.second);
    return r;
}

// The fixture database, with t0 an hour before the test started so that its
// detections fall into the default window of recent detections (one day):
//
//   evid  orid  origin time  lat  lon   depth  notes
//   1     11    t0           0    0     10     moment tensor; four associations
//   2     21    t0 + 100     20   100   650
//   3     (31)  -            -    -     -      preferred origin missing
//   4     41    t0 + 50      -30  -120  0
//
// Sorted by origin time the events are 1, 4, 2. Stations AAA (lat 10, lon
// 10), BBB (-20, 40), CCC (30, -60) are associated with origin 11 (classes
// 0 defining, 1 non-defining, 2 null): AAA 1 then 0, BBB 1 then 2, CCC 2
// then 1. Detections of arrivals 101 (AAA, residual -6), 103 (BBB,
// residual 2) and 105 (CCC, residual 0).
class EventDb {
public:
    EventDb()
    {
        char tmpl[] = "/tmp/vexmapevents_XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir)
            std::abort();
        dir_ = dir;
        prefix = dir_ + "/quakes";
        t0 = std::floor(gx_now()) - 3600.0;

        write("event", {eventRow(1, 11), eventRow(2, 21), eventRow(3, 31), eventRow(4, 41)});
        write("origin", {originRow(11, 1, t0, 0, 0, 10), originRow(21, 2, t0 + 100, 20, 100, 650),
                         originRow(41, 4, t0 + 50, -30, -120, 0)});
        write("site", {siteRow("AAA", 10, 10), siteRow("BBB", -20, 40), siteRow("CCC", 30, -60)});
        write("arrival", {arrivalRow(101, "AAA", t0 + 200), arrivalRow(102, "AAA", t0 + 201),
                          arrivalRow(103, "BBB", t0 + 500), arrivalRow(104, "CCC", t0 + 700),
                          arrivalRow(105, "CCC", t0 + 701), arrivalRow(107, "BBB", t0 + 501)});
        write("assoc", {assocRow(101, 11, "AAA", 14.1, -6.0, "n"), assocRow(102, 11, "AAA", 14.1, 0.5, "d"),
                        assocRow(103, 11, "BBB", 44.7, 2.0, "n"), assocRow(104, 11, "CCC", 67.0, 0.0, "-"),
                        assocRow(105, 11, "CCC", 67.0, 0.0, "n"), assocRow(107, 11, "BBB", 44.7, 0.0, "-")});
        write("detection", {detectionRow(101, "AAA", t0 + 200), detectionRow(103, "BBB", t0 + 500),
                            detectionRow(105, "CCC", t0 + 701)});
        write("mt", {row("mt", {{"mtid", 7}, {"orid", 11}, {"evid", 1}, {"tmrr", 1e17}, {"tmtt", 2e17},
                                {"tmpp", 3e17}, {"tmrt", 4e17}, {"tmrp", 5e17}, {"tmtp", 6e17}})});
    }
    ~EventDb()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    EventDb(const EventDb&) = delete;
    EventDb& operator=(const EventDb&) = delete;

    std::string table(const char* name) const { return prefix + "." + name; }

    // Writes a table anew (a reset for a reader) or appends rows to it.
    void write(const char* name, const std::vector<CssRecord>& rows) const
    {
        std::string why;
        if (css_write_table(table(name), rows, &why) != 0)
            ADD_FAILURE() << why;
    }
    void append(const char* name, const std::vector<CssRecord>& rows) const
    {
        std::string why;
        if (css_append_rows(table(name), rows, &why) != 0)
            ADD_FAILURE() << why;
    }

    static CssRecord eventRow(long evid, long prefor)
    {
        return row("event", {{"evid", double(evid)}, {"prefor", double(prefor)}});
    }
    static CssRecord originRow(long orid, long evid, double time, double lat, double lon,
                               double depth)
    {
        return row("origin", {{"orid", double(orid)}, {"evid", double(evid)}, {"time", time},
                              {"lat", lat}, {"lon", lon}, {"depth", depth}});
    }
    static CssRecord siteRow(const char* sta, double lat, double lon)
    {
        return row("site", {{"ondate", 1990001}, {"lat", lat}, {"lon", lon}, {"elev", 0}},
                   {{"sta", sta}});
    }
    static CssRecord arrivalRow(long arid, const char* sta, double time)
    {
        return row("arrival", {{"arid", double(arid)}, {"time", time}},
                   {{"sta", sta}, {"chan", "BHZ"}, {"iphase", "P"}});
    }
    static CssRecord assocRow(long arid, long orid, const char* sta, double delta, double timeres,
                              const char* timedef)
    {
        return row("assoc", {{"arid", double(arid)}, {"orid", double(orid)}, {"delta", delta},
                             {"timeres", timeres}},
                   {{"sta", sta}, {"phase", "P"}, {"timedef", timedef}});
    }
    static CssRecord detectionRow(long arid, const char* sta, double time)
    {
        return row("detection", {{"arid", double(arid)}, {"time", time}}, {{"sta", sta}, {"chan", "BHZ"}});
    }

    std::string prefix;
    double t0 = 0;

private:
    std::string dir_;
};

// An event map on a whole-world Mercator viewport with no map layers drawn,
// no timed refresh, and the error register captured.
class EventMapView : public vexkit_test::TestViewport {
public:
    explicit EventMapView(int vector_only = 1, int width = 720, int height = 400)
        : TestViewport(width, height)
    {
        vp->configure("wtran", "merc", "xleft", "-180", "xright", "180", "ybottom", "-80", "ytop",
                      "80", "center_yscale", "yes", nullptr);
        map = new VexMapEvents(vp, vector_only);
        map->configure("maplayers", "maplayers &Tbl{\n}\n", "update_interval", "0", nullptr);
        errors.take();
    }

    int set(const char* name, const std::string& value)
    {
        return map->configureValue(name, value.c_str());
    }
    std::string get(const char* name) { return vexkit_test::optionText(*map, name); }

    // Widget pixel of a world point in the last painted view.
    QPoint pixelOf(double lon, double lat)
    {
        double px = 0, py = 0;
        vp->pcoords(lon, lat, &px, &py, 0);
        return QPoint(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
    }

    // A mouse event delivered through the map's picker.
    void mouse(QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        ASSERT_NE(map->map.picker, nullptr);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, QPointF(pos), QPointF(pos), button, held, mods);
        QCoreApplication::sendEvent(map->map.picker, &event);
    }
    void click(QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, pos, mods);
        mouse(QEvent::MouseButtonRelease, pos, mods);
    }

    // Event ids of `events`, in list order.
    std::vector<long> evids() const
    {
        std::vector<long> ids;
        if (const PtrList* events = map->mapevents.events)
            for (void* p : *events)
                ids.push_back(static_cast<const GXEVEvent*>(p)->evid);
        return ids;
    }

    vexkit_test::ErrorCapture errors;
    VexMapEvents* map;
};

// The drawn state of the event symbols, point by point.
struct Drawn {
    float x, y;
    int symbol, size;
    double color_value, opacity;
    std::string fill;
    std::vector<double> tensor;
    bool operator==(const Drawn& o) const
    {
        return x == o.x && y == o.y && symbol == o.symbol && size == o.size &&
               color_value == o.color_value && opacity == o.opacity && fill == o.fill &&
               tensor == o.tensor;
    }
};
inline std::vector<Drawn> drawn(VexMapEvents* map)
{
    std::vector<Drawn> out;
    const VexPolypoint* ppe = map->mapevents.ppe;
    for (int i = 0; ppe && i < ppe->polypoint.npts; ++i) {
        const VexpolypointPoint& p = ppe->polypoint.point[i];
        out.push_back({p.x, p.y, p.symbol, p.size, p.color_value, p.opacity,
                       p.fill.color ? p.fill.color->name(QColor::HexArgb).toStdString() : "",
                       std::vector<double>(std::begin(p.m), std::end(p.m))});
    }
    return out;
}

// Positions of an item's points, in order.
inline std::vector<std::pair<double, double>> positions(const VexPolypoint* item)
{
    std::vector<std::pair<double, double>> out;
    if (item)
        for (int i = 0; i < item->polypoint.npts; ++i)
            out.emplace_back(item->polypoint.point[i].x, item->polypoint.point[i].y);
    return out;
}

inline QColor hsl(double hue, double saturation, double lightness)
{
    return QColor::fromHslF(hue / 360.0, saturation, lightness);
}

inline bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace mapevents_test
