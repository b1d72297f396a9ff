#include "KeyedMap.h"

#include "PtrList.h"

// std::string compares through char_traits<char>, which orders bytes as
// unsigned char: keys with bytes >= 0x80 come after all ASCII keys, as strcmp
// orders them.

void* KeyedMap::get(const char* key) const
{
    if (!key)
        return nullptr;
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void* KeyedMap::set(const char* key, void* value)
{
    if (!key)
        return nullptr;
    auto [it, inserted] = entries_.try_emplace(key, value);
    if (inserted)
        return nullptr;
    void* old = it->second;
    it->second = value;
    return old;
}

void* KeyedMap::remove(const char* key)
{
    if (!key)
        return nullptr;
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return nullptr;
    void* value = it->second;
    entries_.erase(it);
    return value;
}

PtrList* KeyedMap::keys() const
{
    auto* list = new PtrList;
    for (const auto& entry : entries_)
        list->append(const_cast<char*>(entry.first.c_str()));
    return list;
}
