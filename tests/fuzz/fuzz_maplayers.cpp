// Map-layer definitions and the texts that pick and switch layers: the input
// is lines "OPTION VALUE-TEXT" separated by lines "%%", each set on one map
// in turn (maplayer_definitions, maplayers, define_maplayers_template,
// maplayers_template, maplayer_show, maplayer_hide,
// maplayer_visibility_toggle, maptaskbar_buttons_definitions, ...).
#include "VexMap.h"
#include "fuzz_support.h"
#include "vexkit_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    static vexkit_test::TestViewport* view = new vexkit_test::TestViewport(120, 80, -180, 180, -90, 90);
    static VexMap* map = new VexMap(view->vp);
    for (const std::string& block : fuzz::parts(fuzz::text(data, size), "\n%%\n", 16)) {
        const size_t blank = block.find_first_of(" \n");
        const std::string option = block.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : block.substr(blank + 1);
        if (map->hasOption(option.c_str()))
            map->configureValue(option.c_str(), value.c_str());
    }
    char* text = map->configureInfo("maplayers");
    std::free(text);
    fuzz::quiet();
    return 0;
}
