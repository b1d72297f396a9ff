// The id map's shared part: look-ups, the last hour's count, and which store
// a database name takes.
#include "feed_idstore.h"

#include "feed_idmap.h"
#include "feed_idmap_server.h"
#include "gxev_source.h"

// The pointer leads into map_ and must not be kept across a reload(), which replaces the entries.
const IdEntry* FeedIdStore::find(const std::string& publicId) const
{
    const auto it = map_.find(publicId);
    return it == map_.end() ? nullptr : &it->second;
}

long FeedIdStore::inLastHour(double now) const
{
    long n = 0;
    // With now at 10000, origin times from 6400 to 10060 count, the last minute allowing for
    // clocks that differ. An unknown time is NaN, fails both comparisons and is not counted.
    for (const auto& [id, e] : map_)
        n += !e.deleted() && e.originTime >= now - 3600.0 && e.originTime <= now + 60.0;
    return n;
}

std::unique_ptr<FeedIdStore> feed_open_id_store(const std::string& name, std::string* error)
{
    if (gxev_is_server_name(name.c_str())) {
        auto ids = std::make_unique<FeedServerIdMap>();
        if (!ids->lock(name, error) || !ids->load(error))
            return nullptr;
        return ids;
    }
    auto ids = std::make_unique<FeedIdMap>();
    if (!ids->lock(name, error) || !ids->load(name, error))
        return nullptr;
    return ids;
}
