/*
 * Checks beachball plots of moment tensors against the radiation pattern computed directly from
 * each tensor. Helper functions build tensors from fault angles, catalogue components or
 * eigenvalues, all in an east, north, down frame. Beachball turns one tensor into named output
 * vectors, read_vector copies their points out, and ray() maps each plotted point back to a
 * direction whose sign radiation() gives. Other tests cover which outputs exist, the handles and
 * error texts, and tensors made from strike, dip and rake. Handles name entries shared by the
 * whole process, so each test releases what it creates.
 */
#include "gxmoment.h"

#include "gx_error.h"
#include "gxvector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kD2r = kPi / 180.0;

struct Tensor {
    // For the entries of tensors() this also becomes part of the test name, so there it must be
    // unique and hold only letters, digits and underscores.
    const char* name;
    double m[6];  // Mxx, Myy, Mzz, Mxy, Mxz, Myz; x east, y north, z down
};

// googletest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Tensor& t, std::ostream* os)
{
    *os << t.name;
}

// Double couple from strike, dip and rake (degrees) in the north-east-down
// frame, reordered to east-north-down.
Tensor double_couple(const char* name, double strike, double dip, double rake)
{
    const double f = strike * kD2r, d = dip * kD2r, l = rake * kD2r;
    // The three diagonal terms add up to zero for any angles, as a double couple has no volume
    // change.
    const double mnn = -(std::sin(d) * std::cos(l) * std::sin(2 * f) +
                         std::sin(2 * d) * std::sin(l) * std::sin(f) * std::sin(f));
    const double mee = std::sin(d) * std::cos(l) * std::sin(2 * f) -
                       std::sin(2 * d) * std::sin(l) * std::cos(f) * std::cos(f);
    const double mdd = std::sin(2 * d) * std::sin(l);
    const double mne = std::sin(d) * std::cos(l) * std::cos(2 * f) +
                       0.5 * std::sin(2 * d) * std::sin(l) * std::sin(2 * f);
    const double mnd = -(std::cos(d) * std::cos(l) * std::cos(f) +
                         std::cos(2 * d) * std::sin(l) * std::sin(f));
    const double med = -(std::cos(d) * std::cos(l) * std::sin(f) -
                         std::cos(2 * d) * std::sin(l) * std::cos(f));
    // x is east, y north and z down, so the xz term is med and the yz term mnd. For strike 0, dip
    // 90 and rake 0 only mne remains, with the value 1.
    return {name, {mee, mnn, mdd, mne, med, mnd}};
}

// Global CMT components (r up, t south, p east) in the event map's order.
Tensor cmt(const char* name, double rr, double tt, double pp, double rt, double rp, double tp)
{
    // East is p, north is -t and down is -r. A product with one reversed axis changes sign (tp and
    // rp), while rt has two and keeps it.
    return {name, {pp, tt, rr, -tp, -rp, rt}};
}

// R * diag(l) * R^T with R turning about x by a, then about z by b (degrees).
Tensor rotated(const char* name, double l1, double l2, double l3, double a, double b)
{
    const double ca = std::cos(a * kD2r), sa = std::sin(a * kD2r);
    const double cb = std::cos(b * kD2r), sb = std::sin(b * kD2r);
    const double rx[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
    const double rz[3][3] = {{cb, -sb, 0}, {sb, cb, 0}, {0, 0, 1}};
    double r[3][3] = {};
    // Multiplies rz by rx, so the turn about x is applied first. With both angles 0 the result is
    // the identity and the tensor stays diagonal.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += rz[i][k] * rx[k][j];
    const double l[3] = {l1, l2, l3};
    double m[3][3] = {};
    // The columns of r are the principal axes, so l1, l2 and l3 remain the eigenvalues whatever
    // the angles are.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += r[i][k] * l[k] * r[j][k];
    return {name, {m[0][0], m[1][1], m[2][2], m[0][1], m[0][2], m[1][2]}};
}

Tensor plus(const char* name, Tensor t, double iso)
{
    t.name = name;
    // Adding the same amount to the diagonal shifts all three eigenvalues by it and leaves the
    // principal axes as they were.
    for (int i = 0; i < 3; ++i)
        t.m[i] += iso;
    return t;
}

struct Dir {
    double x, y, z;
};

// The ray plotted at disk point (px, py).
Dir ray(double px, double py)
{
    // Equal-area projection of the lower hemisphere: the centre is straight down and the rim is
    // horizontal. At r = 0.5 the down part is 1 - 0.25 = 0.75 and the horizontal part sqrt(1 -
    // 0.5625), about 0.661.
    const double r2 = px * px + py * py;
    const double nz = 1.0 - r2;
    const double r = std::sqrt(r2);
    // Rounding can bring nz * nz just above 1 near the centre, and the root of a negative number
    // would be NaN.
    const double s = std::sqrt(std::max(0.0, 1.0 - nz * nz));
    // The centre has no horizontal direction, and the division below would be 0 / 0.
    if (r == 0.0)
        return {0.0, 0.0, 1.0};
    return {px / r * s, py / r * s, nz};
}

// Evaluates n.M.n. Each off-diagonal component occurs twice in the symmetric matrix, hence the
// factor 2.
double radiation(const double* m, Dir n)
{
    return m[0] * n.x * n.x + m[1] * n.y * n.y + m[2] * n.z * n.z + 2 * m[3] * n.x * n.y +
           2 * m[4] * n.x * n.z + 2 * m[5] * n.y * n.z;
}

struct Series {
    std::vector<double> x, y;
};

std::vector<Series> read_vector(const std::string& handle)
{
    std::vector<Series> out;
    // An empty handle means that the output was not made. It gives an empty list, so callers can
    // loop over it without a check of their own.
    if (handle.empty())
        return out;
    const int count = gxvector2_series_count(handle.c_str());
    EXPECT_GE(count, 1) << handle;
    for (int i = 0; i < count; ++i) {
        int nx = 0, ny = 0, xs = 0, ys = 0;
        double *x = nullptr, *y = nullptr;
        EXPECT_EQ(gxvector2_get_points(handle.c_str(), i, &nx, &ny, &x, &xs, &y, &ys, nullptr), 0);
        // Copies the points so that the two arrays, which belong to the caller, can be freed at
        // once. nx serves as the length of both.
        out.push_back({std::vector<double>(x, x + nx), std::vector<double>(y, y + nx)});
        std::free(x);
        std::free(y);
    }
    return out;
}

// Even-odd crossing test over every outline.
bool inside_fill(const std::vector<Series>& outlines, double px, double py)
{
    bool in = false;
    for (const Series& s : outlines) {
        const size_t n = s.x.size();
        // j starts at the last vertex, so the edge that closes the outline is tested too. With no
        // vertices the loop does not run.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            // The strict comparison on one side counts a vertex shared by two edges once. It also
            // skips horizontal edges, for which the division below would be by zero.
            if ((s.y[i] > py) != (s.y[j] > py) &&
                px < (s.x[j] - s.x[i]) * (py - s.y[i]) / (s.y[j] - s.y[i]) + s.x[i])
                in = !in;
        }
    }
    return in;
}

// The sign of the radiation changes within `radius` of the point (or is 0 there).
bool near_nodal(const double* m, double px, double py, double radius)
{
    const bool sign = radiation(m, ray(px, py)) > 0;
    if (radiation(m, ray(px, py)) == 0)
        return true;
    // Samples 48 directions, 7.5 degrees apart, at half the radius and at the full radius: up to
    // 96 points compared with the sign at the centre.
    for (int k = 0; k < 48; ++k) {
        for (double f : {0.5, 1.0}) {
            double qx = px + f * radius * std::cos(2 * kPi * k / 48);
            double qy = py + f * radius * std::sin(2 * kPi * k / 48);
            const double r = std::hypot(qx, qy);
            // Samples beyond the rim are moved back onto it, because the disk shows only rays that
            // point down or level.
            if (r > 1.0) {
                qx /= r;
                qy /= r;
            }
            if ((radiation(m, ray(qx, qy)) > 0) != sign)
                return true;
        }
    }
    return false;
}

// The six outputs of one computation, released afterwards.
struct Beachball {
    // The buffers start with a non-empty text, so an output that is not made must be cleared by
    // the call itself; a buffer left alone would be taken for a handle.
    char outline1[GXMOMENT_HANDLE_SIZE] = "x", outline2[GXMOMENT_HANDLE_SIZE] = "x";
    char fill1[GXMOMENT_HANDLE_SIZE] = "x", fill2[GXMOMENT_HANDLE_SIZE] = "x";
    char dc1[GXMOMENT_HANDLE_SIZE] = "x", dc2[GXMOMENT_HANDLE_SIZE] = "x";
    int result = -1;

    explicit Beachball(const double* m)
    {
        char handle[GXMOMENT_HANDLE_SIZE] = "";
        void* moment = gxmoment_create(nullptr, handle, m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_NE(moment, nullptr) << gx_error_text();
        result = gxmoment_compute_bb(handle, outline1, outline2, fill1, fill2, dc1, dc2);
        // Freed right after the computation: the output vectors are independent of the tensor and
        // live until the destructor.
        gxmoment_free_gxmoment(moment);
    }
    ~Beachball()
    {
        // Empty handles stand for outputs that were not made, so there is nothing to free for
        // them.
        for (const char* h : {outline1, outline2, fill1, fill2, dc1, dc2})
            if (*h)
                gxvector_free(h);
    }

    std::vector<Series> fills() const
    {
        // Both fills go into one list because inside_fill has to count crossings over all outlines
        // together.
        std::vector<Series> all = read_vector(fill1);
        for (Series& s : read_vector(fill2))
            all.push_back(s);
        return all;
    }
};

// Besides ordinary faults, the list holds cases that strain the curve tracing: equal eigenvalues
// (clvd), no nodal line at all (explosion, implosion), eigenvalues at or near zero (rank_one,
// anisotropic_cone), planes on the rim, and components around 1e25 that rule out absolute
// tolerances.
std::vector<Tensor> tensors()
{
    return {
        double_couple("strike_slip_vertical", 0, 90, 0),
        double_couple("thrust_45", 30, 45, 90),
        double_couple("normal_60", 120, 60, -90),
        double_couple("oblique_30", 45, 30, 45),
        double_couple("oblique_steep", 200, 80, 170),
        double_couple("shallow_10", 10, 10, 30),
        double_couple("horizontal_plane", 0, 0, 0),
        double_couple("vertical_dip_slip", 90, 90, 90),
        double_couple("nearly_vertical", 300, 89.9, 0.1),
        double_couple("thrust_null_on_rim", 0, 45, 90),
        rotated("clvd", 2, -1, -1, 0, 0),
        rotated("clvd_negative", 1, 1, -2, 0, 0),
        rotated("clvd_tilted", 2, -1, -1, 35, 20),
        rotated("clvd_negative_tilted", 1, 1, -2, 50, 110),
        rotated("cap_inside_disk", 1, 1, -3, 20, 40),
        rotated("positive_cap_inside", 3, -1, -1, 15, 0),
        rotated("anisotropic_cone", 1, 0.001, -0.001, 60, 30),
        rotated("rank_one", 1, 0, 0, 40, 70),
        {"explosion", {1, 1, 1, 0, 0, 0}},
        {"implosion", {-1, -1, -1, 0, 0, 0}},
        plus("dc_plus_explosion", double_couple("", 60, 50, 70), 0.2),
        plus("dc_plus_implosion", double_couple("", 60, 50, 70), -0.2),
        {"large_magnitudes", {2.3e25, -1.1e25, -1.2e25, 0.7e25, -3.0e25, 0.4e25}},
        // Global CMT solutions, exponents dropped.
        cmt("tohoku_2011", 1.730, -0.281, -1.450, 2.120, 4.550, -0.657),
        cmt("sumatra_2004", 1.040, -0.427, -0.610, 2.980, -2.400, 0.426),
    };
}

class MomentTensorSign : public ::testing::TestWithParam<Tensor> {};

// The compression outlines cover exactly the disk points whose ray has
// n.M.n > 0, away from the nodal lines.
TEST_P(MomentTensorSign, FillMatchesRadiationSign)
{
    const Tensor& t = GetParam();
    const Beachball bb(t.m);
    ASSERT_EQ(bb.result, 0) << gx_error_text();
    const std::vector<Series> fills = bb.fills();
    for (const Series& s : fills)
        for (size_t i = 0; i < s.x.size(); ++i)
            ASSERT_LE(std::hypot(s.x[i], s.y[i]), 1.0 + 1e-12) << t.name;

    // A jittered 113 x 113 grid over the square puts about 10,000 points in the disk.
    constexpr int kSide = 113;
    int inDisk = 0, checked = 0, wrong = 0;
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            // The shift is at most 0.3 of a cell, so each point stays in its own cell. Without it
            // the middle row, i = 56, would have px = 0 exactly and fall on the symmetry axis of
            // several tensors. Of the 12769 points, a share of pi / 4, about 10029, falls in the
            // disk.
            const double px = -1.0 + 2.0 * (i + 0.5 + 0.3 * std::sin(7.1 * j + i)) / kSide;
            const double py = -1.0 + 2.0 * (j + 0.5 + 0.3 * std::cos(3.3 * i + j)) / kSide;
            // The rim is drawn with chords of at most a degree, which stay
            // within 4e-5 of it.
            if (std::hypot(px, py) >= 1.0 - 1e-4)
                continue;
            ++inDisk;
            // Points within 0.01 of a sign change are left out, since the outline there is a chain
            // of chords and may lie slightly to either side.
            if (near_nodal(t.m, px, py, 0.01))
                continue;
            ++checked;
            const bool expected = radiation(t.m, ray(px, py)) > 0;
            if (inside_fill(fills, px, py) != expected) {
                ++wrong;
                ADD_FAILURE() << t.name << " at " << px << " " << py << " r " << std::hypot(px, py);
            }
        }
    }
    EXPECT_GE(inDisk, 10000) << t.name;
    // Keeps the test from passing merely because near_nodal excluded most of the points.
    EXPECT_GT(checked, 6000) << t.name;
    EXPECT_EQ(wrong, 0) << t.name << ": " << wrong << " of " << checked << " points disagree";
}

// The nodal curves and the double-couple planes lie where they should.
TEST_P(MomentTensorSign, CurvesLieOnNodalLines)
{
    const Tensor& t = GetParam();
    const Beachball bb(t.m);
    ASSERT_EQ(bb.result, 0);
    // Largest component by magnitude. It makes the tolerance below relative, so the same bound
    // serves tensors of size 1 and of size 1e25.
    double scale = 0;
    for (double v : t.m)
        scale = std::max(scale, std::fabs(v));
    for (const char* h : {bb.outline1, bb.outline2}) {
        for (const Series& s : read_vector(h)) {
            for (size_t i = 0; i < s.x.size(); ++i) {
                ASSERT_LE(std::hypot(s.x[i], s.y[i]), 1.0 + 1e-12);
                // A vertex passes if the sign changes close by or if the value itself is almost
                // zero. The second test is for radiation that touches zero without crossing it, as
                // for rank_one, where it is a square and has no negative side.
                EXPECT_TRUE(near_nodal(t.m, s.x[i], s.y[i], 0.003) ||
                            std::fabs(radiation(t.m, ray(s.x[i], s.y[i]))) < 1e-6 * scale)
                    << t.name << " vertex " << i;
            }
        }
    }
    // Each double-couple trace is half a great circle: it runs rim to rim
    // through the disk along one plane.
    for (const char* h : {bb.dc1, bb.dc2}) {
        for (const Series& s : read_vector(h)) {
            // front() and back() need points to exist, and a trace needs at least two to have
            // separate ends.
            ASSERT_GE(s.x.size(), 2u);
            EXPECT_NEAR(std::hypot(s.x.front(), s.y.front()), 1.0, 1e-9) << t.name;
            EXPECT_NEAR(std::hypot(s.x.back(), s.y.back()), 1.0, 1e-9) << t.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tensors, MomentTensorSign, ::testing::ValuesIn(tensors()),
                         [](const ::testing::TestParamInfo<Tensor>& info) {
                             // Names each test after its tensor instead of a running number.
                             return std::string(info.param.name);
                         });

// A pure double couple's best double couple is itself: its planes are the
// nodal lines, and they are the planes of the fault and the auxiliary plane.
TEST(MomentTensor, DoubleCouplePlanesAreNodalLines)
{
    for (const Tensor& t : {double_couple("a", 30, 45, 90), double_couple("b", 200, 80, 170),
                            double_couple("c", 10, 10, 30)}) {
        const Beachball bb(t.m);
        ASSERT_EQ(bb.result, 0);
        for (const char* h : {bb.dc1, bb.dc2}) {
            const std::vector<Series> s = read_vector(h);
            ASSERT_EQ(s.size(), 1u);
            // On a plane with normal n the radiation 2 (n.v)(u.v) is zero for each ray v. These
            // tensors have moment 1, so an absolute bound is enough.
            for (size_t i = 0; i < s[0].x.size(); ++i)
                EXPECT_NEAR(radiation(t.m, ray(s[0].x[i], s[0].y[i])), 0.0, 1e-9) << t.name;
        }
    }
}

TEST(MomentTensor, WhichOutputsAreMade)
{
    struct Case {
        const char* name;
        double m[6];
        bool fill1, fill2, outlines, dc;
    };
    // For {1, 1, -2} the radiation is -2 at the centre and 1 on the rim. It crosses zero where nz
    // * nz = 1/3, at a radius of about 0.65, so the fill is a ring and needs two outlines. Both
    // isotropic tensors have a single sign, hence no outlines or planes.
    const Case cases[] = {
        {"explosion: whole disk, no nodal line", {2, 2, 2, 0, 0, 0}, true, false, false, false},
        {"implosion: nothing to fill", {-1, -1, -1, 0, 0, 0}, false, false, false, false},
        {"double couple: both lunes in one outline", {1, -1, 0, 0, 0, 0}, true, false, true, true},
        {"vertical clvd: band around a cap", {1, 1, -2, 0, 0, 0}, true, true, true, true},
    };
    for (const Case& c : cases) {
        const Beachball bb(c.m);
        ASSERT_EQ(bb.result, 0) << c.name;
        // The first character decides: an empty handle means the output was not made.
        EXPECT_EQ(*bb.fill1 != 0, c.fill1) << c.name;
        EXPECT_EQ(*bb.fill2 != 0, c.fill2) << c.name;
        EXPECT_EQ(*bb.outline1 != 0, c.outlines) << c.name;
        EXPECT_EQ(*bb.dc1 != 0 && *bb.dc2 != 0, c.dc) << c.name;
        if (*bb.fill1) {
            EXPECT_EQ(read_vector(bb.fill1).size(), 1u) << c.name;
        }
    }
}

TEST(MomentTensor, ErrorsAndHandles)
{
    // The checks below compare the whole error text, so earlier messages have to be removed before
    // each one.
    gx_clear_register(0);
    // The message counts components from 1, so the third value, Mzz, is "Component 3".
    EXPECT_EQ(gxmoment_create(nullptr, nullptr, 1, 0, NAN, 0, 0, 0), nullptr);
    EXPECT_EQ(gx_error_text(), "gxmoment_create: Component 3 is not a finite number.\n");
    gx_clear_register(0);

    char handle[GXMOMENT_HANDLE_SIZE] = "";
    // A zero tensor can be created and looked up; only the computation refuses it, further down.
    void* named = gxmoment_create("mt_named", handle, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(handle, "mt_named");
    EXPECT_EQ(gxmoment_get("mt_named"), named);
    // The refused duplicate leaves the first tensor registered under the name, and the later calls
    // still find it.
    EXPECT_EQ(gxmoment_create("mt_named", nullptr, 1, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(gx_error_text(), "gxmoment_create: Handle 'mt_named' is in use.\n");
    gx_clear_register(0);
    EXPECT_EQ(gxmoment_create("bad:name", nullptr, 1, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(gx_error_text(), "gxmoment_create: Bad handle 'bad:name'.\n");
    gx_clear_register(0);

    // Filled with letters to show that a failing call empties all six outputs, so a caller cannot
    // mistake old text for a handle.
    char out[6][GXMOMENT_HANDLE_SIZE] = {"a", "b", "c", "d", "e", "f"};
    EXPECT_EQ(gxmoment_compute_bb("mt_named", out[0], out[1], out[2], out[3], out[4], out[5]), -1);
    EXPECT_EQ(gx_error_text(), "gxmoment_compute_bb: Moment tensor 'mt_named' is zero.\n");
    for (auto& o : out)
        EXPECT_STREQ(o, "");
    gx_clear_register(0);

    gxmoment_free_gxmoment(named);
    EXPECT_EQ(gxmoment_get("mt_named"), nullptr);
    gxmoment_free_gxmoment(named);  // already gone: ignored
    gxmoment_free_gxmoment(nullptr);
    EXPECT_EQ(gxmoment_compute_bb("mt_named", out[0], out[1], out[2], out[3], out[4], out[5]), -1);
    EXPECT_EQ(gx_error_text(), "gxmoment_compute_bb: Cannot find moment tensor 'mt_named'.\n");
    gx_clear_register(0);

    // Made-up handles differ; null output buffers are skipped.
    char h1[GXMOMENT_HANDLE_SIZE] = "", h2[GXMOMENT_HANDLE_SIZE] = "";
    // A null name and an empty one both ask for a made-up handle.
    void* a = gxmoment_create(nullptr, h1, 1, -1, 0, 0, 0, 0);
    void* b = gxmoment_create("", h2, 1, -1, 0, 0, 0, 0);
    EXPECT_STRNE(h1, h2);
    char fill[GXMOMENT_HANDLE_SIZE] = "";
    EXPECT_EQ(gxmoment_compute_bb(h1, nullptr, nullptr, fill, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(gxvector2_get_vector(fill), nullptr);
    gxvector_free(fill);
    gxmoment_free_gxmoment(a);
    gxmoment_free_gxmoment(b);
}

}  // namespace

namespace {

// Fault normal and slip vector of a fault (Aki and Richards), east, north,
// down.
void fault_vectors(double strike, double dip, double rake, Dir* normal, Dir* slip)
{
    // For strike 0, dip 90 and rake 0 the normal points east and the slip north, so the tensor has
    // only an east-north component. Both vectors have length 1 and are perpendicular.
    const double f = strike * kD2r, d = dip * kD2r, l = rake * kD2r;
    *normal = {std::sin(d) * std::cos(f), -std::sin(d) * std::sin(f), -std::cos(d)};
    *slip = {std::cos(l) * std::sin(f) - std::cos(d) * std::sin(l) * std::cos(f),
             std::cos(l) * std::cos(f) + std::cos(d) * std::sin(l) * std::sin(f),
             -std::sin(l) * std::sin(d)};
}

double dot(Dir a, Dir b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Largest |n . v| over the rays of a vector's vertices.
double off_plane(const std::vector<Series>& series, Dir v)
{
    // Stays 0 for an empty series, which would look like a perfect fit, so callers must first
    // check that there are points.
    double worst = 0;
    for (const Series& s : series)
        for (size_t i = 0; i < s.x.size(); ++i)
            worst = std::max(worst, std::fabs(dot(ray(s.x[i], s.y[i]), v)));
    return worst;
}

}  // namespace

// The tensor made from strike, dip and rake is M0 (n u + u n) of the fault's
// normal n and slip u, and its beachball's nodal planes are the fault plane
// (normal n) and the auxiliary plane (normal u), on a table of mechanisms.
TEST(GxMoment, DoubleCoupleFromStrikeDipRakeMatchesTheFaultVectors)
{
    const double cases[][3] = {{0, 90, 0},     {30, 45, 90},   {120, 60, -90}, {45, 30, 45},
                               {200, 80, 170}, {10, 10, 30},   {211.5, 17.25, 104},
                               {350, 89, -179}, {90, 1, 0},    {275, 70, -30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << "/" << c[1] << "/" << c[2]);
        double rtp[6];  // rr tt pp rt rp tp
        // Five arguments select the library's function, with 2.0 as the moment, not the Tensor
        // helper of the same name above.
        double_couple(c[0], c[1], c[2], 2.0, rtp);
        Dir n{}, u{};
        fault_vectors(c[0], c[1], c[2], &n, &u);
        // r = -down, t = -north, p = east.
        const double ned[3][3] = {
            {2 * 2.0 * n.x * u.x, 2.0 * (n.x * u.y + n.y * u.x), 2.0 * (n.x * u.z + n.z * u.x)},
            {0, 2 * 2.0 * n.y * u.y, 2.0 * (n.y * u.z + n.z * u.y)},
            {0, 0, 2 * 2.0 * n.z * u.z}};  // east, north, down
        // Reads only the upper triangle of ned, which is why the lower entries can stay 0. rt
        // reverses two axes and keeps its sign; rp and tp reverse one and change it.
        const double want[6] = {ned[2][2], ned[1][1], ned[0][0], ned[1][2], -ned[0][2],
                                -ned[0][1]};
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(rtp[k], want[k], 1e-12) << k;

        // Same reordering as in cmt(), back to the east, north, down order that Beachball takes.
        const double enu[6] = {rtp[2], rtp[1], rtp[0], -rtp[5], -rtp[4], rtp[3]};
        Beachball bb(enu);
        ASSERT_EQ(bb.result, 0) << gx_error_text();
        const std::vector<Series> a = read_vector(bb.dc1), b = read_vector(bb.dc2);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        // One plane is the fault's, the other the auxiliary one.
        const bool faultFirst = off_plane(a, n) < off_plane(b, n);
        // The order of the two planes is not fixed, so the one closer to n is taken as the fault.
        // The bound is the sine of the angle off the plane; 2e-3 is about 0.11 degrees.
        EXPECT_LT(off_plane(faultFirst ? a : b, n), 2e-3);
        EXPECT_LT(off_plane(faultFirst ? b : a, u), 2e-3);
    }
}
