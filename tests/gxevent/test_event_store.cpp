// The event view's record pool and id map: records set aside and made ahead
// by workers while make() hands them out are each made once, in place, in
// the order asked for; those never made are dropped without being touched.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "GxWorkerPool.h"
#include "PtrList.h"
#include "gx_reference_p.h"
#include "gxev_store.h"

namespace {

struct Rec {
    long value;
    int inits;
};

struct PoolCase {
    size_t reserved, made;
    int workers;
};

TEST(EventStoreTest, RecordsMadeAheadAlongsideMakeAreEachMadeOnce)
{
    // Fewer made than set aside (rows that turned out malformed), all of
    // them, and more (the pool goes on with chunks of its own).
    for (const PoolCase& c : {PoolCase{100000, 60000, 4}, PoolCase{100000, 100000, 15},
                              PoolCase{5000, 9000, 2}, PoolCase{3000, 3000, 0}}) {
        SCOPED_TRACE("reserved " + std::to_string(c.reserved) + " made " +
                     std::to_string(c.made));
        GxevPool<Rec> pool;
        pool.reserve(c.reserved, [](Rec* r) { ++r->inits; });
        std::vector<Rec*> got;
        GxWorkerPool::shared().run(
            [&](int, int) {
                while (pool.makeAhead()) {
                }
            },
            c.workers,
            [&] {
                for (size_t i = 0; i < c.made; ++i) {
                    Rec* r = pool.make();
                    r->value = static_cast<long>(i);
                    got.push_back(r);
                }
            });
        pool.dropSpare();
        EXPECT_EQ(std::set<Rec*>(got.begin(), got.end()).size(), c.made);
        size_t i = 0, wrong = 0;
        pool.forEach([&](Rec* r) {
            // Past the reserve, the rest of its last chunk was set aside too.
            wrong += r != got[i] || r->value != static_cast<long>(i) ||
                     (i < c.reserved ? r->inits != 1 : r->inits > 1);
            ++i;
        });
        EXPECT_EQ(i, c.made);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(EventStoreTest, ListsNeverMadeAreDroppedAndMadeOnesFreed)
{
    for (bool ahead : {false, true}) {
        GxevPool<PtrList> pool;
        pool.reserve(50000, [](PtrList* l) { l->reserve(1); });
        if (ahead)
            for (int i = 0; i < 20; ++i)
                pool.makeAhead();
        int one = 1;
        for (int i = 0; i < 3000; ++i)
            pool.make()->append(&one);
        pool.dropSpare();
        long items = 0;
        pool.forEach([&](PtrList* l) { items += l->size(); });
        EXPECT_EQ(items, 3000);
        pool.clear();
        pool.reserve(10000);  // cleared with spares never made
        pool.clear();
    }
}

// Memory running out while a chunk is made (ahead on a worker or by make()
// itself) leaves it unmade: nothing of it stays alive, and the next make()
// that reaches it makes it, without waiting for anyone.
TEST(EventStoreTest, AChunkWhoseMakingFailedIsMadeByTheNext)
{
    static std::atomic<long> alive{0};
    struct Counted {
        Counted() { ++alive; }
        ~Counted() { --alive; }
        int inits = 0;
    };
    for (bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "ahead" : "in make");
        {
            GxevPool<Counted> pool;
            std::atomic<int> calls{0};
            pool.reserve(5000, [&](Counted* c) {
                if (++calls == 1500)
                    throw std::bad_alloc();
                ++c->inits;
            });
            bool thrown = false;
            try {
                if (ahead) {
                    while (pool.makeAhead()) {
                    }
                } else {
                    for (int i = 0; i < 5000; ++i)
                        pool.make();
                }
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            EXPECT_TRUE(thrown);
            std::vector<Counted*> got;
            for (int i = ahead ? 0 : 1024; i < 5000; ++i)
                got.push_back(pool.make());
            for (const Counted* c : got)
                EXPECT_EQ(c->inits, 1);
            pool.clear();
        }
        EXPECT_EQ(alive.load(), 0);
    }
}

TEST(EventStoreTest, IdMapAnswersAlikeWithRoomMadeAhead)
{
    // Dense ids, dense ids past the room, and sparse ones the direct array
    // does not take.
    for (long step : {1L, 3L, 1000003L}) {
        SCOPED_TRACE("step " + std::to_string(step));
        GxevIdMap<Rec> plain, roomy;
        roomy.reserve(20001, GxWorkerPool::shared(), 0);
        std::vector<Rec> recs(30000);
        for (long i = 0; i < 30000; ++i) {
            plain.put(i * step, &recs[static_cast<size_t>(i)]);
            roomy.put(i * step, &recs[static_cast<size_t>(i)]);
        }
        roomy.trim();
        plain.put(7 * step, &recs[0]);  // replaced
        roomy.put(7 * step, &recs[0]);
        size_t differ = 0;
        for (long k = -5; k < 30000 * step + 5; k += step > 1 ? step : 1)
            differ += plain.get(k) != roomy.get(k);
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(plain.size(), roomy.size());
        EXPECT_EQ(roomy.get(7 * step), &recs[0]);
    }
}

// Without the system's page calls (forced here) the store takes plain memory
// and skips the hints: what it holds is the same, and memory given back reads
// as it was rather than as zeros.
TEST(EventStoreTest, PlainMemoryHoldsTheSameAsPagesFromTheKernel)
{
    const size_t page = gxev_page_size();
    EXPECT_EQ(page & (page - 1), 0u);
    // Systems without the page calls have plain memory only.
    bool pagesHere = false;
    {
        const GxReferenceScope pages(GxReference::PortableMemory, false);
        pagesHere = !gxev_plain_memory();
    }
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "plain" : "pages");
        const bool plain = asked || !pagesHere;
        using Buffer = std::vector<long, GxevMapAllocator<long>>;
        std::unique_ptr<Buffer> buffer;
        {
            GxReferenceScope scope(GxReference::PortableMemory, asked);
            ASSERT_EQ(gxev_plain_memory(), plain);
            buffer = std::make_unique<Buffer>();  // freed after the switch is back
            for (long i = 0; i < 200000; ++i)
                buffer->push_back(i * 3);

            GxevPool<Rec> pool;
            pool.reserve(5000, [](Rec* r) { ++r->inits; });
            std::vector<Rec*> got;
            for (long i = 0; i < 3000; ++i) {
                got.push_back(pool.make());
                got.back()->value = i;
            }
            pool.dropSpare();
            long i = 0, wrong = 0;
            pool.forEach([&](Rec* r) {
                wrong += r != got[static_cast<size_t>(i)] || r->value != i || r->inits != 1;
                ++i;
            });
            EXPECT_EQ(i, 3000);
            EXPECT_EQ(wrong, 0);

            GxevIdMap<Rec> ids;
            ids.reserve(5000, GxWorkerPool::shared(), 2);
            for (size_t k = 0; k < got.size(); ++k)
                ids.put(static_cast<long>(k), got[k]);
            ids.trim();
            EXPECT_EQ(ids.get(2999), got[2999]);
            EXPECT_EQ(ids.get(3000), nullptr);

            const size_t bytes = 4 * page;
            unsigned char* p = static_cast<unsigned char*>(gxev_pages_alloc(bytes, plain));
            std::memset(p, 0xAB, bytes);
            gxev_release_pages(p + 1, bytes - 1);  // the whole pages inside only
            EXPECT_EQ(p[0], 0xAB);
            EXPECT_EQ(p[page], plain ? 0xAB : 0);
            EXPECT_EQ(p[bytes - 1], plain ? 0xAB : 0);
            gxev_pages_free(p, bytes, plain);
        }
        long wrong = 0;
        for (size_t k = 0; k < buffer->size(); ++k)
            wrong += (*buffer)[k] != static_cast<long>(k) * 3;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(buffer->get_allocator().plain, plain);
        buffer.reset();
    }
}

}  // namespace
