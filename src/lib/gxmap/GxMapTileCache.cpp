/*
 * Pairs a hash map of tiles with a recency list, and keeps bytes_ in step with both. Each public
 * method takes the one mutex, while touch, evictUnpinned and erase expect it to be held already.
 * Lookups move a tile to the front; eviction walks from the back.
 */
#include "GxMapTileCache.h"

GxMapTileCache::Tile GxMapTileCache::find(uint64_t key, bool pin) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    touch(it->second, pin);
    return it->second.tile;
}

GxMapTileCache::Tile GxMapTileCache::insert(uint64_t key, Tile tile, bool pin) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        touch(it->second, pin);
        return it->second.tile;
    }
    lru_.push_front(key);
    Entry e;
    e.tile = tile;
    e.lru = lru_.begin();
    e.pinned = pin;
    bytes_ += tile->bytes.size();
    entries_.emplace(key, std::move(e));
    // The new tile may itself be evicted here if it does not fit and is unpinned; the caller still
    // receives its own reference.
    evictUnpinned(limit_);
    return tile;
}

void GxMapTileCache::trim(size_t maxbytes, bool clear_all) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& kv : entries_) kv.second.pinned = false;
    evictUnpinned(clear_all ? 0 : maxbytes);
}

size_t GxMapTileCache::bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

void GxMapTileCache::setLimit(size_t maxbytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = maxbytes;
    evictUnpinned(limit_);
}

void GxMapTileCache::touch(Entry& e, bool pin) {
    lru_.splice(lru_.begin(), lru_, e.lru);
    if (pin) e.pinned = true;
}

void GxMapTileCache::evictUnpinned(size_t maxbytes) {
    auto pos = lru_.end();
    while (bytes_ > maxbytes && pos != lru_.begin()) {
        --pos;
        auto it = entries_.find(*pos);
        if (it->second.pinned) continue;
        // erase invalidates pos, so the neighbour is saved first. Pinned tiles are passed over and
        // can leave bytes_ above maxbytes.
        auto next = std::next(pos);
        erase(it);
        pos = next;
    }
}

void GxMapTileCache::erase(std::unordered_map<uint64_t, Entry>::iterator it) {
    bytes_ -= it->second.tile->bytes.size();
    lru_.erase(it->second.lru);
    entries_.erase(it);
}
