// The event map's reader: a thread of its own that opens the database,
// checks it for changes and applies windows on event views of its own, and
// hands finished views to the map on the map's thread. The map never waits
// for it: a stalled read only delays the next handover, and the map keeps
// showing the view it has.
//
// Two views take turns: the map shows one while the reader brings the other
// up to date; a view the map lets go of comes back to the reader, which
// catches it up at the next check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GxEventWindow.h"

class GxEventView;
class GxWorkerPool;
class PtrList;
class QSocketNotifier;

// What the map draws of an event (preferred origin, its time, position and
// depth, preferred magnitude, moment tensor), as a digest beside the evid:
// when it changes, the event's symbol is coded again. 16 bytes an event.
struct VexMapEventsKey {
    long evid = 0;
    uint64_t digest = 0;
    bool operator==(const VexMapEventsKey& o) const
    {
        return evid == o.evid && digest == o.digest;
    }
    bool operator!=(const VexMapEventsKey& o) const { return !(*this == o); }
};
using VexMapEventsKeys = std::vector<VexMapEventsKey>;

struct VexMapEventsHandover {
    enum Kind { Failed, Unchanged, Changed };
    Kind kind = Failed;
    long generation = 0;
    std::unique_ptr<GxEventView> view;  // Changed: the view to show
    PtrList* events = nullptr;          // its events, sorted by origin time (the view's)
    std::shared_ptr<const VexMapEventsKeys> keys;  // one per event of `events`
    // Per event of `events`, its index among the events shown before, or -1
    // for an event that is new or changed. Empty: code every symbol.
    std::vector<int> from;
    bool appended = false;  // `from` is the shown events in order, then new ones
    bool events_changed = false;
    bool detections_changed = false;
    bool window_changed = false;  // asked for by a change of the window
    long total = 0;  // events in the window before the cap
    std::vector<long> rows;  // table rows of `view`, for setShownRows
    std::string error;
};

class VexMapEventsReader {
public:
    using Deliver = std::function<void(VexMapEventsHandover&)>;

    // `deliver` runs on the calling thread (from its event loop), with the
    // handovers in the order they were made, never after the reader is gone.
    // Throws std::runtime_error when the thread cannot be started.
    explicit VexMapEventsReader(Deliver deliver);
    // Stops the thread: waits for it at most a short while, then leaves it
    // to end on its own when the read it is blocked in returns.
    ~VexMapEventsReader();
    VexMapEventsReader(const VexMapEventsReader&) = delete;
    VexMapEventsReader& operator=(const VexMapEventsReader&) = delete;

    // Each of these starts a new generation: what was asked before is
    // dropped, a read under way is abandoned at its next step.
    // Reads a database into a new view and hands it over (a replace or a
    // slow server keeps the map's view on screen meanwhile).
    long open(const std::string& dbname, const GxEventWindow& window,
              std::shared_ptr<const VexMapEventsKeys> shown);
    // Reads what changed (and the window when it differs) into the reader's
    // view, compares its events with `shown` and hands the view over when
    // anything differs from what the map has.
    long check(const std::string& dbname, const GxEventWindow& window,
               std::shared_ptr<const VexMapEventsKeys> shown, bool window_changed);
    // A view the map no longer shows, with the list of its events the map
    // had (the view's).
    void giveBack(std::unique_ptr<GxEventView> view, PtrList* events);
    // Memory the map lets go of, freed on the reader thread (large blocks
    // cost the map's thread milliseconds to unmap).
    void discard(std::shared_ptr<const void> block);
    // The table rows of the view the map shows now.
    void setShownRows(std::vector<long> rows);

    long generation() const;
    // Whether a job is queued or under way.
    bool busy() const;
    // Milliseconds the job under way has taken so far (0 when idle) and what
    // it is doing.
    int64_t busyMs() const;
    std::string step() const;

    // Counters for tests: views opened (whole reads) by the reader.
    long opens() const;

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> s);
    // The handovers the thread made, delivered (on the map's thread).
    void drain();

    std::shared_ptr<Shared> s_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::thread thread_;
};

// The keys of a list of events, in list order; on `pool` when one is given
// (the map's thread: the reader's thread leaves the pool to the paint).
std::shared_ptr<const VexMapEventsKeys> vexmapevents_keys(const PtrList* events,
                                                         GxWorkerPool* pool = nullptr);
// The view's current events as the map shows them: in origin time order
// (sorted only when they are not), those without a preferred origin left
// out. *events as for GxEventView::refreshEvents. 0, or -1 when the view
// cannot list them. `pool` as for vexmapevents_keys.
int vexmapevents_shown_events(GxEventView& view, PtrList** events, GxWorkerPool* pool = nullptr);
// How the events `now` map onto the events `shown`: per event of `now`,
// the index of the same event unchanged in `shown`, or -1 for one that is
// new or changed. True when `now` is `shown` in order with new events
// after it.
bool vexmapevents_match(const VexMapEventsKeys& shown, const VexMapEventsKeys& now,
                        std::vector<int>* from);
