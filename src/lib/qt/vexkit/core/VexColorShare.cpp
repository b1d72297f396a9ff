// The store of shared colours: fixed room in static storage, so that telling
// a shared colour from an owned one is an address check that needs no lock
// (records are freed and copied on the pool's workers). The store never
// shrinks: it holds distinct colours only, and far fewer than its room in
// any map drawn so far; once full, colours are owned as before.
#include "VexColorShare_p.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "gx_text.h"

namespace {

constexpr size_t kMaxColours = 1u << 16;
constexpr size_t kNameBytes = 1u << 20;

// Untouched pages of static storage cost nothing.
alignas(QColor) unsigned char g_colours[kMaxColours * sizeof(QColor)];
char g_names[kNameBytes];

struct Store {
    std::mutex m;
    std::unordered_map<std::string, uint32_t> index;  // name and value bytes -> colour
    std::unordered_map<std::string, uint32_t> names;  // name -> its offset in g_names
    size_t colours = 0;
    size_t nameBytes = 0;
};

Store& store()
{
    static Store* s = new Store;  // outlives every record freed at exit
    return *s;
}

QColor* colourAt(size_t i)
{
    return std::launder(reinterpret_cast<QColor*>(g_colours) + i);
}

std::string keyOf(const char* name, const QColor& value)
{
    std::string key(name);
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
    return key;
}

// The last colour each thread shared: a coding copies one colour into
// every record, and this spares the lock.
struct Last {
    char* name = nullptr;
    QColor* value = nullptr;
};
thread_local Last t_last;

bool inColours(const void* p)
{
    const auto* c = static_cast<const unsigned char*>(p);
    return c >= g_colours && c < g_colours + sizeof g_colours;
}

bool inNames(const void* p)
{
    const auto* c = static_cast<const char*>(p);
    return c >= g_names && c < g_names + sizeof g_names;
}

}  // namespace

bool vex_color_share(Vex_Color* to, const char* name, const QColor& value)
{
    if (!to || !name)
        return false;
    if (t_last.value && std::strcmp(name, t_last.name) == 0 &&
        std::memcmp(&value, t_last.value, sizeof value) == 0) {
        if (to->color_name != t_last.name || to->color != t_last.value) {
            Vex_ClearColor(to);
            to->color_name = t_last.name;
            to->color = t_last.value;
        }
        return true;
    }
    const std::string key = keyOf(name, value);
    char* sharedName = nullptr;
    QColor* sharedValue = nullptr;
    {
        Store& s = store();
        std::lock_guard<std::mutex> lock(s.m);
        const auto it = s.index.find(key);
        if (it != s.index.end()) {
            sharedValue = colourAt(it->second);
            sharedName = g_names + s.names.at(name);
        } else {
            auto n = s.names.find(name);
            const size_t len = std::strlen(name) + 1;
            if (s.colours == kMaxColours ||
                (n == s.names.end() && s.nameBytes + len > kNameBytes))
                return false;
            if (n == s.names.end()) {
                std::memcpy(g_names + s.nameBytes, name, len);
                n = s.names.emplace(name, static_cast<uint32_t>(s.nameBytes)).first;
                s.nameBytes += len;
            }
            sharedValue = new (colourAt(s.colours)) QColor(value);
            s.index.emplace(key, static_cast<uint32_t>(s.colours++));
            sharedName = g_names + n->second;
        }
    }
    t_last.name = sharedName;
    t_last.value = sharedValue;
    Vex_ClearColor(to);
    to->color_name = sharedName;
    to->color = sharedValue;
    return true;
}

void vex_color_copy_shared(Vex_Color* from, Vex_Color* to)
{
    if (!from || !to || from == to)
        return;
    if (from->color_name && from->color && to->color_name && to->color &&
        std::strcmp(from->color_name, to->color_name) == 0)
        return;  // as Vex_CopyColor: equal names keep the target's
    if (from->color_name && from->color && vex_color_share(to, from->color_name, *from->color))
        return;
    Vex_CopyColor(from, to);
}

bool vex_color_shared_name(const char* name)
{
    return inNames(name);
}

bool vex_color_shared_value(const QColor* value)
{
    return inColours(value);
}

bool vex_color_is_shared(const Vex_Color& color)
{
    return inColours(color.color) || inNames(color.color_name);
}

void vex_color_unshare(Vex_Color* color)
{
    if (!color)
        return;
    if (inNames(color->color_name))
        color->color_name = gx_strdup(color->color_name);
    if (inColours(color->color))
        color->color = new QColor(*color->color);
}
