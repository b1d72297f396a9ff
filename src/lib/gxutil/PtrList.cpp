#include "PtrList.h"

#include <algorithm>
#include <atomic>

unsigned long long PtrList::newId()
{
    static std::atomic<unsigned long long> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void PtrList::set(int i, void* p)
{
    if (i >= 0 && i < size()) {
        items_[static_cast<size_t>(i)] = p;
        ++version_;
    }
}

void PtrList::insert(int i, void* p)
{
    // Out-of-range positions are pulled to the nearest end: with 3 items, -1 inserts at 0 and 9
    // appends.
    const int at = std::clamp(i, 0, size());
    items_.insert(items_.begin() + at, p);
    ++version_;
}

void* PtrList::remove(int i)
{
    if (i < 0 || i >= size())
        return nullptr;
    void* p = items_[static_cast<size_t>(i)];
    items_.erase(items_.begin() + i);
    ++version_;
    return p;
}

void PtrList::sort(int (*compare)(const void* a, const void* b))
{
    if (!compare)
        return;
    const auto less = [compare](const void* a, const void* b) { return compare(a, b) < 0; };
    // Lists are mostly in order already (a catalogue read in time order):
    // one pass to see it costs far less than a sort that finds nothing to move.
    if (!std::is_sorted(items_.begin(), items_.end(), less))
        std::stable_sort(items_.begin(), items_.end(), less);
    ++version_;
}
