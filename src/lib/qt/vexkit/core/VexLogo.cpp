/*
 * Paints a built-in logo near the bottom-right corner of the viewport's header box. The pixels are
 * decoded once from an embedded byte array into an image that all logo items share by pointer. The
 * position is worked out at each paint, so the logo follows the box.
 */
#include "VexLogo.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

#include "logo.h"

namespace {

Gx_ConfigureSpec logoTable[] = {
    {"double", "opacity", "1.0", offsetof(VexlogoItem, opacity), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame logoFrame = {
    "VexLogo", "logo", true, false, VEX_ITEM_REGISTER,
    "VexLogo::VexLogo: init() error.", "VexLogo::init: setParent() error.",
};

constexpr int kLogoPixels = VEXKIT_LOGO_WIDTH * VEXKIT_LOGO_HEIGHT;
// The decoding loop reads four bytes for each pixel, so a shorter array would be overrun.
static_assert(sizeof(vexkit_logo_argb) == kLogoPixels * 4, "logo data is 4 bytes per pixel");

}  // namespace

QImage* vexkit_get_logo()
{
    // Native 0xAARRGGBB words, whatever the byte order of the machine; the
    // image wraps the buffer without copying.
    static uint32_t pixels[kLogoPixels];
    // The initialiser runs on the first call only; callers share this one image and must not
    // delete it.
    static QImage* image = [] {
        for (int i = 0; i < kLogoPixels; ++i) {
            const unsigned char* p = vexkit_logo_argb + 4 * i;
            // Bytes 0x80, 0x10, 0x20, 0x30 become the word 0x80102030, alpha first.
            pixels[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
        return new QImage(reinterpret_cast<uchar*>(pixels), VEXKIT_LOGO_WIDTH, VEXKIT_LOGO_HEIGHT,
                          VEXKIT_LOGO_WIDTH * 4, QImage::Format_ARGB32);
    }();
    return image;
}

VexLogo::VexLogo(VexViewport* vp) : VexItem(logoFrame)
{
    construct([&] { init(vp); });
}

VexLogo::~VexLogo() = default;

void VexLogo::init(VexViewport* vp)
{
    initItem(vp, logo, logoTable, [&] { logo.logo_image = vexkit_get_logo(); });
}

void VexLogo::draw(QPainter& painter)
{
    if (!logo.viewport || !logo.logo_image)
        return;
    const Vexheader& box = logo.viewport->header;
    // x2 and y2 are inclusive, hence the + 1. With x2 = 799 and a logo 100 wide, x is 690: the
    // logo covers columns 690 to 789 and leaves 10 free.
    const int x = box.x2 + 1 - logo.logo_image->width() - 10;
    const int y = box.y2 + 1 - logo.logo_image->height() - 10;
    if (logo.opacity != 1.0)
        painter.setOpacity(logo.opacity);
    painter.drawImage(x, y, *logo.logo_image);
}
