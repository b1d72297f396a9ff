/*
 * Reads map lines from a text dump, chains pieces of equal level end to start, and tests whether a
 * point lies inside a ring. Joining unwraps each piece with continuous, files its two ends in
 * separate EndIndex objects, then grows a chain forwards and afterwards backwards until it closes
 * or nothing fits. Ends are compared modulo a turn, but chains hold unwrapped longitudes that may
 * pass 180 degrees, so each added piece is first shifted by whole turns.
 */
#include "GxMapSegments.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "gx_error.h"
#include "gxmap_format.h"

namespace {

constexpr int64_t kTurn = 360000000;
constexpr int64_t kHalfTurn = 180000000;

// The % operator keeps the sign of lon, so negative remainders get a turn added: -170000000 gives
// 190000000. EndIndex needs this non-negative range for its columns.
int64_t lonModTurn(int64_t lon) {
    int64_t m = lon % kTurn;
    return m < 0 ? m + kTurn : m;
}

// Distance between two longitudes modulo a turn, and between latitudes.
bool near(const GxMapDataXY& a, const GxMapDataXY& b, int64_t tol) {
    // The plain difference can go the long way round: 1 and 359999999 differ by 359999998, which
    // folds to 2. Latitude is checked on its own, so the tolerance is a box, not a circle.
    int64_t dlon = std::llabs(lonModTurn(a.lon_microdegrees) - lonModTurn(b.lon_microdegrees));
    if (dlon > kHalfTurn) dlon = kTurn - dlon;
    return dlon <= tol && std::llabs(int64_t(a.lat_microdegrees) - b.lat_microdegrees) <= tol;
}

// Spatial hash of piece ends, for finding the piece that continues a line.
class EndIndex {
public:
    explicit EndIndex(int64_t tol) : tol_(tol), cell_(std::max<int64_t>(2 * tol, 1)) {
        nlon_ = (kTurn + cell_ - 1) / cell_;
    }
    void add(const GxMapDataXY& p, size_t piece) { buckets_[key(bx(p), by(p))].push_back(piece); }
    // Searches the 3 by 3 cells around p, wrapping columns at the full turn, and returns the
    // nearest accepted piece or -1. endOf must hold, at each piece's index, the point that was
    // given to add. Ties go to the lowest index, so hash order does not matter.
    template <class Accept>
    long find(const GxMapDataXY& p, Accept accept, const std::vector<GxMapDataXY>& endOf) const {
        long best = -1;
        int64_t bestDist = INT64_MAX;
        const int64_t x0 = bx(p), y0 = by(p);
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const int64_t x = ((x0 + dx) % nlon_ + nlon_) % nlon_;
                auto it = buckets_.find(key(x, y0 + dy));
                if (it == buckets_.end()) continue;
                for (size_t piece : it->second) {
                    if (!accept(piece)) continue;
                    const GxMapDataXY& q = endOf[piece];
                    if (!near(p, q, tol_)) continue;
                    int64_t d = std::llabs(lonModTurn(p.lon_microdegrees) - lonModTurn(q.lon_microdegrees));
                    if (d > kHalfTurn) d = kTurn - d;
                    d += std::llabs(int64_t(p.lat_microdegrees) - q.lat_microdegrees);
                    if (d < bestDist || (d == bestDist && long(piece) < best)) {
                        bestDist = d;
                        best = long(piece);
                    }
                }
            }
        }
        return best;
    }

private:
    int64_t bx(const GxMapDataXY& p) const { return lonModTurn(p.lon_microdegrees) / cell_; }
    // The added turn keeps the dividend positive; without it, division would round towards zero
    // and merge the cells on both sides of the equator.
    int64_t by(const GxMapDataXY& p) const { return (int64_t(p.lat_microdegrees) + kTurn) / cell_; }
    static uint64_t key(int64_t x, int64_t y) { return uint64_t(x) << 32 ^ uint64_t(uint32_t(y)); }

    int64_t tol_, cell_, nlon_;
    std::unordered_map<uint64_t, std::vector<size_t>> buckets_;
};

// Longitudes of one piece made continuous, repeated points dropped.
std::vector<GxMapDataXY> continuous(const std::vector<GxMapDataXY>& pts) {
    std::vector<GxMapDataXY> out;
    out.reserve(pts.size());
    // The offset carries over to later points, so one crossing of the date line shifts the rest of
    // the piece: 179, -179, -178 degrees become 179, 181, 182. A jump of exactly half a turn is
    // kept.
    int64_t offset = 0;
    for (const auto& p : pts) {
        int64_t lon = int64_t(p.lon_microdegrees) + offset;
        if (!out.empty()) {
            const int64_t prev = out.back().lon_microdegrees;
            while (lon - prev > kHalfTurn) lon -= kTurn, offset -= kTurn;
            while (lon - prev < -kHalfTurn) lon += kTurn, offset += kTurn;
        }
        const GxMapDataXY q{int32_t(lon), p.lat_microdegrees};
        if (out.empty() || q.lon_microdegrees != out.back().lon_microdegrees ||
            q.lat_microdegrees != out.back().lat_microdegrees)
            out.push_back(q);
    }
    return out;
}

// Whole turns that bring `lon` next to `to`.
int64_t shiftTowards(int64_t lon, int64_t to) {
    return int64_t(std::llround(double(to - lon) / double(kTurn))) * kTurn;
}

// The first point of pts is left out because the chain's end already stands for it within the
// tolerance. A single shift for the whole piece keeps its points continuous. Both vectors must be
// non-empty.
void appendShifted(std::vector<GxMapDataXY>& chain, const std::vector<GxMapDataXY>& pts) {
    const int64_t shift = shiftTowards(pts.front().lon_microdegrees, chain.back().lon_microdegrees);
    for (size_t i = 1; i < pts.size(); ++i)
        chain.push_back({int32_t(pts[i].lon_microdegrees + shift), pts[i].lat_microdegrees});
}

void prependShifted(std::vector<GxMapDataXY>& chain, const std::vector<GxMapDataXY>& pts) {
    const int64_t shift = shiftTowards(pts.back().lon_microdegrees, chain.front().lon_microdegrees);
    std::vector<GxMapDataXY> head;
    head.reserve(pts.size() + chain.size());
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        head.push_back({int32_t(pts[i].lon_microdegrees + shift), pts[i].lat_microdegrees});
    head.insert(head.end(), chain.begin(), chain.end());
    chain.swap(head);
}

// Closes a ring that went once around the globe by a detour over the pole.
void closeOverPole(std::vector<GxMapDataXY>& chain) {
    // The mean latitude picks the pole, with 0 going north. For a ring at 60 degrees north, a
    // point at 70 then has one crossing to its north, the pole edge, and is inside; a point at 50
    // has two and is outside.
    double meanLat = 0.0;
    for (const auto& p : chain) meanLat += p.lat_microdegrees;
    meanLat /= double(chain.size());
    const int32_t pole = meanLat < 0.0 ? -90000000 : 90000000;
    const GxMapDataXY first = chain.front();
    const int64_t from = chain.back().lon_microdegrees, to = first.lon_microdegrees;
    // Quarter turns keep neighbouring pole points less than half a turn apart. From 180 to -180
    // degrees the points are 180, 90, 0, -90 and -180.
    const int64_t step = from > to ? -90000000 : 90000000;
    chain.push_back({int32_t(from), pole});
    for (int64_t lon = from + step; (step < 0) ? lon > to : lon < to; lon += step) chain.push_back({int32_t(lon), pole});
    chain.push_back({int32_t(to), pole});
    chain.push_back(first);
}

bool toMicro(const char* text, char** end, int32_t* out) {
    // strtod sets errno on a range error but never clears it. The bound of 720 degrees keeps the
    // scaled value within int32_t.
    errno = 0;
    const double v = std::strtod(text, end);
    if (*end == text || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 720.0) return false;
    *out = int32_t(std::lround(v * 1e6));
    return true;
}

}  // namespace

int gxmap_parse_gmt_dump(const std::string& text, std::vector<GxMapSegmentInput>* pieces) {
    pieces->clear();
    size_t pos = 0;
    long lineNo = 0;
    GxMapSegmentInput* current = nullptr;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '>') {
            const size_t at = line.find("Level");
            if (at == std::string::npos)
                return gx_register_error(0, "gxmap_parse_gmt_dump: line %ld: segment header without a level: %s\n", lineNo,
                                         line.c_str());
            char* end = nullptr;
            const long level = std::strtol(line.c_str() + at + 5, &end, 10);
            if (end == line.c_str() + at + 5 || level < 0 || level > gxm::kMaxSegmentLevel)
                return gx_register_error(0, "gxmap_parse_gmt_dump: line %ld: bad level in: %s\n", lineNo, line.c_str());
            pieces->emplace_back();
            // emplace_back may move the elements, so the pointer is taken anew after each header.
            current = &pieces->back();
            current->level = level < 1 ? 1 : int(level);
            continue;
        }
        if (!current)
            return gx_register_error(0, "gxmap_parse_gmt_dump: line %ld: point before the first segment header\n", lineNo);
        GxMapDataXY p;
        char* end = nullptr;
        // The second call continues where the first stopped. A line with one number fails there,
        // while text after the latitude is ignored.
        if (!toMicro(line.c_str(), &end, &p.lon_microdegrees) || !toMicro(end, &end, &p.lat_microdegrees) ||
            std::abs(p.lat_microdegrees) > 90000000)
            return gx_register_error(0, "gxmap_parse_gmt_dump: line %ld: cannot read a point from: %s\n", lineNo,
                                     line.c_str());
        current->pts.push_back(p);
    }
    return 0;
}

std::vector<GxMapSegmentInput> gxmap_join_pieces(const std::vector<GxMapSegmentInput>& input, bool polygons,
                                                 int tolerance, GxMapJoinStats* stats) {
    GxMapJoinStats local;
    GxMapJoinStats& st = stats ? *stats : local;
    st = GxMapJoinStats{};

    std::vector<std::vector<GxMapDataXY>> pieces;
    std::vector<int> levels;
    for (const auto& in : input) {
        std::vector<GxMapDataXY> pts = continuous(in.pts);
        // Repeated points are already gone, so a piece of equal points has shrunk to one and is
        // dropped without being counted.
        if (pts.size() < 2) continue;
        pieces.push_back(std::move(pts));
        levels.push_back(in.level);
    }
    st.pieces = long(pieces.size());

    const int64_t tol = std::max(tolerance, 0);
    std::vector<GxMapDataXY> firsts, lasts;
    EndIndex starts(tol), ends(tol);
    for (size_t i = 0; i < pieces.size(); ++i) {
        firsts.push_back(pieces[i].front());
        lasts.push_back(pieces[i].back());
        starts.add(firsts.back(), i);
        ends.add(lasts.back(), i);
    }

    // An index means the same piece in pieces, levels, firsts, lasts and used. Marking a piece
    // before searching keeps a chain from joining itself, and each join uses up one piece, so both
    // loops end.
    std::vector<bool> used(pieces.size(), false);
    std::vector<GxMapSegmentInput> out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        const int level = levels[i];
        auto accept = [&](size_t j) { return !used[j] && levels[j] == level; };
        std::vector<GxMapDataXY> chain = pieces[i];
        // A piece of two points is not taken as a ring on its own, however near its ends are.
        bool closed = chain.size() > 2 && near(chain.front(), chain.back(), tol);
        while (!closed) {
            const long j = starts.find(chain.back(), accept, firsts);
            if (j < 0) break;
            used[size_t(j)] = true;
            appendShifted(chain, pieces[size_t(j)]);
            closed = near(chain.front(), chain.back(), tol);
        }
        while (!closed) {
            const long j = ends.find(chain.front(), accept, lasts);
            if (j < 0) break;
            used[size_t(j)] = true;
            prependShifted(chain, pieces[size_t(j)]);
            closed = near(chain.front(), chain.back(), tol);
        }

        GxMapSegmentInput seg;
        seg.level = level;
        if (closed) {
            // near ignores whole turns, so the net change of a closed chain is close to 0 or to a
            // multiple of a turn. Without polygons, a ring around the globe is counted but its
            // ends stay a turn apart.
            const int64_t net = int64_t(chain.back().lon_microdegrees) - chain.front().lon_microdegrees;
            if (std::llabs(net) > kHalfTurn) {
                if (polygons) closeOverPole(chain);
                ++st.around_pole;
            } else if (chain.back().lon_microdegrees != chain.front().lon_microdegrees ||
                       chain.back().lat_microdegrees != chain.front().lat_microdegrees) {
                chain.back() = chain.front();
            }
            ++st.closed;
        } else {
            ++st.open;
        }
        seg.fill = polygons && closed ? 1 : 0;
        seg.pts = std::move(chain);
        out.push_back(std::move(seg));
    }
    return out;
}

bool gxmap_point_in_segment(const GxMapDataResolution* res, const GxMapDataVectorSegment* seg, double lat,
                            double lon) {
    if (!res || !seg || seg->npts < 3 || !std::isfinite(lat) || !std::isfinite(lon)) return false;
    const long n = seg->npts;
    bool inside = false;
    // Starting from the last point includes the closing edge. If the ring repeats its first point,
    // that edge has no length and is skipped below.
    GxMapDataXY prev = gxmap_host_point(res->data_type, seg->pts[n - 1]);
    for (long i = 0; i < n; ++i) {
        const GxMapDataXY cur = gxmap_host_point(res->data_type, seg->pts[i]);
        double lon1 = prev.lon_microdegrees * 1e-6, lat1 = prev.lat_microdegrees * 1e-6;
        double lon2 = cur.lon_microdegrees * 1e-6, lat2 = cur.lat_microdegrees * 1e-6;
        prev = cur;
        if (lat1 < lat && lat2 < lat) continue;  // the ray goes north
        // Takes the short way round: an edge from 179 to -179 degrees ends at 181, and a point at
        // -180 gets x = 180 below, within the edge.
        lon2 -= 360.0 * std::round((lon2 - lon1) / 360.0);
        if (lon1 == lon2) continue;
        if (lon1 > lon2) {
            std::swap(lon1, lon2);
            std::swap(lat1, lat2);
        }
        // The edge spans at most half a turn: one copy of the meridian can cross it.
        double x = std::fmod(lon - lon1, 360.0);
        if (x < 0.0) x += 360.0;
        x += lon1;
        // The span includes lon1 but not lon2, so a vertex shared by two edges running the same
        // way counts once.
        if (x >= lon2) continue;
        const double y = lat1 + (lat2 - lat1) * (x - lon1) / (lon2 - lon1);
        if (y >= lat) inside = !inside;
    }
    return inside;
}
