// The .vxp scene builder of vexplot: any description is built or refused
// with a message, then painted small. Descriptions naming device or system
// files are skipped: a map layer would try to open them.
#include "fuzz_support.h"
#include "scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    const std::string description = fuzz::text(data, size);
    for (const char* path : {"/dev", "/proc", "/sys"})
        if (description.find(path) != std::string::npos)
            return 0;
    try {
        Scene scene(description.c_str(), 96, 64);
        scene.render(96, 64);
        scene.click(90, 8, false);
        scene.render(96, 64);
    } catch (const Failure& failure) {
        fuzz::check(!failure.message.empty());
    }
    fuzz::quiet();
    return 0;
}
