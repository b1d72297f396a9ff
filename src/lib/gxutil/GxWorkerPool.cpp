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

GxWorkerPool::GxWorkerPool(int nthreads) : size_(std::max(1, nthreads))
{
    threads_.reserve(static_cast<size_t>(size_));
    for (int i = 0; i < size_; ++i)
        threads_.emplace_back(&GxWorkerPool::loop, this, i);
}

GxWorkerPool::~GxWorkerPool()
{
    stop();
}

void GxWorkerPool::stop()
{
    std::lock_guard<std::mutex> turn(run_mutex_);  // after the run under way
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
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
    if (current_pool != this) {
        turn.lock();
        if (threads_.empty())
            turn.unlock();  // stopped: the calling thread does the work
    }
    if (!turn.owns_lock()) {
        for (int i = 0; i < n; ++i)
            job(i, n);
        if (alongside)
            alongside();
        return;
    }

    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        active_ = n;
        pending_ = n;
        error_ = nullptr;
        ++generation_;
    }
    start_.notify_all();
    if (alongside) {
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

void GxWorkerPool::loop(int worker)
{
    current_pool = this;
    unsigned long seen = 0;
    for (;;) {
        const std::function<void(int, int)>* job = nullptr;
        int n = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            if (worker >= active_)
                continue;
            job = job_;
            n = active_;
        }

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
    if (shared_made)
        shared().stop();
}
