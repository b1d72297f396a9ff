// Events in origin-time order without holding a catalogue: sorted runs in
// memory, spilled to temporary files when they grow, merged when read (and
// 64 at a time as they pile up, so that few files are open at once).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"

// The origin time events are sorted by: the preferred origin's, else 0.
double sort_time(const ImpEvent& e);

class EventSorter {
public:
    // Runs of about `runBytes` (the events in a compact binary form) stay in
    // memory; larger input goes to temporary files in `tempDir`, unlinked as
    // soon as they are made, so nothing is left however the program ends.
    EventSorter(std::string tempDir, size_t runBytes);
    ~EventSorter();
    EventSorter(const EventSorter&) = delete;
    EventSorter& operator=(const EventSorter&) = delete;

    // Adds an event; `seq` numbers the events in the order read. False with
    // a message when a run cannot be spilled.
    bool add(const ImpEvent& e, long seq, std::string* error);

    // Hands every event added to `each` in origin-time order, equal times in
    // the order of `seq` (as a stable sort of the whole catalogue would).
    // Stops when `each` returns false. Call once.
    using Each = std::function<bool(ImpEvent&& e, long seq)>;
    bool drain(const Each& each, std::string* error);

    // Temporary files made so far.
    size_t spilled() const { return spilled_; }

private:
    struct Run;
    struct Entry {
        double time;
        long seq;
        size_t offset, size;
    };
    bool spill(std::string* error);
    // Keeps the files open at once few: a level of runs full, merged into one.
    bool mergeFullLevels(std::string* error);
    bool mergeRuns(std::vector<std::unique_ptr<Run>>& runs, const Each& each,
                   std::unique_ptr<Run>* out, std::string* error);

    std::string tempDir_;
    size_t runBytes_;
    std::string buffer_;  // the events of the run being gathered
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<Run>> runs_;
    size_t spilled_ = 0;
};

// The compact form of an event (every field of ImpEvent and its parts).
void encode_event(const ImpEvent& e, std::string* out);
bool decode_event(const char* data, size_t size, ImpEvent* e);
