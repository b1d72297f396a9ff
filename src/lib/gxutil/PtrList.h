// Ordered list of untyped pointers. The list never owns what it points at.
#pragma once

#include <cstddef>
#include <vector>

class PtrList {
public:
    PtrList() : id_(newId()) {}
    PtrList(const PtrList& other) : items_(other.items_), id_(newId()) {}
    PtrList& operator=(const PtrList& other)
    {
        items_ = other.items_;
        ++version_;
        return *this;
    }

    // Tells a list's contents apart without reading them: the id is unique
    // to the list object in this process, and the version changes with
    // every change of its contents.
    unsigned long long id() const { return id_; }
    unsigned long long version() const { return version_; }

    int size() const { return static_cast<int>(items_.size()); }
    bool empty() const { return items_.empty(); }
    // Room for n elements, so that appends up to n allocate nothing.
    void reserve(int n) { items_.reserve(n > 0 ? static_cast<size_t>(n) : 0); }

    // Element i, or null when i is out of range.
    void* get(int i) const { return i >= 0 && i < size() ? items_[static_cast<size_t>(i)] : nullptr; }
    void set(int i, void* p);           // does nothing when i is out of range
    void append(void* p)
    {
        items_.push_back(p);
        ++version_;
    }
    void insert(int i, void* p);        // i clamped to 0..size()
    void* remove(int i);                // returns the removed element, or null (list unchanged)
    void clear()
    {
        items_.clear();
        ++version_;
    }

    // Sorts by a comparison returning <0, 0 or >0 like qsort's, keeping equal
    // elements in order. Unlike qsort, `compare` receives the stored pointers
    // themselves, not pointers to them.
    void sort(int (*compare)(const void* a, const void* b));

    std::vector<void*>::const_iterator begin() const { return items_.begin(); }
    std::vector<void*>::const_iterator end() const { return items_.end(); }

private:
    static unsigned long long newId();

    std::vector<void*> items_;
    unsigned long long id_;
    unsigned long long version_ = 0;
};
