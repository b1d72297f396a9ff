// The event map's reader thread: see VexMapEventsReader_p.h.
#include "VexMapEventsReader_p.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>

#include "GxEventView.h"
#include "GxWorkerPool.h"
#include "KeyedMap.h"
#include "PtrList.h"
#include "gx_error.h"
#include "gxev_source.h"

namespace {

// How long the destructor waits for a thread blocked in a read.
constexpr auto kStopWait = std::chrono::milliseconds(1500);

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<long> tableRows(const GxEventView& view)
{
    std::vector<long> rows;
    for (const GXEV_Table& t : view.tables())
        rows.push_back(t.exists ? t.rows : -1);
    return rows;
}

long detectionRows(const GxEventView& view, const std::vector<long>& rows)
{
    const std::vector<GXEV_Table> tables = view.tables();
    for (size_t i = 0; i < tables.size() && i < rows.size(); ++i)
        if (tables[i].name == "detection" || tables[i].name == "arrival")
            return rows[i];
    return 0;
}

// Events handed to the pool in chunks of this many (fewer: on the calling
// thread alone).
constexpr size_t kChunk = 1 << 15;

// Calls work(begin, end) over [0, n): on the pool when there is one.
template <class Work>
void forChunks(GxWorkerPool* pool, size_t n, const Work& work)
{
    if (pool)
        pool->forChunks(n, kChunk, 2 * kChunk, work);
    else
        work(size_t(0), n);
}

// Whether event i comes after event i - 1 in the order of sortEvents mode
// 2 (origin time, then evid); both need a preferred origin.
bool afterPrevious(const PtrList& events, int i)
{
    const auto* ev = static_cast<const GXEVEvent*>(events.get(i));
    if (!ev || !ev->pref_origin)
        return false;
    if (i == 0)
        return true;
    const auto* last = static_cast<const GXEVEvent*>(events.get(i - 1));
    if (!last || !last->pref_origin)
        return false;
    const double a = last->pref_origin->time, b = ev->pref_origin->time;
    return a < b || (a == b && last->evid < ev->evid);
}

// Whether the events are in that order, each with a preferred origin.
bool inTimeOrder(const PtrList& events, GxWorkerPool* pool)
{
    std::atomic<bool> ordered{true};
    forChunks(pool, static_cast<size_t>(events.size()), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end && ordered.load(std::memory_order_relaxed); ++i)
            if (!afterPrevious(events, static_cast<int>(i)))
                ordered = false;
    });
    return ordered;
}

// Reader threads left blocked in a read by readers that are gone. Made
// once and never deleted: the end of the process still counts them.
struct Abandoned {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
};
Abandoned& abandoned()
{
    static Abandoned* a = new Abandoned;
    return *a;
}
void waitForAbandoned()
{
    Abandoned& a = abandoned();
    std::unique_lock<std::mutex> lock(a.m);
    a.cv.wait_for(lock, kStopWait, [&] { return a.running == 0; });
}

struct Job {
    enum Kind { None, Open, Check };
    Kind kind = None;
    long generation = 0;
    std::string dbname;
    GxEventWindow window;
    std::shared_ptr<const VexMapEventsKeys> shown;
    bool window_changed = false;
};

}  // namespace

namespace {

// A 64-bit mix of the fields (splitmix64 steps over their bit patterns).
class Digest {
public:
    Digest& add(uint64_t v)
    {
        h_ ^= v + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2);
        uint64_t z = h_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        h_ = z ^ (z >> 31);
        return *this;
    }
    Digest& add(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return add(bits);
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0x243f6a8885a308d3ULL;
};

}  // namespace

namespace {

VexMapEventsKey keyOf(const GXEVEvent* ev)
{
    Digest d;
    if (const GXEVOrigin* o = ev->pref_origin) {
        d.add(static_cast<uint64_t>(o->orid)).add(o->time).add(o->lat).add(o->lon).add(o->depth);
        if (o->pref_magnitude)
            d.add(o->pref_magnitude->magnitude);
        else
            d.add(uint64_t{1});
        if (const GXEVMechanism* m = o->pref_mechanism)
            d.add(m->strike[0]).add(m->dip[0]).add(m->rake[0]).add(m->lddate);
    }
    if (ev->pref_moment)
        d.add(static_cast<uint64_t>(ev->pref_moment->mtid)).add(ev->pref_moment->lddate);
    return VexMapEventsKey{ev->evid, d.value()};
}

}  // namespace

std::shared_ptr<const VexMapEventsKeys> vexmapevents_keys(const PtrList* events,
                                                         GxWorkerPool* pool)
{
    auto keys = std::make_shared<VexMapEventsKeys>();
    if (!events)
        return keys;
    keys->resize(static_cast<size_t>(events->size()));
    VexMapEventsKey* out = keys->data();
    forChunks(pool, keys->size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            out[i] = keyOf(static_cast<const GXEVEvent*>(events->get(static_cast<int>(i))));
    });
    return keys;
}

int vexmapevents_shown_events(GxEventView& view, PtrList** events, GxWorkerPool* pool)
{
    const int rc = view.refreshEvents(events);
    if (rc < 0 || !*events)
        return rc < 0 ? rc : -1;
    PtrList* list = *events;
    // A catalogue read in time order (the usual one: new events are the
    // newest) is in the map's order already, every event with its origin;
    // a sort would only cost time.
    if (inTimeOrder(*list, pool))
        return 0;
    view.sortEvents(list, 2);
    for (int i = list->size() - 1; i >= 0; --i) {
        const auto* ev = static_cast<const GXEVEvent*>(list->get(i));
        if (!ev || !ev->pref_origin)
            list->remove(i);
    }
    return 0;
}

bool vexmapevents_match(const VexMapEventsKeys& shown, const VexMapEventsKeys& now,
                        std::vector<int>* from)
{
    from->assign(now.size(), -1);
    bool appended = now.size() >= shown.size();
    for (size_t i = 0; i < shown.size() && appended; ++i)
        appended = shown[i] == now[i];
    if (appended) {
        for (size_t i = 0; i < shown.size(); ++i)
            (*from)[i] = static_cast<int>(i);
        return true;
    }
    std::unordered_map<long, int> byEvid;
    byEvid.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
        byEvid.emplace(shown[i].evid, static_cast<int>(i));
    for (size_t j = 0; j < now.size(); ++j) {
        const auto it = byEvid.find(now[j].evid);
        if (it != byEvid.end() && shown[static_cast<size_t>(it->second)] == now[j])
            (*from)[j] = it->second;
    }
    return false;
}

struct VexMapEventsReader::Shared {
    mutable std::mutex m;
    std::condition_variable cv;
    bool stop = false;      // the reader is going: end the thread
    bool finished = false;  // the thread has ended
    bool abandoned = false;  // the reader is gone without waiting for the thread
    bool alive = true;      // handovers may be delivered (map's thread only)
    // Finished handovers wait here; the thread wakes the map's thread through
    // `wake` (an eventfd its notifier watches), so that everything passes
    // under the mutex.
    std::vector<std::unique_ptr<VexMapEventsHandover>> ready;
    int wake = -1;
    Deliver deliver;
    Job job;
    bool working = false;
    long generation = 0;
    std::vector<std::pair<std::unique_ptr<GxEventView>, PtrList*>> returned;
    std::vector<long> shownRows;
    std::vector<std::shared_ptr<const void>> discarded;
    std::string step;
    std::atomic<int64_t> busySince{0};
    std::atomic<long> opens{0};
    // The open view the thread is checking or reading again, which a newer
    // job or the reader's end cancels (its server read returns at once).
    GxEventView* reading = nullptr;

    // Under the mutex: ends the read under way, if any.
    void cancelReading()
    {
        if (reading)
            reading->cancel();
    }
    // The thread reads `view` for the length of a scope.
    struct Reading {
        Shared& s;
        Reading(Shared& s_, GxEventView* view) : s(s_)
        {
            std::lock_guard<std::mutex> lock(s.m);
            s.reading = view;
        }
        ~Reading()
        {
            std::lock_guard<std::mutex> lock(s.m);
            s.reading = nullptr;
        }
    };

    // Reader thread only.
    std::unique_ptr<GxEventView> back;
    std::unordered_map<const GxEventView*, PtrList*> lists;

    ~Shared()
    {
        if (wake >= 0)
            ::close(wake);
    }
    bool cancelled(long generation_) const
    {
        std::lock_guard<std::mutex> lock(m);
        return stop || generation_ != generation;
    }
    void setStep(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m);
        step = text;
    }

    std::unique_ptr<GxEventView> openView(const std::string& dbname, const GxEventWindow& window,
                                          std::string* error);
    void fill(VexMapEventsHandover& h, GxEventView& view, const Job& job);
    VexMapEventsHandover open(const Job& job);
    VexMapEventsHandover check(const Job& job);
    void drop(std::unique_ptr<GxEventView> view)
    {
        if (view)
            lists.erase(view.get());
    }
};

std::unique_ptr<GxEventView> VexMapEventsReader::Shared::openView(const std::string& dbname,
                                                                  const GxEventWindow& window,
                                                                  std::string* error)
{
    setStep("opening " + gxev_display_name(dbname));
    std::unique_ptr<GxEventView> view;
    try {
        view = std::make_unique<GxEventView>(nullptr);
    } catch (const char* message) {
        *error = message;
        return nullptr;
    }
    // The shared worker pool serves one caller at a time and the map's paint
    // uses it: a whole read on it would hold the window's paint up. Read on
    // this thread alone, it takes longer, and nobody waits for it.
    view->setCallingThreadLoad(true);
    // Opened with the window, the view reads only what falls in it (a
    // server's query, the blocks of the flat files' side index).
    view->setWindow(window);
    if (view->configure("dbname", dbname.c_str(), nullptr) != 0) {
        *error = gx_error_text();
        gx_clear_register(0);
        if (error->empty())
            *error = "cannot open " + gxev_display_name(dbname);
        return nullptr;
    }
    ++opens;
    return view;
}

// The view's events in the window, sorted as the map shows them, and how
// they map onto the events shown before.
void VexMapEventsReader::Shared::fill(VexMapEventsHandover& h, GxEventView& view, const Job& job)
{
    if (view.window() != job.window)
        view.setWindow(job.window);
    PtrList*& list = lists[&view];
    vexmapevents_shown_events(view, &list);
    h.events = list;
    h.keys = vexmapevents_keys(list);
    h.total = view.windowTotal();
    h.rows = tableRows(view);
    h.generation = job.generation;
    h.window_changed = job.window_changed;
    if (!job.shown)
        return;
    h.appended = vexmapevents_match(*job.shown, *h.keys, &h.from);
}

VexMapEventsHandover VexMapEventsReader::Shared::open(const Job& job)
{
    VexMapEventsHandover h;
    h.generation = job.generation;
    std::unique_ptr<GxEventView> view = openView(job.dbname, job.window, &h.error);
    if (!view)
        return h;
    fill(h, *view, job);
    h.kind = VexMapEventsHandover::Changed;
    h.events_changed = h.detections_changed = true;
    lists.erase(view.get());
    h.view = std::move(view);
    return h;
}

VexMapEventsHandover VexMapEventsReader::Shared::check(const Job& job)
{
    VexMapEventsHandover h;
    h.generation = job.generation;
    if (back && job.dbname != (back->dbname() ? back->dbname() : ""))
        drop(std::move(back));
    if (!back && !(back = openView(job.dbname, job.window, &h.error)))
        return h;
    if (cancelled(job.generation))
        return h;
    const std::string name = gxev_display_name(job.dbname);
    setStep("checking " + name + " for changes");
    const Reading reading(*this, back.get());
    KeyedMap* found = nullptr;
    const int rc = back->checkChanges(&found);
    const std::unique_ptr<KeyedMap> changes(found);
    if (rc < 0) {
        h.error = gx_error_text();
        gx_clear_register(0);
        return h;
    }
    bool reset = false;
    if (changes)
        for (const auto& entry : *changes)
            reset = reset || reinterpret_cast<intptr_t>(entry.second) == 3;
    if (reset) {
        setStep("reading " + name + " again");
        if (back->reset() != 0) {
            h.error = gx_error_text();
            gx_clear_register(0);
            drop(std::move(back));
            return h;
        }
    }
    if (cancelled(job.generation))
        return h;
    fill(h, *back, job);
    std::vector<long> shownRows;
    {
        std::lock_guard<std::mutex> lock(m);
        shownRows = this->shownRows;
    }
    h.events_changed = !job.shown || *job.shown != *h.keys;
    h.detections_changed =
        reset || detectionRows(*back, h.rows) != detectionRows(*back, shownRows);
    if (!reset && !h.events_changed && h.rows == shownRows) {
        h.kind = VexMapEventsHandover::Unchanged;
        return h;
    }
    h.kind = VexMapEventsHandover::Changed;
    lists.erase(back.get());  // the map's while it shows the view
    h.view = std::move(back);
    return h;
}

void VexMapEventsReader::run(std::shared_ptr<Shared> s)
{
    for (;;) {
        Job job;
        std::vector<std::pair<std::unique_ptr<GxEventView>, PtrList*>> returned;
        std::vector<std::shared_ptr<const void>> garbage;
        {
            std::unique_lock<std::mutex> lock(s->m);
            s->cv.wait(lock, [&] {
                return s->stop || s->job.kind != Job::None || !s->returned.empty() ||
                       !s->discarded.empty();
            });
            if (s->stop)
                break;
            job = std::move(s->job);
            s->job = Job{};
            returned.swap(s->returned);
            garbage.swap(s->discarded);
            s->working = job.kind != Job::None;
        }
        // A view the map let go of becomes the one to catch up.
        for (auto& entry : returned) {
            if (s->back)
                continue;  // deleted here, with its list
            s->lists[entry.first.get()] = entry.second;
            s->back = std::move(entry.first);
        }
        returned.clear();
        garbage.clear();
        if (job.kind == Job::None)
            continue;
        s->busySince = nowMs();
        VexMapEventsHandover h = job.kind == Job::Open ? s->open(job) : s->check(job);
        s->busySince = 0;

        std::lock_guard<std::mutex> lock(s->m);
        s->working = false;
        s->step.clear();
        if (s->stop || job.generation != s->generation) {
            if (h.view && !s->back) {
                s->lists[h.view.get()] = h.events;
                s->back = std::move(h.view);
            }
            continue;
        }
        s->ready.push_back(std::make_unique<VexMapEventsHandover>(std::move(h)));
        const uint64_t one = 1;
        if (::write(s->wake, &one, sizeof one) < 0) {
            // The counter is full only if nobody reads it: nothing to wake.
        }
    }
    bool left = false;
    {
        std::lock_guard<std::mutex> lock(s->m);
        left = s->abandoned;
    }
    if (left) {
        // The process may be ending around this thread: touch nothing
        // shared any more (the views are left to the end of the process).
        s->back.release();
        for (auto& entry : s->returned)
            entry.first.release();
        Abandoned& a = abandoned();
        std::lock_guard<std::mutex> lock(a.m);
        --a.running;
        a.cv.notify_all();
        return;
    }
    // The views are let go of here, on this thread, whatever they wait on.
    s->back.reset();
    std::vector<std::pair<std::unique_ptr<GxEventView>, PtrList*>> returned;
    {
        std::lock_guard<std::mutex> lock(s->m);
        returned.swap(s->returned);
    }
    returned.clear();
    std::lock_guard<std::mutex> lock(s->m);
    s->finished = true;
    s->cv.notify_all();
}

VexMapEventsReader::VexMapEventsReader(Deliver deliver)
    : s_(std::make_shared<Shared>())
{
    s_->deliver = std::move(deliver);
    s_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s_->wake < 0)
        throw std::runtime_error("eventfd() failed");
    notifier_ = std::make_unique<QSocketNotifier>(s_->wake, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    thread_ = std::thread(&VexMapEventsReader::run, s_);
}

void VexMapEventsReader::drain()
{
    uint64_t count = 0;
    if (::read(s_->wake, &count, sizeof count) < 0) {
        // Nothing to read: woken for handovers already taken.
    }
    std::vector<std::unique_ptr<VexMapEventsHandover>> ready;
    {
        std::lock_guard<std::mutex> lock(s_->m);
        ready.swap(s_->ready);
    }
    // A delivery may delete this reader: hold the shared state, not `this`.
    const std::shared_ptr<Shared> s = s_;
    for (auto& h : ready) {
        if (!s->alive)
            break;
        s->deliver(*h);
    }
}

VexMapEventsReader::~VexMapEventsReader()
{
    notifier_.reset();
    std::unique_lock<std::mutex> lock(s_->m);
    s_->stop = true;
    s_->alive = false;
    s_->ready.clear();  // views in them are let go of on this thread
    ++s_->generation;
    s_->cancelReading();
    s_->cv.notify_all();
    const bool ended = s_->cv.wait_for(lock, kStopWait, [this] { return s_->finished; });
    if (ended) {
        lock.unlock();
        thread_.join();
        return;
    }
    // A thread still blocked in a read ends when that read returns; what it
    // uses is its own (the shared state), and it posts nothing any more.
    // The end of the process waits a little for it, so that it does not
    // wake among the destructors of static objects.
    s_->abandoned = true;
    lock.unlock();
    {
        Abandoned& a = abandoned();
        std::lock_guard<std::mutex> hold(a.m);
        ++a.running;
    }
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(waitForAbandoned); });
    thread_.detach();
}

long VexMapEventsReader::open(const std::string& dbname, const GxEventWindow& window,
                              std::shared_ptr<const VexMapEventsKeys> shown)
{
    std::lock_guard<std::mutex> lock(s_->m);
    Job job;
    job.kind = Job::Open;
    job.generation = ++s_->generation;
    s_->cancelReading();
    job.dbname = dbname;
    job.window = window;
    job.shown = std::move(shown);
    s_->job = std::move(job);
    s_->cv.notify_all();
    return s_->generation;
}

long VexMapEventsReader::check(const std::string& dbname, const GxEventWindow& window,
                               std::shared_ptr<const VexMapEventsKeys> shown, bool window_changed)
{
    std::lock_guard<std::mutex> lock(s_->m);
    Job job;
    job.kind = Job::Check;
    job.generation = ++s_->generation;
    // A new window makes the read under way useless; a timer's check does
    // not (it would never let a slow read finish).
    if (window_changed)
        s_->cancelReading();
    job.dbname = dbname;
    job.window = window;
    job.shown = std::move(shown);
    job.window_changed = window_changed;
    s_->job = std::move(job);
    s_->cv.notify_all();
    return s_->generation;
}

void VexMapEventsReader::giveBack(std::unique_ptr<GxEventView> view, PtrList* events)
{
    if (!view)
        return;
    std::lock_guard<std::mutex> lock(s_->m);
    s_->returned.emplace_back(std::move(view), events);
    s_->cv.notify_all();
}

void VexMapEventsReader::discard(std::shared_ptr<const void> block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(s_->m);
    s_->discarded.push_back(std::move(block));
    s_->cv.notify_all();
}

void VexMapEventsReader::setShownRows(std::vector<long> rows)
{
    std::lock_guard<std::mutex> lock(s_->m);
    s_->shownRows = std::move(rows);
}

long VexMapEventsReader::generation() const
{
    std::lock_guard<std::mutex> lock(s_->m);
    return s_->generation;
}

bool VexMapEventsReader::busy() const
{
    std::lock_guard<std::mutex> lock(s_->m);
    return s_->working || s_->job.kind != Job::None;
}

int64_t VexMapEventsReader::busyMs() const
{
    const int64_t since = s_->busySince;
    return since ? nowMs() - since : 0;
}

std::string VexMapEventsReader::step() const
{
    std::lock_guard<std::mutex> lock(s_->m);
    return s_->step;
}

long VexMapEventsReader::opens() const
{
    return s_->opens;
}
