/*
 * Maps names to object pointers, each stored with a class name that lookups may check. Finding an
 * object by name is a map search, while going from an object to its name scans the entries. The
 * map does not own the objects, so Gx_RemoveObject must run before one is deleted, or lookups
 * would return a dangling pointer.
 */
#include "gx_names.h"

#include <cstring>
#include <map>
#include <string>
#include <strings.h>

namespace {

struct Entry {
    std::string class_name;
    void* object;
};

// Process-wide, used from the GUI thread only.
std::map<std::string, Entry>& registry()
{
    static std::map<std::string, Entry> names;
    return names;
}

}  // namespace

int Gx_SetName(const char* name, const char* class_name, void* object)
{
    if (!name || !*name)
        return -1;
    // A null class is stored as "", so a lookup that asks for a non-empty class will not match it.
    registry()[name] = Entry{class_name ? class_name : "", object};
    return 0;
}

void* Gx_GetObject(const char* name, const char* class_name)
{
    if (!name)
        return nullptr;
    auto it = registry().find(name);
    if (it == registry().end())
        return nullptr;
    if (class_name && it->second.class_name != class_name)
        return nullptr;
    return it->second.object;
}

const char* Gx_GetName(void* object, const char* class_name)
{
    if (!object)
        return nullptr;
    for (const auto& [name, entry] : registry()) {
        // The returned text is the map's own key and dies with that entry.
        if (entry.object == object && (!class_name || entry.class_name == class_name))
            return name.c_str();
    }
    return nullptr;
}

void Gx_RemoveObject(void* object)
{
    auto& names = registry();
    // One object may have several names, so the scan goes on after a hit; erase supplies the next
    // valid iterator.
    for (auto it = names.begin(); it != names.end();) {
        if (it->second.object == object)
            it = names.erase(it);
        else
            ++it;
    }
}

int Gx_ParseBoolean(const char* text, int* result)
{
    static const char* const yes[] = {"1", "yes", "y", "on", "true", "t"};
    static const char* const no[] = {"0", "no", "n", "off", "false", "f"};
    if (!text || !result)
        return -1;
    for (const char* word : yes) {
        if (strcasecmp(text, word) == 0) {
            *result = 1;
            return 0;
        }
    }
    for (const char* word : no) {
        if (strcasecmp(text, word) == 0) {
            *result = 0;
            return 0;
        }
    }
    return -1;
}

int Gx_Strcmp(const char* a, const char* b)
{
    if (a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    return std::strcmp(a, b);
}
