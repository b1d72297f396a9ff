// The option engine's value parsers and the list splitter: every built-in
// type (int, double, boolean, string) and a command line, with any text.
// Stored values are read back, and the splitter's fields never hold a blank.
#include <cmath>
#include <cstddef>

#include "GxConfigure.h"
#include "fuzz_support.h"
#include "gx_text.h"

namespace {

struct Record {
    int i;
    double d;
    int b;
    char* s;
};

Gx_ConfigureSpec* table()
{
    static Gx_ConfigureSpec specs[] = {
        {"int", "i", "0", offsetof(Record, i), 0, nullptr},
        {"double", "d", "0", offsetof(Record, d), 0, nullptr},
        {"boolean", "b", "no", offsetof(Record, b), 0, nullptr},
        {"string", "s", "", offsetof(Record, s), GX_CONFIGURE_NULL_OK, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
    return specs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    const std::string input = fuzz::text(data, size);
    Record r{};
    {
        GxConfigure engine;
        fuzz::check(engine.setConfigureSpecs(table(), &r, "Fuzz") == 0);
        for (const char* name : {"i", "d", "b", "s"}) {
            if (engine.configureValue(name, input.c_str()) == 0) {
                char* back = engine.configureInfo(name);
                std::free(back);
            }
        }
        fuzz::check(std::isfinite(r.d) && (r.b == 0 || r.b == 1));
        engine.configureCommand(input.c_str());
        engine.configureCommand(("configure i " + input).c_str());
        GxConfigure::freeStrings(table(), &r);
    }
    std::vector<std::string> fields;
    fuzz::check(gx_split_list(input.c_str(), &fields) == static_cast<int>(fields.size()));
    for (const std::string& f : fields)
        fuzz::check(!f.empty() && f.find_first_of(" \t\r\n") == std::string::npos);
    int flag = 0;
    Gx_ParseBoolean(input.c_str(), &flag);
    fuzz::quiet();
    return 0;
}
