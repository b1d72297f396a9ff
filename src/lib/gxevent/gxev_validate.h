// Value checks of event database rows: a row that parses but holds a value no
// column can hold (a latitude of 95, a depth of 9000 km, a magnitude of 40)
// is refused by readers and writers alike. Null values (-999, the time null
// -9999999999.999, a field's own null) always pass.
#pragma once

#include <string>

#include "css30_schema.h"

// 0 when every checked field of the row holds a possible value, else -1 with
// the reason in *why ("lat 95 outside -90..90").
int css_check_values(const CssRow& row, std::string* why);
int css_check_values(const CssRecord& record, std::string* why);
