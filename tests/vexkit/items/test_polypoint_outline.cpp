// Point-symbol outlines with a negative line width (the event map's
// detection items use -1): drawn as the one-pixel outline Qt falls back to,
// and without Qt's out-of-range pen warning.
#include <gtest/gtest.h>

#include <QImage>
#include <QList>

#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "polypoint_test_support.h"
#include "vexkit_xy.h"

using polypoint_test::Scene;
using polypoint_test::Vectors;

namespace {

// The image of one item configured with `width` for `option`.
QImage draw(const char* option, const char* width, bool path)
{
    Vectors v;
    Scene s;
    if (path) {
        QList<Vex_XY> outline{{60, 60}, {140, 60}, {140, 140}, {60, 60}};
        EXPECT_EQ(s.points->configurePointer("path_add<QList>", &outline), 0);
        EXPECT_EQ(s.points->configure("outline_path", "#000000", "fill_path", "#ffff00", nullptr),
                  0);
    } else {
        const std::string h = v.points({60, 100, 140}, {100, 100, 100});
        EXPECT_EQ(s.points->configure("vector", h.c_str(), "symbol", "triangle", "size", "12",
                                      "fill", "yellow", "outline", "#000000", nullptr),
                  0);
    }
    EXPECT_EQ(s.points->configure(option, width, nullptr), 0);
    return s.paint();
}

TEST(PolypointOutline, NegativeWidthDrawsTheOnePixelOutlineWithoutAWarning)
{
    const struct {
        const char* option;
        bool path;
    } cases[] = {{"linewidth", false}, {"linewidth_path", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        vexkit_test::QtMessageCapture messages;
        const QImage negative = draw(c.option, "-1", c.path);
        EXPECT_EQ(messages.take(), std::vector<std::string>{});
        EXPECT_EQ(negative, draw(c.option, "1", c.path));
        EXPECT_NE(negative, draw(c.option, "4", c.path));
    }
}

}  // namespace
