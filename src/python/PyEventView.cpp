// vexkit.EventView's compiled part: an event view on a database (flat files
// or a PostgreSQL URI), its window on the catalogue, and its events as
// numpy columns. Reading runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "GxEventWindow.h"
#include "KeyedMap.h"
#include "PtrList.h"
#include "VexAnalysisEvents.h"
#include "gx_error.h"
#include "gxev_source.h"

#include "vexkit_python_p.h"

namespace py = pybind11;

namespace vexkit_python {
namespace {

// An event view for Python: the database name is shown without its password
// in every message and in `name`.
class PyEventView {
public:
    PyEventView(const std::string& db, const std::map<std::string, std::string>& window)
        : db_(db), view_(nullptr)
    {
        GxEventWindow w;
        for (const auto& [key, text] : window) {
            std::string why;
            if (!gxev_set_window_bound(key, text, &w, &why))
                throw py::value_error("EventView: " + key + " '" + text + "': " + why);
        }
        int rc = 0;
        {
            py::gil_scoped_release unlocked;
            gx_clear_register(0);
            rc = view_.setWindow(w);
            if (rc == 0)
                rc = view_.openDatabase(db.c_str());
            if (rc == 0)
                rc = view_.refreshEvents(&events_);
        }
        if (rc != 0) {
            // The library's first line says why; the rest repeats it.
            std::string why = takeLibraryError();
            why = why.substr(0, why.find('\n'));
            throw Error("cannot open the event database '" + name() + "'" +
                        (why.empty() ? "" : ": " + why));
        }
    }

    std::string name() const { return gxev_display_name(db_); }
    const std::string& db() const { return db_; }
    const GxEventWindow& window() const { return view_.window(); }
    long windowTotal() const { return view_.windowTotal(); }
    long count() const { return events_ ? events_->size() : 0; }

    // Reads what was added or changed; the changed tables by name ("appended"
    // or "reset") and the events' count before and after.
    py::dict refresh()
    {
        const long before = count();
        std::map<std::string, std::string> tables;
        int rc = 0;
        {
            py::gil_scoped_release unlocked;
            KeyedMap* changes = nullptr;
            rc = view_.checkChanges(&changes);
            if (rc > 0) {
                bool reset = false;
                for (const auto& [table, code] : *changes) {
                    const bool whole = reinterpret_cast<intptr_t>(code) == 3;
                    tables[table] = whole ? "reset" : "appended";
                    reset = reset || whole;
                }
                if (reset)
                    rc = view_.reset();
            }
            delete changes;
            if (rc >= 0)
                rc = view_.refreshEvents(&events_);
        }
        if (rc < 0)
            throw Error("cannot refresh the event database '" + name() +
                        "': " + takeLibraryError());
        py::dict out;
        out["tables"] = tables;
        out["before"] = before;
        out["count"] = count();
        return out;
    }

    // The events as columns: time, latitude, longitude, depth, magnitude
    // (NaN where missing), magtype, evid, orid, and the moment tensor (mrr,
    // mtt, mpp, mrt, mrp, mtp; NaN rows without one).
    py::dict columns() const
    {
        const std::vector<VexSeismicEvent> events = vex_seismic_events(events_);
        const size_t n = events.size();
        py::array_t<double> time(n), lat(n), lon(n), depth(n), mag(n);
        py::array_t<int64_t> evid(n), orid(n);
        py::array_t<double> tensor({n, size_t(6)});
        std::vector<std::string> magtype(n);
        auto t = time.mutable_unchecked<1>(), la = lat.mutable_unchecked<1>(),
             lo = lon.mutable_unchecked<1>(), de = depth.mutable_unchecked<1>(),
             ma = mag.mutable_unchecked<1>();
        auto ev = evid.mutable_unchecked<1>(), orv = orid.mutable_unchecked<1>();
        auto te = tensor.mutable_unchecked<2>();
        static const char* const fields[] = {"tmrr", "tmtt", "tmpp", "tmrt", "tmrp", "tmtp"};
        size_t k = 0;
        for (int i = 0; events_ && i < events_->size(); ++i) {
            void* p = events_->get(i);
            const auto* e = static_cast<const GXEVEvent*>(p);
            if (!e->pref_origin || k >= n)
                continue;
            const VexSeismicEvent& s = events[k];
            t(k) = s.time, la(k) = s.lat, lo(k) = s.lon, de(k) = s.depth, ma(k) = s.magnitude;
            magtype[k] = s.magtype;
            ev(k) = s.evid;
            orv(k) = e->pref_origin->orid;
            double m[6];
            bool ok = e->pref_moment != nullptr;
            for (int j = 0; j < 6 && ok; ++j)
                ok = gx_db_get_double(e->pref_moment->dbmt, fields[j], &m[j]) == 0 &&
                     std::isfinite(m[j]);
            if (e->pref_moment && !ok)
                gx_clear_register(0);
            for (int j = 0; j < 6; ++j)
                te(k, j) = ok ? m[j] : NAN;
            ++k;
        }
        py::dict out;
        out["time"] = time, out["latitude"] = lat, out["longitude"] = lon, out["depth"] = depth;
        out["magnitude"] = mag, out["magtype"] = magtype, out["evid"] = evid, out["orid"] = orid;
        out["tensor"] = tensor;
        return out;
    }

private:
    std::string db_;
    GxEventView view_;
    PtrList* events_ = nullptr;  // the view's
};

}  // namespace

void bindEventView(py::module_& m)
{
    py::class_<PyEventView>(m, "_EventView")
        .def(py::init<const std::string&, const std::map<std::string, std::string>&>(),
             py::arg("db"), py::arg("window"))
        .def_property_readonly("name", &PyEventView::name)
        .def_property_readonly("db", &PyEventView::db)
        .def_property_readonly("window_total", &PyEventView::windowTotal)
        .def("__len__", &PyEventView::count)
        .def("refresh", &PyEventView::refresh)
        .def("columns", &PyEventView::columns);
}

}  // namespace vexkit_python
