/*
 * Keeps named point data in one process-wide map from handle to entry, in which vectors of both
 * dimensions and time histories share a single name space. The public calls work under the store's
 * mutex: they look a handle up, mostly together with the kind they expect, and then act on the
 * series inside the entry. The bulk setters build their data before taking the lock, and the
 * getters hand out malloc'ed copies, so the arrays a caller receives do not point into the store.
 * An entry lives from its creation until gxvector_free, which also ends the life of any pointer
 * returned for it.
 */
#include "gxvector.h"

#include "gx_error.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One run of points. x and y have equal length whenever the lock is free, and labels is either
// empty or of that same length.
struct Series {
    std::vector<double> x;
    std::vector<double> y;
    // One per point once any point has one; empty while none has (most
    // vectors, and large ones: a label slot costs more than the point).
    std::vector<std::optional<std::string>> labels;

    // The cast cannot overflow: bulk loads take an int count and the append calls refuse a series
    // that already has INT_MAX points.
    int size() const { return static_cast<int>(x.size()); }
};

// Fixed at creation. A lookup for another kind fails just as if the handle did not exist.
enum class Kind { Vector1, Vector2, History };

struct Entry {
    Kind kind;
    std::vector<Series> series;  // one for Vector1 and History
};

// The mutex covers both the map and the counter. Entries keep their address while others come and
// go, so a pointer returned for one stays good until that entry is freed.
struct Store {
    std::mutex mutex;
    // The transparent comparison std::less<> lets lookups use a string_view without building a
    // string.
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries;
    // Shared by all made-up handles whatever their prefix: gxv0001 may be followed by gxh0002.
    unsigned long generated = 0;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
Store& store()
{
    static Store s;
    return s;
}

// For error messages about a handle that was not found and may therefore be null, which %s must
// not receive.
const char* shown(const char* text)
{
    return text ? text : "";
}

// Accepts an optional sign and at least one digit: "3" and "-1" pass, while "", "+" and "3a" do
// not. The value is not computed, so its size does not matter.
bool is_integer(std::string_view s)
{
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The entry named by a handle text, "handle" or "handle:N". Caller holds the lock.
Entry* find(Store& st, const char* text)
{
    if (!text || !*text)
        return nullptr;
    std::string_view name(text);
    const size_t colon = name.find(':');
    // "gxv0001:2" is looked up as "gxv0001". The number only has to be well formed and is then
    // dropped; callers pass a series index separately. "gxv0001:" finds nothing.
    if (colon != std::string_view::npos) {
        if (!is_integer(name.substr(colon + 1)))
            return nullptr;
        name = name.substr(0, colon);
    }
    const auto it = st.entries.find(name);
    return it == st.entries.end() ? nullptr : it->second.get();
}

// Narrows the lookup to one kind, which lets callers rely on the series layout of that kind. The
// lock must be held here too.
Entry* find(Store& st, const char* text, Kind kind)
{
    Entry* e = find(st, text);
    return (e && e->kind == kind) ? e : nullptr;
}

// Shared by all creating calls. It takes the lock itself, so it must not be called with the lock
// held: the mutex is not recursive.
void* create(const char* function, const char* prefix, const char* name, Kind kind, char* handle)
{
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    std::string key;
    if (name && *name) {
        // At most 31 characters, so that the copy into the caller's 32-byte buffer keeps its
        // terminator.
        if (std::strlen(name) >= GXVECTOR_HANDLE_SIZE) {
            gx_register_error(0, "%s: Handle '%s' is longer than %d characters.\n", function, name,
                              GXVECTOR_HANDLE_SIZE - 1);
            return nullptr;
        }
        // find() cuts a text at its first colon, so an entry with a colon in its name could never
        // be reached through it.
        if (std::strchr(name, ':')) {
            gx_register_error(0, "%s: Handle '%s' must not contain a colon.\n", function, name);
            return nullptr;
        }
        if (st.entries.count(std::string_view(name))) {
            gx_register_error(0, "%s: Handle '%s' is in use.\n", function, name);
            return nullptr;
        }
        key = name;
    } else {
        char buf[GXVECTOR_HANDLE_SIZE];
        // Skips handles that callers have already chosen: if "gxv0001" was created by name, the
        // first made-up vector becomes "gxv0002". The width 4 is a minimum, so numbers above 9999
        // simply get longer.
        do {
            std::snprintf(buf, sizeof buf, "%s%04lu", prefix, ++st.generated);
        } while (st.entries.count(std::string_view(buf)));
        key = buf;
    }
    auto entry = std::make_unique<Entry>();
    entry->kind = kind;
    // One-dimensional vectors and histories get their only series here, because the other
    // functions call series.front() without a check. A two-dimensional vector starts with none.
    if (kind != Kind::Vector2)
        entry->series.emplace_back();
    // Taken before the move below, which leaves `entry` null.
    Entry* result = entry.get();
    st.entries.emplace(key, std::move(entry));
    if (handle)
        std::snprintf(handle, GXVECTOR_HANDLE_SIZE, "%s", key.c_str());
    return result;
}

// Builds a series from caller arrays; false (message registered) when they are unusable.
bool make_series(const char* function, int n, const double* x, const double* y,
                 const char* const* labels, Series& out)
{
    if (n < 0) {
        gx_register_error(0, "%s: Invalid point count %d.\n", function, n);
        return false;
    }
    if (n > 0 && (!x || !y)) {
        gx_register_error(0, "%s: Null x or y array for %d points.\n", function, n);
        return false;
    }
    out.x.assign(x, x + n);
    out.y.assign(y, y + n);
    out.labels.clear();
    // An array holding only null labels is treated as no labels, which keeps the label vector
    // empty.
    if (labels && std::any_of(labels, labels + n, [](const char* l) { return l != nullptr; })) {
        out.labels.assign(static_cast<size_t>(n), std::nullopt);
        for (int i = 0; i < n; ++i)
            if (labels[i])
                out.labels[static_cast<size_t>(i)] = std::string(labels[i]);
    }
    return true;
}

// malloc'ed copy of at least one element, so that callers never see null.
double* copy_values(const std::vector<double>& v)
{
    // malloc(0) may return null, which would look like a failed allocation, so an empty vector
    // still gets room for one element.
    double* out = static_cast<double*>(std::malloc((v.empty() ? 1 : v.size()) * sizeof(double)));
    if (out && !v.empty())
        std::memcpy(out, v.data(), v.size() * sizeof(double));
    return out;
}

// Also works on a partly filled array, since the unused slots are null and free ignores null.
void free_labels(char** labels, size_t n)
{
    if (!labels)
        return;
    for (size_t i = 0; i < n; ++i)
        std::free(labels[i]);
    std::free(labels);
}

// The labels of a series of n points (null where a point has none).
char** copy_labels(const std::vector<std::optional<std::string>>& labels, size_t n)
{
    // calloc sets all slots to null, which marks points without a label and lets free_labels clean
    // up after a failure halfway.
    char** out = static_cast<char**>(std::calloc(n ? n : 1, sizeof(char*)));
    if (!out)
        return nullptr;
    // Runs over the stored labels, not over n: with no labels stored the loop is skipped and n
    // null slots are returned.
    for (size_t i = 0; i < labels.size(); ++i) {
        if (!labels[i])
            continue;
        out[i] = strdup(labels[i]->c_str());
        if (!out[i]) {
            free_labels(out, n);
            return nullptr;
        }
    }
    return out;
}

// Makes *array hold at least n elements, keeping the caller's block when it is big enough.
bool ensure_size(double** array, int* size, int n)
{
    // A null array counts as size 0 whatever *size says. With n = 0 the test below then succeeds
    // without allocating.
    const int have = (*array && *size > 0) ? *size : 0;
    if (have >= n)
        return true;
    // When realloc fails the old block remains valid, so *array and *size are left as they were.
    void* grown = std::realloc(*array, static_cast<size_t>(n) * sizeof(double));
    if (!grown)
        return false;
    *array = static_cast<double*>(grown);
    *size = n;
    return true;
}

}  // namespace

void* gxvector_create(const char* name, int dims, void* /*reserved*/, char* handle)
{
    if (dims != 1 && dims != 2) {
        gx_register_error(0, "gxvector_create: Invalid dims %d (1 or 2).\n", dims);
        return nullptr;
    }
    return create("gxvector_create", "gxv", name, dims == 1 ? Kind::Vector1 : Kind::Vector2,
                  handle);
}

void* gxhistory_create(const char* name, char* handle)
{
    return create("gxhistory_create", "gxh", name, Kind::History, handle);
}

void* gxvector_get_vector(const char* handle)
{
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    return find(st, handle, Kind::Vector1);
}

void* gxvector2_get_vector(const char* handle)
{
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    return find(st, handle, Kind::Vector2);
}

int gxvector_append(const char* handle, int index, double x, const double* y, const char* label)
{
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    Entry* e = find(st, handle, Kind::Vector1);
    if (!e)
        return gx_register_error(0, "gxvector_append: Cannot find gxvector '%s'.\n", shown(handle));
    if (!y)
        return gx_register_error(0, "gxvector_append: Null y value for gxvector '%s'.\n", handle);
    Series& s = e->series.front();
    const int n = s.size();
    if (index < -1 || index > n)
        return gx_register_error(0, "gxvector_append: Index %d out of range for gxvector '%s' (%d points).\n",
                                 index, handle, n);
    if (n == INT_MAX)
        return gx_register_error(0, "gxvector_append: gxvector '%s' is full.\n", handle);
    // Index -1 and index n both mean the end; with 3 points, index 1 puts the new point between
    // the first and the second.
    const size_t at = index < 0 ? s.x.size() : static_cast<size_t>(index);
    s.x.insert(s.x.begin() + static_cast<long>(at), x);
    s.y.insert(s.y.begin() + static_cast<long>(at), *y);
    if (label || !s.labels.empty()) {
        // Gives the n older points empty slots if this is the first label; otherwise the size is
        // already n. For 3 unlabelled points and a labelled append, labels grows to 3 and the
        // insert makes it 4.
        s.labels.resize(static_cast<size_t>(n));
        s.labels.insert(s.labels.begin() + static_cast<long>(at),
                        label ? std::optional<std::string>(label) : std::nullopt);
    }
    return 0;
}

int gxvector_set_points(const char* handle, int n, const double* x, const double* y,
                        const char* const* labels)
{
    // Built before locking, so the copying does not hold up other threads and bad input leaves the
    // stored points unchanged.
    Series fresh;
    if (!make_series("gxvector_set_points", n, x, y, labels, fresh))
        return -1;
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    Entry* e = find(st, handle, Kind::Vector1);
    if (!e)
        return gx_register_error(0, "gxvector_set_points: Cannot find gxvector '%s'.\n",
                                 shown(handle));
    e->series.front() = std::move(fresh);
    return 0;
}

int gxvector2_add_series(const char* handle, int n, const double* x, const double* y,
                         const char* const* labels)
{
    Series fresh;
    if (!make_series("gxvector2_add_series", n, x, y, labels, fresh))
        return -1;
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    Entry* e = find(st, handle, Kind::Vector2);
    if (!e)
        return gx_register_error(0, "gxvector2_add_series: Cannot find gxvector '%s'.\n",
                                 shown(handle));
    if (e->series.size() >= static_cast<size_t>(INT_MAX))
        return gx_register_error(0, "gxvector2_add_series: gxvector '%s' is full.\n", handle);
    e->series.push_back(std::move(fresh));
    // The new series is the last one, so the first series added returns 0.
    return static_cast<int>(e->series.size()) - 1;
}

int gxvector2_series_count(const char* handle)
{
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    const Entry* e = find(st, handle, Kind::Vector2);
    if (!e)
        return gx_register_error(0, "gxvector2_series_count: Cannot find gxvector '%s'.\n",
                                 shown(handle));
    return static_cast<int>(e->series.size());
}

int gxhistory_append(const char* handle, double time, double value)
{
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    Entry* e = find(st, handle, Kind::History);
    if (!e)
        return gx_register_error(0, "gxhistory_append: Cannot find gxhistory '%s'.\n",
                                 shown(handle));
    Series& s = e->series.front();
    if (s.size() == INT_MAX)
        return gx_register_error(0, "gxhistory_append: gxhistory '%s' is full.\n", handle);
    s.x.push_back(time);
    s.y.push_back(value);
    return 0;
}

int gxvector_get_points(const char* handle, int* count, int* index, double** x, double** y,
                        char*** labels)
{
    if (!count || !x || !y)
        return gx_register_error(0, "gxvector_get_points: Null output argument for gxvector '%s'.\n",
                                 shown(handle));
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    const Entry* e = find(st, handle, Kind::Vector1);
    if (!e)
        return gx_register_error(0, "gxvector_get_points: Cannot find gxvector '%s'.\n",
                                 shown(handle));
    const int i = index ? *index : 0;
    if (i != 0)
        return gx_register_error(0, "gxvector_get_points: Index %d out of range for gxvector '%s'.\n",
                                 i, handle);
    const Series& s = e->series.front();
    double* xs = copy_values(s.x);
    double* ys = copy_values(s.y);
    char** ls = labels ? copy_labels(s.labels, s.x.size()) : nullptr;
    // Copies go to the caller only once all of them exist, which is what keeps the outputs
    // untouched on failure.
    if (!xs || !ys || (labels && !ls)) {
        std::free(xs);
        std::free(ys);
        return gx_register_error(0, "gxvector_get_points: Out of memory for %d points.\n", s.size());
    }
    *count = s.size();
    *x = xs;
    *y = ys;
    if (labels)
        *labels = ls;
    return 0;
}

int gxvector2_get_points(const char* handle, int index, int* nx, int* ny, double** x, int* xsize,
                         double** y, int* ysize, char*** labels)
{
    if (!nx || !ny || !x || !xsize || !y || !ysize)
        return gx_register_error(0, "gxvector2_get_points: Null output argument for gxvector '%s'.\n",
                                 shown(handle));
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    const Entry* e = find(st, handle, Kind::Vector2);
    if (!e)
        return gx_register_error(0, "gxvector2_get_points: Cannot find gxvector '%s'.\n",
                                 shown(handle));
    const int nseries = static_cast<int>(e->series.size());
    if (index < 0 || index >= nseries)
        return gx_register_error(0,
                                 "gxvector2_get_points: Index %d out of range for gxvector '%s' (%d series).\n",
                                 index, handle, nseries);
    const Series& s = e->series[static_cast<size_t>(index)];
    const int n = s.size();
    char** ls = labels ? copy_labels(s.labels, s.x.size()) : nullptr;
    // If x grows and y then fails, *x and *xsize already describe the new block, so the caller can
    // still use and free both arrays.
    if ((labels && !ls) || !ensure_size(x, xsize, n) || !ensure_size(y, ysize, n)) {
        free_labels(ls, s.x.size());
        return gx_register_error(0, "gxvector2_get_points: Out of memory for %d points.\n", n);
    }
    // With no points the arrays may still be null, and memcpy must not be given null even for zero
    // bytes.
    if (n > 0) {
        std::memcpy(*x, s.x.data(), static_cast<size_t>(n) * sizeof(double));
        std::memcpy(*y, s.y.data(), static_cast<size_t>(n) * sizeof(double));
    }
    *nx = n;
    *ny = n;
    if (labels)
        *labels = ls;
    return 0;
}

int gxhistory_get_points(const char* handle, int* count, double** x, double** y)
{
    if (!count || !x || !y)
        return gx_register_error(0, "gxhistory_get_points: Null output argument for gxhistory '%s'.\n",
                                 shown(handle));
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    const Entry* e = find(st, handle, Kind::History);
    if (!e)
        return gx_register_error(0, "gxhistory_get_points: Cannot find gxhistory '%s'.\n",
                                 shown(handle));
    const Series& s = e->series.front();
    double* xs = copy_values(s.x);
    double* ys = copy_values(s.y);
    if (!xs || !ys) {
        std::free(xs);
        std::free(ys);
        return gx_register_error(0, "gxhistory_get_points: Out of memory for %d points.\n", s.size());
    }
    *count = s.size();
    *x = xs;
    *y = ys;
    return 0;
}

int gxvector_free(const char* handle)
{
    if (!handle || !*handle)
        return -1;
    Store& st = store();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Compares the whole text, unlike find(): a ":N" suffix is not stripped here, so "gxv0001:0"
    // does not release "gxv0001".
    const auto it = st.entries.find(std::string_view(handle));
    if (it == st.entries.end())
        return gx_register_error(0, "gxvector_free: Cannot find gxvector '%s'.\n", handle);
    st.entries.erase(it);
    return 0;
}
