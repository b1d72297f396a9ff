// Ordered list of untyped pointers. The list never owns what it points at.
#pragma once

#include <cstddef>
#include <vector>

class PtrList {
public:
    PtrList() = default;

    int size() const { return static_cast<int>(items_.size()); }
    bool empty() const { return items_.empty(); }

    // Element i, or null when i is out of range.
    void* get(int i) const { return i >= 0 && i < size() ? items_[static_cast<size_t>(i)] : nullptr; }
    void set(int i, void* p);           // does nothing when i is out of range
    void append(void* p) { items_.push_back(p); }
    void insert(int i, void* p);        // i clamped to 0..size()
    void* remove(int i);                // returns the removed element, or null (list unchanged)
    void clear() { items_.clear(); }

    // Sorts by a comparison returning <0, 0 or >0 like qsort's, keeping equal
    // elements in order. Unlike qsort, `compare` receives the stored pointers
    // themselves, not pointers to them.
    void sort(int (*compare)(const void* a, const void* b));

    std::vector<void*>::const_iterator begin() const { return items_.begin(); }
    std::vector<void*>::const_iterator end() const { return items_.end(); }

private:
    std::vector<void*> items_;
};
