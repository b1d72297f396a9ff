// .gxm files the drawing fuzz target found faults with, drawn again on every
// projection; the sanitizer builds (make sanitize) catch a return of the
// fault, the others check that drawing still ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gx_error.h"
#include "gxm_sample.h"
#include "mapdata_draw.h"
#include "vexkit_fixture.h"

TEST(MapDataFuzzFindings, DamagedFilesDrawWithoutFault)
{
    const struct {
        const char* label;
        std::vector<unsigned char> input;  // fuzz input: byte 0 odd, then patches
    } cases[] = {
        // A grid origin patched to 1.7e251: the interpolated image warp turned
        // the pixel's grid row into a long without a range check.
        {"grid origin far outside any long", {0xff, 0x10, 0x77, 0x74, 0x72, 0x61, 0xc8, 0x02}},
    };
    vexkit_test::ErrorCapture errors;
    vexkit_test::TestViewport view(96, 64);
    const std::string path = "/tmp/vexkit_mapdata_finding_" + std::to_string(getpid()) + ".gxm";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<unsigned char> file = gxm_sample::gxmFile(c.input.data(), c.input.size());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        EXPECT_TRUE(mapdata_draw::drawEveryProjection(path, view)) << errors.text();
    }
    std::remove(path.c_str());
}
