// The parts of vexkit.render_map that have a kept plain version beside them
// (PyRenderReference.cpp): letting the events of the map before go, and
// handing the rendered pixels to the array.
#pragma once

#include <QImage>

#include <cstdint>
#include <future>

#include "VexPolypoint.h"

namespace vexkit_python {

// Deletes `old`; its points may go on a thread, whose future it returns
// (invalid when nothing is left to do).
std::future<void> letGoOfEvents(VexPolypoint* old);
std::future<void> letGoOfEventsReference(VexPolypoint* old);

// Whether no point is a beachball (those share a cache and go at once).
bool plainPoints(const VexpolypointPoint* points, int n);
// Frees the points' own parts and the array.
void freePoints(VexpolypointPoint* points, int n);

// The image's pixels as rows of R, G, B, A bytes at `dst`
// (height x width x 4).
void copyRgba(const QImage& image, uint8_t* dst);
void copyRgbaReference(const QImage& image, uint8_t* dst);

}  // namespace vexkit_python
