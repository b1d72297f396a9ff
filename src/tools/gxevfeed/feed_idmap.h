// PREFIX.idmap: which evid a feed's public event id has in the database, and
// what was last written for it. Lines are written ahead of the rows they
// describe; on load only the lines that the event table confirms are kept, so
// a crash between the two writes loses nothing and doubles nothing.
#pragma once

#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct IdEntry {
    long evid = -1;
    long prefor = -1;            // orid of the event row written; -1 for a deletion
    double updated = NAN;        // the source's update time (epoch), NaN unknown
    double originTime = NAN;     // preferred origin time, NaN for a deletion
    std::string fingerprint;     // of the values written (origin, magnitudes)

    bool deleted() const { return prefor < 0; }
};

class FeedIdMap {
public:
    FeedIdMap() = default;
    ~FeedIdMap();
    FeedIdMap(const FeedIdMap&) = delete;
    FeedIdMap& operator=(const FeedIdMap&) = delete;

    // Takes PREFIX.idmap for this process alone (created when missing): two
    // followers on one id map would give one event two evids. False with a
    // message when another process holds it.
    bool lock(const std::string& prefix, std::string* error);
    // Reads PREFIX.idmap (a torn last line is cut off) and checks each line
    // against the last event row of its evid in PREFIX.event. A missing file
    // is an empty map. False with a message when a file cannot be read.
    bool load(const std::string& prefix, std::string* error);
    // Loads the same prefix again, after a failed write.
    bool reload(std::string* error) { return load(prefix_, error); }

    const IdEntry* find(const std::string& publicId) const;
    // Appends the lines with one write() and flushes them to disk, then takes
    // them into the map.
    bool append(const std::vector<std::pair<std::string, IdEntry>>& entries, std::string* error);

    // Events not deleted whose origin time is within the hour before now.
    long inLastHour(double now) const;
    size_t size() const { return map_.size(); }

private:
    std::string prefix_, path_;
    int lockFd_ = -1;
    std::unordered_map<std::string, IdEntry> map_;
};
