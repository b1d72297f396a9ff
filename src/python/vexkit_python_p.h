// Shared pieces of the Python module: the exception that carries the
// library's messages, the one application the module's widgets live in, and
// the bindings each source file adds to the module.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace vexkit_python {

// Raised as vexkit.Error (a RuntimeError) with the library's message.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes the process's QApplication when there is none (offscreen unless
// QT_QPA_PLATFORM says otherwise), with the programs' settings for reading
// databases. Call with the GIL held.
void ensureApplication();

// The library's pending messages, joined and cleared ("" when none).
std::string takeLibraryError();

void bindEventView(pybind11::module_& m);
void bindRender(pybind11::module_& m);
void bindStats(pybind11::module_& m);
void bindWidget(pybind11::module_& m);

}  // namespace vexkit_python
