/*
 * Keeps a fixed set of threads asleep between runs. A caller of run() holds run_mutex_ for the
 * whole run, publishes the job, its worker count and a new generation, wakes the first workers and
 * waits on done_. Woken threads, in loop(), pass the wake-up on, do their share and count pending_
 * down; the last one releases the caller. stop() takes the same run_mutex_, and the emptied
 * threads_ it leaves sends later runs to the calling thread.
 */
#include "GxWorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "gx_cpus.h"
#include "gx_number.h"

namespace {

// The pool whose worker is running on this thread, to catch nested runs.
thread_local const GxWorkerPool* current_pool = nullptr;

}  // namespace

GxWorkerPool::GxWorkerPool(int nthreads)
    : size_(std::max(1, nthreads)), wakes_(std::make_unique<Wake[]>(static_cast<size_t>(size_)))
{
    threads_.reserve(static_cast<size_t>(size_));
    for (int i = 0; i < size_; ++i)
        threads_.emplace_back(&GxWorkerPool::loop, this, i);
}

GxWorkerPool::~GxWorkerPool()
{
    stop();
}

// Must not be called from a job of this pool, since the run under way holds run_mutex_ until that
// job ends. A second call finds threads_ empty and joins nothing, so the destructor may follow an
// explicit stop.
void GxWorkerPool::stop()
{
    std::lock_guard<std::mutex> turn(run_mutex_);  // after the run under way
    stopping_ = true;
    for (int i = 0; i < size_; ++i)
        wake(i);
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

void GxWorkerPool::run(const std::function<void(int worker, int nworkers)>& job, int nworkers)
{
    run(job, nworkers, nullptr);
}

void GxWorkerPool::run(const std::function<void(int worker, int nworkers)>& job, int nworkers,
                       const std::function<void()>& alongside)
{
    const int n = (nworkers <= 0 || nworkers > size()) ? size() : nworkers;
    std::unique_lock<std::mutex> turn(run_mutex_, std::defer_lock);
    // A nested call skips the lock, which the outer run holds until this very job returns.
    if (current_pool != this) {
        turn.lock();
        if (threads_.empty())
            turn.unlock();  // stopped: the calling thread does the work
    }
    if (!turn.owns_lock()) {
        // An exception leaves this path at once: the remaining jobs and alongside are not called.
        for (int i = 0; i < n; ++i)
            job(i, n);
        if (alongside)
            alongside();
        return;
    }

    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before any wake, since a quick worker may count itself off before the caller reaches
        // its wait.
        pending_ = n;
        error_ = nullptr;
    }
    job_ = &job;
    active_ = n;
    ++generation_;
    for (int i = 0; i < std::min(n, 2); ++i)
        wake(i);
    if (alongside) {
        // An exception is held back until the wait is over, because job_ points at the caller's
        // function object, which must outlive the workers' use of it.
        try {
            alongside();
        } catch (...) {
            error = std::current_exception();
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
        if (!error)
            error = error_;
        error_ = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

bool GxWorkerPool::onWorker() const
{
    return current_pool == this;
}

void GxWorkerPool::wake(int worker)
{
    // Taking the worker's lock orders the change it is to see before its
    // look at it, so the notice cannot come between its look and its sleep.
    Wake& w = wakes_[static_cast<size_t>(worker)];
    { std::lock_guard<std::mutex> lock(w.mutex); }
    w.start.notify_one();
}

void GxWorkerPool::loop(int worker)
{
    current_pool = this;
    unsigned long seen = 0;
    Wake& own = wakes_[static_cast<size_t>(worker)];
    for (;;) {
        const std::function<void(int, int)>* job = nullptr;
        int n = 0;
        {
            // Only workers of a run are woken for it; the rest sleep on.
            std::unique_lock<std::mutex> lock(own.mutex);
            own.start.wait(lock, [&] {
                return stopping_ || (generation_ != seen && worker < active_);
            });
            if (stopping_)
                return;
            seen = generation_;
            job = job_;
            n = active_;
        }
        // Done before the worker's own job, so that the others need not wait for it. With n = 7,
        // worker 0 wakes 2 and 3, worker 1 wakes 4 and 5, and worker 2 wakes 6 alone.
        for (int next = 2 * worker + 2; next < std::min(n, 2 * worker + 4); ++next)
            wake(next);

        std::exception_ptr error;
        try {
            (*job)(worker, n);
        } catch (...) {
            error = std::current_exception();
        }

        std::lock_guard<std::mutex> lock(mutex_);
        if (error && !error_)
            error_ = error;
        if (--pending_ == 0)
            done_.notify_one();
    }
}

namespace {

std::atomic<int> chosen_threads{0};  // set by setSharedThreads
std::atomic<bool> shared_made{false};

}  // namespace

int GxWorkerPool::threadsSetting(const char* text)
{
    long n = 0;
    return text && gx_read_long(text, &n) && n >= 1 && n <= 256 ? static_cast<int>(n) : 0;
}

int GxWorkerPool::sharedThreads()
{
    if (const int n = chosen_threads.load())
        return n;
    // Only this default is capped: 64 usable CPUs give 16, while a chosen count is returned as it
    // is.
    return std::clamp(gx_usable_cpus(), 1, 16);
}

bool GxWorkerPool::setSharedThreads(int n)
{
    if (n < 1 || shared_made.load())
        return false;
    chosen_threads = n;
    return true;
}

GxWorkerPool& GxWorkerPool::shared()
{
    static GxWorkerPool pool([] {
        shared_made = true;
        return sharedThreads();
    }());
    return pool;
}

GxSharedPoolStop::~GxSharedPoolStop()
{
    GxWorkerPool::stopShared();
}

void GxWorkerPool::stopShared()
{
    // Without this test, shared() would create the pool just to stop it.
    if (shared_made)
        shared().stop();
}
