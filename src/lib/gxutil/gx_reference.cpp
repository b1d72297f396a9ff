// One word of bits, read relaxed: a switch is flipped between runs, never
// while a paint that asks it is under way.
#include "gx_reference_p.h"

#include <atomic>

namespace {
std::atomic<unsigned> switches{0};

unsigned bit(GxReference which) { return 1u << static_cast<unsigned>(which); }
}  // namespace

bool gx_reference(GxReference which)
{
    return (switches.load(std::memory_order_relaxed) & bit(which)) != 0;
}

void gx_set_reference(GxReference which, bool on)
{
    if (on)
        switches.fetch_or(bit(which), std::memory_order_relaxed);
    else
        switches.fetch_and(~bit(which), std::memory_order_relaxed);
}
