// What both image paths of VexMapData share per pixel: the colour of a grid
// pixel (an elevation through the colour table or stored red, green, blue,
// with the optional lightness remap) and the tile stream in use. Inline,
// since it runs once per image pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "VexMapData.h"
#include "gx_error.h"

namespace vexmapdata {

inline uint32_t argb(int red, int green, int blue)
{
    return 0xff000000u | (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
}

// Keeps each component's distance from the middle of its lightness and moves
// that middle.
__attribute__((always_inline)) inline void remap_lightness(int* rgb, double gamma, double lightmin)
{
    const int lo = std::min({rgb[0], rgb[1], rgb[2]});
    const int hi = std::max({rgb[0], rgb[1], rgb[2]});
    const int mid = (hi + lo) / 2;
    double light = ((hi + lo) * 0.5) / 255.0;
    if (gamma > 0.0)
        light = std::pow(light, gamma);
    light = (1.0 - lightmin) * light + lightmin;
    const int newmid = static_cast<int>(light * 255.0);
    for (int k = 0; k < 3; ++k)
        rgb[k] = std::clamp(rgb[k] - mid + newmid, 0, 255);
}

// The pixel at byte `offset` of a decoded tile stream.
__attribute__((always_inline)) inline uint32_t pixel_argb(const unsigned char* stream, long offset, bool elevation,
                           const VexMapDataColorTable& colors, bool remap, double gamma,
                           double lightmin)
{
    // Without the remap the components go straight into the pixel.
    if (!remap && !elevation)
        return argb(stream[offset], stream[offset + 1], stream[offset + 2]);
    int rgb[3];
    if (elevation) {
        int16_t e;
        std::memcpy(&e, stream + offset, sizeof e);
        const int index = std::clamp(e - colors.ecpt, 0, colors.ncpt - 1);
        const CPT& cpt = colors.cpt[index];
        rgb[0] = cpt.red;
        rgb[1] = cpt.green;
        rgb[2] = cpt.blue;
    } else {
        rgb[0] = stream[offset];
        rgb[1] = stream[offset + 1];
        rgb[2] = stream[offset + 2];
    }
    if (remap)
        remap_lightness(rgb, gamma, lightmin);
    return argb(rgb[0], rgb[1], rgb[2]);
}

// The decoded stream of the tile a worker used last, fetched again only when
// the tile changes; with `keep`, the streams of the tiles used in this image
// are kept too, fetched from the reader once per tile (it keeps them until
// cleanCache, and each fetch stamps a clock all workers share). A tile that
// cannot be read is reported once per worker and image.
class TileStreams {
public:
    TileStreams(VexMapData& data, bool on_worker, bool keep = false)
        : data_(data), on_worker_(on_worker), keep_(keep)
    {
    }

    const unsigned char* get(int itile)
    {
        if (itile == last_)
            return stream_;
        if (!keep_)
            return fetch(itile);
        Slot& slot = slots_[unsigned(itile) % kSlots];
        if (slot.tile == itile) {
            last_ = itile;
            stream_ = slot.stream;
            return stream_;
        }
        fetch(itile);
        slot = {itile, stream_};
        return stream_;
    }

private:
    static constexpr unsigned kSlots = 64;
    struct Slot {
        int tile = -1;
        const unsigned char* stream = nullptr;
    };

    const unsigned char* fetch(int itile)
    {
        last_ = itile;
        unsigned char* s = nullptr;
        stream_ = data_.getTileGrid(data_.resolution, itile, &s) < 0 ? nullptr : s;
        if (!stream_) {
            // A broken tile would otherwise repeat it for every pixel row.
            if (!complained_)
                gx_complain(0, "fill_image: getTileGrid() error.\n");
            complained_ = true;
            // Nobody reads a pool thread's register.
            if (on_worker_)
                gx_clear_register(0);
        }
        return stream_;
    }

    VexMapData& data_;
    bool on_worker_;
    bool keep_;
    int last_ = -1;
    const unsigned char* stream_ = nullptr;
    bool complained_ = false;
    Slot slots_[kSlots];
};

}  // namespace vexmapdata
