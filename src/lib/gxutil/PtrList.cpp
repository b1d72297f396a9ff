#include "PtrList.h"

#include <algorithm>

void PtrList::set(int i, void* p)
{
    if (i >= 0 && i < size())
        items_[static_cast<size_t>(i)] = p;
}

void PtrList::insert(int i, void* p)
{
    const int at = std::clamp(i, 0, size());
    items_.insert(items_.begin() + at, p);
}

void* PtrList::remove(int i)
{
    if (i < 0 || i >= size())
        return nullptr;
    void* p = items_[static_cast<size_t>(i)];
    items_.erase(items_.begin() + i);
    return p;
}

void PtrList::sort(int (*compare)(const void* a, const void* b))
{
    if (!compare)
        return;
    std::stable_sort(items_.begin(), items_.end(),
                     [compare](const void* a, const void* b) { return compare(a, b) < 0; });
}
