// The compiled part of the Python package `vexkit` (vexkit._vexkit): the
// event view, map rendering, statistics and the widget for PyQt programs.
// The package's Python files shape the arguments and build the arrays.
#include <pybind11/pybind11.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include "GxWorkerPool.h"
#include "ViewerOptions.h"
#include "gx_error.h"

#include "vexkit_python_p.h"

namespace py = pybind11;

namespace vexkit_python {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ensureRuntimeDir();
    applyViewerProcessSettings();  // as the viewer chooses them
    // Qt keeps argc by reference: both live as long as the process.
    static int argc = 1;
    static char name[] = "vexkit";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // for the process's lifetime, as in a program
    gx_set_complaints_quiet(false);
}

std::string takeLibraryError()
{
    std::string text = gx_error_text();
    gx_clear_register(0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace vexkit_python

PYBIND11_MODULE(_vexkit, m)
{
    m.doc() = "vexkit: seismology maps and catalogues (compiled part)";
    static py::exception<vexkit_python::Error> error(m, "Error", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const vexkit_python::Error& e) {
            PyErr_SetString(error.ptr(), e.what());
        }
    });
    m.def(
        "_stop_workers", [] { GxWorkerPool::stopShared(); },
        "Stops the shared worker threads (at interpreter exit).");
    vexkit_python::bindEventView(m);
    vexkit_python::bindRender(m);
    vexkit_python::bindStats(m);
    vexkit_python::bindWidget(m);
}
