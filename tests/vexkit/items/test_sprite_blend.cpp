// The sprite blend on each instruction set (the widest the processor has,
// SSE2, and the portable code) against QPainter::drawImage: the same bytes
// for any opacity, stamp size (every tail of a vector register), clip and
// destination format, stamps reaching past the clip included.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <random>
#include <string>
#include <vector>

#include "gx_reference_p.h"
#include "vexkit_sprite_blend.h"

namespace {

// Neither size is a multiple of four: a full row is 16 groups of four pixels and 3 left over, so
// rows clipped at the right edge end in a partial register.
constexpr int kWidth = 67, kHeight = 53;

// A random premultiplied pixel; some wholly clear, some opaque.
QRgb premultiplied(std::mt19937& random)
{
    // Of the six kinds, 0 gives a clear pixel and 1 an opaque one; the other four draw an alpha
    // from 0 to 255.
    const int kind = static_cast<int>(random() % 6);
    const int alpha = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(random() % 256);
    // A premultiplied channel may not exceed its alpha, hence the modulus alpha + 1: at alpha 10 a
    // channel is 0 to 10. A clear pixel gets zeros without drawing a number.
    auto channel = [&] { return alpha ? static_cast<int>(random() % (alpha + 1)) : 0; };
    // Separate declarators fix the order of the draws. Calls placed directly in the arguments of
    // qRgba could run in any order and give other pixels for the same seed.
    const int r = channel(), g = channel(), b = channel();
    return qRgba(r, g, b, alpha);
}

// The stamps hold bare pointers into the sheet's pixels, so the sheet must live as long as the
// list. A copied Stamps shares the sheet's data, which keeps the copied pointers valid.
struct Stamps {
    QImage sheet;  // the stamps' images, side by side with rows longer than theirs
    std::vector<VexSpriteStamp> list;
};

// The same seed gives the same stamps, as both the generator and the modulus are fixed by the
// language.
Stamps make_stamps(unsigned seed)
{
    std::mt19937 random(seed);
    Stamps s;
    s.sheet = QImage(400, 20, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < s.sheet.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(s.sheet.scanLine(y));
        for (int x = 0; x < s.sheet.width(); ++x)
            line[x] = premultiplied(random);
    }
    // Opacities are in 256ths, so 256 is full strength. The values 0 and -3 must draw nothing.
    const int alphas[] = {256, 256, 255, 128, 127, 1, 0, -3};
    for (int k = 0; k < 400; ++k) {
        VexSpriteStamp st{};
        // Widths cycle through 1 to 19: k = 18 gives 19, k = 19 gives 1 again.
        st.width = 1 + k % 19;
        st.height = 1 + static_cast<int>(random() % 12);
        // The modulus keeps left + width below the sheet's 400 columns, so a stamp stays within
        // its row; top is limited in the same way.
        const int left = static_cast<int>(random() % (s.sheet.width() - st.width));
        const int top = static_cast<int>(random() % (s.sheet.height() - st.height));
        // constScanLine does not detach the image, so pointers taken for earlier stamps stay good.
        // A pixel is 4 bytes.
        st.bits = s.sheet.constScanLine(top) + left * 4;
        st.bpl = static_cast<int>(s.sheet.bytesPerLine());
        // x runs from -10 to 76 on an image 67 wide, so some stamps hang over an edge and some
        // miss the image altogether.
        st.x = static_cast<int>(random() % (kWidth + 20)) - 10;
        st.y = static_cast<int>(random() % (kHeight + 20)) - 10;
        // Every third stamp takes any opacity from 0 to 256; the others pick from the table, which
        // favours the limits.
        st.alpha = k % 3 ? alphas[random() % 8] : static_cast<int>(random() % 257);
        s.list.push_back(st);
    }
    return s;
}

// RGB32 pixels get alpha 255, the value Qt keeps in that byte, since the comparison later covers
// all 32 bits.
QImage destination(QImage::Format format, unsigned seed)
{
    std::mt19937 random(seed);
    QImage image(kWidth, kHeight, format);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            line[x] = format == QImage::Format_RGB32 ? premultiplied(random) | 0xff000000u
                                                     : premultiplied(random);
    }
    return image;
}

// What QPainter writes for the stamps in order, clipped to `clip`.
QImage painted(QImage image, const Stamps& stamps, const QRect& clip)
{
    QPainter painter(&image);
    painter.setClipRect(clip);
    for (const VexSpriteStamp& st : stamps.list) {
        // QPainter limits opacity to 0 to 1, so these stamps would add nothing.
        if (st.alpha <= 0)
            continue;
        // This QImage wraps the sheet's memory without copying it; bpl is the sheet's row length,
        // not the stamp's.
        const QImage sprite(st.bits, st.width, st.height, st.bpl, QImage::Format_ARGB32_Premultiplied);
        painter.setOpacity(st.alpha / 256.0);
        painter.drawImage(QPoint(st.x, st.y), sprite);
    }
    return image;
}

QImage blended(QImage image, const Stamps& stamps, const QRect& clip)
{
    // The non-const bits() detaches the by-value image from the caller's, so the caller's picture
    // stays as it was and can serve the next run.
    vexkit_blend_sprites(image.bits(), image.bytesPerLine(), clip, stamps.list.data(),
                         stamps.list.size());
    return image;
}

// Counts pixels, not bytes: one differing channel, alpha included, makes the whole pixel count
// once. Both images must have the same size.
long differing(const QImage& a, const QImage& b)
{
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += reinterpret_cast<const QRgb*>(a.constScanLine(y))[x] !=
                 reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
    return n;
}

TEST(SpriteBlend, EachInstructionSetWritesTheBytesQtWrites)
{
    const Stamps stamps = make_stamps(11);
    const struct {
        const char* label;
        QRect clip;
    } clips[] = {
        {"whole image", QRect(0, 0, kWidth, kHeight)},
        {"inner box", QRect(9, 7, 31, 23)},
        {"one column", QRect(20, 0, 1, kHeight)},
        {"one row", QRect(0, 30, kWidth, 1)},
    };
    const struct {
        const char* label;
        GxReference code;  // forced, or (a switch left off) the widest one
        bool forced;
    } codes[] = {
        {"widest", GxReference::SpriteBlendSse2, false},
        {"sse2", GxReference::SpriteBlendSse2, true},
        {"portable", GxReference::SpriteBlendScalar, true},
    };
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32})
        for (const auto& c : clips) {
            const QImage before = destination(format, 5);
            const QImage expected = painted(before, stamps, c.clip);
            // The stamps change what they reach.
            EXPECT_GT(differing(before, expected), c.clip.width() * c.clip.height() / 4);
            for (const auto& code : codes) {
                SCOPED_TRACE(std::string(c.label) + ", " + code.label +
                             (format == QImage::Format_RGB32 ? ", opaque image" : ""));
                // The scope object lives for one pass of the loop, so the blend below runs while
                // it is in force.
                const GxReferenceScope on(code.code, code.forced);
                EXPECT_EQ(differing(blended(before, stamps, c.clip), expected), 0);
            }
        }
}

TEST(SpriteBlend, EmptyClipsAndClearStampsLeaveTheImage)
{
    const Stamps stamps = make_stamps(12);
    const QImage before = destination(QImage::Format_ARGB32_Premultiplied, 6);
    for (const GxReference code : {GxReference::SpriteBlendSse2, GxReference::SpriteBlendScalar}) {
        const GxReferenceScope on(code);
        // A default QRect has no width or height; the next clip has a height of 5 but no width.
        EXPECT_TRUE(blended(before, stamps, QRect()) == before);
        EXPECT_TRUE(blended(before, stamps, QRect(10, 10, 0, 5)) == before);
        // Stamps wholly outside the clip, and of no opacity.
        Stamps apart = stamps;
        // Odd opacities, -3 included because -3 % 2 is -1, are moved right by 97. The leftmost x
        // of -10 becomes 87, beyond the last column 66. Even ones lose their opacity instead, so
        // no stamp is left that could mark the image.
        for (VexSpriteStamp& st : apart.list) {
            if (st.alpha % 2)
                st.x += kWidth + 30;
            else
                st.alpha = 0;
        }
        EXPECT_TRUE(blended(before, apart, QRect(0, 0, kWidth, kHeight)) == before);
    }
}

}  // namespace
