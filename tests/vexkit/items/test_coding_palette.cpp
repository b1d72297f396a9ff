// Depth colours beyond the classic ramp: the palette and depth-range words
// of a coding, their errors, and the colours they give symbols and legends.
#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "vexkit_fixture.h"
#include "vexkit_palette.h"

using vexkit_test::ErrorCapture;

namespace {

struct Coding {
    explicit Coding(const std::vector<const char*>& texts)
    {
        for (const char* t : texts)
            vexkit_parse_coding(t, &c);
    }
    ~Coding() { vexkit_clear_coding(&c); }
    VexpolypointCoding c{};
};

// The fill the coding gives a circle at a depth.
QColor fillAt(const VexpolypointCoding& coding, double depth)
{
    VexpolypointPoint point{};
    point.symbol = VEX_SYMBOL_CIRCLE;
    point.color_value = depth;
    VexpolypointCoding copy = coding;
    VexPolypoint::makeSymbol(&copy, &point);
    const QColor fill = point.fill.color ? point.fill.color->toRgb() : QColor();
    VexPolypoint::freePoint(&point);
    return fill;
}

std::string hex(const QColor& c) { return c.isValid() ? c.name().toStdString() : "invalid"; }

}  // namespace

TEST(CodingPalette, RampsAtTheirEndsAndBetween)
{
    EXPECT_EQ(hex(vexkit_palette_color(VEX_PALETTE_VIRIDIS, 0.0)), "#440154");
    EXPECT_EQ(hex(vexkit_palette_color(VEX_PALETTE_VIRIDIS, 0.5)), "#21918c");
    EXPECT_EQ(hex(vexkit_palette_color(VEX_PALETTE_VIRIDIS, 1.0)), "#fde725");
    EXPECT_EQ(hex(vexkit_palette_color(VEX_PALETTE_VIRIDIS, 7.0)), "#fde725");
    EXPECT_EQ(hex(vexkit_palette_color(VEX_PALETTE_VIRIDIS, NAN)), "#440154");
    EXPECT_EQ(hex(vexkit_palette_color(VEX_PALETTE_CIVIDIS, 0.0)), "#00224e");
    EXPECT_EQ(hex(vexkit_palette_color(VEX_PALETTE_CIVIDIS, 1.0)), "#fee838");
    // Half-way between two samples: the mean of their channels.
    const QColor mid = vexkit_palette_color(VEX_PALETTE_CIVIDIS, 1.0 / 32);
    EXPECT_EQ(mid.red(), 0);
    EXPECT_EQ(mid.green(), (0x22 + 0x2e + 1) / 2);
    EXPECT_EQ(mid.blue(), (0x4e + 0x6a) / 2);
    EXPECT_FALSE(vexkit_palette_color(VEX_PALETTE_CLASSIC, 0.5).isValid());
    EXPECT_EQ(vexkit_palette_by_name("cividis"), VEX_PALETTE_CIVIDIS);
    EXPECT_EQ(vexkit_palette_by_name("Viridis"), -1);
    EXPECT_EQ(vexkit_palette_by_name(nullptr), -1);
    EXPECT_STREQ(vexkit_palette_name(VEX_PALETTE_VIRIDIS), "viridis");
}

TEST(CodingPalette, DepthColoursFollowPaletteRangeAndStep)
{
    const struct {
        std::vector<const char*> texts;
        double depth;
        const char* fill;
    } cases[] = {
        // The classic ramp unchanged without the new words: hue 240 at 0 km, 0 at 650.
        {{"cl=depth"}, 0.0, "#9999ff"},
        {{"cl=depth"}, 650.0, "#ff0000"},
        // Stretched over a range and clamped beyond it.
        {{"cl=depth,dr=0:300"}, 300.0, "#ff0000"},
        {{"cl=depth,dr=0:300"}, 900.0, "#ff0000"},
        {{"cl=depth,dr=100:300"}, 20.0, "#9999ff"},
        // Viridis over 0..650 km by default, and over a range.
        {{"cl=depth,pal=viridis"}, 0.0, "#440154"},
        {{"cl=depth,pal=viridis"}, 650.0, "#fde725"},
        {{"cl=depth,pal=viridis"}, 2000.0, "#fde725"},
        {{"cl=depth,pal=viridis,dr=0:300"}, 150.0, "#21918c"},
        {{"cl=depth,pal=viridis,dr=0:300"}, -10.0, "#440154"},
        // Bands of 100 km, each at the colour of its middle (50, 150, 250 km).
        {{"cl=depth,pal=viridis,dr=0:300:100"}, 10.0, "#443a82"},
        {{"cl=depth,pal=viridis,dr=0:300:100"}, 99.0, "#443a82"},
        {{"cl=depth,pal=viridis,dr=0:300:100"}, 140.0, "#21918c"},
        {{"cl=depth,pal=viridis,dr=0:300:100"}, 500.0, "#8fd644"},
        // Later texts keep what they do not name; "default" puts the classic back.
        {{"cl=depth,pal=cividis", "sz=5"}, 0.0, "#00224e"},
        {{"cl=depth,pal=cividis,dr=0:100", "pal=default,dr=default"}, 650.0, "#ff0000"},
    };
    for (const auto& c : cases) {
        Coding coding(c.texts);
        SCOPED_TRACE(std::string(c.texts.back()) + " at " + std::to_string(c.depth));
        EXPECT_EQ(hex(fillAt(coding.c, c.depth)), c.fill);
        // The legend's colour is the map's.
        EXPECT_EQ(hex(vexkit_coding_depth_color(&coding.c, c.depth)), c.fill);
    }
}

TEST(CodingPalette, BadWordsAreRefusedAndChangeNothing)
{
    ErrorCapture errors;
    Coding coding({"cl=depth,pal=viridis,dr=0:300:50"});
    for (const char* bad : {"pal=rainbow", "dr=300:0", "dr=0:300:-5", "dr=0", "dr=0:x",
                            "dr=0:100:5:7", "dr=nan:100"}) {
        SCOPED_TRACE(bad);
        errors.complaints();
        vexkit_parse_coding(bad, &coding.c);
        EXPECT_EQ(errors.complaints().size(), 1u);
        EXPECT_EQ(coding.c.palette, VEX_PALETTE_VIRIDIS);
        EXPECT_EQ(coding.c.depth_min, 0.0);
        EXPECT_EQ(coding.c.depth_max, 300.0);
        EXPECT_EQ(coding.c.depth_step, 50.0);
    }
    std::string word;
    EXPECT_TRUE(vexkit_coding_words_known("cl=depth,pal=cividis,dr=0:700:100", &word));
    EXPECT_FALSE(vexkit_coding_words_known("cl=depth,palette=cividis", &word));
    EXPECT_EQ(word, "palette=cividis");
    EXPECT_FALSE(vexkit_coding_depth_color(&coding.c, NAN).isValid());
}
