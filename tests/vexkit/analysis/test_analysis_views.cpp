// The analysis views painted offscreen: symbols where known inputs put them,
// coded by depth; the Gutenberg-Richter line and the Mc mark; clicks select,
// drags brush; export keeps vectors. Every view is 600 x 400 with margins 70
// (left), 70 (right), 55 (bottom), 40 (top): the plot spans columns 70..530
// and rows 40..345.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

#include "VexCrossSection.h"
#include "VexFrequencyMagnitude.h"
#include "VexMagnitudeTime.h"
#include "VexViewport.h"
#include "analysis_test_support.h"

using analysis_test::Synthetic;
using analysis_test::events_of;
using analysis_test::gr_magnitudes;

namespace {

// The plot area left by the margins: 600 - 70 - 70 = 460 wide and 400 - 40 - 55 = 305 high. The
// tests work out expected pixels from these, so they hold only for views resized to 600 x 400 and
// must change along with the margins.
constexpr double kLeft = 70, kTop = 40, kWidth = 460, kHeight = 305;
// Length of one degree of a great circle, about 111 km. It turns longitudes on the equator into
// distance along the profile.
constexpr double kKmPerDegree = VEX_EARTH_RADIUS_KM * M_PI / 180.0;

// The time may be left out where a view does not plot it; the magnitude-time tests pass their own.
VexSeismicEvent event(long evid, double lat, double lon, double depth, double mag, double time = 0)
{
    VexSeismicEvent e;
    e.evid = evid;
    e.lat = lat;
    e.lon = lon;
    e.depth = depth;
    e.magnitude = mag;
    e.magtype = "ML";
    e.time = time;
    return e;
}

// Pixels within `r` of (x, y) whose colour passes `test`.
template <class Test>
int count(const QImage& image, double x, double y, int r, Test test)
{
    // The area is a square of side 2r + 1, not a circle: r = 0 tests one pixel and r = 1 tests
    // nine. A demand for 9 at r = 1 therefore means that every pixel must pass.
    int n = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (test(image.pixelColor(static_cast<int>(std::lround(x)) + dx,
                                      static_cast<int>(std::lround(y)) + dy)))
                ++n;
    return n;
}

// sendEvent delivers at once, without an event loop, so the view's callbacks have run by the time
// this returns.
void click(QWidget& w, QPoint p)
{
    QMouseEvent press(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QApplication::sendEvent(&w, &release);
}

void drag(QWidget& w, QPoint from, QPoint to)
{
    // Qt names the button that caused an event and the buttons held after it. A move has no cause
    // but the left button is still held; a release has a cause and nothing held.
    QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QApplication::sendEvent(&w, &move);
    QApplication::sendEvent(&w, &release);
}

// A view 600 x 400 with a profile along the equator from longitude 0 to 10. Of its four events two
// belong in the section: event 1 on the line and event 2 about 22 km beside it. column() and row()
// repeat the view's scaling, so expected positions come from kilometres and not from the view
// itself.
class CrossSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(600, 400);
        view.setProfile(VexProfile{0, 0, 0, 10, 50});
        // Depth bounds: 100 km * 1.05 up to whole tens (110) at the bottom, 2 % above 0 at the top.
        view.setEvents({event(1, 0.0, 5.0, 100, 4.0), event(2, 0.2, 2.5, 10, 4.0),
                        event(3, 1.0, 7.5, 50, 4.0),  // 111 km off the profile: out
                        event(4, -0.3, 12.0, 50, 4.0)});  // beyond its end: out
    }
    // The plot width covers ten degrees, so an event at 5 degrees falls in the middle, at 70 + 230
    // = 300.
    static double column(double along_km) { return kLeft + kWidth * along_km / (10 * kKmPerDegree); }
    // The top edge is at -2.2 km, which is 2 % of 110, and the bottom edge at 110 km. Depth 100
    // gives 40 + 305 * 102.2 / 112.2, about row 318, and depth 10 about row 73.
    static double row(double depth) { return kTop + kHeight * (depth + 2.2) / (110 + 2.2); }

    VexCrossSection view;
};

TEST_F(CrossSectionTest, EventsByDistanceAndDepthCodedByDepth)
{
    const QImage image = view.renderImage();
    EXPECT_EQ(view.shownCount(), 2);
    const double x1 = column(5 * kKmPerDegree), y1 = row(100);
    const double x2 = column(2.5 * kKmPerDegree), y2 = row(10);
    EXPECT_GT(y1, y2 + 200);  // deeper is lower
    // Leaves out white, greys and black, so background, frame and lettering do not count as
    // symbols.
    const auto coloured = [](QColor c) { return c.saturation() > 60 && c.value() > 60; };
    EXPECT_GE(count(image, x1, y1, 1, coloured), 9);
    EXPECT_GE(count(image, x2, y2, 1, coloured), 9);
    // The map's depth colours: hue (1 - depth / 650) * 240.
    EXPECT_NEAR(image.pixelColor(std::lround(x1), std::lround(y1)).hslHue(), (1 - 100 / 650.0) * 240, 3);
    // The hues are about 203 for 100 km and 236 for 10 km. They lie far more than the tolerance of
    // 3 apart, so swapped colours would fail.
    EXPECT_NEAR(image.pixelColor(std::lround(x2), std::lround(y2)).hslHue(), (1 - 10 / 650.0) * 240, 3);
    // Nothing where the events outside the swath would go.
    EXPECT_EQ(count(image, column(7.5 * kKmPerDegree), row(50), 6, coloured), 0);
}

TEST_F(CrossSectionTest, ClickSelectsEverywhereByEvid)
{
    long reported = -1;
    view.onEventSelected = [&](long evid) { reported = evid; };
    (void)view.renderImage();
    // Two pixels beside the centre, so the hit test must allow for a click that is not exact.
    click(view, QPoint(std::lround(column(5 * kKmPerDegree)) + 2, std::lround(row(100))));
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(view.selectedEvid(), 1);
    // A click on nothing keeps the selection and reports nothing.
    reported = -1;
    // The same column as event 1 but some 258 pixels above it, and over 100 pixels from event 2,
    // so a search for the nearest event without a limit would fail here.
    click(view, QPoint(300, 60));
    EXPECT_EQ(reported, -1);
    EXPECT_EQ(view.selectedEvid(), 1);
    // The selection is ringed in black.
    const QImage image = view.renderImage();
    const auto dark = [](QColor c) { return c.value() < 60; };
    EXPECT_GT(count(image, column(5 * kKmPerDegree), row(100), 12, dark), 10);
}

TEST(MagnitudeTimeView, SymbolsCumulativeCurveAndBrush)
{
    VexMagnitudeTime view;
    view.resize(600, 400);
    const double t0 = 1.7e9;
    std::vector<VexSeismicEvent> events;
    // 101 events one hour apart, with magnitudes going 2, 3, 4 in turn.
    for (int i = 0; i <= 100; ++i)
        events.push_back(event(i + 1, 0, 0, 20, 2.0 + (i % 3), t0 + 3600.0 * i));
    view.setEvents(events);
    const QImage image = view.renderImage();
    // Time pads 2 % on each side; magnitudes 2..4 give 1.5..4.5.
    const double span = 100 * 3600.0, tl = t0 - 0.02 * span, tr = t0 + 1.02 * span;
    // With the padding the axis covers 374400 s, about 814 s to a pixel.
    const auto column = [&](double t) { return kLeft + kWidth * (t - tl) / (tr - tl); };
    const auto row = [&](double m) { return kTop + kHeight * (4.5 - m) / 3.0; };
    // At 20 km depth the symbols are blue. Asking for more blue than red keeps the red cumulative
    // curve out of the count.
    const auto coloured = [](QColor c) { return c.saturation() > 60 && c.blue() > c.red(); };
    // Magnitude 2 gives the smallest symbols (4 pixels across), 4 larger ones.
    EXPECT_GE(count(image, column(t0 + 3600 * 40), row(2 + 40 % 3), 1, coloured), 9);
    EXPECT_GE(count(image, column(t0), row(2), 1, coloured), 4);
    // Halfway between the rows of magnitudes 2 and 3, about 51 pixels from either.
    EXPECT_EQ(count(image, column(t0 + 3600 * 50), row(2.5), 3, coloured), 0);
    // The cumulative curve (101 events on an axis to 150) ends near the top right.
    const auto red = [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    // The last event is at about column 521 and this looks at 524 to 530, so the curve must run on
    // level to the right edge after it.
    EXPECT_GT(count(image, kLeft + kWidth - 3, kTop + kHeight * (1 - 101 / 150.0), 3, red), 0);
    // These columns lie before the first event, at about 79, so the curve must start at zero from
    // the left edge.
    EXPECT_GT(count(image, kLeft + 3, kTop + kHeight, 3, red), 0);

    double from = 0, to = 0;
    view.onTimeRangeBrushed = [&](double a, double b) { from = a; to = b; };
    // Dragged from right to left, from hour 80 back to hour 20: the range must still be reported
    // with the earlier time first.
    drag(view, QPoint(std::lround(column(t0 + 3600 * 80)), 200),
         QPoint(std::lround(column(t0 + 3600 * 20)), 220));
    // The mouse works in whole pixels, so the times can come back only to within a pixel's worth
    // of seconds.
    const double pixel = (tr - tl) / kWidth;
    EXPECT_NEAR(from, t0 + 3600 * 20, pixel);
    EXPECT_NEAR(to, t0 + 3600 * 80, pixel);
    EXPECT_EQ(view.brushFrom(), from);
    const QImage brushed = view.renderImage();
    // A pale blue, too weak in saturation for a symbol. Row 60, where it is looked for, lies above
    // the symbols of magnitude 4 and the curve at both hours tested.
    const auto band = [](QColor c) { return c.blue() > c.red() + 20 && c.saturation() < 90; };
    EXPECT_GT(count(brushed, column(t0 + 3600 * 35), kTop + 20, 2, band), 20);
    EXPECT_EQ(count(brushed, column(t0 + 3600 * 90), kTop + 20, 2, band), 0);
}

TEST(FrequencyMagnitudeView, LineMcMarkAndFigures)
{
    VexFrequencyMagnitude view;
    view.resize(600, 400);
    Synthetic s;
    s.complete = 3000;
    view.setEvents(events_of(gr_magnitudes(s)));
    const VexGrResult& r = view.result();
    // Every position below is worked out from the fit, so there is nothing to check without one.
    // The drawing is compared with the view's own result, not with the b and Mc of the synthetic
    // events.
    ASSERT_TRUE(r.valid());
    const QImage image = view.renderImage();
    // x: floor(first bin) - 0.5 .. ceil(last bin) + 0.5; y: 0.5 .. a power of ten.
    const VexMagnitudeBins& bins = view.bins();
    // Bins from 1.0 to 5.3, for example, give an axis from 0.5 to 6.5.
    const double xl = std::floor(bins.centre(0)) - 0.5;
    const double xr = std::ceil(bins.centre(bins.counts.size() - 1)) + 0.5;
    // The 0.3 is about log10 of 2, so the axis reaches at least twice the count: 3000 gives 3.78,
    // rounded up to 10^4, but 6000 gives 4.08 and so 10^5.
    const double top = std::pow(10.0, std::ceil(std::log10(double(r.count)) + 0.3));
    const auto column = [&](double m) { return kLeft + kWidth * (m - xl) / (xr - xl); };
    // Logarithmic, and starting at 0.5 so that a count of 1 stands clear of the bottom edge. It
    // must not be given 0.
    const auto row = [&](double n) {
        return kTop + kHeight * (std::log10(top) - std::log10(n)) / (std::log10(top) - std::log10(0.5));
    };
    // Allows a summed difference below 60 over the three channels, for pixels blended at the
    // edges. The wanted colour is captured by value because the parameter is gone when the
    // returned test runs.
    const auto near = [](QColor want) {
        return [want](QColor c) {
            return std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                       std::abs(c.blue() - want.blue()) < 60;
        };
    };
    // The Mc mark: a dashed vertical at Mc.
    const auto green = [](QColor c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 40; };
    // Adds up rows 45 to 339 in two neighbouring columns, since rounding can put the line in
    // either. The dashes leave gaps, so only 150 hits are asked for.
    int marked = 0;
    for (int y = int(kTop) + 5; y < int(kTop + kHeight) - 5; ++y)
        marked += count(image, column(r.mc), y, 0, green) + count(image, column(r.mc) + 1, y, 0, green);
    EXPECT_GT(marked, 150);
    EXPECT_EQ(count(image, column(r.mc + 0.5), kTop + 30, 3, green), 0);
    // The G-R line through its ends, and halfway.
    for (double m : {r.mc + 0.05, r.mc + 1.0}) {
        // The line gives the cumulative count as 10^(a - b m): with a = 5.5 and b = 1, magnitude 3
        // stands at about 316 events.
        SCOPED_TRACE(m);
        EXPECT_GT(count(image, column(m), row(std::pow(10.0, r.a - r.b * m)), 1,
                        near(VexFrequencyMagnitude::lineColour)), 0);
    }
    // Incremental counts as open squares, cumulative as dots.
    const size_t i = static_cast<size_t>(std::lround((r.mc + 0.3) / 0.1) - bins.first);
    // An open square has its colour only on the outline, so the search reaches 4 pixels from the
    // centre; the filled dot below is found within 1.
    EXPECT_GT(count(image, column(bins.centre(i)), row(bins.counts[i]), 4,
                    near(VexFrequencyMagnitude::incrementalColour)), 4);
    EXPECT_GE(count(image, column(bins.centre(i)), row(bins.cumulative(i)), 1,
                    near(VexFrequencyMagnitude::cumulativeColour)), 2);
    EXPECT_TRUE(view.figures().contains(QStringLiteral("b %1 [").arg(r.b, 0, 'f', 2)));
    EXPECT_TRUE(view.figures().contains(QStringLiteral("magnitude types ML")));
}

TEST(FrequencyMagnitudeView, TooFewEventsDrawNoLine)
{
    VexFrequencyMagnitude view;
    view.resize(600, 400);
    view.setEvents(events_of({1.0, 1.0, 1.1, 1.2, 1.3, 1.5}));
    const QImage image = view.renderImage();
    EXPECT_TRUE(view.figures().endsWith(QStringLiteral("too few events above Mc")));
    // Without a fit there is no place to look for the line, so the whole image is searched for its
    // red.
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_EQ(red, 0);
}

TEST(AnalysisExport, VectorsInSvgAndPdf)
{
    QTemporaryDir dir;
    VexCrossSection view;
    view.resize(600, 400);
    view.setProfile(VexProfile{0, 0, 0, 10, 50});
    view.setEvents({event(1, 0.0, 5.0, 100, 4.0)});
    QString error;
    ASSERT_EQ(view.exportTo(dir.filePath("x.svg"), &error), 0) << error.toStdString();
    QFile svg(dir.filePath("x.svg"));
    // Must stop the test on failure: the text of an unopened file is empty, and the check that it
    // holds no image element would then pass for nothing.
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_FALSE(text.contains("<image"));  // symbols drawn, not pasted
    EXPECT_TRUE(text.contains("Depth (km)"));
    // A round symbol can be written as any of these elements, so one of them is enough.
    EXPECT_TRUE(text.contains("<path") || text.contains("<ellipse") || text.contains("<circle"));
    ASSERT_EQ(view.exportTo(dir.filePath("x.pdf"), &error), 0);
    QFile pdf(dir.filePath("x.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    ASSERT_EQ(view.exportTo(dir.filePath("x.png"), &error), 0);
    EXPECT_EQ(QImage(dir.filePath("x.png")).size(), QSize(600, 400));
    // The format is taken from the file name, and a name with an unsupported ending returns -1
    // with a message.
    EXPECT_EQ(view.exportTo(dir.filePath("x.gif"), &error), -1);
    EXPECT_TRUE(error.startsWith("cannot tell the format of"));
    // The folder does not exist, so the format is known but the file cannot be made; the message
    // must replace the one left by the previous failure.
    EXPECT_EQ(view.exportTo(dir.filePath("no/such/x.png"), &error), -1);
    EXPECT_TRUE(error.startsWith("cannot write"));
}

}  // namespace

namespace {

// Values no catalogue holds are left out: they neither stretch the axes nor
// stop the views from drawing the good events.
TEST(AnalysisViews, UnusableValuesAreLeftOut)
{
    const double inf = HUGE_VAL, nan = std::nan("");
    // Event 3 is finite but absurd, so a test for infinity and NaN alone would let it through.
    // Event 6 has only its time unusable: it must be dropped from the time view and still count in
    // the other two.
    std::vector<VexSeismicEvent> events = {
        event(1, 0, 5, 100, 4.0, 1.7e9),        event(2, 0, 6, 50, 3.0, 1.7e9 + 3600),
        event(3, 0, 7, 1e300, 1e300, 1e300),    event(4, nan, nan, nan, nan, nan),
        event(5, 0, 8, -inf, -inf, -inf),       event(6, 0, 4, 30, 2.5, inf),
    };
    VexCrossSection section;
    VexMagnitudeTime magtime;
    VexFrequencyMagnitude fmd;
    section.setProfile(VexProfile{0, 0, 0, 10, 50});
    for (VexAnalysisView* view : {static_cast<VexAnalysisView*>(&section),
                                  static_cast<VexAnalysisView*>(&magtime),
                                  static_cast<VexAnalysisView*>(&fmd)}) {
        view->resize(600, 400);
        view->setEvents(events);
        EXPECT_FALSE(view->renderImage().isNull());
    }
    EXPECT_EQ(section.shownCount(), 3);  // 1, 2 and 6 have depths in the swath
    const VexviewportItem& s = section.viewport()->viewport;
    // The deepest usable event is at 100 km: 105 with the 5 % added, then up to 110.
    EXPECT_DOUBLE_EQ(s.spc_ybottom, 110.0);
    const VexviewportItem& m = magtime.viewport()->viewport;
    // The two usable times are 3600 s apart, 3744 s with the padding. One bad time let in would
    // stretch the axis far beyond two hours.
    EXPECT_LT(m.spc_xright - m.spc_xleft, 2 * 3600.0);
    EXPECT_DOUBLE_EQ(m.spc_ytop, 4.5);
    // Magnitudes 4.0, 3.0 and 2.5, from events 1, 2 and 6.
    EXPECT_EQ(fmd.result().count, 3);
    EXPECT_EQ(fmd.result().note, "too few events above Mc");
}

}  // namespace
