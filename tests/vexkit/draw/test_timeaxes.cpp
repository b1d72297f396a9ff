// Time axes: lines at nice time steps and time and date labels under the
// plot. The viewport record has a 600 x 300 plot area with margins 50
// (left), 20, 40 (bottom), 20, so time t lies at column 50 + 600 (t - t0) /
// (t1 - t0) and the plot's bottom edge is row 320.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gx_time.h"
#include "text_test_support.h"
#include "vexkit_timeaxes.h"

using text_test::DrawnText;
using text_test::TextRecordingDevice;

namespace {

// What one call produced, reduced to plain values so that tests can compare it after the painter
// and device are gone. When both formats are in use, texts holds a time label followed by its date
// label for each step.
struct Drawn {
    int result;
    std::vector<double> lines;  // times of the lines, left to right
    std::vector<DrawnText> texts;
};

class TimeAxesTest : public ::testing::Test {
protected:
    // Draws one axis into a recording device of 670 x 360 pixels, plot plus margins. Along the way
    // it checks that each segment is vertical and spans the full 300 pixels, so the tests only
    // have to look at times and labels.
    Drawn draw(double t0, double t1, const char* timeFormat = "%T", const char* dateFormat = "%G",
               int linewidth = 1)
    {
        VexviewportItem vp = engine_test::makeViewport(600, 300, t0, t1, 0, 1);
        engine_test::setMargins(vp, 50, 20, 40, 20);
        vp.xmode = VEX_MODE_TIME;
        TextRecordingDevice device(670, 360);
        QPainter painter(&device);
        Drawn d;
        d.result = vexkit_make_xtime_axes(painter, &vp, font, Qt::gray, linewidth, 1, Qt::black,
                                          timeFormat, dateFormat);
        painter.end();
        for (const text_test::Segment& s : text_test::segments(device.calls())) {
            EXPECT_EQ(s.a.x(), s.b.x());
            EXPECT_DOUBLE_EQ(std::fabs(s.a.y() - s.b.y()), 300.0);  // bottom to top
            // This inverts the time-to-column mapping. For a range of 0 to 3000, column 170 gives
            // (170 - 50) / 600 * 3000 = 600. The result carries rounding error, so tests compare
            // it with a tolerance or round it first.
            d.lines.push_back(t0 + (s.a.x() - 50) / 600.0 * (t1 - t0));
        }
        d.texts = device.texts();
        return d;
    }

    // The number of sample labels that fit side by side in 600 pixels. The 0.1 keeps a quotient
    // just below a whole number from losing one: a sample width of 80 gives 7.6 and so 7.
    int maxincs() const
    {
        return static_cast<int>(600.0 / metrics.boundingRect("000:00:00.000").width() + 0.1);
    }

    static std::string epochText(double t, const char* format)
    {
        // The returned string is released with free after it has been copied. A null result
        // becomes an empty string, and free accepts null.
        char* text = gx_epoch2str(t, format);
        std::string out = text ? text : "";
        free(text);
        return out;
    }

    QFont font{"Helvetica", 12};
    // Must come from the same font that draw passes on, or the expected label widths and the step
    // limit would not match what is drawn.
    QFontMetrics metrics{font};
};

TEST_F(TimeAxesTest, PlainSecondsHaveThreeDecimalsAndABlankDate)
{
    const Drawn d = draw(0, 3000);
    ASSERT_EQ(d.result, 0);
    // The 13-character sample fits 5 to 9 times: steps of 10 minutes, the
    // last one on the right end.
    ASSERT_GE(maxincs(), 5);
    // The step depends on how wide the font renders on the machine. These two limits stop the test
    // early where another step than 10 minutes would be right.
    ASSERT_LT(maxincs(), 10);
    ASSERT_EQ(d.lines.size(), 6u);
    ASSERT_EQ(d.texts.size(), 12u);
    const int hf = metrics.boundingRect("000:00:00.000").height();
    for (size_t i = 0; i < d.lines.size(); ++i) {
        EXPECT_NEAR(d.lines[i], 600.0 * i, 1e-6);
        char want[32];
        snprintf(want, sizeof want, "%.3f", 600.0 * i);
        // Labels come in pairs, so step i has its time at 2i and its date at 2i + 1. The date of a
        // plain seconds axis is a single blank, which still counts as a text.
        const DrawnText& time = d.texts[2 * i];
        const DrawnText& date = d.texts[2 * i + 1];
        EXPECT_EQ(time.text, want);
        EXPECT_EQ(date.text, " ");
        // Centred under the line, hanging from 10 px below the plot; the
        // date one sample height lower.
        const int w = metrics.boundingRect(want).width();
        // Steps of 600 s in 3000 s are 120 pixels apart. Labels start on whole pixels, so the
        // start may differ from the exact centre by half a pixel.
        EXPECT_NEAR(time.x, 50 + 120.0 * i - 0.5 * w, 0.51);
        EXPECT_EQ(time.y, 320 + 10 + metrics.ascent());
        EXPECT_EQ(date.y, time.y + hf);
    }
}

TEST_F(TimeAxesTest, EpochTimesUseTheFormats)
{
    const double t0 = 1700000000.0;  // 2023-11-14 22:13:20
    const Drawn d = draw(t0, t0 + 86400, "%H:%M", "%G");
    ASSERT_EQ(d.result, 0);
    ASSERT_FALSE(d.lines.empty());
    ASSERT_EQ(d.texts.size(), 2 * d.lines.size());
    for (size_t i = 0; i < d.lines.size(); ++i) {
        // The time recovered from a column can fall slightly short of the true step, and a format
        // that cuts off seconds would then show the minute before. Rounding to milliseconds
        // removes that error.
        const double t = std::floor(d.lines[i] * 1000 + 0.5) / 1000;
        EXPECT_EQ(d.texts[2 * i].text, epochText(t, "%H:%M"));
        EXPECT_EQ(d.texts[2 * i + 1].text, epochText(t, "%G"));
    }
    EXPECT_EQ(d.texts[1].text.substr(0, 8), "2023-11-");
}

TEST_F(TimeAxesTest, FormatsAndWidthSwitchPartsOff)
{
    // Null and empty formats act alike. Without a time format the date is dropped as well, whereas
    // without a date format the time labels stay. A width of -1 removes the lines but not the
    // labels.
    const struct {
        const char* what;
        const char* timeFormat;
        const char* dateFormat;
        int linewidth;
        bool lines;
        size_t textsPerLine;
    } cases[] = {
        {"empty time format: lines only", "", "%G", 1, true, 0},
        {"no time format: lines only", nullptr, "%G", 1, true, 0},
        {"no date format: one label per step", "%T", nullptr, 1, true, 1},
        {"empty date format: one label per step", "%T", "", 1, true, 1},
        {"width -1: labels only", "%T", "%G", -1, false, 2},
        {"width 0: thin lines", "%T", "%G", 0, true, 2},
    };
    const double t0 = 1700000000.0;
    // The step count depends on the font, so the complete drawing supplies it and the cases are
    // judged relative to it.
    const Drawn full = draw(t0, t0 + 3600);
    const size_t steps = full.lines.size();
    ASSERT_GT(steps, 1u);
    for (const auto& c : cases) {
        const Drawn d = draw(t0, t0 + 3600, c.timeFormat, c.dateFormat, c.linewidth);
        EXPECT_EQ(d.result, 0) << c.what;
        EXPECT_EQ(d.lines.size(), c.lines ? steps : 0u) << c.what;
        EXPECT_EQ(d.texts.size(), c.textsPerLine * steps) << c.what;
    }
}

// From 1 second to 20 years the steps are evenly spaced, all inside the
// range, and there are at least two and at most as many as fit.
TEST_F(TimeAxesTest, StepRuleHoldsFromSecondsToDecades)
{
    const double day = 86400, year = 365.25 * day;
    const double spans[] = {1, 7, 60, 100, 600, 3600, 5 * 3600, day, 3 * day, 10 * day,
                            45 * day, 100 * day, year, 3 * year, 7 * year, 20 * year};
    // Both starts have a fraction of a second, so the first step cannot simply be the left end of
    // the axis.
    const double starts[] = {1600000000.25, 1234567890.5};
    for (double t0 : starts) {
        for (double span : spans) {
            SCOPED_TRACE(testing::Message() << "t0 " << t0 << " span " << span);
            const Drawn d = draw(t0, t0 + span);
            ASSERT_EQ(d.result, 0);
            ASSERT_GE(d.lines.size(), 2u);
            // With n intervals there are up to n + 1 lines, because both ends of the axis can
            // carry one.
            EXPECT_LE(static_cast<int>(d.lines.size()), maxincs() + 1);
            // The tolerance grows with the span, since one pixel stands for more time on a longer
            // axis and the recovered times lose precision in proportion.
            const double slack = 1e-6 * span;
            for (double t : d.lines) {
                EXPECT_GE(t, t0 - slack);
                EXPECT_LE(t, t0 + span + slack);
            }
            const double step = d.lines[1] - d.lines[0];
            EXPECT_GT(step, 0);
            // Even spacing is required for the spans of years too, so the steps have a fixed
            // length in seconds and do not follow calendar months.
            for (size_t i = 2; i < d.lines.size(); ++i)
                EXPECT_NEAR(d.lines[i] - d.lines[i - 1], step, slack);
            EXPECT_EQ(d.texts.size(), 2 * d.lines.size());
        }
    }
}

// With the start above the end, time 0 lies at the right edge, column 50 + 600 = 650. Labels are
// still produced from the smallest time upwards, so the first one is "0.000" and is centred there.
TEST_F(TimeAxesTest, ReversedAxisStillGetsItsSteps)
{
    const Drawn d = draw(3000, 0);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.lines.size(), 6u);
    EXPECT_EQ(d.texts.front().text, "0.000");
    EXPECT_NEAR(d.texts.front().x, 650 - 0.5 * metrics.boundingRect("0.000").width(), 0.51);
}

TEST_F(TimeAxesTest, FailsWithoutScales)
{
    // A plot 2 pixels wide has no usable scales. The call must report -1 before it paints
    // anything, which the two empty lists confirm.
    VexviewportItem vp = engine_test::makeViewport(2, 300, 0, 3600, 0, 1);
    TextRecordingDevice device;
    QPainter painter(&device);
    EXPECT_EQ(vexkit_make_xtime_axes(painter, &vp, font, Qt::gray, 1, 1, Qt::black, "%T", "%G"),
              -1);
    painter.end();
    EXPECT_TRUE(device.calls().empty());
    EXPECT_TRUE(device.texts().empty());
}

}  // namespace
