// Small helpers shared by the widgets and drawing functions.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>


// Pixel rounding, half away from zero. Values beyond +-1e9 (and NaN) are
// clamped so that they never overflow an int.
inline int vexkit_round(double v)
{
    if (!(std::fabs(v) < 1e9))
        return v < 0 ? -1000000000 : 1000000000;
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// A data-vector option value "handle" or "handle:N": the handle and N (0 without a colon).
inline void vexkit_split_vector_handle(const char* value, std::string* handle, int* index)
{
    const char* colon = std::strchr(value, ':');
    *handle = colon ? std::string(value, colon) : std::string(value);
    *index = colon ? std::atoi(colon + 1) : 0;
}

// Which store holds an option value's vector: 1 (one-dimensional), 2 (two-dimensional,
// tried only when no one-dimensional vector has that handle; the failed first lookup
// leaves nothing in the error register) or 0 (neither).
int vexkit_vector_dimensions(const char* value);
