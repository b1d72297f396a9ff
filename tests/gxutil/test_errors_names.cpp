// Error register, complaints, named objects, boolean words and null-safe compare.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gx_error.h"
#include "gx_names.h"

namespace {

// Registering formats the text at once and returns -1 whatever the flag. The joined text adds no
// separators, so line breaks come only from the messages themselves.
TEST(ErrorRegister, MessagesAreFormattedAndKeptInOrder)
{
    // The register outlives a single test, so leftovers from an earlier one on this thread would
    // upset the count below.
    gx_clear_register(0);
    EXPECT_EQ(gx_register_error(0, "viewport_parse_margin: Cannot parse margin '%s'\n", "1x"), -1);
    EXPECT_EQ(gx_register_error(1, "VexMap::init: %s error (%d).\n", "setParent()", 3), -1);
    EXPECT_EQ(gx_register_error(0, "100%% literal"), -1);

    const std::vector<GxErrorMessage>& pending = gx_pending_errors();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].flag, 0);
    EXPECT_EQ(pending[0].text, "viewport_parse_margin: Cannot parse margin '1x'\n");
    EXPECT_EQ(pending[1].flag, 1);
    EXPECT_EQ(pending[1].text, "VexMap::init: setParent() error (3).\n");
    EXPECT_EQ(pending[2].text, "100% literal");
    EXPECT_EQ(gx_error_text(),
              "viewport_parse_margin: Cannot parse margin '1x'\n"
              "VexMap::init: setParent() error (3).\n"
              "100% literal");

    // A long argument is kept whole.
    gx_clear_register(0);
    const std::string long_text(5000, 'x');
    gx_register_error(0, "pfcompile(%s) error.\n", long_text.c_str());
    EXPECT_EQ(gx_error_text(), "pfcompile(" + long_text + ") error.\n");
    gx_clear_register(0);
}

// The flag given to gx_clear_register decides about output, not the flags stored with the
// messages: with 1, both the flag 0 and the flag 1 message are printed, in order. Either way the
// register ends up empty.
TEST(ErrorRegister, ClearDropsSilentlyOrReportsWithFlagOne)
{
    struct Case {
        int flag;
        const char* expected_stderr;
    };
    const Case cases[] = {
        {0, ""},
        {1, "first: a.\nsecond: b.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        gx_clear_register(0);
        gx_register_error(0, "first: %s.\n", "a");
        gx_register_error(1, "second: %s.\n", "b");
        // Capture starts after both errors are registered, so the expected text is what the clear
        // alone writes.
        testing::internal::CaptureStderr();
        gx_clear_register(c.flag);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected_stderr);
        EXPECT_TRUE(gx_pending_errors().empty());
        EXPECT_EQ(gx_error_text(), "");
    }
}

// The worker must see 1 message, not 2, and its clear must leave the main thread's message in
// place.
TEST(ErrorRegister, PendingMessagesArePerThread)
{
    gx_clear_register(0);
    gx_register_error(0, "main thread\n");
    // 99 is a count the worker cannot produce, so it would show that the assignment never ran.
    size_t seen_in_worker = 99;
    std::thread worker([&] {
        gx_register_error(0, "worker\n");
        seen_in_worker = gx_pending_errors().size();
        gx_clear_register(0);
    });
    // Joining before the read means the worker has finished writing seen_in_worker, which has no
    // lock of its own.
    worker.join();
    EXPECT_EQ(seen_in_worker, 1u);
    EXPECT_EQ(gx_error_text(), "main thread\n");
    gx_clear_register(0);
}

TEST(Complaints, GoOutAtOnceAndIntoTheLog)
{
    // Taking the log empties it, so that complaints from earlier tests do not show up in the
    // comparison at the end.
    gx_take_complaints();
    gx_clear_register(0);

    gx_set_complaints_quiet(false);
    testing::internal::CaptureStderr();
    gx_complain(0, "Vex_process_event: callback error.\n");
    // Nothing is appended to a complaint without a newline, neither on stderr nor in the log.
    gx_complain(0, "no newline %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vex_process_event: callback error.\nno newline 7\n");

    // Quiet mode stops the stderr output but not the logging. It remains set when this test ends,
    // so a test that depends on it has to set it first.
    gx_set_complaints_quiet(true);
    testing::internal::CaptureStderr();
    gx_complain(1, "quiet %s\n", "one");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_TRUE(gx_pending_errors().empty()) << "complaints are not pending errors";
    EXPECT_EQ(gx_take_complaints(),
              (std::vector<std::string>{"Vex_process_event: callback error.\n", "no newline 7", "quiet one\n"}));
    EXPECT_TRUE(gx_take_complaints().empty()) << "taking clears the log";
}

// The log has a limit, which this test does not fix. Whatever it is, the oldest entries are
// dropped: a log of 1000 would have to run from c4000 to c4999.
TEST(Complaints, LogKeepsTheNewestWhenFull)
{
    // Without quiet mode the loop would write 5000 lines to stderr.
    gx_set_complaints_quiet(true);
    gx_take_complaints();
    for (int i = 0; i < 5000; ++i)
        gx_complain(0, "c%d\n", i);
    const std::vector<std::string> log = gx_take_complaints();
    ASSERT_FALSE(log.empty());
    EXPECT_LT(log.size(), 5000u);
    EXPECT_EQ(log.back(), "c4999\n");
    EXPECT_EQ(log.front(), "c" + std::to_string(5000 - log.size()) + "\n");
}

// A null class matches any class, while a given one filters the lookup in both directions, name to
// object and object to name. Failed lookups return null.
TEST(Names, RegisterFindAndForget)
{
    int a = 0, b = 0;
    EXPECT_EQ(Gx_SetName("names_test_image", "VexLayer", &a), 0);
    EXPECT_EQ(Gx_GetObject("names_test_image", nullptr), &a);
    EXPECT_EQ(Gx_GetObject("names_test_image", "VexLayer"), &a);
    EXPECT_EQ(Gx_GetObject("names_test_image", "VexPicker"), nullptr) << "class must match when given";
    EXPECT_EQ(Gx_GetObject("names_test_absent", nullptr), nullptr);
    EXPECT_EQ(Gx_GetObject(nullptr, nullptr), nullptr);

    // Two names for one object: the first in byte order is its name.
    EXPECT_EQ(Gx_SetName("names_test_b", "VexLayer", &b), 0);
    EXPECT_EQ(Gx_SetName("names_test_a", "VexPicker", &b), 0);
    // names_test_a was registered second but sorts first. Asking for VexLayer skips it, as it was
    // registered as a VexPicker.
    EXPECT_STREQ(Gx_GetName(&b, nullptr), "names_test_a");
    EXPECT_STREQ(Gx_GetName(&b, "VexLayer"), "names_test_b");
    EXPECT_EQ(Gx_GetName(&b, "VexMap"), nullptr);
    EXPECT_EQ(Gx_GetName(nullptr, nullptr), nullptr);

    // A later registration under the same name replaces the entry.
    EXPECT_EQ(Gx_SetName("names_test_image", "VexLayer", &b), 0);
    EXPECT_EQ(Gx_GetObject("names_test_image", nullptr), &b);
    // The only name of a now points to b, so a has none left, while b has three.
    EXPECT_EQ(Gx_GetName(&a, nullptr), nullptr);

    EXPECT_EQ(Gx_SetName(nullptr, "VexLayer", &a), -1);
    EXPECT_EQ(Gx_SetName("", "VexLayer", &a), -1);
    EXPECT_EQ(Gx_GetObject("", nullptr), nullptr);

    // One call drops all three names of b. It also leaves the registry with no pointer to these
    // local variables when the test returns.
    Gx_RemoveObject(&b);
    EXPECT_EQ(Gx_GetObject("names_test_image", nullptr), nullptr);
    EXPECT_EQ(Gx_GetObject("names_test_a", nullptr), nullptr);
    EXPECT_EQ(Gx_GetObject("names_test_b", nullptr), nullptr);
    EXPECT_EQ(Gx_GetName(&b, nullptr), nullptr);
}

// Words are matched whole and without regard to case; surrounding blanks, numbers such as 2 or 01
// and longer words are refused. On refusal the result keeps its old value, here 42.
TEST(Names, ParseBooleanWords)
{
    struct Case {
        const char* text;
        int status;
        int value;  // 42: result untouched
    };
    const Case cases[] = {
        {"1", 0, 1},       {"0", 0, 0},       {"yes", 0, 1},   {"no", 0, 0},      {"on", 0, 1},
        {"off", 0, 0},     {"true", 0, 1},    {"false", 0, 0}, {"y", 0, 1},       {"n", 0, 0},
        {"t", 0, 1},       {"f", 0, 0},       {"YES", 0, 1},   {"Off", 0, 0},     {"TrUe", 0, 1},
        {"", -1, 42},      {"2", -1, 42},     {"yess", -1, 42}, {" yes", -1, 42}, {"yes ", -1, 42},
        {"01", -1, 42},    {"ja", -1, 42},    {"auto", -1, 42}, {"toggle", -1, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = 42;
        EXPECT_EQ(Gx_ParseBoolean(c.text, &value), c.status);
        EXPECT_EQ(value, c.value);
    }
    int value = 42;
    // For null arguments only a negative status is expected, not a particular one.
    EXPECT_LT(Gx_ParseBoolean(nullptr, &value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_LT(Gx_ParseBoolean("yes", nullptr), 0);
}

// Reduces a comparison result to -1, 0 or 1, since only its sign is tested, not its size.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Names, StrcmpAllowsNull)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Null sorts before every string, even the empty one, and equals only null. Bytes compare as
    // unsigned, so "z" comes before 0x80.
    const Case cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1}, {nullptr, "a", -1}, {"a", nullptr, 1},
        {"", "", 0},           {"a", "a", 0},     {"a", "b", -1},   {"b", "a", 1},      {"a", "ab", -1},
        {"z", "\x80", -1},     {"\xff", "a", 1},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, hence the placeholder text.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(sign(Gx_Strcmp(c.a, c.b)), c.sign);
    }
}

}  // namespace
