// Storage helpers of the event view: stable-address record pools and a compact
// id -> record map. Internal to gxevent.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Records handed out by address must not move: a pool allocates them in
// chunks, value-initialised, and frees them all at once.
template <class T>
class GxevPool {
public:
    T* make()
    {
        if (used_ == kChunk || chunks_.empty()) {
            chunks_.push_back(std::make_unique<T[]>(kChunk));
            used_ = 0;
        }
        return &chunks_.back()[used_++];
    }
    void clear()
    {
        chunks_.clear();
        used_ = kChunk;
    }
    template <class F>
    void forEach(F f)
    {
        for (size_t c = 0; c < chunks_.size(); ++c) {
            const size_t n = c + 1 == chunks_.size() ? used_ : kChunk;
            for (size_t i = 0; i < n; ++i)
                f(&chunks_[c][i]);
        }
    }

private:
    static constexpr size_t kChunk = 1024;
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t used_ = kChunk;
};

// Map from ids to records. Catalogue ids are mostly small dense positive
// numbers: those go into a direct array (8 bytes an id) as long as it stays at
// least half full; other ids go into an open-addressing table. Any long except
// LONG_MIN is a valid id.
template <class T>
class GxevIdMap {
public:
    T* get(long key) const
    {
        if (key >= 0 && static_cast<size_t>(key) < dense_.size())
            return dense_[static_cast<size_t>(key)];
        if (keys_.empty())
            return nullptr;
        for (size_t i = slot(key);; i = (i + 1) & mask_) {
            if (keys_[i] == key)
                return values_[i];
            if (keys_[i] == kEmpty)
                return nullptr;
        }
    }
    void put(long key, T* value)
    {
        if (key >= 0 && static_cast<size_t>(key) < dense_.size()) {
            denseCount_ += dense_[static_cast<size_t>(key)] ? 0 : 1;
            dense_[static_cast<size_t>(key)] = value;
            return;
        }
        if (key >= 0 && keys_.empty()) {
            // Grow the direct array while it stays at least half full.
            size_t want = dense_.empty() ? 1024 : dense_.size();
            while (want <= static_cast<size_t>(key))
                want *= 2;
            if (want <= 2 * (denseCount_ + 1) || want <= 1024) {
                dense_.resize(want, nullptr);
                put(key, value);
                return;
            }
        }
        if ((count_ + 1) * 10 > keys_.size() * 7)
            grow();
        for (size_t i = slot(key);; i = (i + 1) & mask_) {
            if (keys_[i] == key) {
                values_[i] = value;
                return;
            }
            if (keys_[i] == kEmpty) {
                keys_[i] = key;
                values_[i] = value;
                ++count_;
                return;
            }
        }
    }
    size_t size() const { return count_ + denseCount_; }
    void clear()
    {
        std::vector<T*>().swap(dense_);
        std::vector<long>().swap(keys_);
        std::vector<T*>().swap(values_);
        denseCount_ = count_ = mask_ = 0;
    }

private:
    static constexpr long kEmpty = LONG_MIN;
    size_t slot(long key) const
    {
        uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29)) & mask_;
    }
    void grow()
    {
        std::vector<long> oldKeys;
        std::vector<T*> oldValues;
        oldKeys.swap(keys_);
        oldValues.swap(values_);
        const size_t cap = oldKeys.empty() ? 64 : oldKeys.size() * 2;
        keys_.assign(cap, kEmpty);
        values_.assign(cap, nullptr);
        mask_ = cap - 1;
        count_ = 0;
        for (size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != kEmpty)
                put(oldKeys[i], oldValues[i]);
    }
    std::vector<T*> dense_;
    size_t denseCount_ = 0;
    std::vector<long> keys_;
    std::vector<T*> values_;
    size_t count_ = 0;
    size_t mask_ = 0;
};
