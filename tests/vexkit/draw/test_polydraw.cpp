#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <random>
#include <vector>

#include "VexPolyDraw.h"
#include "VexScalemap.h"
#include "engine_test_support.h"
#include "vexkit_projection.h"

using engine_test::Element;
using engine_test::elements;
using engine_test::makeViewport;

namespace {

constexpr int M = QPainterPath::MoveToElement;
constexpr int L = QPainterPath::LineToElement;
constexpr int W = 100, H = 50;

// World coordinates equal normalised plot coordinates (y downwards).
VexviewportItem unitViewport()
{
    return makeViewport(W, H, 0, 1, 1, 0);
}

struct Pt {
    double x, y;
};

QPainterPath build(const std::vector<Pt>& pts, int start = 0)
{
    VexviewportItem vp = unitViewport();
    VexPolyDraw draw(&vp, 0);
    std::vector<double> xs, ys;
    for (const Pt& p : pts) {
        xs.push_back(p.x);
        ys.push_back(p.y);
    }
    QPainterPath path;
    draw.addPoints(&path, static_cast<int>(pts.size()), xs.data(), ys.data(), start, 0);
    return path;
}

void expectElements(const QPainterPath& path, const std::vector<Element>& want)
{
    const std::vector<Element> got = elements(path);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_NEAR(got[i].x, want[i].x * W, 1e-9);
        EXPECT_NEAR(got[i].y, want[i].y * H, 1e-9);
    }
}

TEST(PolyDraw, Zones)
{
    struct Case {
        double x, y;
        int zone;
    };
    const Case cases[] = {
        {-0.1, -0.1, 0}, {0.5, -0.1, 1}, {1.1, -0.1, 2}, {-0.1, 0.5, 3}, {0.5, 0.5, 4},
        {1.1, 0.5, 5},   {-0.1, 1.1, 6}, {0.5, 1.1, 7},  {1.1, 1.1, 8},
        // Edges belong to the inside band.
        {1.0, 0.0, 4},   {0.0, 1.0, 4},  {0.0, 0.0, 4},  {1.0, 1.0, 4}, {1.0000001, 0.0, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VexPolyDraw::zone(c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST(PolyDraw, ReducesRunsOutsideThePlotArea)
{
    struct Case {
        const char* name;
        std::vector<Pt> in;
        std::vector<Element> out;  // in normalised units
    };
    const Case cases[] = {
        {"first point is kept far outside", {{-5, -5}}, {{M, -5, -5}}},
        {"run in one cell collapses to its ends",
         {{0.5, 0.5}, {-1, -1}, {-2, -1}, {-3, -1}, {0.5, 0.5}},
         {{M, 0.5, 0.5}, {L, -1, -1}, {L, -3, -1}, {L, 0.5, 0.5}}},
        {"cells beyond the right edge keep only the current point",
         {{0.5, 0.5}, {2, -1}, {2, 2}},
         {{M, 0.5, 0.5}, {L, 2, -1}, {L, 2, 2}}},
        {"crossing vertically keeps both ends",
         {{0.5, -1}, {0.6, -2}, {0.5, 2}},
         {{M, 0.5, -1}, {L, 0.6, -2}, {L, 0.5, 2}}},
        {"beyond the top edge every cell change is kept",
         {{0.5, 0.5}, {-1, -1}, {0.5, -1}, {2, -1}, {2, -2}, {0.5, 0.5}},
         {{M, 0.5, 0.5}, {L, -1, -1}, {L, 0.5, -1}, {L, 2, -1}, {L, 2, -2}, {L, 0.5, 0.5}}},
        {"diagonal cell change may cross the plot",
         {{-1, -1}, {-1, -2}, {2, 0.5}},
         {{M, -1, -1}, {L, -1, -2}, {L, 2, 0.5}}},
        {"points on the edge are inside", {{1, 0}, {0, 1}}, {{M, 1, 0}, {L, 0, 1}}},
        {"an unusable point breaks the line",
         {{0.1, 0.1}, {0.2, 0.2}, {std::nan(""), 0.5}, {0.8, 0.8}, {0.9, 0.9}},
         {{M, 0.1, 0.1}, {L, 0.2, 0.2}, {M, 0.8, 0.8}, {L, 0.9, 0.9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectElements(build(c.in), c.out);
    }
}

TEST(PolyDraw, GapInOneOutsideCellJoinsTheSubpaths)
{
    // The moveTo after the gap lies in the cell of the point before it and is
    // dropped with it; the crossing segment re-emits it with its moveTo.
    const double gap = 2e30;
    expectElements(build({{0.5, 0.5}, {-1, -1}, {gap, 0}, {-2, -1}, {-3, -1}, {0.5, 0.5}}),
                   {{M, 0.5, 0.5}, {L, -1, -1}, {L, -3, -1}, {L, 0.5, 0.5}});
    expectElements(build({{0.5, 0.5}, {-1, -1}, {gap, 0}, {-2, -1}, {0.5, 0.5}}),
                   {{M, 0.5, 0.5}, {L, -1, -1}, {M, -2, -1}, {L, 0.5, 0.5}});
}

TEST(PolyDraw, StartForcesMoveToAcrossCalls)
{
    VexviewportItem vp = unitViewport();
    VexPolyDraw draw(&vp, 0);
    QPainterPath path;
    double x1[] = {0.5, -1, -2}, y1[] = {0.5, -1, -1};
    draw.addPoints(&path, 3, x1, y1, 0, 0);
    // Same outside cell as the last point of the previous call.
    double x2[] = {-3, 0.5}, y2[] = {-1, 0.5};
    draw.addPoints(&path, 2, x2, y2, 1, 0);
    expectElements(path, {{M, 0.5, 0.5}, {L, -1, -1}, {M, -3, -1}, {L, 0.5, 0.5}});

    // Without start the call continues the earlier sub-path.
    double x3[] = {0.2}, y3[] = {0.2};
    draw.addPoints(&path, 1, x3, y3, 0, 0);
    EXPECT_EQ(path.elementAt(path.elementCount() - 1).type, QPainterPath::LineToElement);
}

TEST(PolyDraw, NoPointsLeavesPathUnchanged)
{
    VexviewportItem vp = unitViewport();
    VexPolyDraw draw(&vp, 0);
    QPainterPath path;
    path.addRect(0, 0, W, H);
    const int before = path.elementCount();
    EXPECT_EQ(draw.addPoints(&path, 0, nullptr, nullptr, 1, 0), &path);
    EXPECT_EQ(path.elementCount(), before);
}

TEST(PolyDraw, SubtractCutsAHole)
{
    VexviewportItem vp = unitViewport();
    VexPolyDraw draw(&vp, 0);
    QPainterPath path;
    path.addRect(0, 0, W, H);
    double xs[] = {0.4, 0.6, 0.6, 0.4, 0.4}, ys[] = {0.4, 0.4, 0.6, 0.6, 0.4};
    EXPECT_EQ(draw.addPoints(&path, 5, xs, ys, 1, 1), &path);
    EXPECT_FALSE(path.contains(QPointF(0.5 * W, 0.5 * H)));
    EXPECT_TRUE(path.contains(QPointF(0.1 * W, 0.1 * H)));
    EXPECT_TRUE(path.contains(QPointF(0.9 * W, 0.9 * H)));
}

// Rasterises a path into the plot area, as a widget would.
QImage render(const QPainterPath& path, bool fill)
{
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(fill ? QPen(Qt::NoPen) : QPen(Qt::black, 0));
    painter.setBrush(fill ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    painter.drawPath(path);
    return image;
}

int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

TEST(PolyDraw, ReductionKeepsWhatIsVisible)
{
    // A closed random walk that wanders far around the plot area: the reduced
    // path draws the same pixels as the full one, stroked and filled.
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0.0, 0.4);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<Pt> pts;
        Pt p{0.5, 0.5};
        for (int i = 0; i < 400; ++i) {
            p.x += step(rng);
            p.y += step(rng);
            pts.push_back(p);
        }
        pts.push_back(pts.front());  // a closed outline, so both fill alike
        QPainterPath full;
        full.moveTo(pts[0].x * W, pts[0].y * H);
        for (const Pt& q : pts)
            full.lineTo(q.x * W, q.y * H);
        const QPainterPath reduced = build(pts);
        EXPECT_LT(reduced.elementCount(), full.elementCount());
        EXPECT_EQ(differingPixels(render(full, false), render(reduced, false)), 0);
        EXPECT_EQ(differingPixels(render(full, true), render(reduced, true)), 0);
    }
}

// Skipping hidden runs under the equidistant projection must not change the
// path: random outlines are built with the skip on and off and compared
// element by element, in the state left for the next call, and in the
// pixels they paint.
class HiddenRuns : public ::testing::Test {
protected:
    struct View {
        const char* name;
        int w, h;
        double xleft, xright, ybottom, ytop;
        double latr, lonr;
    };

    struct Piece {
        std::vector<double> lons, lats;
        int start;
    };

    // Builds the pieces as consecutive addPoints calls on one object.
    static QPainterPath buildPieces(VexviewportItem& vp, const std::vector<Piece>& pieces,
                                    int skip, long* skipped, std::vector<double>* states)
    {
        VexPolyDraw draw(&vp, 0);
        draw.skip_hidden = skip;
        QPainterPath path;
        for (const Piece& p : pieces) {
            draw.addPoints(&path, static_cast<int>(p.lons.size()), const_cast<double*>(p.lons.data()),
                           const_cast<double*>(p.lats.data()), p.start, 0);
            // What the next call continues from.
            states->insert(states->end(),
                           {draw.x_last, draw.y_last, double(draw.zone_last), double(draw.ret_last),
                            draw.smap->xp_last, draw.smap->yp_last, draw.smap->xpts_last,
                            draw.smap->ypts_last, draw.smap->xpt, draw.smap->ypt,
                            double(draw.smap->start)});
        }
        *skipped = draw.skipped;
        return path;
    }

    static QImage paint(const QPainterPath& path, int w, int h, bool fill)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(fill ? QPen(Qt::NoPen) : QPen(Qt::black, 0));
        painter.setBrush(fill ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
        painter.drawPath(path);
        return image;
    }

    // Lon/lat of a plane point of the view.
    static void unproject(const View& v, double x, double y, double* lon, double* lat)
    {
        GxMapTransform(v.latr, v.lonr).edpDelxy2latlon(x, y, lat, lon);
    }

    // An outline of one of several kinds, seen from view v.
    std::vector<Piece> outline(const View& v, int kind)
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double wx = v.xright - v.xleft, wy = v.ytop - v.ybottom;
        double clon = 0, clat = 0;
        switch (kind % 4) {
        case 0:  // about the plot area, often crossing it
            unproject(v, v.xleft + wx * (3 * unit(rng) - 1), v.ybottom + wy * (3 * unit(rng) - 1),
                      &clon, &clat);
            break;
        case 1: {  // just beside an edge or a corner of the plot area
            const double off = (unit(rng) - 0.5) * 0.04;
            const double along = 1.4 * unit(rng) - 0.2;
            const bool vertical = unit(rng) < 0.5, far = unit(rng) < 0.5;
            const double fx = vertical ? (far ? 1 : 0) + off : along;
            const double fy = vertical ? along : (far ? 1 : 0) + off;
            unproject(v, v.xleft + wx * fx, v.ybottom + wy * fy, &clon, &clat);
            break;
        }
        case 2:  // about the antipode of the reference point
            clat = -v.latr + (unit(rng) - 0.5) * 4;
            clon = v.lonr + 180 + (unit(rng) - 0.5) * 4;
            break;
        default:  // anywhere on the globe
            clon = 360 * unit(rng) - 180;
            clat = 180 * unit(rng) - 90;
            break;
        }
        // Rings and random walks of very different step lengths; longitudes
        // are folded into -180..180, so crossings of the date line jump.
        // Long steps are few: near the antipode each densifies to thousands
        // of points.
        const double steps[] = {0.0005, 0.01, 0.2, 3.0};
        const int which = std::uniform_int_distribution<int>(0, 3)(rng);
        const double step = steps[which];
        const bool costly = which == 3 || (kind % 4 == 2 && which == 2);
        const int n = std::uniform_int_distribution<int>(20, costly ? 40 : 600)(rng);
        const bool ring = unit(rng) < 0.5;
        std::normal_distribution<double> noise(0.0, step);
        std::vector<Piece> pieces(1);
        pieces[0].start = 1;
        double lon = clon, lat = clat;
        for (int i = 0; i < n; ++i) {
            if (ring) {
                const double a = 2 * M_PI * i / (n - 1);
                const double r = step * n / (2 * M_PI);
                lon = clon + r * std::cos(a);
                lat = clat + r * std::sin(a);
            } else {
                lon += noise(rng);
                lat += noise(rng);
            }
            double folded = std::fmod(lon, 360.0);
            folded += folded > 180 ? -360 : (folded < -180 ? 360 : 0);
            Piece* p = &pieces.back();
            const double r = unit(rng);
            if (r < 0.01) {  // a gap marker or an unusable point
                p->lons.push_back(r < 0.005 ? 2e30 : std::nan(""));
                p->lats.push_back(0);
            } else if (r < 0.02) {  // the next call, starting a sub-path or not
                pieces.push_back({{}, {}, unit(rng) < 0.5});
                p = &pieces.back();
            }
            p->lons.push_back(folded);
            p->lats.push_back(lat);
        }
        return pieces;
    }

    void compareViews(const std::vector<View>& views, int outlinesPerView)
    {
        for (const View& v : views) {
            SCOPED_TRACE(v.name);
            VexviewportItem vp = makeViewport(v.w, v.h, v.xleft, v.xright, v.ybottom, v.ytop,
                                              VEX_WTRAN_EDP);
            vp.latr = v.latr;
            vp.lonr = v.lonr;
            long skippedInView = 0;
            for (int k = 0; k < outlinesPerView; ++k) {
                SCOPED_TRACE(k);
                const std::vector<Piece> pieces = outline(v, k);
                long skipped = 0, none = 0;
                std::vector<double> stateOn, stateOff;
                const QPainterPath on = buildPieces(vp, pieces, 1, &skipped, &stateOn);
                const QPainterPath off = buildPieces(vp, pieces, 0, &none, &stateOff);
                EXPECT_EQ(none, 0);
                skippedInView += skipped;

                const std::vector<Element> a = elements(on), b = elements(off);
                ASSERT_EQ(a.size(), b.size());
                for (size_t i = 0; i < a.size(); ++i) {
                    ASSERT_EQ(a[i].type, b[i].type) << i;
                    ASSERT_EQ(a[i].x, b[i].x) << i;
                    ASSERT_EQ(a[i].y, b[i].y) << i;
                    // Hence the same cells for every point that survives.
                    ASSERT_EQ(VexPolyDraw::zone(a[i].x / v.w, a[i].y / v.h),
                              VexPolyDraw::zone(b[i].x / v.w, b[i].y / v.h));
                }
                EXPECT_EQ(stateOn, stateOff);
                for (bool fill : {false, true})
                    EXPECT_EQ(paint(on, v.w, v.h, fill), paint(off, v.w, v.h, fill)) << fill;
            }
            // The comparison means something only if runs were skipped.
            EXPECT_GT(skippedInView, 0);
        }
    }

    std::mt19937 rng{11};
};

TEST_F(HiddenRuns, SkippingKeepsThePathExactly)
{
    const std::vector<View> views = {
        {"zoomed in", 160, 128, -2.5, 2.5, -2.0, 2.0, 15, 10},
        {"date line through the plot", 160, 128, -60, 60, -48, 48, -30, 170},
        {"plot away from the centre, reversed x", 120, 150, 30, 20, -50, -38, 60, -100},
        {"most of the globe", 150, 150, -150, 150, -150, 150, 80, 0},
    };
    compareViews(views, 60);
}

TEST_F(HiddenRuns, FarRunsAreSkippedOnlyUnderEquidistant)
{
    // A long coast far from a zoomed-in view: under edp nearly every point
    // is skipped; the other projections run the plain pipeline.
    std::vector<double> lons, lats;
    for (int i = 0; i < 2000; ++i) {
        lons.push_back(60 + i * 0.01);
        lats.push_back(40 + std::sin(i * 0.05));
    }
    for (int wtran : {VEX_WTRAN_EDP, VEX_WTRAN_MERC, VEX_WTRAN_GEOG, VEX_WTRAN_NONE}) {
        SCOPED_TRACE(wtran);
        VexviewportItem vp = makeViewport(100, 80, -2.5, 2.5, -2, 2, wtran);
        vp.latr = 15;
        vp.lonr = 10;
        VexPolyDraw draw(&vp, 0);
        QPainterPath path;
        draw.addPoints(&path, 2000, lons.data(), lats.data(), 1, 0);
        if (wtran == VEX_WTRAN_EDP)
            EXPECT_GT(draw.skipped, 1900);
        else
            EXPECT_EQ(draw.skipped, 0);
    }
}

// Point runs hold exactly the elements the path gets from the same calls:
// duplicate points, sub-pixel steps, gaps, points that cannot be placed,
// forced starts and several calls, on every projection; and a second path
// in the same runs starts on its own.
TEST(PolyDraw, PointRunsHoldThePathsElements)
{
    std::mt19937 rng{5};
    std::uniform_real_distribution<double> coord(-30.0, 30.0), step(-0.02, 0.02);
    std::uniform_int_distribution<int> kind(0, 19);
    const double gap = VexScalemap::gap_marker;
    for (int wtran : {VEX_WTRAN_EDP, VEX_WTRAN_MERC, VEX_WTRAN_GEOG, VEX_WTRAN_NONE}) {
        VexviewportItem vp = makeViewport(200, 120, -20, 20, -12, 12, wtran);
        vp.latr = 10;
        vp.lonr = 5;
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << "wtran " << wtran << " trial " << trial);
            VexPolyDraw by_path(&vp, 0), by_runs(&vp, 0);
            QPainterPath path;
            VexPointRuns runs;
            runs.moveTo(1.0, 2.0);  // an earlier path the new one must not touch
            runs.newPath();
            const size_t earlier = runs.starts.size();
            for (int call = 0; call < 3; ++call) {
                std::vector<double> xs, ys;
                double x = coord(rng), y = coord(rng);
                for (int i = 0; i < 60; ++i) {
                    const int k = kind(rng);
                    if (k == 0) {
                        xs.push_back(gap);
                        ys.push_back(gap);
                        continue;
                    }
                    if (k == 1) {
                        xs.push_back(NAN);
                        ys.push_back(y);
                        continue;
                    }
                    if (k == 2)
                        x = coord(rng), y = coord(rng);  // a jump, often off the plot
                    else if (k > 5)
                        x += step(rng), y += step(rng);  // under a pixel
                    xs.push_back(x);  // k 3..5: the same point again
                    ys.push_back(y);
                }
                const int start = call == 1;
                by_path.addPoints(&path, 60, xs.data(), ys.data(), start, 0);
                by_runs.addPoints(&runs, 60, xs.data(), ys.data(), start);
            }
            ASSERT_EQ(runs.points[0], QPointF(1.0, 2.0));
            const std::vector<Element> want = elements(path);
            std::vector<Element> got;
            for (size_t r = earlier; r < runs.starts.size(); ++r)
                for (int i = 0; i < runs.runSize(r); ++i) {
                    const QPointF& p = runs.points[size_t(runs.starts[r] + i)];
                    got.push_back({i == 0 ? M : L, p.x(), p.y()});
                }
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(got[i].type, want[i].type) << i;
                ASSERT_EQ(got[i].x, want[i].x) << i;
                ASSERT_EQ(got[i].y, want[i].y) << i;
            }
        }
    }
}

}  // namespace
