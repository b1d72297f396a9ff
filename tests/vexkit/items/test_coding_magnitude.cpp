// The magnitude size mode of the coding ("sz=mag:..."): an extension beside
// the age modes, with the same anchor and clamp fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "VexPolypoint.h"

namespace {

// Ties clearing to scope, so a test can hold two codings at once without clearing either by hand.
struct Coding {
    explicit Coding(const char* text)
    {
        std::memset(static_cast<void*>(&c), 0, sizeof c);
        vexkit_parse_coding(text, &c);
    }
    ~Coding() { vexkit_clear_coding(&c); }
    VexpolypointCoding c;
};

// The scale is (20 - 4) / (7 - 3) = 4 pixels per magnitude, so 5.0 gives 4 + 2 * 4 = 12. Sizes are
// cut, not rounded: 7.9 gives 23.6 and so 23. Then 9.0 gives 28, clamped to 24, and 1.0 gives -4,
// clamped to 4.
TEST(CodingMagnitude, SizesScaleAndClampLikeTheAgeModes)
{
    Coding coding("sz=mag:3:4:7:20:4:24,szg=1.0");
    EXPECT_EQ(coding.c.size, VEX_CODING_MAG);
    EXPECT_DOUBLE_EQ(coding.c.size_scaling.scale, 4.0);
    const struct {
        double magnitude;
        int size;
    } cases[] = {{3.0, 4}, {5.0, 12}, {7.0, 20}, {7.9, 23}, {9.0, 24}, {1.0, 4}, {NAN, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnitude);
        VexpolypointPoint point{};
        point.size_value = c.magnitude;
        VexPolypoint::makeSymbol(&coding.c, &point);
        EXPECT_EQ(point.size, c.size);
        EXPECT_EQ(vexkit_coded_size(&coding.c, c.magnitude), c.size);
        VexPolypoint::freePoint(&point);
    }
}

TEST(CodingMagnitude, WithoutClampsAMissingMagnitudeTakesTheFirstAnchor)
{
    Coding coding("sz=mag:2:6:8:30:2e30:2e30,szg=2");
    // The gain multiplies the anchor size too: 6 * 2 = 12. At 10.0 the size is (6 + 8 * 4) * 2 =
    // 76, as 2e30 sets no limit.
    EXPECT_EQ(vexkit_coded_size(&coding.c, NAN), 12);
    EXPECT_EQ(vexkit_coded_size(&coding.c, 10.0), 76);
    // Other modes keep what they did: a NaN value gives the widget's size.
    Coding age("sz=age:0:25:1800:12:12:25,szg=1");
    // Halfway between the anchors: 12 + 900 * 13 / 1800 = 18.5, cut to 18.
    EXPECT_EQ(vexkit_coded_size(&age.c, 900.0), 18);
}

TEST(CodingMagnitude, OpacityCanFollowTheMagnitudeToo)
{
    Coding coding("fd=mag:2:0.2:6:1:0.2:1,fdg=1");
    EXPECT_EQ(coding.c.fader, VEX_CODING_MAG);
    VexpolypointPoint point{};
    point.fader_value = 4.0;
    VexPolypoint::makeSymbol(&coding.c, &point);
    EXPECT_EQ(point.fader, VEX_CODING_MAG);
    // 0.2 + (4 - 2) * 0.2 = 0.6, compared with a tolerance because doubles hold these fractions
    // inexactly.
    EXPECT_NEAR(point.opacity, 0.6, 1e-12);
    VexPolypoint::freePoint(&point);
}

}  // namespace
