// What the follower knows of the events it wrote (which evid a feed's public
// id has, what was written for it last), wherever that is kept: a file beside
// flat-file tables (feed_idmap.h) or a table on a server (feed_idmap_server.h).
// Both keep it so that a follower killed at any moment loses nothing and
// writes nothing twice when it starts again.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GxEventWriter.h"

struct IdEntry {
    long evid = -1;
    long prefor = -1;            // orid of the event row written; -1 for a deletion
    double updated = NAN;        // the source's update time (epoch), NaN unknown
    double originTime = NAN;     // preferred origin time, NaN for a deletion
    std::string fingerprint;     // of the values written (origin, magnitudes)

    bool deleted() const { return prefor < 0; }
};

using IdEntries = std::vector<std::pair<std::string, IdEntry>>;
// The entries of a batch once the writer has placed its ids: `first` holds
// the ids the batch's id 1 of each kind became.
using PlaceIds = std::function<IdEntries(const GxEventIds& first)>;

class FeedIdStore {
public:
    virtual ~FeedIdStore() = default;

    const IdEntry* find(const std::string& publicId) const;
    // Events not deleted whose origin time is within the hour before now.
    long inLastHour(double now) const;
    size_t size() const { return map_.size(); }

    // Before a poll's writes: makes sure this follower still has the
    // database to itself. False with a message when it has not.
    virtual bool hold(std::string* error)
    {
        (void)error;
        return true;
    }
    // Reads the map again from the database, after a failed write.
    virtual bool reload(std::string* error) = 0;
    // Appends `batch` through `writer` and records the entries `place` gives
    // for the ids its rows got, so that the next load finds an entry for
    // exactly the rows that were committed.
    virtual bool write(GxEventWriter* writer, const GxEventBatch& batch, const PlaceIds& place,
                       std::string* error) = 0;

protected:
    std::unordered_map<std::string, IdEntry> map_;
};

// The store of the database `name` (a prefix or a postgresql:// URI), taken
// for this follower alone and loaded. Null with a message.
std::unique_ptr<FeedIdStore> feed_open_id_store(const std::string& name, std::string* error);
