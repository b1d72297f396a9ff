// Time texts from anywhere: parsing must never crash or overread, and a parsed
// epoch must format back without trouble.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gx_error.h"
#include "gx_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    double epoch = 0.0;
    if (gx_str2epoch(text.c_str(), &epoch) == 0) {
        char* s = gx_epoch2str(epoch, "%G %T.%s %j %A");
        std::free(s);
    }
    // The same bytes as a format.
    char* s = gx_epoch2str(1.5e9, text.c_str());
    std::free(s);
    gx_clear_register(0);
    return 0;
}
