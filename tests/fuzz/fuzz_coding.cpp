// Coding texts: parsed into a record (texts in sequence, as an option is set
// again and again) and applied to points with data values from the input;
// coded sizes stay within the bound that keeps drawing cheap.
#include <cstring>

#include "VexPolypoint.h"
#include "fuzz_support.h"

namespace {

double valueAt(const uint8_t* data, size_t size, size_t i)
{
    double v = 0.0;
    if (size >= (i + 1) * sizeof v)
        std::memcpy(&v, data + size - (i + 1) * sizeof v, sizeof v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    VexpolypointCoding coding;
    std::memset(static_cast<void*>(&coding), 0, sizeof coding);
    // Lines are successive texts of the same record.
    for (const std::string& line : fuzz::parts(fuzz::text(data, size), "\n", 16))
        fuzz::check(vexkit_parse_coding(line.c_str(), &coding) == 0);
    for (int mode : {-1, int(VEX_CODING_VALUE)}) {
        VexpolypointCoding copy = coding;
        if (mode >= 0)
            copy.size = copy.fader = mode;
        VexpolypointPoint point;
        std::memset(static_cast<void*>(&point), 0, sizeof point);
        point.size_value = valueAt(data, size, 0);
        point.fader_value = valueAt(data, size, 1);
        point.color_value = valueAt(data, size, 2);
        for (int k = 0; k < 6; ++k)
            point.m[k] = valueAt(data, size, 3 + static_cast<size_t>(k));
        VexPolypoint::makeSymbol(&copy, &point);
        fuzz::check(point.size >= 0 && point.size <= 1000);
        VexPolypoint::freePoint(&point);
    }
    vexkit_clear_coding(&coding);
    fuzz::quiet();
    return 0;
}
