// Many threads reading one reader see exactly what a single thread sees, and
// the tile cache never frees a tile that is still in use.
#include <atomic>
#include <thread>

#include "gxmap_fixtures.h"

namespace {

struct Sample {
    double lat, lon;
};

// Points spread over the globe in an order that keeps changing tiles.
std::vector<Sample> samplePoints(size_t n) {
    std::vector<Sample> pts;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const double lon = double(x % 3600000) / 10000.0 - 180.0;
        x = x * 1664525u + 1013904223u;
        const double lat = double(x % 1800000) / 10000.0 - 90.0;
        pts.push_back({lat, lon});
    }
    return pts;
}

std::vector<uint32_t> readAll(GxMapData& reader, const std::vector<Sample>& pts, size_t first, size_t step) {
    std::vector<uint32_t> out;
    for (size_t i = first; i < pts.size(); i += step) {
        long row, col;
        std::vector<unsigned char> v;
        if (!lookup(reader, 0, pts[i].lat, pts[i].lon, &row, &col, &v)) {
            out.push_back(0xffffffffu);
            continue;
        }
        out.push_back(uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v.size() > 2 ? v[2] : 0) << 16);
    }
    return out;
}

TEST(GxMapConcurrency, ThreadsReadTheSamePixelsAsOneThread) {
    // Many small compressed tiles, so that the threads race on cold tiles.
    const GridShape shapes[] = {
        {720, 360, 16, 16, GXMAP_CONTENT_RGB, true},
        {720, 360, 16, 16, GXMAP_CONTENT_ELEVATION, true},
        {720, 360, 32, 32, GXMAP_CONTENT_RGB, false},
    };
    const std::vector<Sample> pts = samplePoints(40000);
    for (const auto& shape : shapes) {
        OpenFile single(gridFile(shape));
        const std::vector<uint32_t> want = readAll(single.reader, pts, 0, 1);

        OpenFile shared(gridFile(shape));
        const int nthreads = 16;
        std::vector<std::vector<uint32_t>> got(nthreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < nthreads; ++t)
            threads.emplace_back([&, t] { got[t] = readAll(shared.reader, pts, size_t(t), nthreads); });
        for (auto& th : threads) th.join();
        size_t mismatches = 0;
        for (int t = 0; t < nthreads; ++t)
            for (size_t k = 0; k < got[t].size(); ++k)
                if (got[t][k] != want[size_t(t) + k * nthreads]) ++mismatches;
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(GxMapConcurrency, EvictionUnderLoadKeepsHeldTilesIntact) {
    const GridShape shape{512, 256, 16, 16, GXMAP_CONTENT_RGB, true};
    OpenFile f(gridFile(shape));
    const size_t tileBytes = 16 * 16 * 3;
    // Room for a few tiles only: every fetch evicts another thread's tile.
    f.reader.setCacheLimit(4 * tileBytes);
    const long ntiles = f.reader.frame.resolutions[0].ntiles;
    std::atomic<long> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (long i = 0; i < 2000; ++i) {
                const int itile = int((i * 7 + t * 13) % ntiles);
                auto tile = f.reader.tileGrid(0, itile);
                if (!tile) {
                    ++bad;
                    continue;
                }
                // Pixel (0, 0) of tile (tr, tc) is grid pixel (16 tr, 16 tc).
                const long tr = itile / 32, tc = itile % 32;
                unsigned char want[3];
                patternRGB(tr * 16, tc * 16, want);
                std::this_thread::yield();
                if (tile->bytes.size() != tileBytes || std::memcmp(tile->bytes.data(), want, 3) != 0) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_LE(f.reader.cacheSize(), 4 * tileBytes);
}

TEST(GxMapCache, StreamsStayUntilCleanCacheWhichTrimsToSize) {
    const GridShape shape{256, 128, 16, 16, GXMAP_CONTENT_RGB, true};
    OpenFile f(gridFile(shape));
    const size_t tileBytes = 16 * 16 * 3;
    f.reader.setCacheLimit(tileBytes);  // below what the streams need
    std::vector<unsigned char*> streams;
    for (int t = 0; t < 10; ++t) {
        unsigned char* s = nullptr;
        ASSERT_EQ(f.reader.getTileGrid(0, t, &s), 0);
        streams.push_back(s);
    }
    // Streams handed out are kept whatever the limit says.
    EXPECT_EQ(f.reader.cacheSize(), 10 * tileBytes);
    for (int t = 0; t < 10; ++t) {
        unsigned char want[3];
        patternRGB(0, t * 16, want);
        EXPECT_EQ(std::memcmp(streams[size_t(t)], want, 3), 0) << t;
    }
    // The same tile again is the same stream.
    unsigned char* again = nullptr;
    ASSERT_EQ(f.reader.getTileGrid(0, 3, &again), 0);
    EXPECT_EQ(again, streams[3]);

    f.reader.cleanCache(long(3 * tileBytes), 0);
    EXPECT_EQ(f.reader.cacheSize(), 3 * tileBytes);
    // The most recently used survive: 3 (asked for again above), 9 and 8.
    for (int t : {3, 9, 8}) {
        ASSERT_EQ(f.reader.getTileGrid(0, t, &again), 0);
        EXPECT_EQ(again, streams[size_t(t)]) << t;
        EXPECT_EQ(f.reader.cacheSize(), 3 * tileBytes) << t;
    }
    ASSERT_EQ(f.reader.getTileGrid(0, 7, &again), 0);  // dropped, decoded anew
    EXPECT_EQ(f.reader.cacheSize(), 4 * tileBytes);

    auto held = f.reader.tileGrid(0, 9);
    ASSERT_NE(held, nullptr);
    f.reader.cleanCache(500000000, 1);
    EXPECT_EQ(f.reader.cacheSize(), 0u);
    unsigned char want[3];
    patternRGB(0, 9 * 16, want);
    EXPECT_EQ(std::memcmp(held->bytes.data(), want, 3), 0);

    // Raw tiles come straight from the file and take no cache room.
    OpenFile raw(gridFile({256, 128, 16, 16, GXMAP_CONTENT_RGB, false}));
    unsigned char* s = nullptr;
    ASSERT_EQ(raw.reader.getTileGrid(0, 5, &s), 0);
    EXPECT_EQ(raw.reader.cacheSize(), 0u);
}

}  // namespace
