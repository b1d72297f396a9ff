// Size-bounded cache of decoded raster tiles. Tiles are shared: evicting one only
// drops the cache's reference, so a tile stays alive while anyone holds it.
// Tiles handed out as raw streams are pinned until the next trim(), because
// their users hold no reference.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "GxMapData.h"

class GxMapTileCache {
public:
    using Tile = std::shared_ptr<const GxMapDataTile>;

    // Cached tile or null; `pin` keeps it until the next trim().
    Tile find(uint64_t key, bool pin);
    // Stores a freshly decoded tile; when another thread stored the same key
    // first, that tile is returned instead. Then evicts unpinned tiles beyond
    // the limit.
    Tile insert(uint64_t key, Tile tile, bool pin);
    // Unpins everything and evicts least recently used tiles until at most
    // maxbytes remain (all of them with clear_all).
    void trim(size_t maxbytes, bool clear_all);
    size_t bytes() const;
    void setLimit(size_t maxbytes);

private:
    struct Entry {
        Tile tile;
        std::list<uint64_t>::iterator lru;
        bool pinned = false;
    };
    void touch(Entry& e, bool pin);
    void evictUnpinned(size_t maxbytes);
    void erase(std::unordered_map<uint64_t, Entry>::iterator it);

    mutable std::mutex mutex_;
    std::unordered_map<uint64_t, Entry> entries_;
    std::list<uint64_t> lru_;  // most recently used first
    size_t bytes_ = 0;
    size_t limit_ = size_t(512) << 20;
};
