// Compiles arbitrary bytes as parameter text; on success walks the whole tree
// and runs every lookup on every key, checking the invariants callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ParamTree.h"
#include "PtrList.h"
#include "gx_error.h"
#include "gx_text.h"

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Runs the typed getters on one key, which must exist in the map, and compares their answers with
// the entry that find returns.
void probe_key(const ParamTree& map, const char* key)
{
    const ParamTree* entry = map.find(key);
    check(entry != nullptr);
    const ParamKind kind = map.kind(key);
    check(kind == entry->kind());

    for (bool required : {false, true}) {
        int i = 0;
        double d = 0.0;
        int b = 0;
        const int ri = map.getInt(key, required, &i);
        const int rd = map.getDouble(key, required, &d);
        const int rb = map.getBoolean(key, required, &b);
        // On a list or map entry the three scalar getters must all fail with -1; for text the
        // outcome depends on the content.
        check(kind == PARAM_TEXT || (ri == -1 && rd == -1 && rb == -1));
        check(rb != 0 || b == 0 || b == 1);

        // Small buffers: a refused copy must leave the buffer alone.
        for (size_t size : {size_t(0), size_t(1), size_t(8), size_t(32), size_t(512)}) {
            // One byte more than the size passed on, so a write just past the end shows too. With
            // size 0 that single byte must stay untouched.
            std::vector<char> buf(size + 1, '\x5a');
            const int rt = map.getText(key, required, buf.data(), size);
            if (rt == 0) {
                // The comparison is strict because the terminating NUL needs room: 7 characters
                // fit a buffer of 8, 8 characters do not.
                check(kind == PARAM_TEXT && entry->text().size() < size);
                check(std::strcmp(buf.data(), entry->text().c_str()) == 0);
            } else {
                for (char c : buf)
                    check(c == '\x5a');
            }
        }
        char* s = nullptr;
        if (map.getString(key, required, &s) == 0) {
            check(s && entry->text() == s);
            gx_split_list(s, nullptr);
        }
        // The string belongs to the caller; free accepts null, so a lookup that gave nothing needs
        // no branch.
        std::free(s);

        PtrList* list = nullptr;
        const int rl = map.getList(key, required, &list);
        check((rl == 0) == (kind == PARAM_LIST));
        if (list) {
            check(list->size() == static_cast<int>(entry->entries().size()));
            std::vector<std::string> fields;
            for (void* p : *list) {
                const char* line = static_cast<const char*>(p);
                check(std::strcmp(line, "}") != 0 && *line != '\0');
                gx_split_list(line, &fields);
            }
        }
        // The list is the caller's to delete, whereas getMap below lends a pointer to the entry
        // inside the tree, which must not be freed.
        delete list;

        const ParamTree* sub = nullptr;
        const int rm = map.getMap(key, required, &sub);
        check((rm == 0) == (kind == PARAM_MAP));
        check(rm != 0 || sub == entry);
    }
}

// Checks one node and calls itself for the child under each key. Nodes that are not maps have no
// key list, which ends the descent. The key texts are used only while the list is alive.
void walk(const ParamTree& tree)
{
    // Depth is bounded by the parser, so recursion is safe here.
    std::unique_ptr<PtrList> keys(tree.keys());
    check((keys != nullptr) == (tree.kind() == PARAM_MAP));
    if (!keys)
        return;
    const char* previous = nullptr;
    for (void* p : *keys) {
        const char* key = static_cast<const char*>(p);
        check(*key != '\0');
        // Strictly ascending order also rules out duplicates, since equal neighbours compare as 0.
        check(!previous || std::strcmp(previous, key) < 0);
        previous = key;
        probe_key(tree, key);
        walk(*tree.find(key));
    }
    int unused = 0;  // a key never holds white space, so this one is absent
    // A missing optional key counts as success, a missing required one as failure.
    check(tree.getInt("no such key", false, &unused) == 0);
    check(tree.getInt("no such key", true, &unused) == -1);
    check(tree.kind(nullptr) == PARAM_ABSENT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    std::unique_ptr<ParamTree> tree(ParamTree::compile(text.c_str()));
    // Counted before the walk, so that messages from compiling are told apart from messages a
    // lookup might add.
    const size_t messages = gx_pending_errors().size();
    if (tree) {
        check(messages == 0);
        walk(*tree);
        check(gx_pending_errors().empty());  // lookups register nothing
    } else {
        check(messages == 1);
        check(gx_pending_errors()[0].text.rfind("ParamTree::compile: ", 0) == 0);
    }
    // The counts above assume an empty register, so it has to be cleared before the next input.
    gx_clear_register(0);
    return 0;
}
