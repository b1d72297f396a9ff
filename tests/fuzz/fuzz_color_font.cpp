// Colour and font texts: Vex_ParseColor and Vex_ParseFont on any text, twice
// (the second parse of the same text changes nothing), and a copy of the
// colour read back.
#include "Vex.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    const std::string input = fuzz::text(data, size);
    const char* text = input.c_str();

    Vex_Color colour{nullptr, nullptr};
    const int first = Vex_ParseColor(text, &colour);
    if (first >= 0)
        fuzz::check(Vex_ParseColor(text, &colour) == 0);
    else
        fuzz::check(first == -1 && !colour.color && !colour.color_name);
    Vex_Color copy{nullptr, nullptr};
    Vex_CopyColor(&colour, &copy);
    Vex_ClearColor(&copy);
    Vex_ClearColor(&colour);

    Vex_Font font{nullptr, -1, -1, 0, nullptr};
    const int f = Vex_ParseFont(text, &font);
    if (f == 1)
        fuzz::check(Vex_ParseFont(text, &font) == 0);
    Vex_ClearFont(&font);
    fuzz::quiet();
    return 0;
}
