// Position expressions ("0.5v", "fbottom+10", "-1r-1", "5d") on linear and
// logarithmic axes, with and without a reference text: any text gives a
// result or a failure, never a crash or a non-finite pixel. The input is the
// x expression, a newline and the y expression; byte 0 picks the axes.
#include <cmath>

#include "VexText.h"
#include "fuzz_support.h"
#include "vexkit_fixture.h"
#include "vexkit_position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::application();
    static vexkit_test::TestViewport* view = [] {
        auto* v = new vexkit_test::TestViewport(400, 300, 1, 100, -5, 5);
        return v;
    }();
    static VexText* reference = new VexText(view->vp, "reference", "0.25v", "0.5v");
    view->set("xmode", data[0] % 2 ? "log" : "lin");
    const std::vector<std::string> xy = fuzz::parts(fuzz::text(data + 1, size - 1), "\n", 2);
    const std::string x = xy[0], y = xy.size() > 1 ? xy[1] : "";
    double px = 0, py = 0;
    if (vexkit_get_pixels(&view->record(), x.c_str(), y.c_str(), &px, &py,
                          data[0] % 4 >= 2 ? reference : nullptr) == 0)
        fuzz::check(std::isfinite(px) && std::isfinite(py));
    int pixels = 0;
    vexkit_GetPixels(x.c_str(), &pixels);
    fuzz::quiet();
    return 0;
}
