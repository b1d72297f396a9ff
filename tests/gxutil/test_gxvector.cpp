/*
 * Exercises a C-style store of named point vectors and histories through its public calls,
 * including the messages those calls register when they fail. The fixture creates objects by
 * handle, remembers the handles and frees them after each test, while a small struct releases the
 * arrays that the one-dimensional and history read calls allocate. Tests share the process-wide
 * store and the error register, so the register is cleared before and after each test. Failures
 * are checked by their return value and by the exact message text, and the final test drives the
 * store from several threads.
 */
#include "gxvector.h"

#include "gx_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Frees what a get_points call hands over.
struct Points {
    // Starts at -1 so that the destructor's loop does nothing if the call never wrote a count, and
    // so that a count of 0 read back proves it was written.
    int count = -1;
    double* x = nullptr;
    double* y = nullptr;
    char** labels = nullptr;

    // Labels are separate heap strings inside a heap array, so the strings go first and the array
    // after them. Null labels and arrays that were never filled are fine, since free(nullptr) does
    // nothing. Use one object per call and do not copy it: a second fill would lose the first
    // blocks, and a copy would free them twice.
    ~Points()
    {
        if (labels)
            for (int i = 0; i < count; ++i)
                std::free(labels[i]);
        std::free(labels);
        std::free(x);
        std::free(y);
    }
};

// Keeps tests independent of one another: whatever goes through make or make_history is released
// by TearDown, even when an ASSERT ends the test early.
class GxVectorTest : public ::testing::Test {
protected:
    void SetUp() override { gx_clear_register(0); }

    void TearDown() override
    {
        // A test may already have freed one of these handles. The repeated free then registers a
        // message, which is why the register is cleared after this loop and not before it.
        for (const std::string& h : handles_)
            gxvector_free(h.c_str());
        gx_clear_register(0);
    }

    // Creates a vector (name null for a made-up handle) and remembers it for clean-up.
    std::string make(const char* name, int dims)
    {
        // Starts empty so that a failed create, which the non-fatal EXPECT lets pass, yields an
        // empty string. TearDown can still hand that to gxvector_free, which returns -1 for it
        // without a message.
        char handle[GXVECTOR_HANDLE_SIZE] = "";
        EXPECT_NE(gxvector_create(name, dims, nullptr, handle), nullptr) << gx_error_text();
        handles_.emplace_back(handle);
        return handle;
    }

    // Histories go into the same list as vectors because gxvector_free releases both kinds.
    std::string make_history(const char* name)
    {
        char handle[GXVECTOR_HANDLE_SIZE] = "";
        EXPECT_NE(gxhistory_create(name, handle), nullptr) << gx_error_text();
        handles_.emplace_back(handle);
        return handle;
    }

    // The one pending message, or a description of what is pending instead.
    static std::string only_error()
    {
        // With no message or several, the result reads like "0 messages" or "2 messages", which
        // matches no expected text and so shows up in the failure output.
        const auto& pending = gx_pending_errors();
        std::string text = pending.size() == 1 ? pending[0].text
                                               : std::to_string(pending.size()) + " messages";
        // Expected texts carry no flag suffix, so a message with a non-zero flag fails the
        // comparison as well.
        if (pending.size() == 1 && pending[0].flag != 0)
            text += " (flag " + std::to_string(pending[0].flag) + ")";
        // Clearing here lets a loop of failing calls check each one alone; the text has already
        // been copied out.
        gx_clear_register(0);
        return text;
    }

    // Holds handles in creation order. The uniqueness test also walks this list to look up
    // everything it made.
    std::vector<std::string> handles_;
};

TEST_F(GxVectorTest, MadeUpHandlesAreUniqueShortAndFound)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        // Null and "" both ask for a made-up name, and both are mixed with the two dims: i = 0
        // gives null with dims 2, i = 1 gives "" with dims 1, i = 3 gives "" with dims 2.
        const std::string h = make(i % 2 ? "" : nullptr, i % 3 == 0 ? 2 : 1);
        EXPECT_FALSE(h.empty());
        // Strictly less, because the buffer must also hold the terminating null.
        EXPECT_LT(h.size(), size_t{GXVECTOR_HANDLE_SIZE});
        EXPECT_TRUE(seen.insert(h).second) << "duplicate handle " << h;
    }
    const std::string hist = make_history(nullptr);
    EXPECT_TRUE(seen.insert(hist).second);

    // A made-up handle never takes a name already given explicitly, even one
    // that looks made up.
    const std::string last = make(nullptr, 1);
    EXPECT_TRUE(seen.insert(last).second);
    // Fatal on failure, because the number is parsed from the text after this three-character
    // prefix.
    ASSERT_EQ(last.compare(0, 3, "gxv"), 0) << last;
    EXPECT_EQ(hist.compare(0, 3, "gxh"), 0) << hist;
    const long number = std::strtol(last.c_str() + 3, nullptr, 10);
    // Occupies the next three names in the made-up pattern. If last were gxv0021, this would take
    // gxv0022 to gxv0024, and the next made-up handle would have to step past them.
    for (long k = number + 1; k <= number + 3; ++k) {
        char name[GXVECTOR_HANDLE_SIZE];
        std::snprintf(name, sizeof name, "gxv%04ld", k);
        seen.insert(make(name, 1));
    }
    const std::string next = make(nullptr, 1);
    EXPECT_TRUE(seen.insert(next).second) << next;

    // A vector must be found by exactly one of the two lookups, according to its dims, and the
    // history by neither.
    for (const std::string& h : handles_) {
        const bool one = gxvector_get_vector(h.c_str()) != nullptr;
        const bool two = gxvector2_get_vector(h.c_str()) != nullptr;
        EXPECT_FALSE(one && two) << h;
        EXPECT_EQ(one || two, h != hist) << h;
    }
}

TEST_F(GxVectorTest, CreateRejectsBadNamesAndDims)
{
    make("taken", 1);
    // 31 characters is the longest name accepted; the 32-character one below is the first to be
    // refused.
    const std::string longest(31, 'a');
    make(longest.c_str(), 1);

    struct Case {
        std::string name;
        int dims;
        std::string message;
    };
    const std::string too_long(32, 'b');
    const Case cases[] = {
        {"taken", 1, "gxvector_create: Handle 'taken' is in use.\n"},
        {"taken", 2, "gxvector_create: Handle 'taken' is in use.\n"},
        {too_long, 1,
         "gxvector_create: Handle '" + too_long + "' is longer than 31 characters.\n"},
        {"pts:1", 1, "gxvector_create: Handle 'pts:1' must not contain a colon.\n"},
        {"fine", 0, "gxvector_create: Invalid dims 0 (1 or 2).\n"},
        {"fine", 3, "gxvector_create: Invalid dims 3 (1 or 2).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker text shows that a refused create leaves the caller's buffer alone.
        char handle[GXVECTOR_HANDLE_SIZE] = "untouched";
        EXPECT_EQ(gxvector_create(c.name.c_str(), c.dims, nullptr, handle), nullptr);
        EXPECT_STREQ(handle, "untouched");
        EXPECT_EQ(only_error(), c.message);
    }
    // "fine" is an acceptable name refused only for its dims, so finding nothing here shows that
    // the refusal left no one-dimensional vector behind.
    EXPECT_EQ(gxvector_get_vector("fine"), nullptr);

    char handle[GXVECTOR_HANDLE_SIZE];
    // Vectors and histories share one set of names, so a history cannot take the name of a vector.
    EXPECT_EQ(gxhistory_create("taken", handle), nullptr);
    EXPECT_EQ(only_error(), "gxhistory_create: Handle 'taken' is in use.\n");
}

TEST_F(GxVectorTest, OneDimensionalPointsAndLabelsAreCopiedOut)
{
    const std::string h = make(nullptr, 1);
    const double ys[] = {10, 20, 30};
    // Index -1 appends at the end, while an index of 0 or more inserts before that point. The x
    // values go from 1, 3 to 1, 2, 3 after the third call, with the y values and labels moving
    // along with them.
    ASSERT_EQ(gxvector_append(h.c_str(), -1, 1.0, &ys[0], "one"), 0);
    ASSERT_EQ(gxvector_append(h.c_str(), -1, 3.0, &ys[2], nullptr), 0);
    ASSERT_EQ(gxvector_append(h.c_str(), 1, 2.0, &ys[1], "two"), 0);  // before point 1

    Points p;
    // A one-dimensional vector accepts index 0 or a null index pointer; the later reads in this
    // test pass null.
    int index = 0;
    ASSERT_EQ(gxvector_get_points(h.c_str(), &p.count, &index, &p.x, &p.y, &p.labels), 0);
    ASSERT_EQ(p.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.x[i], i + 1.0);
        EXPECT_EQ(p.y[i], 10.0 * (i + 1));
    }
    ASSERT_NE(p.labels, nullptr);
    EXPECT_STREQ(p.labels[0], "one");
    EXPECT_STREQ(p.labels[1], "two");
    EXPECT_EQ(p.labels[2], nullptr);

    // The arrays are the caller's: changing them leaves the store alone, and
    // every call gives new ones.
    p.x[0] = -1;
    // Writes into the string itself, so the check on q.labels[0] below would catch a label shared
    // with the store.
    p.labels[0][0] = 'X';
    Points q;
    ASSERT_EQ(gxvector_get_points(h.c_str(), &q.count, nullptr, &q.x, &q.y, &q.labels), 0);
    EXPECT_NE(q.x, p.x);
    EXPECT_EQ(q.x[0], 1.0);
    EXPECT_STREQ(q.labels[0], "one");

    // Without a labels pointer no labels are made.
    Points r;
    ASSERT_EQ(gxvector_get_points(h.c_str(), &r.count, nullptr, &r.x, &r.y, nullptr), 0);
    EXPECT_EQ(r.count, 3);

    // set_points replaces everything.
    const double nx[] = {7, 8};
    const double ny[] = {70, 80};
    const char* nl[] = {nullptr, "eight"};
    // Goes from three points to two, with the null label first, so leftovers from the old points
    // or labels would show in the count or in the label checks.
    ASSERT_EQ(gxvector_set_points(h.c_str(), 2, nx, ny, nl), 0);
    Points s;
    ASSERT_EQ(gxvector_get_points(h.c_str(), &s.count, nullptr, &s.x, &s.y, &s.labels), 0);
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.x[1], 8.0);
    EXPECT_EQ(s.y[0], 70.0);
    EXPECT_EQ(s.labels[0], nullptr);
    EXPECT_STREQ(s.labels[1], "eight");
    EXPECT_TRUE(gx_pending_errors().empty());
}

// Points without labels keep none; a label that comes later, anywhere in
// the vector, leaves the unlabelled points null around it.
TEST_F(GxVectorTest, LabelsArrivingLateLineUpWithTheirPoints)
{
    const std::string h = make(nullptr, 1);
    const double xs[] = {1, 2, 3};
    const double ys[] = {10, 20, 30};
    ASSERT_EQ(gxvector_set_points(h.c_str(), 3, xs, ys, nullptr), 0);
    const double y = 15;
    // Inserting before point 1 moves the old x = 2 to index 2. With the append that follows, x
    // reads 1, 1.5, 2, 3, 4 and only index 1 has a label.
    ASSERT_EQ(gxvector_append(h.c_str(), 1, 1.5, &y, "late"), 0);
    ASSERT_EQ(gxvector_append(h.c_str(), -1, 4.0, &y, nullptr), 0);
    Points p;
    ASSERT_EQ(gxvector_get_points(h.c_str(), &p.count, nullptr, &p.x, &p.y, &p.labels), 0);
    ASSERT_EQ(p.count, 5);
    const char* want[] = {nullptr, "late", nullptr, nullptr, nullptr};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        if (want[i])
            EXPECT_STREQ(p.labels[i], want[i]);
        else
            EXPECT_EQ(p.labels[i], nullptr);
    }
    EXPECT_EQ(p.x[1], 1.5);
    EXPECT_EQ(p.x[2], 2.0);

    // Two-dimensional series with no labels read back as all null.
    const std::string h2 = make(nullptr, 2);
    // The return value is the index of the new series, here 0, not a plain success code.
    ASSERT_EQ(gxvector2_add_series(h2.c_str(), 3, xs, ys, nullptr), 0);
    double* x2 = nullptr;
    double* y2 = nullptr;
    int nx = 0, ny = 0, xsize = 0, ysize = 0;
    char** labels = nullptr;
    ASSERT_EQ(gxvector2_get_points(h2.c_str(), 0, &nx, &ny, &x2, &xsize, &y2, &ysize, &labels), 0);
    ASSERT_EQ(nx, 3);
    // Asking for labels yields an array even when the series has none, so the array still has to
    // be freed although its entries are null.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(labels[i], nullptr);
    std::free(labels);
    std::free(x2);
    std::free(y2);
    EXPECT_TRUE(gx_pending_errors().empty());
}

TEST_F(GxVectorTest, EmptyVectorsAreValid)
{
    const std::string h1 = make(nullptr, 1);
    Points p;
    ASSERT_EQ(gxvector_get_points(h1.c_str(), &p.count, nullptr, &p.x, &p.y, &p.labels), 0);
    EXPECT_EQ(p.count, 0);
    // Zero points still give real, non-null blocks, so a caller can treat an empty result like any
    // other and free it.
    EXPECT_NE(p.x, nullptr);
    EXPECT_NE(p.y, nullptr);
    EXPECT_NE(p.labels, nullptr);

    const std::string h2 = make(nullptr, 2);
    // Null arrays are accepted because the count is 0. The call still adds a series, which the
    // read below finds at index 0.
    ASSERT_EQ(gxvector2_add_series(h2.c_str(), 0, nullptr, nullptr, nullptr), 0);
    // The counts start at -1 so that the zeros checked below must have been written by the call.
    int nx = -1, ny = -1, xsize = 0, ysize = 0;
    double* x = nullptr;
    double* y = nullptr;
    ASSERT_EQ(gxvector2_get_points(h2.c_str(), 0, &nx, &ny, &x, &xsize, &y, &ysize, nullptr), 0);
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(ny, 0);
    std::free(x);
    std::free(y);

    const std::string hh = make_history(nullptr);
    Points h;
    ASSERT_EQ(gxhistory_get_points(hh.c_str(), &h.count, &h.x, &h.y), 0);
    EXPECT_EQ(h.count, 0);
    EXPECT_NE(h.x, nullptr);
}

TEST_F(GxVectorTest, TwoDimensionalPointsReuseAndGrowTheCallersArrays)
{
    const std::string h = make("outlines", 2);
    const double x3[] = {1, 2, 3}, y3[] = {-1, -2, -3};
    const double x5[] = {5, 6, 7, 8, 9}, y5[] = {50, 60, 70, 80, 90};
    const char* l3[] = {"a", nullptr, "c"};
    // Each add returns the index of its series, 0, 1 and then 2; the reads below use these
    // numbers.
    ASSERT_EQ(gxvector2_add_series(h.c_str(), 3, x3, y3, l3), 0);
    ASSERT_EQ(gxvector2_add_series(h.c_str(), 5, x5, y5, nullptr), 1);
    ASSERT_EQ(gxvector2_add_series(h.c_str(), 3, x3, y3, nullptr), 2);
    EXPECT_EQ(gxvector2_series_count(h.c_str()), 3);

    // Unlike the one-dimensional read, this one takes the arrays and their sizes as both input and
    // output. Each pointer must travel with its own size from call to call, and null with size 0
    // asks for a first allocation.
    int nx = 0, ny = 0, xsize = 0, ysize = 0;
    double* x = nullptr;
    double* y = nullptr;

    // First call: the store allocates.
    char** labels = nullptr;
    ASSERT_EQ(gxvector2_get_points(h.c_str(), 0, &nx, &ny, &x, &xsize, &y, &ysize, &labels), 0);
    EXPECT_EQ(nx, 3);
    EXPECT_EQ(ny, 3);
    EXPECT_GE(xsize, 3);
    EXPECT_GE(ysize, 3);
    EXPECT_EQ(y[2], -3.0);
    EXPECT_STREQ(labels[0], "a");
    EXPECT_EQ(labels[1], nullptr);
    for (int i = 0; i < 3; ++i)
        std::free(labels[i]);
    std::free(labels);

    // Bigger series: the arrays grow and the sizes follow.
    ASSERT_EQ(gxvector2_get_points(h.c_str(), 1, &nx, &ny, &x, &xsize, &y, &ysize, nullptr), 0);
    EXPECT_EQ(nx, 5);
    EXPECT_GE(xsize, 5);
    EXPECT_GE(ysize, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(x[i], x5[i]);
        EXPECT_EQ(y[i], y5[i]);
    }

    // Smaller series: the same blocks are reused and the sizes kept.
    double* const xkeep = x;
    // The size records capacity, not the points in use. After the five-point read it is at least
    // 5, and it must stay so when only three points are written, while nx drops to 3.
    const int xsize_keep = xsize;
    ASSERT_EQ(gxvector2_get_points(h.c_str(), 2, &nx, &ny, &x, &xsize, &y, &ysize, nullptr), 0);
    EXPECT_EQ(nx, 3);
    EXPECT_EQ(x, xkeep);
    EXPECT_EQ(xsize, xsize_keep);
    EXPECT_EQ(x[1], 2.0);

    // A failed call leaves the caller's arrays valid.
    ASSERT_EQ(gxvector2_get_points(h.c_str(), 3, &nx, &ny, &x, &xsize, &y, &ysize, nullptr), -1);
    EXPECT_EQ(only_error(),
              "gxvector2_get_points: Index 3 out of range for gxvector 'outlines' (3 series).\n");
    // The error path neither frees nor replaces the block, so the caller still owns it and frees
    // it once at the end.
    EXPECT_EQ(x, xkeep);
    EXPECT_EQ(x[1], 2.0);
    std::free(x);
    std::free(y);
}

TEST_F(GxVectorTest, HandleTextWithIndexSuffix)
{
    make("bb", 2);
    make("pts", 1);
    struct Case {
        const char* text;
        bool one;
        bool two;
    };
    // A suffix is one colon followed by digits, and lookup ignores its value: "bb:12" is found
    // although bb has no series. An empty or non-numeric suffix, a second colon or an empty name
    // finds nothing. This is why create refuses names that contain a colon.
    const Case cases[] = {
        {"bb", false, true},   {"bb:0", false, true}, {"bb:12", false, true},
        {"bb:", false, false}, {"bb:x", false, false}, {"bb:1:2", false, false},
        {"pts", true, false},  {"pts:0", true, false}, {":0", false, false},
        {"", false, false},    {"nosuch", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gxvector_get_vector(c.text) != nullptr, c.one);
        EXPECT_EQ(gxvector2_get_vector(c.text) != nullptr, c.two);
    }
    // A null handle is simply not found, and like the other misses it must leave the register
    // empty.
    EXPECT_EQ(gxvector_get_vector(nullptr), nullptr);
    EXPECT_EQ(gxvector2_get_vector(nullptr), nullptr);
    EXPECT_TRUE(gx_pending_errors().empty()) << "lookups must not register messages";
}

TEST_F(GxVectorTest, FailuresRegisterOneClearMessage)
{
    make("pts", 1);
    make("bb", 2);
    make_history("hist");
    const double y = 1.0;
    int count = 0;
    // Out of range for a one-dimensional vector, whose only valid index is 0.
    int index1 = 1;
    // Both pointers stay null through the whole table, so the checks after the loop can tell
    // whether a failing call wrote to them.
    double* x = nullptr;
    double* yy = nullptr;
    int nx, ny, xs = 0, ys = 0;

    struct Case {
        const char* what;
        int rc;
        const char* message;
    };
    // The calls run while this table is being built, and the return codes are compared later. A
    // handle of the wrong kind gives the same "Cannot find" message as an unknown one, as with the
    // two-dimensional "bb" in gxvector_get_points. For append, -1 is the only negative index with
    // a meaning, so -2 is refused.
    const Case cases[] = {
        {"get_points unknown", gxvector_get_points("nosuch", &count, nullptr, &x, &yy, nullptr),
         "gxvector_get_points: Cannot find gxvector 'nosuch'.\n"},
        {"get_points on a 2-D vector", gxvector_get_points("bb", &count, nullptr, &x, &yy, nullptr),
         "gxvector_get_points: Cannot find gxvector 'bb'.\n"},
        {"get_points index", gxvector_get_points("pts", &count, &index1, &x, &yy, nullptr),
         "gxvector_get_points: Index 1 out of range for gxvector 'pts'.\n"},
        {"get_points null handle", gxvector_get_points(nullptr, &count, nullptr, &x, &yy, nullptr),
         "gxvector_get_points: Cannot find gxvector ''.\n"},
        {"get_points null output", gxvector_get_points("pts", nullptr, nullptr, &x, &yy, nullptr),
         "gxvector_get_points: Null output argument for gxvector 'pts'.\n"},
        {"get2 unknown", gxvector2_get_points("pts", 0, &nx, &ny, &x, &xs, &yy, &ys, nullptr),
         "gxvector2_get_points: Cannot find gxvector 'pts'.\n"},
        {"get2 negative index", gxvector2_get_points("bb", -1, &nx, &ny, &x, &xs, &yy, &ys, nullptr),
         "gxvector2_get_points: Index -1 out of range for gxvector 'bb' (0 series).\n"},
        {"history unknown", gxhistory_get_points("pts", &count, &x, &yy),
         "gxhistory_get_points: Cannot find gxhistory 'pts'.\n"},
        {"history append unknown", gxhistory_append("nosuch", 1.0, 2.0),
         "gxhistory_append: Cannot find gxhistory 'nosuch'.\n"},
        {"append unknown", gxvector_append("bb", -1, 1.0, &y, nullptr),
         "gxvector_append: Cannot find gxvector 'bb'.\n"},
        {"append past the end", gxvector_append("pts", 1, 1.0, &y, nullptr),
         "gxvector_append: Index 1 out of range for gxvector 'pts' (0 points).\n"},
        {"append index -2", gxvector_append("pts", -2, 1.0, &y, nullptr),
         "gxvector_append: Index -2 out of range for gxvector 'pts' (0 points).\n"},
        {"append null y", gxvector_append("pts", -1, 1.0, nullptr, nullptr),
         "gxvector_append: Null y value for gxvector 'pts'.\n"},
        {"set_points negative", gxvector_set_points("pts", -1, nullptr, nullptr, nullptr),
         "gxvector_set_points: Invalid point count -1.\n"},
        {"set_points null arrays", gxvector_set_points("pts", 2, nullptr, &y, nullptr),
         "gxvector_set_points: Null x or y array for 2 points.\n"},
        {"set_points unknown", gxvector_set_points("bb", 0, nullptr, nullptr, nullptr),
         "gxvector_set_points: Cannot find gxvector 'bb'.\n"},
        {"add_series unknown", gxvector2_add_series("pts", 0, nullptr, nullptr, nullptr),
         "gxvector2_add_series: Cannot find gxvector 'pts'.\n"},
        {"series_count unknown", gxvector2_series_count("pts"),
         "gxvector2_series_count: Cannot find gxvector 'pts'.\n"},
        {"free unknown", gxvector_free("nosuch"), "gxvector_free: Cannot find gxvector 'nosuch'.\n"},
    };
    // The calls ran in table order (braced lists are evaluated left to right):
    // each must have failed and registered exactly its own message.
    const auto pending = gx_pending_errors();
    // Must hold before the loop, which pairs messages with rows by position. One extra or missing
    // message would shift every later pair.
    ASSERT_EQ(pending.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].rc, -1);
        EXPECT_EQ(pending[i].text, cases[i].message);
        EXPECT_EQ(pending[i].flag, 0);
    }
    gx_clear_register(0);
    EXPECT_EQ(x, nullptr) << "outputs written on failure";
    EXPECT_EQ(yy, nullptr);

    // Nothing to release is quiet.
    EXPECT_EQ(gxvector_free(""), -1);
    EXPECT_EQ(gxvector_free(nullptr), -1);
    EXPECT_TRUE(gx_pending_errors().empty());
}

TEST_F(GxVectorTest, HistoriesAndFreeing)
{
    const std::string h = make_history(nullptr);
    // The four points have y = 0, 0.5, 1 and 1.5. The x values near 1e9 are whole numbers that a
    // double holds exactly, so the equality checks below are sound, whereas a float would round
    // them.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(gxhistory_append(h.c_str(), 1e9 + i, i * 0.5), 0);
    Points p;
    ASSERT_EQ(gxhistory_get_points(h.c_str(), &p.count, &p.x, &p.y), 0);
    ASSERT_EQ(p.count, 4);
    EXPECT_EQ(p.x[3], 1e9 + 3);
    EXPECT_EQ(p.y[3], 1.5);
    // A history is neither kind of point vector.
    EXPECT_EQ(gxvector_get_vector(h.c_str()), nullptr);
    EXPECT_EQ(gxvector2_get_vector(h.c_str()), nullptr);

    ASSERT_EQ(gxvector_free(h.c_str()), 0);
    // Once freed, the handle is unknown to both append and free. Each call registers a message, so
    // the register is cleared before the name is reused.
    EXPECT_EQ(gxhistory_append(h.c_str(), 0, 0), -1);
    EXPECT_EQ(gxvector_free(h.c_str()), -1);
    gx_clear_register(0);

    // A freed name can be used again.
    char again[GXVECTOR_HANDLE_SIZE];
    // The name comes back as a vector although it belonged to a history. It is still in handles_
    // from make_history, so TearDown frees this new vector.
    ASSERT_NE(gxvector_create(h.c_str(), 1, nullptr, again), nullptr);
    EXPECT_EQ(std::string(again), h);
}

// Several threads using the store at once (run under TSan in the sanitizer build).
TEST_F(GxVectorTest, ConcurrentUseFromSeveralThreads)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 50;
    // One slot per thread, sized before any thread starts, so the counters need no lock. They are
    // read only after the joins.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are running. Workers count failures, and the main thread does the asserting.
        threads.emplace_back([t, &failures] {
            for (int r = 0; r < kRounds; ++r) {
                char handle[GXVECTOR_HANDLE_SIZE];
                if (!gxvector_create(nullptr, 1, nullptr, handle)) {
                    ++failures[t];
                    // Without a handle the rest of the round has nothing to work on.
                    continue;
                }
                // Adds r % 7 + 1 points, so sizes vary from 1 to 7; round 13 adds 7.
                for (int i = 0; i <= r % 7; ++i) {
                    // Each thread has its own range of y values, so thread 3 starts at 3000.
                    // Reading back another thread's data would fail the p.y[0] check below.
                    const double y = t * 1000 + i;
                    if (gxvector_append(handle, -1, i, &y, "l") != 0)
                        ++failures[t];
                }
                Points p;
                // The order of the tests matters: p.y[0] is read only once the call has succeeded
                // and the count, which is at least 1, has matched.
                if (gxvector_get_points(handle, &p.count, nullptr, &p.x, &p.y, &p.labels) != 0 ||
                    p.count != r % 7 + 1 || p.y[0] != t * 1000)
                    ++failures[t];
                // Handles made here bypass make, because handles_ is not guarded against
                // concurrent use, so each round frees its own.
                if (gxvector_free(handle) != 0)
                    ++failures[t];
            }
        });
    }
    // Joining makes the workers' counts visible to this thread and keeps failures alive for as
    // long as they use it.
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
