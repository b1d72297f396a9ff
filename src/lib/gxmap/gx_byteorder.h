// Conversion of 32-bit values from network byte order (big-endian) to host order.
#pragma once

#include <cstdint>

inline uint32_t gx_uint32_from_network(uint32_t value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(value);
#else
    return value;
#endif
}

inline int32_t gx_int32_from_network(int32_t value) {
    return static_cast<int32_t>(gx_uint32_from_network(static_cast<uint32_t>(value)));
}

// The inverse conversion is the same swap.
inline uint32_t gx_uint32_to_network(uint32_t value) { return gx_uint32_from_network(value); }
