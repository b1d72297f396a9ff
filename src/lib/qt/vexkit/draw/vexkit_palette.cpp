// Colour ramps: see vexkit_palette.h. The samples are the published viridis
// and cividis maps (matplotlib's tables, CC0) at t = 0, 1/16, ..., 1.
#include "vexkit_palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sixteen intervals lie between the samples. A table with fewer entries would still compile, its
// tail filled with zeros, which read as black.
constexpr int kSamples = 17;

const unsigned kViridis[kSamples] = {
    0x440154, 0x48186a, 0x472d7b, 0x424086, 0x3b528b, 0x33638d, 0x2c728e, 0x26828e, 0x21918c,
    0x1f9f88, 0x27ad81, 0x3dbc74, 0x5cc863, 0x81d34d, 0xaadc32, 0xd5e21a, 0xfde725};

const unsigned kCividis[kSamples] = {
    0x00224e, 0x002e6a, 0x1a386f, 0x32436d, 0x434e6c, 0x535a6d, 0x61656f, 0x6f7073, 0x7d7c78,
    0x8b8778, 0x9a9376, 0xaaa073, 0xbbad6d, 0xccba64, 0xddc858, 0xefd748, 0xfee838};

// Both lookups walk this table; a new ramp also needs its samples chosen in vexkit_palette_color.
const struct {
    const char* name;
    int palette;
} kNames[] = {{"classic", VEX_PALETTE_CLASSIC},
              {"viridis", VEX_PALETTE_VIRIDIS},
              {"cividis", VEX_PALETTE_CIVIDIS}};

int channel(unsigned rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xff); }

}  // namespace

int vexkit_palette_by_name(const char* name)
{
    // Matching is exact and case-sensitive; a null name falls through to -1.
    for (const auto& n : kNames)
        if (name && std::strcmp(name, n.name) == 0)
            return n.palette;
    return -1;
}

const char* vexkit_palette_name(int palette)
{
    for (const auto& n : kNames)
        if (n.palette == palette)
            return n.name;
    return "classic";
}

QColor vexkit_palette_color(int palette, double t)
{
    const unsigned* table = palette == VEX_PALETTE_VIRIDIS   ? kViridis
                            : palette == VEX_PALETTE_CIVIDIS ? kCividis
                                                             : nullptr;
    if (!table)
        return QColor();
    // NaN is caught first because std::clamp would pass it on, and converting it to int is
    // undefined.
    const double x = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0) * (kSamples - 1);
    // The cap keeps table[i + 1] in range: t = 1 gives x = 16, i = 15, f = 1, exactly the last
    // sample.
    const int i = std::min(kSamples - 2, static_cast<int>(x));
    const double f = x - i;
    // Each channel blends separately: viridis at t = 1/32 has f = 0.5, so red 68 and 72 give 70.
    auto mix = [&](int shift) {
        return static_cast<int>(std::lround(channel(table[i], shift) * (1.0 - f) +
                                            channel(table[i + 1], shift) * f));
    };
    return QColor(mix(16), mix(8), mix(0));
}
