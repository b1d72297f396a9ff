// The plain versions of render_map's hand-over steps, for the benchmark's
// ratio: the item deleted with its paths on the calling thread, and the
// pixels converted by Qt and then copied.
#include <cstring>
#include <utility>

#include "PyRender_p.h"

namespace vexkit_python {

std::future<void> letGoOfEventsReference(VexPolypoint* old)
{
    VexpolypointPoint* points = old->polypoint.point;
    const int n = old->polypoint.npts;
    const bool plain = plainPoints(points, n);
    if (plain) {
        old->polypoint.point = nullptr;
        old->polypoint.npts = 0;
    }
    delete old;
    if (!plain)
        return {};
    return std::async(std::launch::async, [points, n] { freePoints(points, n); });
}

void copyRgbaReference(const QImage& image, uint8_t* dst)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const size_t row = static_cast<size_t>(rgba.width()) * 4;
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(dst + static_cast<size_t>(y) * row, rgba.constScanLine(y), row);
}

}  // namespace vexkit_python
