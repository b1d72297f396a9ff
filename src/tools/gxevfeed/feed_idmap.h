// PREFIX.idmap: which evid a feed's public event id has in the database, and
// what was last written for it. Lines are written ahead of the rows they
// describe; on load only the lines that the event table confirms are kept, so
// a crash between the two writes loses nothing and doubles nothing.
#pragma once

#include <string>

#include "feed_idstore.h"

class FeedIdMap final : public FeedIdStore {
public:
    FeedIdMap() = default;
    ~FeedIdMap() override;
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
    bool reload(std::string* error) override { return load(prefix_, error); }

    // Appends the lines with one write() and flushes them to disk, then takes
    // them into the map.
    bool append(const IdEntries& entries, std::string* error);
    // The lines go out ahead of the rows, with the ids the writer gives next
    // now, and again with the ids the rows got should another writer have
    // taken those in between.
    bool write(GxEventWriter* writer, const GxEventBatch& batch, const PlaceIds& place,
               std::string* error) override;

private:
    std::string prefix_, path_;
    int lockFd_ = -1;
};
