// Map from text keys to untyped pointers, keys in ascending byte order.
// The map owns copies of its keys, never the values.
#pragma once

#include <map>
#include <string>

class PtrList;

class KeyedMap {
public:
    KeyedMap() = default;

    int size() const { return static_cast<int>(entries_.size()); }
    bool contains(const char* key) const { return key && entries_.count(key) != 0; }

    // A null key is never present: get and remove give null, set stores nothing.
    void* get(const char* key) const;              // null when absent
    void* set(const char* key, void* value);       // returns the value it replaced, or null
    void* remove(const char* key);                 // returns the removed value, or null
    void clear() { entries_.clear(); }

    // New list of the keys in order; the key texts belong to the map and stay
    // valid until that entry is removed. The caller deletes the list.
    PtrList* keys() const;

    using Entries = std::map<std::string, void*>;  // std::string orders by bytes
    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }

private:
    Entries entries_;
};
