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

private:
    static constexpr size_t kChunk = 1024;
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t used_ = kChunk;
};

// Open-addressing map from ids to records; ids are any long except LONG_MIN.
template <class T>
class GxevIdMap {
public:
    T* get(long key) const
    {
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
    size_t size() const { return count_; }
    void clear()
    {
        keys_.clear();
        values_.clear();
        keys_.shrink_to_fit();
        values_.shrink_to_fit();
        count_ = 0;
        mask_ = 0;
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
    std::vector<long> keys_;
    std::vector<T*> values_;
    size_t count_ = 0;
    size_t mask_ = 0;
};
