// .gxm files drawn, not only read: a file (gxm_sample.h) opened by
// VexMapData and every resolution drawn on each projection
// (mapdata_draw.h).
#include "fuzz_support.h"
#include "gxm_sample.h"
#include "mapdata_draw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    const std::vector<unsigned char> bytes = gxm_sample::gxmFile(data, size);
    const std::string path = fuzz::scratch(".gxm");
    if (!fuzz::writeFile(path, std::string(bytes.begin(), bytes.end())))
        return 0;
    static vexkit_test::TestViewport* view = new vexkit_test::TestViewport(96, 64);
    mapdata_draw::drawEveryProjection(path, *view);
    fuzz::quiet();
    return 0;
}
