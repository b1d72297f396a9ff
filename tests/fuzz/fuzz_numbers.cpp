// Tick values and number texts: vexkit_get_nice_fvals on any range, length
// and increments (from the first 48 bytes as doubles), then every tick value
// printed with the format given by the rest of the input. Counts stay within
// VEXKIT_MAX_TICK_VALUES and texts within their buffer.
#include <cmath>
#include <cstring>

#include "fuzz_support.h"
#include "vexkit_ticks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    double v[6] = {0, 10, 500, 50, 0, 0};
    const size_t numbers = std::min(size, sizeof v);
    std::memcpy(v, data, numbers);
    const std::string format = fuzz::text(data + numbers, size - numbers);
    fuzz::quiet();
    double start_big = 0, start_sml = 0, incr_big = v[4], incr_sml = v[5];
    int n_big = 0, n_sml = 0;
    char text[VEXKIT_NUMBER_TEXT_SIZE];
    if (vexkit_get_nice_fvals(v[0], v[1], v[2], v[3], &start_big, &n_big, &incr_big, &start_sml,
                              &n_sml, &incr_sml)) {
        fuzz::check(n_big >= 0 && n_big <= VEXKIT_MAX_TICK_VALUES);
        fuzz::check(n_sml >= 0 && n_sml <= VEXKIT_MAX_TICK_VALUES);
        for (int i = 0; i < n_big; ++i) {
            vexkit_nice_number(start_big + i * incr_big, format.c_str(), text);
            fuzz::check(std::strlen(text) < sizeof text);
        }
    }
    for (double x : {v[0], v[1], -v[2], v[3] * 1e-300}) {
        vexkit_nice_number(x, "auto", text);
        vexkit_nice_number(x, format.c_str(), text);
    }
    vexkit_number_format_ok(format.c_str());
    fuzz::quiet();
    return 0;
}
