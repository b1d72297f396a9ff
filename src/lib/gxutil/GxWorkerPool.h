// Fixed set of worker threads, created once. run() hands one function to every
// worker and returns when all have finished. The caller wakes two workers and
// each woken worker two more, so that waking many threads does not fall on
// the caller alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class GxWorkerPool;

// Made first in a program's main, it stops the shared pool when main returns,
// after everything else main made is gone.
struct GxSharedPoolStop {
    GxSharedPoolStop() = default;
    GxSharedPoolStop(const GxSharedPoolStop&) = delete;
    GxSharedPoolStop& operator=(const GxSharedPoolStop&) = delete;
    ~GxSharedPoolStop();
};

class GxWorkerPool {
public:
    // At least one thread is made, whatever nthreads says.
    explicit GxWorkerPool(int nthreads);
    ~GxWorkerPool();
    GxWorkerPool(const GxWorkerPool&) = delete;
    GxWorkerPool& operator=(const GxWorkerPool&) = delete;

    int size() const { return size_; }

    // Calls job(worker, nworkers) on each of the first `nworkers` workers
    // (all when nworkers <= 0 or > size()) and waits for all of them.
    // One run at a time: concurrent callers take turns. Called from inside a
    // job of the same pool, the calls are made one after another on the
    // calling thread instead of deadlocking. The first exception a job throws
    // is rethrown here once every worker has finished.
    void run(const std::function<void(int worker, int nworkers)>& job, int nworkers = 0);
    // The same, with `alongside` called on the calling thread while the
    // workers run (for work that must stay on that thread). The workers are
    // waited for even when it throws. Nested in a job of the same pool, the
    // jobs run first and then `alongside`: jobs that wait for it must not be
    // run from a worker (see onWorker()).
    void run(const std::function<void(int worker, int nworkers)>& job, int nworkers,
             const std::function<void()>& alongside);
    // True on a thread of this pool (inside a job), where run() cannot wait
    // for other workers.
    bool onWorker() const;

    // Process-wide pool, made on first use, of the threads set by
    // setSharedThreads(), else min(16, the CPUs this process may use: its
    // affinity and CPU quota, see gx_usable_cpus()).
    static GxWorkerPool& shared();
    // Sets the shared pool's size before it is made (a program's --threads,
    // or its VEXKIT_THREADS). Returns false, changing nothing, when n < 1 or
    // the pool exists already.
    static bool setSharedThreads(int n);
    // A thread count given as text ("4"): 1 to 256, else 0 (none given or
    // not a count). For the programs' settings; the library reads none.
    static int threadsSetting(const char* text);
    // The size shared() gives or would give.
    static int sharedThreads();
    // Ends the shared pool's threads, once a run under way has finished; a
    // program calls it before it returns from main, so that no worker is
    // left running while the process exits. The pool keeps its size, and
    // later runs do their jobs on the calling thread, one after another.
    static void stopShared();

    // The same for this pool.
    void stop();

    // Calls work(begin, end) over [0, n) in chunks of `chunk`, which the
    // workers take in turn; on the calling thread alone, in one call, when n
    // is under `minimum` or the pool has one worker.
    template <class Work>
    void forChunks(size_t n, size_t chunk, size_t minimum, const Work& work)
    {
        if (n < minimum || size() < 2) {
            work(size_t(0), n);
            return;
        }
        std::atomic<size_t> next{0};
        run([&](int, int) {
            for (size_t b = next.fetch_add(chunk); b < n; b = next.fetch_add(chunk))
                work(b, std::min(b + chunk, n));
        });
    }

private:
    // Where a worker sleeps between runs.
    struct Wake {
        std::mutex mutex;
        std::condition_variable start;
    };

    void loop(int worker);
    void wake(int worker);

    int size_;
    std::unique_ptr<Wake[]> wakes_;
    std::vector<std::thread> threads_;
    std::mutex run_mutex_;  // serialises callers of run()
    std::mutex mutex_;      // pending_ and error_
    std::condition_variable done_;
    // Set by the caller before it wakes the workers of a run; read by them.
    std::atomic<const std::function<void(int, int)>*> job_{nullptr};
    std::atomic<int> active_{0};
    std::atomic<unsigned long> generation_{0};
    std::atomic<bool> stopping_{false};
    int pending_ = 0;
    std::exception_ptr error_;
};
