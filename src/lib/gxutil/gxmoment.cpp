#include "gxmoment.h"

#include "gx_error.h"
#include "gxvector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The geometry. With eigenvalues l1 >= l2 >= l3 of M, the sign of n.M.n on
// the sphere is set by a cone. When l2 >= 0 > l3, n.M.n < 0 inside two
// antipodal caps about the l3 axis and the compression area is the band
// between them; when l2 < 0 < l1, n.M.n > 0 inside two caps about the l1
// axis. Each cap is the trace of a convex cone, so its boundary meets the
// rim of the lower hemisphere at most twice, and one angle t about the cap
// axis parametrises it exactly: the boundary point lies at the elevation
// theta(t) above the plane of the other two axes with
// tan(theta)^2 = -l(t)/l_axis, l(t) = l_b1 cos^2 t + l_b2 sin^2 t. A double
// couple (l2 = 0) makes theta reach 0, where its lunes meet at the null axis.
//
// Each cap boundary is sampled, clipped to the lower hemisphere and oriented
// with the area to fill on its left; the pieces are then joined along the
// rim anticlockwise. Orientation is what makes rim walks unambiguous even
// where a nodal plane lies in the rim itself.

namespace {

struct Vec3 {
    double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 unit(Vec3 a) { return (1.0 / norm(a)) * a; }

struct Pt {
    double x, y;
};
using Polyline = std::vector<Pt>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Points this close to the horizontal count as on the rim, so that a nodal
// plane lying in the rim does not break into rounding-noise pieces.
constexpr double kRimEps = 1e-9;
// Largest angle (radians) between consecutive samples of a nodal curve.
constexpr double kMaxStep = kPi / 180.0;
// Vertices are dropped while the outline stays this close (unit-disk radii).
constexpr double kSimplifyTolerance = 1.5e-3;
// Rim arcs are drawn with vertices this far apart (radians).
constexpr double kRimStep = kPi / 180.0;

// Equal-area projection of a lower-hemisphere direction, clamped to the disk.
Pt project(Vec3 n)
{
    const double z = std::max(n.z, 0.0);
    const double s = std::sqrt(1.0 + z);
    Pt p{n.x / s, n.y / s};
    const double r = std::sqrt(p.x * p.x + p.y * p.y);
    if (r > 1.0) {
        p.x /= r;
        p.y /= r;
    }
    return p;
}

Pt rim_point(double angle) { return {std::cos(angle), std::sin(angle)}; }

double angle_of(Pt p) { return std::atan2(p.y, p.x); }

// Eigenvalues in descending order with orthonormal eigenvectors, by cyclic
// Jacobi rotations (exact enough and never fails on a symmetric matrix).
void eigen_symmetric(const double m[3][3], double values[3], Vec3 vectors[3])
{
    double a[3][3];
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(a, m, sizeof a);
    for (int sweep = 0; sweep < 60; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
        if (off <= 1e-30 * diag || off == 0.0)
            break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (a[p][q] == 0.0)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    std::array<int, 3> order = {0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int i, int j) { return a[i][i] > a[j][j]; });
    for (int i = 0; i < 3; ++i) {
        const int k = order[i];
        values[i] = a[k][k];
        vectors[i] = unit({v[0][k], v[1][k], v[2][k]});
    }
}

// A cap of the nodal cone: axis and the two other eigen directions
// (right-handed with the axis) with their eigenvalues.
struct Cap {
    Vec3 axis, b1, b2;
    double l_axis, l_b1, l_b2;

    Vec3 boundary(double t) const
    {
        const double c = std::cos(t), s = std::sin(t);
        const double lt = l_b1 * c * c + l_b2 * s * s;
        const double tan_theta = std::sqrt(std::max(0.0, -lt / l_axis));
        return unit(c * b1 + s * b2 + tan_theta * axis);
    }
};

// Squared chord between unit vectors kMaxStep apart.
const double kMaxChord2 = std::pow(2.0 * std::sin(0.5 * kMaxStep), 2);
// Largest distance of a sampled curve from its chords (unit sphere).
constexpr double kMaxSagitta = 1e-4;

// Appends the samples after p0 up to p1, halving the step while the chord
// is long or the curve bends away from it.
void sample_segment(const Cap& cap, double t0, Vec3 p0, double t1, Vec3 p1, int depth,
                    std::vector<Vec3>* out)
{
    const double tm = 0.5 * (t0 + t1);
    const Vec3 pm = cap.boundary(tm);
    const Vec3 d = p1 - p0;
    const Vec3 bend = pm - 0.5 * (p0 + p1);
    if (depth < 18 && (dot(d, d) > kMaxChord2 || dot(bend, bend) > kMaxSagitta * kMaxSagitta)) {
        sample_segment(cap, t0, p0, tm, pm, depth + 1, out);
        sample_segment(cap, tm, pm, t1, p1, depth + 1, out);
        return;
    }
    out->push_back(pm);
    out->push_back(p1);
}

// The closed boundary loop, cap on the left (first point not repeated). The
// base grid holds the quarter angles, where a double couple has its corners.
std::vector<Vec3> sample_cap(const Cap& cap)
{
    constexpr int kBase = 180;
    std::vector<Vec3> loop;
    loop.reserve(4 * kBase);
    Vec3 prev = cap.boundary(0.0);
    loop.push_back(prev);
    for (int i = 1; i <= kBase; ++i) {
        const double t0 = kTwoPi * (i - 1) / kBase, t1 = kTwoPi * i / kBase;
        const Vec3 next = cap.boundary(t1);
        sample_segment(cap, t0, prev, t1, next, 0, &loop);
        prev = next;
    }
    loop.pop_back();  // t = 2*pi repeats t = 0
    return loop;
}

// A piece of nodal curve inside the lower hemisphere: a closed ring, or a
// chain from the rim to the rim.
struct Piece {
    Polyline points;
    bool closed;
};

bool inside(Vec3 p) { return p.z >= -kRimEps; }

// The rim point between an inside and an outside sample.
Pt crossing(Vec3 in, Vec3 out)
{
    if (in.z <= kRimEps)
        return project(in);
    const double f = in.z / (in.z - out.z);
    const Vec3 c = in + f * (out - in);
    const double r = std::hypot(c.x, c.y);
    return r > 0.0 ? Pt{c.x / r, c.y / r} : project(in);
}

void push_distinct(Polyline* line, Pt p)
{
    if (line->empty() || line->back().x != p.x || line->back().y != p.y)
        line->push_back(p);
}

// The parts of a closed loop inside the lower hemisphere, projected: the
// whole loop as a ring, or one chain per run of inside samples.
std::vector<Piece> clip_to_lower(const std::vector<Vec3>& loop)
{
    std::vector<Piece> pieces;
    const size_t n = loop.size();
    if (n < 3)
        return pieces;
    size_t start = n;
    for (size_t i = 0; i < n; ++i) {
        if (!inside(loop[(i + n - 1) % n]) && inside(loop[i])) {
            start = i;
            break;
        }
    }
    if (start == n) {
        if (inside(loop[0])) {
            Piece ring{{}, true};
            for (const Vec3& p : loop)
                push_distinct(&ring.points, project(p));
            pieces.push_back(std::move(ring));
        }
        return pieces;
    }
    for (size_t k = 0; k < n;) {
        const size_t first = (start + k) % n;
        if (!inside(loop[first])) {
            ++k;
            continue;
        }
        Piece chain{{}, false};
        push_distinct(&chain.points, crossing(loop[first], loop[(first + n - 1) % n]));
        size_t last = first;
        while (k < n && inside(loop[(start + k) % n])) {
            last = (start + k) % n;
            push_distinct(&chain.points, project(loop[last]));
            ++k;
        }
        push_distinct(&chain.points, crossing(loop[last], loop[(last + 1) % n]));
        if (chain.points.size() >= 2)
            pieces.push_back(std::move(chain));
    }
    return pieces;
}

// Squared distance from p to the segment a-b.
double segment_distance2(Pt p, Pt a, Pt b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

void simplify_range(const Polyline& in, size_t first, size_t last, std::vector<bool>* keep)
{
    if (last <= first + 1)
        return;
    double worst = -1.0;
    size_t index = first;
    for (size_t i = first + 1; i < last; ++i) {
        const double d = segment_distance2(in[i], in[first], in[last]);
        if (d > worst) {
            worst = d;
            index = i;
        }
    }
    if (worst <= kSimplifyTolerance * kSimplifyTolerance)
        return;
    (*keep)[index] = true;
    simplify_range(in, first, index, keep);
    simplify_range(in, index, last, keep);
}

// Douglas-Peucker; both ends of a chain stay, a ring keeps its first point
// and the vertex farthest from it.
Polyline simplify(const Polyline& in, bool closed)
{
    if (in.size() < 3)
        return in;
    std::vector<bool> keep(in.size(), false);
    keep.front() = true;
    if (closed) {
        size_t far = 0;
        double best = -1.0;
        for (size_t i = 1; i < in.size(); ++i) {
            const double dx = in[i].x - in[0].x, dy = in[i].y - in[0].y;
            const double d = dx * dx + dy * dy;
            if (d > best) {
                best = d;
                far = i;
            }
        }
        keep[far] = true;
        simplify_range(in, 0, far, &keep);
        Polyline tail(in.begin() + static_cast<long>(far), in.end());
        tail.push_back(in.front());
        std::vector<bool> keep_tail(tail.size(), false);
        simplify_range(tail, 0, tail.size() - 1, &keep_tail);
        for (size_t i = 1; i + 1 < tail.size(); ++i)
            if (keep_tail[i])
                keep[far + i] = true;
    } else {
        keep.back() = true;
        simplify_range(in, 0, in.size() - 1, &keep);
    }
    Polyline out;
    for (size_t i = 0; i < in.size(); ++i)
        if (keep[i])
            out.push_back(in[i]);
    return out;
}

Polyline reversed(Polyline p)
{
    std::reverse(p.begin(), p.end());
    return p;
}

// Anticlockwise rim arc from angle a over `span` radians, ends excluded.
void append_rim_arc(double a, double span, Polyline* out)
{
    const int steps = static_cast<int>(std::ceil(span / kRimStep));
    for (int i = 1; i < steps; ++i)
        out->push_back(rim_point(a + span * i / steps));
}

Polyline rim_circle()
{
    Polyline circle;
    append_rim_arc(0.0, kTwoPi, &circle);
    circle.insert(circle.begin(), rim_point(0.0));
    return circle;
}

// Joins pieces that have the area on their left into closed outlines: from
// the end of each chain the rim is followed anticlockwise to the nearest
// chain start. Without chains the rim is an outline of its own when the area
// reaches it.
std::vector<Polyline> assemble(const std::vector<Piece>& pieces, bool rim_in_area)
{
    std::vector<Polyline> rings;
    std::vector<const Piece*> chains;
    for (const Piece& p : pieces) {
        if (p.closed)
            rings.push_back(p.points);
        else
            chains.push_back(&p);
    }
    if (chains.empty()) {
        if (rim_in_area)
            rings.insert(rings.begin(), rim_circle());
        return rings;
    }
    // A start a hair behind an end (rounding) counts as reached at once.
    constexpr double kBehind = 1e-7;
    std::vector<bool> used(chains.size(), false);
    for (size_t first = 0; first < chains.size(); ++first) {
        if (used[first])
            continue;
        Polyline ring;
        size_t current = first;
        for (;;) {
            used[current] = true;
            const Polyline& pts = chains[current]->points;
            ring.insert(ring.end(), pts.begin(), pts.end());
            const double exit = angle_of(pts.back());
            size_t next = first;
            double best = 4.0 * kPi;
            for (size_t j = 0; j < chains.size(); ++j) {
                if (used[j] && j != first)
                    continue;
                double d = std::fmod(angle_of(chains[j]->points.front()) - exit, kTwoPi);
                if (d < 0.0)
                    d += kTwoPi;
                if (d > kTwoPi - kBehind)
                    d = 0.0;
                if (d < best) {
                    best = d;
                    next = j;
                }
            }
            append_rim_arc(exit, best, &ring);
            if (next == first)
                break;
            current = next;
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

// The lower-hemisphere trace of the plane with normal `nu`, from rim to rim.
Polyline plane_trace(Vec3 nu)
{
    const Vec3 down{0.0, 0.0, 1.0};
    const Vec3 h = cross(nu, down);
    if (norm(h) < 1e-12) {
        Polyline circle = rim_circle();
        circle.push_back(circle.front());
        return circle;
    }
    const Vec3 strike = unit(h);
    Vec3 dip = unit(cross(nu, strike));
    if (dip.z < 0.0)
        dip = -dip;
    Polyline trace;
    constexpr int kSteps = 180;
    for (int i = 0; i <= kSteps; ++i) {
        const double s = kPi * i / kSteps;
        trace.push_back(project(std::cos(s) * strike + std::sin(s) * dip));
    }
    return trace;
}

struct Beachball {
    std::vector<Polyline> nodal[2];  // pieces of each cap boundary (rings closed)
    std::vector<Polyline> fills;     // compression outlines
    std::vector<Polyline> dc;        // best double-couple planes (0 or 2)
};

Beachball compute(const double m6[6])
{
    double scale = 0.0;
    for (int i = 0; i < 6; ++i)
        scale = std::max(scale, std::fabs(m6[i]));
    double m[6];
    for (int i = 0; i < 6; ++i)
        m[i] = m6[i] / scale;
    const double mat[3][3] = {{m[0], m[3], m[4]}, {m[3], m[1], m[5]}, {m[4], m[5], m[2]}};
    double l[3];
    Vec3 e[3];
    eigen_symmetric(mat, l, e);
    const double tol = 1e-10 * std::max(std::fabs(l[0]), std::fabs(l[2]));
    for (double& v : l)
        if (std::fabs(v) <= tol)
            v = 0.0;

    Beachball bb;
    if (l[0] - l[2] > tol) {
        const double r = std::sqrt(0.5);
        bb.dc.push_back(plane_trace(r * (e[0] + e[2])));
        bb.dc.push_back(plane_trace(r * (e[0] - e[2])));
    }
    if (l[2] >= 0.0) {  // nowhere dilatation: all compression
        bb.fills.push_back(rim_circle());
        return bb;
    }
    if (l[0] <= 0.0)  // nowhere compression
        return bb;

    const bool band = l[1] >= 0.0;
    Cap cap = band ? Cap{e[2], e[0], e[1], l[2], l[0], l[1]} : Cap{e[0], e[1], e[2], l[0], l[1], l[2]};
    if (dot(cross(cap.b1, cap.b2), cap.axis) < 0.0)
        cap.b2 = -cap.b2;

    std::vector<Vec3> loop = sample_cap(cap);
    std::vector<Piece> pieces;
    for (int sheet = 0; sheet < 2; ++sheet) {
        if (sheet == 1) {
            // The antipodal cap: mirrored points in reverse order keep it on the left.
            std::reverse(loop.begin(), loop.end());
            for (Vec3& p : loop)
                p = -p;
        }
        for (Piece& piece : clip_to_lower(loop)) {
            piece.points = simplify(piece.points, piece.closed);
            Polyline curve = piece.points;
            if (piece.closed)
                curve.push_back(curve.front());
            bb.nodal[sheet].push_back(std::move(curve));
            if (band)
                piece.points = reversed(std::move(piece.points));
            pieces.push_back(std::move(piece));
        }
    }
    bb.fills = assemble(pieces, band);
    return bb;
}

// Several outlines in one series: each further ring is reached from the
// first vertex and left again along the same segment, which cancels under
// the even-odd rule.
Polyline join_rings(const std::vector<Polyline>& rings, size_t from)
{
    Polyline out = rings[from];
    const Pt anchor = out.front();
    for (size_t i = from + 1; i < rings.size(); ++i) {
        out.push_back(anchor);
        out.insert(out.end(), rings[i].begin(), rings[i].end());
        out.push_back(rings[i].front());
        out.push_back(anchor);
    }
    return out;
}

// A new two-dimensional vector of the series; its handle goes into `buffer`.
bool make_vector(const std::vector<Polyline>& series, char* buffer, std::vector<std::string>* made)
{
    if (!buffer)
        return true;
    buffer[0] = '\0';
    if (series.empty())
        return true;
    char handle[GXVECTOR_HANDLE_SIZE] = "";
    if (!gxvector_create(nullptr, 2, nullptr, handle))
        return false;
    made->push_back(handle);
    for (const Polyline& s : series) {
        std::vector<double> x(s.size()), y(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            x[i] = s[i].x;
            y[i] = s[i].y;
        }
        if (gxvector2_add_series(handle, static_cast<int>(s.size()), x.data(), y.data(), nullptr) <
            0)
            return false;
    }
    std::snprintf(buffer, GXMOMENT_HANDLE_SIZE, "%s", handle);
    return true;
}

struct Moment {
    std::string handle;
    double m[6];
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Moment>> byHandle;
    std::set<const void*> live;
    unsigned long generated = 0;
};

Registry& registry()
{
    static Registry r;
    return r;
}

bool valid_name(const char* name)
{
    const size_t n = std::strlen(name);
    return n > 0 && n < GXMOMENT_HANDLE_SIZE && !std::strchr(name, ':');
}

}  // namespace

void* gxmoment_create(const char* name, char* handle, double mxx, double myy, double mzz,
                      double mxy, double mxz, double myz)
{
    const double m[6] = {mxx, myy, mzz, mxy, mxz, myz};
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(m[i])) {
            gx_register_error(0, "gxmoment_create: Component %d is not a finite number.\n", i + 1);
            return nullptr;
        }
    }
    if (name && *name && !valid_name(name)) {
        gx_register_error(0, "gxmoment_create: Bad handle '%s'.\n", name);
        return nullptr;
    }
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::string chosen;
    if (name && *name) {
        chosen = name;
        if (reg.byHandle.count(chosen)) {
            gx_register_error(0, "gxmoment_create: Handle '%s' is in use.\n", name);
            return nullptr;
        }
    } else {
        do {
            char made[GXMOMENT_HANDLE_SIZE];
            std::snprintf(made, sizeof made, "gxm%04lu", ++reg.generated);
            chosen = made;
        } while (reg.byHandle.count(chosen));
    }
    auto moment = std::make_unique<Moment>();
    moment->handle = chosen;
    std::memcpy(moment->m, m, sizeof m);
    Moment* raw = moment.get();
    reg.byHandle.emplace(chosen, std::move(moment));
    reg.live.insert(raw);
    if (handle)
        std::snprintf(handle, GXMOMENT_HANDLE_SIZE, "%s", chosen.c_str());
    return raw;
}

void* gxmoment_get(const char* handle)
{
    if (!handle)
        return nullptr;
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    const auto it = reg.byHandle.find(handle);
    return it == reg.byHandle.end() ? nullptr : it->second.get();
}

int gxmoment_compute_bb(const char* handle, char* outline1, char* outline2, char* fill1,
                        char* fill2, char* dc1, char* dc2)
{
    for (char* buffer : {outline1, outline2, fill1, fill2, dc1, dc2})
        if (buffer)
            buffer[0] = '\0';
    double m[6];
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        const auto it = handle ? reg.byHandle.find(handle) : reg.byHandle.end();
        if (it == reg.byHandle.end())
            return gx_register_error(0, "gxmoment_compute_bb: Cannot find moment tensor '%s'.\n",
                                     handle ? handle : "");
        std::memcpy(m, it->second->m, sizeof m);
    }
    if (std::all_of(m, m + 6, [](double v) { return v == 0.0; }))
        return gx_register_error(0, "gxmoment_compute_bb: Moment tensor '%s' is zero.\n", handle);

    const Beachball bb = compute(m);
    std::vector<Polyline> fills[2];
    if (!bb.fills.empty())
        fills[0].push_back(bb.fills[0]);
    if (bb.fills.size() > 1)
        fills[1].push_back(join_rings(bb.fills, 1));
    std::vector<Polyline> dcs[2];
    for (size_t i = 0; i < bb.dc.size() && i < 2; ++i)
        dcs[i].push_back(bb.dc[i]);

    std::vector<std::string> made;
    const bool ok = make_vector(bb.nodal[0], outline1, &made) &&
                    make_vector(bb.nodal[1], outline2, &made) &&
                    make_vector(fills[0], fill1, &made) && make_vector(fills[1], fill2, &made) &&
                    make_vector(dcs[0], dc1, &made) && make_vector(dcs[1], dc2, &made);
    if (!ok) {
        for (const std::string& h : made)
            gxvector_free(h.c_str());
        for (char* buffer : {outline1, outline2, fill1, fill2, dc1, dc2})
            if (buffer)
                buffer[0] = '\0';
        return gx_register_error(0, "gxmoment_compute_bb: Cannot store the outlines of '%s'.\n",
                                 handle);
    }
    return 0;
}

void gxmoment_free_gxmoment(void* moment)
{
    if (!moment)
        return;
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (!reg.live.count(moment))
        return;
    reg.live.erase(moment);
    reg.byHandle.erase(static_cast<Moment*>(moment)->handle);
}

void double_couple(double strike, double dip, double rake, double m0, double m[6])
{
    constexpr double kDeg = M_PI / 180.0;
    const double f = strike * kDeg, d = dip * kDeg, l = rake * kDeg;
    const double sd = std::sin(d), cd = std::cos(d), s2d = std::sin(2 * d), c2d = std::cos(2 * d);
    const double sl = std::sin(l), cl = std::cos(l);
    const double sf = std::sin(f), cf = std::cos(f), s2f = std::sin(2 * f), c2f = std::cos(2 * f);
    m[0] = m0 * s2d * sl;                                       // Mrr
    m[1] = -m0 * (sd * cl * s2f + s2d * sl * sf * sf);         // Mtt
    m[2] = m0 * (sd * cl * s2f - s2d * sl * cf * cf);          // Mpp
    m[3] = -m0 * (cd * cl * cf + c2d * sl * sf);               // Mrt
    m[4] = m0 * (cd * cl * sf - c2d * sl * cf);                // Mrp
    m[5] = -m0 * (sd * cl * c2f + 0.5 * s2d * sl * s2f);       // Mtp
}
