/*
 * Exercises a pool of worker threads through run(), which hands a job to some or all workers and
 * returns once they have finished. The job receives its worker index and the number of workers
 * sharing the run, and most checks count calls in atomics or per-worker slots that the caller
 * reads after run() returns. Separate tests cover exceptions, nested runs, work done by the caller
 * alongside, and several callers on one pool.
 */
#include "GxWorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A request of zero, a negative one or one above the pool size selects the whole pool, so 9 of 4
// gives 4. A pool asked for 0 or -2 threads still has one worker.
struct SubsetCase {
    int threads;
    int requested;
    int expected;
};

// Each chosen worker runs exactly once per run and is told how many share the work.
TEST(WorkerPool, EachChosenWorkerRunsOncePerRun)
{
    const SubsetCase cases[] = {
        {4, 0, 4}, {4, -3, 4}, {4, 4, 4}, {4, 9, 4}, {4, 2, 2}, {4, 1, 1},
        {1, 0, 1}, {1, 5, 1}, {0, 0, 1}, {-2, 0, 1}, {7, 3, 3},
    };
    for (const SubsetCase& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + " requested " +
                     std::to_string(c.requested));
        GxWorkerPool pool(c.threads);
        EXPECT_EQ(pool.size(), std::max(1, c.threads));
        for (int round = 0; round < 20; ++round) {
            // Fresh counters each round make a late or repeated call from an earlier run show up
            // as a wrong count.
            std::vector<std::atomic<int>> calls(static_cast<size_t>(pool.size()));
            std::atomic<int> wrong_count{0};
            pool.run(
                [&](int worker, int nworkers) {
                    if (nworkers != c.expected)
                        ++wrong_count;
                    // The range check keeps a bad index from writing outside the vector; the lost
                    // call then shows as a count of 0.
                    if (worker >= 0 && worker < pool.size())
                        ++calls[static_cast<size_t>(worker)];
                },
                c.requested);
            EXPECT_EQ(wrong_count, 0);
            for (int w = 0; w < pool.size(); ++w)
                EXPECT_EQ(calls[static_cast<size_t>(w)], w < c.expected ? 1 : 0) << "worker " << w;
        }
    }
}

// Workers fill disjoint slices of a buffer; after run() returns the caller sees
// every write, run after run, on the same threads.
TEST(WorkerPool, RunsWaitForAllSlicesAndReuseTheThreads)
{
    GxWorkerPool pool(5);
    std::vector<long> data(1003);
    std::set<std::thread::id> ids;
    std::vector<std::thread::id> seen(static_cast<size_t>(pool.size()));
    for (int round = 1; round <= 200; ++round) {
        // Cycles through 2, 3, 4, 5 and 1 workers, so wide and narrow runs follow each other on
        // the same pool.
        const int nworkers = 1 + round % pool.size();
        pool.run(
            [&](int worker, int n) {
                seen[static_cast<size_t>(worker)] = std::this_thread::get_id();
                // Multiplying before dividing makes neighbouring slices meet exactly: with two
                // workers they are 0 to 501 and 501 to 1003, leaving no gap or overlap.
                const size_t begin = data.size() * static_cast<size_t>(worker) / static_cast<size_t>(n);
                const size_t end = data.size() * static_cast<size_t>(worker + 1) / static_cast<size_t>(n);
                for (size_t i = begin; i < end; ++i)
                    data[i] = static_cast<long>(i) * round;
            },
            nworkers);
        long sum = std::accumulate(data.begin(), data.end(), 0L);
        // The indices 0 to 1002 add up to 502503, and each round scales that by its number. An
        // element left from an earlier round would make the sum too small.
        EXPECT_EQ(sum, round * 1002L * 1003L / 2) << "round " << round;
        // Only the slots of this round's workers are read, as the others may still hold a default
        // id that would be counted as an extra thread.
        for (int w = 0; w < nworkers; ++w)
            ids.insert(seen[static_cast<size_t>(w)]);
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(pool.size())) << "threads were created per run";
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(WorkerPool, SharedPoolIsOneBoundedPool)
{
    GxWorkerPool& a = GxWorkerPool::shared();
    GxWorkerPool& b = GxWorkerPool::shared();
    EXPECT_EQ(&a, &b);
    const int hc = static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0 when the count is unknown, so the lower bound of 1
    // matters.
    EXPECT_EQ(a.size(), std::clamp(hc, 1, 16));
    std::atomic<int> total{0};
    a.run([&](int worker, int) { total += worker + 1; });
    EXPECT_EQ(total, a.size() * (a.size() + 1) / 2);
}

TEST(WorkerPool, AJobExceptionReachesTheCallerAndThePoolGoesOn)
{
    GxWorkerPool pool(3);
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.run([&](int worker, int) {
        if (worker == 1)
            throw std::runtime_error("slice failed");
        ++finished;
    }),
                 std::runtime_error);
    // Workers 0 and 2 still finish: an exception in one slice does not cancel the others.
    EXPECT_EQ(finished, 2);

    std::atomic<int> calls{0};
    pool.run([&](int, int) { ++calls; });
    EXPECT_EQ(calls, 3);
}

// A job that itself calls run() on the same pool must not deadlock.
TEST(WorkerPool, NestedRunFromAJobRunsInline)
{
    GxWorkerPool pool(2);
    std::atomic<int> inner{0};
    pool.run([&](int, int) { pool.run([&](int, int n) { inner += n; }); });
    // Both outer jobs start a run of two calls, each adding 2, which gives 8. An inner run cut
    // down to one worker would give only 2.
    EXPECT_EQ(inner, 2 * 2 * 2);
}

// The work alongside runs on the calling thread while the workers run: here
// the workers wait for what it hands them, which only works side by side. An
// exception from it comes back once the workers are done.
TEST(WorkerPool, WorkAlongsideRunsOnTheCallerWhileWorkersRun)
{
    GxWorkerPool pool(3);
    EXPECT_FALSE(pool.onWorker());
    std::atomic<int> handed{0}, received{0};
    std::atomic<bool> onWorker{false};
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    pool.run(
        [&](int, int) {
            onWorker = pool.onWorker();
            // If run() started the caller's part only after the workers had finished, this loop
            // would never end.
            while (handed == 0)
                std::this_thread::yield();
            ++received;
        },
        2, [&] {
            ranOn = std::this_thread::get_id();
            handed = 1;
        });
    EXPECT_EQ(received, 2);
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(ranOn, caller);

    std::atomic<int> finished{0};
    EXPECT_THROW(pool.run([&](int, int) { ++finished; }, 0,
                          [] { throw std::runtime_error("caller's part failed"); }),
                 std::runtime_error);
    // All three workers are counted although the caller's part threw, so run() waits for them
    // before passing the exception on.
    EXPECT_EQ(finished, 3);
}

// Two threads sharing one pool take turns; neither loses work.
TEST(WorkerPool, ConcurrentCallersTakeTurns)
{
    GxWorkerPool pool(3);
    std::atomic<long> total{0};
    auto caller = [&](long weight) {
        for (int r = 0; r < 100; ++r)
            pool.run([&](int worker, int) { total += weight * (worker + 1); });
    };
    std::thread t1(caller, 1L);
    std::thread t2(caller, 1000L);
    t1.join();
    t2.join();
    // One run adds weight times 1 + 2 + 3, so 100 runs at weights 1 and 1000 give 100 * 6 * 1001 =
    // 600600.
    EXPECT_EQ(total, 100L * 6 * 1001);
}

}  // namespace
