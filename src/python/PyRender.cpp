// vexkit.render_map's compiled part: the viewer's map scene (the same object
// `vexeventmap --render` draws) with the events of a database, or of arrays
// drawn with the map's own event coding, to an RGBA array or a file.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QImage>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "GxEventView.h"
#include "GxWorkerPool.h"
#include "MapPane.h"
#include "VexMapEvents.h"
#include "VexPolypoint.h"
#include "VexViewport.h"
#include "ViewerOptions.h"
#include "gx_error.h"
#include "gx_reference_p.h"
#include "gx_time.h"

#include "PyRender_p.h"
#include "vexkit_python_p.h"

namespace py = pybind11;

namespace vexkit_python {

// Letting go of 100,000 points and the symbol paths of their last paint
// takes longer than coding them, so a thread does it while the next map is
// drawn; points with beachballs, which share a cache, go at once.
std::future<void> letGoOfEvents(VexPolypoint* old)
{
    if (gx_reference(GxReference::PythonArrays))
        return letGoOfEventsReference(old);
    VexpolypointPoint* points = old->polypoint.point;
    const int n = old->polypoint.npts;
    if (!plainPoints(points, n)) {
        delete old;
        return {};
    }
    QList<VexpolypointPointPath>* paths = nullptr;
    old->polypoint.point = nullptr;
    old->polypoint.npts = 0;
    std::swap(paths, old->polypoint.paths);
    delete old;
    return std::async(std::launch::async, [points, n, paths] {
        if (paths) {
            for (VexpolypointPointPath& entry : *paths)
                delete entry.path;
            delete paths;
        }
        freePoints(points, n);
    });
}

bool plainPoints(const VexpolypointPoint* points, int n)
{
    bool plain = points != nullptr;
    for (int i = 0; plain && i < n; ++i)
        plain = points[i].symbol != VEX_SYMBOL_BEACHBALL;
    return plain;
}

void freePoints(VexpolypointPoint* points, int n)
{
    for (int i = 0; i < n; ++i)
        VexPolypoint::freePoint(&points[i]);
    std::free(points);
}

// The pane renders opaque RGB32, unpacked here straight into the array in
// bands on the workers; other formats go through Qt's conversion.
void copyRgba(const QImage& image, uint8_t* dst)
{
    if (gx_reference(GxReference::PythonArrays) || image.format() != QImage::Format_RGB32) {
        copyRgbaReference(image, dst);
        return;
    }
    const size_t width = static_cast<size_t>(image.width());
    const auto rows = [&](size_t begin, size_t end) {
        for (size_t y = begin; y < end; ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
            uint8_t* out = dst + y * width * 4;
            for (size_t x = 0; x < width; ++x, out += 4) {
                out[0] = static_cast<uint8_t>(qRed(src[x]));
                out[1] = static_cast<uint8_t>(qGreen(src[x]));
                out[2] = static_cast<uint8_t>(qBlue(src[x]));
                out[3] = 255;
            }
        }
    };
    GxWorkerPool::shared().forChunks(static_cast<size_t>(image.height()), 64, 256, rows);
}

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Events from arrays, copied out of Python before the GIL is let go.
struct ArrayEvents {
    std::vector<double> lat, lon, depth, magnitude, time, tensor;  // tensor: 6 a row, or empty
    size_t size() const { return lat.size(); }
};

std::vector<double> column(const py::dict& columns, const char* key, size_t n, bool required)
{
    if (!columns.contains(key)) {
        if (required)
            throw py::value_error(std::string("events: no column '") + key + "'");
        return {};
    }
    const auto a =
        py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(columns[key]);
    if (!a)
        throw py::type_error(std::string("events: column '") + key + "' is not numeric");
    if (a.size() != static_cast<py::ssize_t>(n))
        throw py::value_error(std::string("events: column '") + key + "' has " +
                              std::to_string(a.size()) + " values, not " + std::to_string(n));
    return std::vector<double>(a.data(), a.data() + a.size());
}

ArrayEvents takeColumns(const py::dict& columns)
{
    ArrayEvents ev;
    if (!columns.contains("latitude"))
        throw py::value_error("events: no column 'latitude'");
    const auto lat = py::array::ensure(columns["latitude"]);
    const size_t n = lat ? static_cast<size_t>(lat.size()) : 0;
    ev.lat = column(columns, "latitude", n, true);
    ev.lon = column(columns, "longitude", n, true);
    ev.depth = column(columns, "depth", n, false);
    ev.magnitude = column(columns, "magnitude", n, false);
    ev.time = column(columns, "time", n, false);
    ev.tensor = column(columns, "tensor", 6 * n, false);
    return ev;
}

double at(const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : std::nan(""); }

// Codes event i of the arrays into `p` as the map codes an event of its
// database.
void codeArrayEvent(VexMapEvents& map, VexpolypointCoding* coding, const ArrayEvents& ev, size_t i,
                    double now, VexpolypointPoint* p)
{
    GXEVMagnitude magnitude{};
    magnitude.magnitude = at(ev.magnitude, i);
    GXEVOrigin origin{};
    origin.lat = ev.lat[i], origin.lon = ev.lon[i];
    origin.depth = at(ev.depth, i);
    origin.time = at(ev.time, i);
    if (!std::isfinite(origin.time))
        origin.time = now;
    origin.pref_magnitude = std::isfinite(magnitude.magnitude) ? &magnitude : nullptr;
    // The beachball order from mrr, mtt, mpp, mrt, mrp, mtp.
    double m[6];
    const double* t = ev.tensor.empty() ? nullptr : &ev.tensor[6 * i];
    bool tensor = t != nullptr;
    for (int k = 0; tensor && k < 6; ++k)
        tensor = std::isfinite(t[k]);
    if (tensor) {
        const double shown[6] = {t[2], t[1], t[0], -t[5], -t[4], t[3]};
        std::memcpy(m, shown, sizeof m);
    }
    p->visibility = 1;
    p->opacity = 1.0;
    p->x = static_cast<float>(origin.lon);
    p->y = static_cast<float>(origin.lat);
    map.makeSymbols(coding, &origin, tensor ? m : nullptr, now, p);
}

// The arrays' events as one point item in the map's events layer, each
// coded as the map codes an event of its database.
VexPolypoint* addArrayEvents(MapPane& pane, const ArrayEvents& ev)
{
    VexMapEvents* map = pane.map();
    auto* item = new VexPolypoint(pane.viewport());
    item->configure("symbol", "circle", "outline", "#60000000", "fill", "#a0a0a0", "linewidth", "0",
                    nullptr);
    const size_t n = ev.size();
    auto* points =
        static_cast<VexpolypointPoint*>(std::calloc(n ? n : 1, sizeof(VexpolypointPoint)));
    if (!points)
        throw std::bad_alloc();
    // Events with a place, in order; then coded in chunks on the workers as
    // the point item codes its own (beachballs, which share a cache, on
    // this thread).
    std::vector<size_t> shown;
    shown.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (std::isfinite(ev.lat[i]) && std::isfinite(ev.lon[i]) && std::fabs(ev.lat[i]) <= 90.0)
            shown.push_back(i);
    const double now = gx_now();
    VexpolypointCoding* coding = &map->mapevents.events_coding;
    const auto code = [&](size_t begin, size_t end) {
        for (size_t j = begin; j < end; ++j)
            codeArrayEvent(*map, coding, ev, shown[j], now, &points[j]);
    };
    if (coding->symbol == VEX_SYMBOL_BEACHBALL)
        code(0, shown.size());
    else
        GxWorkerPool::shared().forChunks(shown.size(), 1024, 4096, code);
    const int used = static_cast<int>(shown.size());
    item->polypoint.point = points;
    item->polypoint.npts = used;
    item->setLargestFirst(map->largestFirst());
    if (map->mapevents.layer_events)
        item->setLayer(map->mapevents.layer_events);
    return item;
}

// The last map of array events, kept for the next call with the same
// arguments: its base map is drawn already, and only the events change.
struct KeptScene {
    std::string key;
    std::unique_ptr<MapPane> pane;
    VexPolypoint* events = nullptr;  // the pane's
    std::future<void> freeing;       // the points of the events before, let go on a thread
};

KeptScene& keptScene()
{
    static KeptScene* scene = new KeptScene;  // let go by _release_scene, never at exit
    return *scene;
}

// Takes the kept scene's events item away; the points before go on a thread.
void retireEvents(KeptScene& kept)
{
    if (kept.freeing.valid())
        kept.freeing.wait();
    VexPolypoint* old = kept.events;
    kept.events = nullptr;
    if (old)
        kept.freeing = letGoOfEvents(old);
}

std::string sceneKey(const ViewerArguments& a)
{
    std::string key = std::to_string(a.width) + "x" + std::to_string(a.height) + "\n" + a.select +
                      (a.legend ? "L" : "-") + (a.scale ? "S" : "-") + (a.title ? "T" : "-") +
                      (a.graticule ? "G" : "-");
    for (const auto& [name, value] : a.options)
        key += "\n" + name + "=" + value;
    return key;
}

// The pane for `args`: the kept one for array events with the same
// arguments, else a new one with the options applied (and the database
// opened). 0, or the pane's error code with a message in *error.
int scenePane(const ViewerArguments& args, bool arrays, std::unique_ptr<MapPane>* fresh,
              MapPane** pane, bool* settled, std::string* error)
{
    KeptScene& kept = keptScene();
    const std::string key = sceneKey(args);
    *settled = arrays && kept.pane && kept.key == key;
    if (*settled) {
        *pane = kept.pane.get();
        return 0;
    }
    try {
        *fresh = std::make_unique<MapPane>(args);
    } catch (const std::exception& e) {
        *error = std::string(e.what()) + "\n" + takeLibraryError();
        return 1;
    }
    *pane = fresh->get();
    if (const int rc = arrays ? (*pane)->applyOptions(error) : (*pane)->open(error))
        return rc;
    (*pane)->setAttribute(Qt::WA_DontShowOnScreen);
    (*pane)->resize(args.width, args.height);
    (*pane)->show();
    if (arrays) {
        retireEvents(kept);
        kept.pane = std::move(*fresh);
        kept.key = key;
    }
    return 0;
}

py::object renderMap(int width, int height, const std::string& db, const Options& options,
                     py::object events, const std::string& select, bool legend, bool scale,
                     bool title, bool graticule, const std::string& out)
{
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        throw py::value_error("render_map: width and height lie in 1..16384, not " +
                              std::to_string(width) + "x" + std::to_string(height));
    if (select != "largest" && select != "newest" && select != "none")
        throw py::value_error("render_map: select is largest, newest or none, not '" + select +
                              "'");
    if (!out.empty() && exportFormat(out).empty())
        throw py::value_error("render_map: cannot tell the format of " + out +
                              ": use .png, .svg or .pdf");
    const bool arrays = !events.is_none();
    ArrayEvents ev;
    if (arrays)
        ev = takeColumns(events.cast<py::dict>());
    ensureApplication();

    ViewerArguments args;
    args.db = db;
    args.width = width, args.height = height;
    args.select = select;
    args.legend = legend, args.scale = scale, args.title = title;
    args.graticule = graticule;
    args.options = options;
    QImage image;
    std::string error;
    int rc = 0;
    {
        py::gil_scoped_release unlocked;
        gx_clear_register(0);
        std::unique_ptr<MapPane> fresh;  // a pane not kept, for this call only
        MapPane* pane = nullptr;
        bool settled = false;
        rc = scenePane(args, arrays, &fresh, &pane, &settled, &error);
        if (rc == 0) {
            if (arrays) {
                KeptScene& kept = keptScene();
                retireEvents(kept);
                kept.events = addArrayEvents(*pane, ev);
            }
            if (out.empty()) {
                image = pane->renderImage(settled ? 1 : 2);
            } else {
                QString message;
                if (pane->exportTo(QString::fromStdString(out), &message) != 0) {
                    error = message.toStdString();
                    rc = 1;
                }
            }
        }
    }
    if (rc == 2)
        throw py::value_error(error);
    if (rc != 0)
        throw Error(error);
    if (!out.empty())
        return py::none();
    py::array_t<uint8_t> pixels(
        {static_cast<size_t>(image.height()), static_cast<size_t>(image.width()), size_t(4)});
    uint8_t* dst = pixels.mutable_data();
    {
        py::gil_scoped_release unlocked;
        copyRgba(image, dst);
    }
    return std::move(pixels);
}

}  // namespace

void bindRender(py::module_& m)
{
    m.def("_render_map", &renderMap, py::arg("width"), py::arg("height"), py::arg("db"),
          py::arg("options"), py::arg("events"), py::arg("select"), py::arg("legend"),
          py::arg("scale"), py::arg("title"), py::arg("graticule"), py::arg("out"));
    m.def(
        "_release_scene",
        [] {
            KeptScene& kept = keptScene();
            retireEvents(kept);
            if (kept.freeing.valid())
                kept.freeing.wait();
            kept.pane.reset();
            kept.key.clear();
        },
        "Lets the kept map of array events go.");
    m.def(
        "_set_reference", [](bool on) { gx_set_reference(GxReference::PythonArrays, on); },
        "Benchmarks only: the plain way of letting events go and converting pixels.");
}

}  // namespace vexkit_python
