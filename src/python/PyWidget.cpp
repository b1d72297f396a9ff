// vexkit.qt's compiled part: the viewer's event map widget made for a PyQt
// program (which wraps it with sip), with its selection handed to a Python
// callable.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GxEventView.h"
#include "MapPane.h"
#include "ViewerOptions.h"
#include "gxev_source.h"

#include "vexkit_python_p.h"

namespace py = pybind11;

namespace vexkit_python {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Turns the integer Python holds back into a pane. An address that matches no widget in Qt's list,
// or matches one of another class, ends in a ValueError.
MapPane* paneAt(uintptr_t address)
{
    // Only addresses this module handed out, of panes still alive.
    auto* widget = reinterpret_cast<QWidget*>(address);
    // The given pointer is only compared, not dereferenced; the cast works on the pointer from
    // Qt's own list.
    for (QWidget* w : QApplication::allWidgets())
        if (w == widget)
            if (auto* pane = qobject_cast<MapPane*>(w))
                return pane;
    throw py::value_error("no event map widget at that address (deleted?)");
}

// Gives None for a negative index, for an event the pane does not return and for one without a
// preferred origin, so the bindings pass any index straight through. It builds Python objects, so
// the caller must hold the GIL.
py::object eventInfo(const MapPane& pane, int index)
{
    const GXEVEvent* ev = index >= 0 ? pane.eventAt(index) : nullptr;
    if (!ev || !ev->pref_origin)
        return py::none();
    const GXEVOrigin* o = ev->pref_origin;
    py::dict out;
    out["index"] = index, out["evid"] = ev->evid, out["orid"] = o->orid;
    out["time"] = o->time, out["latitude"] = o->lat, out["longitude"] = o->lon;
    out["depth"] = o->depth;
    // An event without a preferred magnitude keeps the key with None, so the dict has the same
    // keys for each event.
    out["magnitude"] = ev->pref_magnitude ? py::cast(ev->pref_magnitude->magnitude) : py::none();
    return std::move(out);
}

// The Python callable lives as long as the connection; it is let go with
// the GIL held.
struct Callback {
    py::function f;
    explicit Callback(py::function g) : f(std::move(g)) {}
    ~Callback()
    {
        // f is emptied here because members are destroyed after this body, when held has already
        // given the GIL back; an empty function then has no reference left to drop.
        py::gil_scoped_acquire held;
        f = py::function();
    }
};

// Returns the address of an opened pane and passes its ownership to the caller. Bad arguments
// raise ValueError, other failures vexkit.Error.
uintptr_t makeWidget(const std::string& db, const Options& options, const std::string& select,
                     bool live, bool legend, bool scale, bool title)
{
    if (!QApplication::instance())
        throw Error("EventMapWidget needs the program's QApplication: make it first");
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw Error("EventMapWidget needs a QApplication (widgets), not a Q(Gui|Core)Application");
    if (select != "largest" && select != "newest" && select != "none")
        throw py::value_error("EventMapWidget: select is largest, newest or none, not '" + select +
                              "'");
    ViewerArguments args;
    args.db = db;
    args.options = options;
    args.select = select;
    args.live = live;
    args.legend = legend, args.scale = scale, args.title = title;
    args.background = true;  // a window never waits on the database
    std::unique_ptr<MapPane> pane;
    try {
        pane = std::make_unique<MapPane>(args);
    } catch (const std::exception& e) {
        // Taking the library's messages also clears them, so they do not turn up in a later error.
        throw Error(std::string(e.what()) + "\n" + takeLibraryError());
    }
    std::string error;
    const int rc = pane->open(&error);
    // Return code 2 from open is reported as a bad argument; other nonzero codes become
    // vexkit.Error. Either throw deletes the pane, which is still held by the unique_ptr.
    if (rc == 2)
        throw py::value_error(error);
    if (rc != 0)
        throw Error(error);
    return reinterpret_cast<uintptr_t>(pane.release());
}

}  // namespace

void bindWidget(py::module_& m)
{
    m.def("_event_map_widget", &makeWidget, py::arg("db"), py::arg("options"), py::arg("select"),
          py::arg("live"), py::arg("legend"), py::arg("scale"), py::arg("title"));
    m.def("_on_selection", [](uintptr_t address, py::function callback) {
        MapPane* pane = paneAt(address);
        // Copies of the slot share this one Callback, so copying the lambda leaves the Python
        // reference count alone. Each call adds a connection and replaces none.
        auto held = std::make_shared<Callback>(std::move(callback));
        // With the pane as context object the connection ends when the pane is destroyed, which
        // keeps the captured raw pointer valid inside the slot.
        QObject::connect(pane, &MapPane::selectionChanged, pane, [pane, held](int index) {
            py::gil_scoped_acquire gil;
            try {
                held->f(eventInfo(*pane, index));
            } catch (py::error_already_set& e) {
                e.discard_as_unraisable(__func__);  // a slot has no caller to raise to
            }
        });
    });
    m.def("_event_count", [](uintptr_t address) { return paneAt(address)->eventCount(); });
    m.def("_event",
          [](uintptr_t address, int index) { return eventInfo(*paneAt(address), index); });
    m.def("_selected", [](uintptr_t address) {
        const MapPane* pane = paneAt(address);
        return eventInfo(*pane, pane->selectedIndex());
    });
    m.def("_select", [](uintptr_t address, int index, bool center) {
        paneAt(address)->selectEvent(index, center);
    });
    m.def("_event_at_pixel", [](uintptr_t address, int x, int y) {
        return paneAt(address)->eventAtPixel(QPoint(x, y));
    });
    // The version of the Qt library loaded at run time; _qt_built gives the one whose headers this
    // module was compiled with, and the two can differ.
    m.def("_qt_version", [] { return std::string(qVersion()); });
    m.def("_qt_built", [] { return std::string(QT_VERSION_STR); });
}

}  // namespace vexkit_python
