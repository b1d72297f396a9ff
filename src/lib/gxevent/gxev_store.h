// Storage helpers of the event view: stable-address record pools and a compact
// id -> record map. Internal to gxevent.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "GxWorkerPool.h"
#include "gxev_memory.h"

// Room in a vector for n elements more than it holds, and `slack` after
// them, in huge pages; the pages of the n are faulted in on the pool.
template <class V>
void gxev_reserve(V& v, size_t n, size_t slack, GxWorkerPool& pool, int nworkers)
{
    v.reserve(v.size() + n + slack);
    gxev_huge_pages(v.data(), v.capacity() * sizeof(v[0]));
    gxev_populate(v.data() + v.size(), n * sizeof(v[0]), pool, nworkers);
}

// An allocator that takes memory straight from the kernel and gives it back
// when freed: for buffers of a read, whose memory the heap would keep (and
// count against the peak) long after the read. Each remembers how it took
// memory (plain allocation where the system has no such call), so that what
// it took goes back the same way.
template <class T>
struct GxevMapAllocator {
    using value_type = T;
    // The way memory was taken goes with it when containers trade memory.
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    GxevMapAllocator() : plain(gxev_plain_memory()) {}
    template <class U>
    GxevMapAllocator(const GxevMapAllocator<U>& other) noexcept : plain(other.plain)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(gxev_pages_alloc(n * sizeof(T), plain)); }
    void deallocate(T* p, size_t n) noexcept { gxev_pages_free(p, n * sizeof(T), plain); }
    template <class U>
    bool operator==(const GxevMapAllocator<U>& other) const noexcept
    {
        return plain == other.plain;
    }
    template <class U>
    bool operator!=(const GxevMapAllocator<U>& other) const noexcept
    {
        return plain != other.plain;
    }
    bool plain;
};

// Records handed out by address must not move: a pool allocates them in
// chunks, value-initialised, and frees them all at once. Writing fresh memory
// the first time is most of what making a record costs, so the chunks a read
// will need can be set aside (reserve) and made ahead (makeAhead) on the
// workers of a pool, each taking the next chunk not made yet.
template <class T>
class GxevPool {
public:
    T* make()
    {
        if (used_ == kChunk || chunks_.empty()) {
            if (spare_.empty()) {
                chunks_.push_back(newChunk());
                construct(chunks_.back().get());
            } else {
                ready(spare_.back().get());
                chunks_.push_back(std::move(spare_.back()));
                spare_.pop_back();
            }
            used_ = 0;
        }
        return &chunks_.back()[used_++];
    }
    // Sets aside the chunks for `n` more records in one block of memory
    // asked for in huge pages (a few page faults instead of one per 4 kB).
    // They are made, and each record handed to `init`, by makeAhead() or by
    // make() when it comes to one not made yet.
    void reserve(size_t n, std::function<void(T*)> init = {})
    {
        while (makeAhead()) {
        }
        const size_t room = chunks_.empty() ? 0 : kChunk - used_;
        if (n <= room)
            return;
        const size_t add = (n - room + kChunk - 1) / kChunk;
        const size_t bytes = (add * kChunk * sizeof(T) + kHuge - 1) / kHuge * kHuge;
        void* block = std::aligned_alloc(kHuge, bytes);
        if (!block)
            throw std::bad_alloc();
        blocks_.emplace_back(block);
        blockStart_ = static_cast<char*>(block);
        blockEnd_ = blockStart_ + bytes;
        chunksEnd_ = blockStart_ + add * kChunk * sizeof(T);
        gxev_huge_pages(block, bytes);
        init_ = std::move(init);
        states_.reset(new std::atomic<unsigned char>[add]);
        for (size_t i = 0; i < add; ++i)
            states_[i].store(kRaw, std::memory_order_relaxed);
        aheadCount_ = add;
        nextAhead_.store(0, std::memory_order_relaxed);
        // make() takes spares from the back, so in the order makeAhead() makes them.
        for (size_t i = add; i-- > 0;)
            spare_.emplace_back(chunkAt(i), Free{false});
    }
    // Makes the next chunk set aside and not made yet; false when there is
    // none. Any number of threads may call it alongside make() (but not
    // alongside the other calls).
    bool makeAhead()
    {
        for (;;) {
            const size_t i = nextAhead_.fetch_add(1, std::memory_order_relaxed);
            if (i >= aheadCount_)
                return false;
            if (claim(i)) {
                build(i);
                return true;
            }
        }
    }
    // Chunks not taken by make() are freed: a reserve made for rows that
    // turned out malformed costs no memory once the read is done.
    void dropSpare()
    {
        // Spares of the last block are its tail, and after them comes what
        // the block has beyond its chunks: their whole pages go back (a huge
        // page once touched is resident as a whole).
        char* low = chunksEnd_;
        for (const Chunk& c : spare_) {
            char* p = reinterpret_cast<char*>(c.get());
            if (p >= blockStart_ && p < blockEnd_)
                low = std::min(low, p);
        }
        dropSpareChunks();
        if (low < blockEnd_)
            gxev_release_pages(low, static_cast<size_t>(blockEnd_ - low));
    }
    void clear()
    {
        chunks_.clear();
        dropSpareChunks();
        blocks_.clear();
        blockStart_ = blockEnd_ = chunksEnd_ = nullptr;
        used_ = kChunk;
    }
    template <class F>
    void forEach(F f)
    {
        for (size_t c = 0; c < chunks_.size(); ++c)
            forEachIn(c, f);
    }
    // The same with the chunks shared out among the workers of a pool.
    template <class F>
    void forEach(F f, GxWorkerPool& pool, int nworkers)
    {
        pool.run(
            [&](int w, int count) {
                for (size_t c = static_cast<size_t>(w); c < chunks_.size();
                     c += static_cast<size_t>(count))
                    forEachIn(c, f);
            },
            nworkers);
    }

private:
    static constexpr size_t kChunk = 1024;
    static constexpr size_t kHuge = 2 << 20;
    enum : unsigned char { kRaw, kMaking, kMade };
    // Destroys a chunk's records; frees its memory unless a block holds it.
    struct Free {
        bool own = true;
        void operator()(T* p) const
        {
            std::destroy_n(p, kChunk);
            if (own)
                ::operator delete(p);
        }
    };
    struct FreeBlock {
        void operator()(void* p) const { std::free(p); }
    };
    using Chunk = std::unique_ptr<T[], Free>;
    static Chunk newChunk() { return Chunk(static_cast<T*>(::operator new(sizeof(T) * kChunk))); }
    static void construct(T* p) { std::uninitialized_value_construct_n(p, kChunk); }
    T* chunkAt(size_t i) const { return reinterpret_cast<T*>(blockStart_) + i * kChunk; }
    // The index of a chunk of the last block set aside, or aheadCount_.
    size_t indexOf(const T* p) const
    {
        const char* c = reinterpret_cast<const char*>(p);
        return c >= blockStart_ && c < chunksEnd_
                   ? static_cast<size_t>(p - reinterpret_cast<const T*>(blockStart_)) / kChunk
                   : aheadCount_;
    }
    bool claim(size_t i)
    {
        unsigned char raw = kRaw;
        return states_[i].compare_exchange_strong(raw, kMaking, std::memory_order_relaxed);
    }
    // Makes chunk i. When making it throws (memory ran out), the chunk is
    // left raw again, holding no records, for the next to try.
    void build(size_t i)
    {
        T* p = chunkAt(i);
        try {
            construct(p);  // destroys what it made when it throws
        } catch (...) {
            states_[i].store(kRaw, std::memory_order_release);
            throw;
        }
        try {
            if (init_)
                for (size_t k = 0; k < kChunk; ++k)
                    init_(p + k);
        } catch (...) {
            std::destroy_n(p, kChunk);
            states_[i].store(kRaw, std::memory_order_release);
            throw;
        }
        states_[i].store(kMade, std::memory_order_release);
    }
    // Waits until the chunk set aside at p is made, making it here when no
    // one is making it.
    void ready(const T* p)
    {
        const size_t i = indexOf(p);
        if (i >= aheadCount_)
            return;
        for (;;) {
            const unsigned char state = states_[i].load(std::memory_order_acquire);
            if (state == kMade)
                return;
            if (state == kRaw && claim(i)) {
                build(i);
                return;
            }
            std::this_thread::yield();
        }
    }
    // Spares never made hold no records to destroy.
    void dropSpareChunks()
    {
        for (Chunk& c : spare_) {
            const size_t i = indexOf(c.get());
            if (i < aheadCount_ && states_[i].load(std::memory_order_acquire) != kMade)
                c.release();
        }
        spare_.clear();
        states_.reset();
        aheadCount_ = 0;
        init_ = nullptr;
    }
    template <class F>
    void forEachIn(size_t c, F& f)
    {
        const size_t n = c + 1 == chunks_.size() ? used_ : kChunk;
        for (size_t i = 0; i < n; ++i)
            f(&chunks_[c][i]);
    }
    // Blocks outlive the chunks in them (members go in reverse order).
    std::vector<std::unique_ptr<void, FreeBlock>> blocks_;
    char* blockStart_ = nullptr;  // the last block
    char* blockEnd_ = nullptr;
    char* chunksEnd_ = nullptr;  // end of its chunks
    std::vector<Chunk> chunks_;
    std::vector<Chunk> spare_;
    size_t used_ = kChunk;
    // The chunks of the last block set aside: whether each is made yet, and
    // the next one makeAhead() tries.
    std::function<void(T*)> init_;
    std::unique_ptr<std::atomic<unsigned char>[]> states_;
    size_t aheadCount_ = 0;
    std::atomic<size_t> nextAhead_{0};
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
            // Within the room reserve() set aside the array grows in steps
            // as far as the ids go: doubling there would only write (and
            // keep resident) up to twice the pages the ids need.
            if (static_cast<size_t>(key) < dense_.capacity())
                want = std::min(want, std::min(dense_.capacity(),
                                               (static_cast<size_t>(key) / kStep + 1) * kStep));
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
    // Room for the ids below n in the direct array, so that it grows without
    // being copied, its pages faulted in on the pool. Ids that turn out not
    // to be dense leave the room unused: trim() gives it back.
    void reserve(size_t n, GxWorkerPool& pool, int nworkers)
    {
        if (!keys_.empty() || n <= dense_.capacity())
            return;
        size_t want = 1024;
        while (want < n)
            want *= 2;
        dense_.reserve(want);
        gxev_huge_pages(dense_.data(), want * sizeof(T*));
        gxev_populate(dense_.data() + dense_.size(), (n - dense_.size()) * sizeof(T*), pool,
                      nworkers);
    }
    void trim()
    {
        gxev_release_pages(dense_.data() + dense_.size(),
                           (dense_.capacity() - dense_.size()) * sizeof(T*));
    }
    void clear()
    {
        std::vector<T*>().swap(dense_);
        std::vector<long>().swap(keys_);
        std::vector<T*>().swap(values_);
        denseCount_ = count_ = mask_ = 0;
    }

private:
    static constexpr long kEmpty = LONG_MIN;
    static constexpr size_t kStep = 1u << 16;  // ids: half a megabyte of the array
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
