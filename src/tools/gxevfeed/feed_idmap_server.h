// The follower's id map on a PostgreSQL server: the table gxev_feed_idmap,
// written in the same transaction as the rows it describes, so a follower
// killed at any moment (or a lost connection) leaves both or neither. A
// session advisory lock keeps one follower per database.
#pragma once

#include <memory>
#include <string>

#include "feed_idstore.h"

namespace gxpg {
class Connection;
}

class FeedServerIdMap final : public FeedIdStore {
public:
    FeedServerIdMap();
    ~FeedServerIdMap() override;
    FeedServerIdMap(const FeedServerIdMap&) = delete;
    FeedServerIdMap& operator=(const FeedServerIdMap&) = delete;

    // Connects to `uri` and takes the follower lock of its database for as
    // long as this object lives. False with a message (never holding the
    // password) when another follower holds it or the table is missing.
    bool lock(const std::string& uri, std::string* error);
    // Reads the entries that the event table confirms: an entry whose event
    // row is not the one it names (the tables replaced since) is left out.
    bool load(std::string* error);
    bool reload(std::string* error) override { return load(error); }
    // After a lost connection (a server restart) the lock is gone with it:
    // taken again, and the map read again, before anything is written.
    bool hold(std::string* error) override;
    bool write(GxEventWriter* writer, const GxEventBatch& batch, const PlaceIds& place,
               std::string* error) override;

private:
    bool takeLock(std::string* error);

    std::unique_ptr<gxpg::Connection> conn_;
    std::string name_;  // without the password
    long pid_ = -1;     // the server process that holds the lock
    bool loaded_ = false;
};
