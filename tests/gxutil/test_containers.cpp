// PtrList, KeyedMap and the list splitter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KeyedMap.h"
#include "PtrList.h"
#include "gx_text.h"

namespace {

// The addresses of these elements serve as distinct, non-null list entries; their contents are not
// used. Indices in the tests must stay within 0 to 7.
int slot[8];
void* item(int i) { return &slot[i]; }
// Inverse of item(). The pointer subtraction is valid only for addresses inside slot, so a null
// must be sorted out before the call.
int index_of(void* p) { return static_cast<int>(static_cast<int*>(p) - slot); }

std::vector<int> indices(const PtrList& list)
{
    std::vector<int> out;
    for (void* p : list)
        out.push_back(index_of(p));
    return out;
}

PtrList make_list(int n)
{
    PtrList list;
    for (int i = 0; i < n; ++i)
        list.append(item(i));
    return list;
}

TEST(PtrList, InsertClampsIndex)
{
    struct Case {
        int at;
        std::vector<int> expected;
    };
    // Each case inserts 7 into {0, 1, 2}. A negative index goes to the front; an index at or past
    // the size, such as 3, 4 or 1000, appends.
    const Case cases[] = {
        {-5, {7, 0, 1, 2}}, {0, {7, 0, 1, 2}}, {1, {0, 7, 1, 2}},
        {3, {0, 1, 2, 7}},  {4, {0, 1, 2, 7}}, {1000, {0, 1, 2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        PtrList list = make_list(3);
        list.insert(c.at, item(7));
        EXPECT_EQ(indices(list), c.expected);
    }
    PtrList empty;
    empty.insert(3, item(5));
    EXPECT_EQ(indices(empty), std::vector<int>{5});
}

TEST(PtrList, ReserveChangesNeitherContentsNorVersion)
{
    // Covers a negative request, zero, one below the current size of 3 and one well above it. None
    // of them may drop entries.
    for (int n : {-3, 0, 2, 100}) {
        SCOPED_TRACE(n);
        PtrList list = make_list(3);
        const unsigned long long version = list.version();
        list.reserve(n);
        EXPECT_EQ(list.version(), version);
        EXPECT_EQ(indices(list), (std::vector<int>{0, 1, 2}));
        // Appending afterwards shows that the list can still grow, even after a request smaller
        // than its size.
        list.append(item(6));
        EXPECT_EQ(indices(list), (std::vector<int>{0, 1, 2, 6}));
    }
}

TEST(PtrList, RemoveGetSetAtEdges)
{
    struct Case {
        int at;
        int removed;  // -1: nothing removed
        std::vector<int> rest;
    };
    const Case cases[] = {
        {0, 0, {1, 2}}, {1, 1, {0, 2}}, {2, 2, {0, 1}}, {3, -1, {0, 1, 2}}, {-1, -1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        PtrList list = make_list(3);
        void* removed = list.remove(c.at);
        // remove() returns null for an index out of range; it is mapped to -1 here because
        // index_of cannot take null.
        EXPECT_EQ(removed ? index_of(removed) : -1, c.removed);
        EXPECT_EQ(indices(list), c.rest);
    }

    PtrList list = make_list(3);
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.get(3), nullptr);
    EXPECT_EQ(list.get(2), item(2));
    list.set(1, item(6));
    list.set(3, item(5));   // out of range: ignored
    list.set(-1, item(5));
    EXPECT_EQ(indices(list), (std::vector<int>{0, 6, 2}));
    EXPECT_EQ(PtrList().remove(0), nullptr);

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0);
}

// order is the sort key. id equals the position in the array, so entries with equal keys can be
// told apart after sorting.
struct Record {
    int order;
    int id;
};

// Receives the stored pointers themselves, unlike a qsort comparison, which gets the addresses of
// the elements.
int by_order(const void* a, const void* b)
{
    return static_cast<const Record*>(a)->order - static_cast<const Record*>(b)->order;
}

TEST(PtrList, SortIsStableOnStoredPointers)
{
    Record records[] = {{2, 0}, {1, 1}, {2, 2}, {0, 3}, {1, 4}, {2, 5}};
    PtrList list;
    for (Record& r : records)
        list.append(&r);
    list.sort(by_order);
    std::vector<int> ids;
    for (void* p : list)
        ids.push_back(static_cast<Record*>(p)->id);
    // Key 0 belongs to id 3, key 1 to ids 1 and 4, and key 2 to ids 0, 2 and 5. Within each key
    // the ids keep the order in which they were appended.
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 4, 0, 2, 5}));

    list.sort(nullptr);  // no comparison: unchanged
    EXPECT_EQ(static_cast<Record*>(list.get(0))->id, 3);
}

std::vector<std::string> map_keys(const KeyedMap& map)
{
    // keys() returns a list that the caller owns, hence the unique_ptr. The texts are copied into
    // strings, so the result does not depend on the map afterwards.
    std::unique_ptr<PtrList> keys(map.keys());
    std::vector<std::string> out;
    for (void* p : *keys)
        out.emplace_back(static_cast<const char*>(p));
    return out;
}

TEST(KeyedMap, KeysInByteOrder)
{
    KeyedMap map;
    const char* inserted[] = {"zoomout", "basemap", "nav", "\xff", "\x80", "Zulu", "", "nav2", "~", "\xc3\xa9"};
    for (const char* key : inserted)
        map.set(key, item(0));
    // Bytes compare as unsigned: "~" is 0x7e and precedes 0x80, 0xc3 and 0xff. With a signed char
    // those three would come before the letters. Capitals precede small letters, and "nav"
    // precedes "nav2" as its prefix.
    EXPECT_EQ(map_keys(map), (std::vector<std::string>{"", "Zulu", "basemap", "nav", "nav2", "zoomout", "~",
                                                       "\x80", "\xc3\xa9", "\xff"}));
    std::vector<std::string> iterated;
    for (const auto& entry : map)
        iterated.push_back(entry.first);
    EXPECT_EQ(iterated, map_keys(map));
}

TEST(KeyedMap, SetGetRemove)
{
    KeyedMap map;
    EXPECT_EQ(map.set("a", item(1)), nullptr);
    EXPECT_EQ(map.set("a", item(2)), item(1)) << "set returns the replaced value";
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.get("a"), item(2));
    EXPECT_TRUE(map.contains("a"));
    EXPECT_EQ(map.get("b"), nullptr);

    // A null value is still an entry.
    map.set("n", nullptr);
    EXPECT_TRUE(map.contains("n"));
    EXPECT_EQ(map.size(), 2);

    // The map keeps its own copy of the key.
    char key[] = "temp";
    map.set(key, item(3));
    std::strcpy(key, "xxxx");
    EXPECT_EQ(map.get("temp"), item(3));

    EXPECT_EQ(map.remove("a"), item(2));
    EXPECT_EQ(map.remove("a"), nullptr);
    EXPECT_FALSE(map.contains("a"));

    // Operations on a null key do nothing and return null or false. The size stays 2, for the
    // entries "n" and "temp".
    EXPECT_EQ(map.set(nullptr, item(4)), nullptr);
    EXPECT_EQ(map.get(nullptr), nullptr);
    EXPECT_EQ(map.remove(nullptr), nullptr);
    EXPECT_FALSE(map.contains(nullptr));
    EXPECT_EQ(map.size(), 2);

    map.clear();
    EXPECT_EQ(map.size(), 0);
    EXPECT_TRUE(map_keys(map).empty());
}

TEST(GxText, SplitList)
{
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    };
    // Tabs, blanks, carriage returns and newlines all separate, and a run of them counts as one,
    // so no empty fields appear. Bytes from 0x80 up belong to the field.
    const Case cases[] = {
        {"rt\tneb\t1.0v-2\t1.0v-30\t1", {"rt", "neb", "1.0v-2", "1.0v-30", "1"}},
        {"  mod=shift   configure \t zoom 2.0  ", {"mod=shift", "configure", "zoom", "2.0"}},
        {"\t\tone\t\t", {"one"}},
        {"a\r\n", {"a"}},
        {"", {}},
        {" \t ", {}},
        {"x\xc3\xa9 y", {"x\xc3\xa9", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand to show that the fields replace the old contents and are not added to
        // them.
        std::vector<std::string> fields = {"stale"};
        EXPECT_EQ(gx_split_list(c.text, &fields), static_cast<int>(c.fields.size()));
        EXPECT_EQ(fields, c.fields);
        // With a null output the function only counts.
        EXPECT_EQ(gx_split_list(c.text, nullptr), static_cast<int>(c.fields.size()));
    }
    std::vector<std::string> kept = {"kept"};
    // A null text is an error, not an empty list: it returns -1 and leaves the output untouched.
    EXPECT_EQ(gx_split_list(nullptr, &kept), -1);
    EXPECT_EQ(kept, std::vector<std::string>{"kept"});
}

TEST(GxText, Strdup)
{
    EXPECT_EQ(gx_strdup(nullptr), nullptr);
    for (const char* text : {"", "map projection", "\xff\x80"}) {
        char* copy = gx_strdup(text);
        ASSERT_NE(copy, nullptr);
        // A different address proves that this is a real copy; it comes from malloc and is
        // released with free.
        EXPECT_NE(copy, text);
        EXPECT_STREQ(copy, text);
        std::free(copy);
    }
}

}  // namespace
