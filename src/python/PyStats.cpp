// vexkit.fmd's compiled part: Mc, b with its interval and the a-value of
// magnitudes, by the same computation as `vexeventmap --stats`.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <string>
#include <vector>

#include "VexSeismicityStats.h"

#include "vexkit_python_p.h"

namespace py = pybind11;

namespace vexkit_python {
namespace {

// Checks the arguments of a magnitude statistics call, copies them into the library's event and
// option structs, runs vex_gutenberg_richter and returns its result as a Python dict. bindStats
// registers fmd as _fmd, so a bad argument raises ValueError before any event is built. Nothing is
// kept between calls.
py::dict fmd(const std::vector<double>& magnitudes, const std::vector<std::string>& magtypes,
             double bin_width, const std::string& mc_method, const std::string& magtype,
             int bootstrap, unsigned long long seed, long min_events)
{
    // Types pair with magnitudes by index, and an empty list means none are given: 3 magnitudes
    // with 2 types are refused, 3 with none pass.
    if (!magtypes.empty() && magtypes.size() != magnitudes.size())
        throw py::value_error("fmd: " + std::to_string(magtypes.size()) + " magnitude types for " +
                              std::to_string(magnitudes.size()) + " magnitudes");
    if (mc_method != "maxc" && mc_method != "gof")
        throw py::value_error("fmd: mc_method is maxc or gof, not '" + mc_method + "'");
    // Negated so that NaN, which fails both comparisons, is refused too; the ends 0.001 and 1.0
    // are accepted.
    if (!(bin_width >= 0.001 && bin_width <= 1.0))
        throw py::value_error("fmd: bin_width lies in 0.001..1");
    if (bootstrap < 0)
        throw py::value_error("fmd: bootstrap is a count of resamples, 0 or more");
    std::vector<VexSeismicEvent> events(magnitudes.size());
    for (size_t i = 0; i < magnitudes.size(); ++i) {
        events[i].magnitude = magnitudes[i];
        if (!magtypes.empty())
            events[i].magtype = magtypes[i];
    }
    VexGrOptions options;
    options.bin_width = bin_width;
    options.mc_method = mc_method;
    options.magtype = magtype;
    options.bootstrap = bootstrap;
    options.seed = seed;
    options.min_events = min_events;
    VexGrResult r;
    {
        // The computation reads only the C++ copies made above, so other Python threads may run
        // meanwhile. The block must end before the dict is built, since that needs the GIL again.
        py::gil_scoped_release unlocked;
        r = vex_gutenberg_richter(events, options);
    }
    py::dict out;
    out["count"] = r.count, out["above"] = r.above;
    out["mc"] = r.mc, out["mc_method"] = r.mc_method;
    out["b"] = r.b, out["b_lo"] = r.b_lo, out["b_hi"] = r.b_hi, out["a"] = r.a;
    out["magtype"] = r.magtype;
    out["note"] = r.note;
    out["json"] = vex_gr_json(r);
    return out;
}

}  // namespace

void bindStats(py::module_& m)
{
    m.def("_fmd", &fmd, py::arg("magnitudes"), py::arg("magtypes"), py::arg("bin_width"),
          py::arg("mc_method"), py::arg("magtype"), py::arg("bootstrap"), py::arg("seed"),
          py::arg("min_events"));
}

}  // namespace vexkit_python
