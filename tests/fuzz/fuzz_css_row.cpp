// Row parser fuzz target: any bytes as a row of any table must be parsed or
// refused without a crash, and a parsed row must write and read back stably.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "css30_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<std::string>& tables = css_table_names();
    const CssSchema& schema = *css_schema(tables[data[0] % tables.size()]);
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    CssRow row;
    std::string why;
    if (css_parse_row(schema, line, &row, &why) != 0) {
        if (why.empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    std::string once;
    if (!CssRecord(row).format(&once, &why))
        return 0;  // e.g. "1e5" in a field whose format cannot write it so short
    CssRow again;
    if (css_parse_row(schema, once, &again, &why) != 0)
        std::abort();  // what the writer writes, the reader reads
    std::string twice;
    if (!CssRecord(again).format(&twice, &why) || twice != once)
        std::abort();
    double t = 0;
    css_parse_lddate(line, &t);
    return 0;
}
