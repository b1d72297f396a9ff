// Option engine on a plain C record: defaults, plain types, custom rows,
// registered types, null handling, several tables, command lines.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GxConfigure.h"
#include "gx_error.h"

namespace {

// Record whose fields the rows reach by byte offset, which is why it stays a plain struct that
// offsetof can handle. flavour has no row in the fixture's table, so a test can bind it through a
// table of its own without the fixture's defaults writing to it.
struct TestItem {
    int count;
    double scale;
    int enabled;
    char* label;
    char* title;
    void* relative;
    int flavour;
    int debug;
    char* class_name;
};

// Calls of the recording custom row, in order.
struct Call {
    std::string name;
    std::string value;  // "(null)" for a null value
    // The row's offset exactly as the procedure received it. The custom rows use small numbers
    // such as 0, 2 or 9 here as labels, not as positions of fields.
    int offset;
};
// Global because the parse procedures are plain function pointers and have no object to write
// into. SetUp empties it before each fixture test, and bind() empties it again after the defaults
// have run.
std::vector<Call> g_calls;

// Logs the call before it judges the value, so a refused value shows up in g_calls as well. The
// text "fail" is the one trigger for an error; other values, null included, return 0.
int recordParse(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char*, int offset)
{
    // A std::string cannot be built from a null pointer, so null is logged under a visible marker
    // that also keeps it apart from an empty text.
    g_calls.push_back({spec->name, value ? value : "(null)", offset});
    if (value && std::strcmp(value, "fail") == 0)
        return gx_register_error(0, "recordParse: refused '%s'\n", value);
    return 0;
}

// Builds its text from the offset alone, so offset 9 reads back as "selector 9" and shows which
// row was printed. The text is a heap copy that the caller frees, which take() does.
char* recordPrint(Gx_ConfigureSpec*, Gx_ClientData, char*, int offset)
{
    return strdup(("selector " + std::to_string(offset)).c_str());
}

// The first slot is the parse procedure and the second the print procedure. Leaving one out gives
// the three kinds of row needed here: readable and settable, settable only (g_command), and
// readable only (g_readOnly).
Gx_CustomOption g_record = {recordParse, recordPrint, nullptr};
Gx_CustomOption g_command = {recordParse, nullptr, nullptr};
Gx_CustomOption g_readOnly = {nullptr, recordPrint, nullptr};

// Takes ownership of a heap text from configureInfo: copies it, frees it and returns the copy.
// Null becomes "(null)", so a missing value cannot pass for an empty one; freeing null does
// nothing.
std::string take(char* text)
{
    std::string s = text ? text : "(null)";
    std::free(text);
    return s;
}

// Returns the newest pending error, or an empty string when there is none. CommandLines relies on
// the empty result to check that a successful command registered nothing.
std::string lastError()
{
    const auto& pending = gx_pending_errors();
    return pending.empty() ? std::string() : pending.back().text;
}

// googletest builds a new fixture object for each test, so a test may change flags or default
// values in table without affecting the next one.
class ConfigureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gx_clear_register(0);
        g_calls.clear();
        // item has no initializer. Its string fields must start as null because TearDown hands
        // them to freeStrings, and an indeterminate pointer there would be freed.
        std::memset(&item, 0, sizeof item);
    }
    void TearDown() override
    {
        // The string rows leave heap copies in item, and this releases them through the same table
        // that describes them. It has to cope with null fields too, since title is often still
        // null here.
        GxConfigure::freeStrings(table, &item);
        gx_clear_register(0);
    }

    // Applies the table and then drops the calls its defaults made ("first" and "command"), so a
    // test that starts with bind() finds only its own calls in g_calls.
    void bind()
    {
        ASSERT_EQ(engine.setConfigureSpecs(table, &item, "TestItem"), 0) << gx_error_text();
        g_calls.clear();
    }

    TestItem item;
    GxConfigure engine;
    // Columns are type, name, default, offset, flags and custom procedures; the "end" row closes
    // the table. Row order matters: custom rows sit between plain ones so that the order of
    // defaults can be observed, and FailingDefaultReportsButOthersStillApply picks "first" as
    // table[1]. A new row must keep that index, and the array size must grow with it.
    Gx_ConfigureSpec table[11] = {
        {"int", "count", "7", offsetof(TestItem, count), 0, nullptr},
        {"custom", "first", "a", 0, 0, &g_record},
        {"double", "scale", "2.5", offsetof(TestItem, scale), 0, nullptr},
        {"custom", "skipped", "x", 1, GX_CONFIGURE_NO_DEFAULT, &g_record},
        {"boolean", "enabled", "yes", offsetof(TestItem, enabled), 0, nullptr},
        {"custom", "command", nullptr, 2, GX_CONFIGURE_NULL_OK, &g_command},
        {"string", "label", "abc", offsetof(TestItem, label), 0, nullptr},
        {"custom", "no_value", nullptr, 3, 0, &g_record},
        {"string", "title", nullptr, offsetof(TestItem, title), GX_CONFIGURE_NULL_OK, nullptr},
        {"ptr", "relative", nullptr, offsetof(TestItem, relative), GX_CONFIGURE_NULL_OK, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
};

TEST_F(ConfigureTest, DefaultsFollowTableOrderAndFlags)
{
    // Preset to a non-null pointer so that the final null can only come from the row's null
    // default being applied, not from the zeroed record.
    item.relative = &item;
    ASSERT_EQ(engine.setConfigureSpecs(table, &item, "TestItem"), 0) << gx_error_text();

    // NO_DEFAULT rows are skipped; a null default reaches only NULL_OK rows;
    // custom rows see their offset unchanged.
    ASSERT_EQ(g_calls.size(), 2u);
    // Two of the four custom rows are called. "skipped" carries GX_CONFIGURE_NO_DEFAULT, and
    // "no_value" has a null default without GX_CONFIGURE_NULL_OK.
    EXPECT_EQ(g_calls[0].name, "first");
    EXPECT_EQ(g_calls[0].value, "a");
    EXPECT_EQ(g_calls[0].offset, 0);
    EXPECT_EQ(g_calls[1].name, "command");
    EXPECT_EQ(g_calls[1].value, "(null)");
    EXPECT_EQ(g_calls[1].offset, 2);

    EXPECT_EQ(item.count, 7);
    EXPECT_DOUBLE_EQ(item.scale, 2.5);
    EXPECT_EQ(item.enabled, 1);
    ASSERT_NE(item.label, nullptr);
    EXPECT_STREQ(item.label, "abc");
    EXPECT_EQ(item.title, nullptr);
    EXPECT_EQ(item.relative, nullptr);
    EXPECT_TRUE(gx_pending_errors().empty());
}

TEST_F(ConfigureTest, FailingDefaultReportsButOthersStillApply)
{
    // table[1] is the "first" row, which lies after count and before label. Finding 7 in count and
    // "abc" in label shows that rows on both sides of the failure were applied, although the call
    // as a whole returns -1.
    table[1].defValue = "fail";
    EXPECT_EQ(engine.setConfigureSpecs(table, &item, "TestItem"), -1);
    EXPECT_EQ(lastError(), "recordParse: refused 'fail'\n");
    EXPECT_EQ(item.count, 7);
    EXPECT_STREQ(item.label, "abc");
}

TEST_F(ConfigureTest, PlainTypesStoreAndReadBack)
{
    bind();
    struct Case {
        const char* option;
        const char* value;
        const char* readBack;
    };
    // The rows run in order on one record, so the checks after the loop see the last value given
    // to each option. Blanks around a number are dropped (" 17 " gives 17) but kept inside a
    // string, and numbers read back in a normal form: -3e-7 becomes "-3e-07".
    const Case cases[] = {
        {"count", "-42", "-42"},
        {"count", " 17 ", "17"},
        {"scale", "0.1", "0.1"},
        {"scale", "-3e-7", "-3e-07"},
        {"enabled", "off", "0"},
        {"enabled", "TRUE", "1"},
        {"label", "two  words", "two  words"},
        {"label", "", ""},
        {"title", "t", "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " = '" + c.value + "'");
        // configure() takes name and value pairs, and a null in the place of a name ends the list.
        ASSERT_EQ(engine.configure(c.option, c.value, nullptr), 0) << gx_error_text();
        EXPECT_EQ(take(engine.configureInfo(c.option)), c.readBack);
    }
    EXPECT_EQ(item.count, 17);
    EXPECT_DOUBLE_EQ(item.scale, -3e-7);
    EXPECT_EQ(item.enabled, 1);

    int target = 0;
    ASSERT_EQ(engine.configurePointer("relative", &target), 0);
    EXPECT_EQ(item.relative, &target);
    char expected[32];
    // The text that %p produces differs between platforms, so the expected value is formatted here
    // instead of being written out.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&target));
    EXPECT_EQ(take(engine.configureInfo("relative")), expected);

    // A null title reads back as an empty text.
    ASSERT_EQ(engine.configureValue("title", nullptr), 0);
    EXPECT_EQ(item.title, nullptr);
    EXPECT_EQ(take(engine.configureInfo("title")), "");
}

TEST_F(ConfigureTest, BadTextIsRejectedWithExactMessageAndFieldKept)
{
    bind();
    struct Case {
        const char* option;
        const char* value;
        const char* message;
    };
    // 99999999999 has valid digits but is beyond a 32-bit int, whose largest value is 2147483647.
    // "nan" and "-inf" are forms strtod accepts, yet a double row must refuse them. The last three
    // rows pass null to options without GX_CONFIGURE_NULL_OK.
    const Case cases[] = {
        {"count", "12x", "GxConfigure: Cannot parse int '12x' for count.\n"},
        {"count", "", "GxConfigure: Cannot parse int '' for count.\n"},
        {"count", "99999999999", "GxConfigure: Cannot parse int '99999999999' for count.\n"},
        {"scale", "1.5e", "GxConfigure: Cannot parse double '1.5e' for scale.\n"},
        {"scale", "abc", "GxConfigure: Cannot parse double 'abc' for scale.\n"},
        {"scale", "nan", "GxConfigure: Cannot parse double 'nan' for scale.\n"},
        {"scale", "-inf", "GxConfigure: Cannot parse double '-inf' for scale.\n"},
        {"enabled", "maybe", "GxConfigure: Cannot parse boolean 'maybe' for enabled.\n"},
        {"nosuch", "1", "GxConfigure: Unknown option 'nosuch'.\n"},
        {"skipped", nullptr, "GxConfigure: Option skipped does not take a null value.\n"},
        {"count", nullptr, "GxConfigure: Option count does not take a null value.\n"},
        {"label", nullptr, "GxConfigure: Option label does not take a null value.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Emptied for each case, because the check below wants exactly one error from this call.
        gx_clear_register(0);
        // When c.value is null, two nulls follow the name: the first is the value and the second
        // ends the list. The engine must therefore read a value after each name before it looks
        // for the end.
        EXPECT_EQ(engine.configure(c.option, c.value, nullptr), -1);
        ASSERT_EQ(gx_pending_errors().size(), 1u);
        EXPECT_EQ(lastError(), c.message);
    }
    EXPECT_EQ(item.count, 7);
    EXPECT_DOUBLE_EQ(item.scale, 2.5);
    EXPECT_EQ(item.enabled, 1);
    EXPECT_STREQ(item.label, "abc");
    EXPECT_TRUE(g_calls.empty());  // the null never reached the custom row
}

TEST_F(ConfigureTest, ChangedFlagOnlyWhenTheValueChanges)
{
    bind();
    struct Case {
        const char* option;
        const char* same;
        const char* other;
    };
    // The middle column spells the current value differently where it can: "2.50" is still 2.5,
    // and "on" is the same 1 that the default "yes" stored. The comparison is thus on the stored
    // value, not on the text.
    const Case cases[] = {
        {"count", "7", "8"},
        {"scale", "2.50", "2.6"},
        {"enabled", "on", "no"},
        {"label", "abc", "abd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Gx_ConfigureSpec* spec = engine.findSpec(c.option);
        ASSERT_NE(spec, nullptr);
        // Binding changed the zeroed fields to their defaults, so the flag may already be set.
        // Clearing it by hand makes the next check depend on this call alone.
        spec->specFlags &= ~GX_CONFIGURE_CHANGED;
        ASSERT_EQ(engine.configure(c.option, c.same, nullptr), 0);
        EXPECT_FALSE(spec->specFlags & GX_CONFIGURE_CHANGED);
        ASSERT_EQ(engine.configure(c.option, c.other, nullptr), 0);
        EXPECT_TRUE(spec->specFlags & GX_CONFIGURE_CHANGED);
    }

    // relative is null after bind(), so setting null again is no change, while the address of item
    // is one.
    Gx_ConfigureSpec* ptr = engine.findSpec("relative");
    ptr->specFlags &= ~GX_CONFIGURE_CHANGED;
    ASSERT_EQ(engine.configure("relative", nullptr, nullptr), 0);
    EXPECT_FALSE(ptr->specFlags & GX_CONFIGURE_CHANGED);
    ASSERT_EQ(engine.configure("relative", &item, nullptr), 0);
    EXPECT_TRUE(ptr->specFlags & GX_CONFIGURE_CHANGED);
}

// A pointer row with its own procedures: the pointer goes to its parse
// procedure, text is refused as for any pointer row, and without a print
// procedure it reads back as null.
TEST(ConfigurePointerProcedures, ParseTakesThePointerAndNothingPrints)
{
    // seen is written by the parse procedure. unused is the field the row's offset names, and it
    // stays null, which shows that the engine does not store the pointer itself.
    struct Record {
        int seen;
        void* unused;
    } record{0, nullptr};
    // Static so that the lambda can use it without a capture; only a lambda without captures
    // converts to a plain function pointer.
    static int calls;
    // A static keeps its value between runs in one process, so a repeated test needs this explicit
    // reset.
    calls = 0;
    Gx_CustomOption procedures = {
        [](Gx_ConfigureSpec*, Gx_ClientData, char* value, char* widgRec, int) {
            ++calls;
            reinterpret_cast<Record*>(widgRec)->seen = value ? *reinterpret_cast<int*>(value) : -1;
            return 0;
        },
        nullptr, nullptr};
    Gx_ConfigureSpec table[] = {
        {"ptr", "list", nullptr, offsetof(Record, unused), GX_CONFIGURE_NULL_OK, &procedures},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
    GxConfigure engine;
    ASSERT_EQ(engine.setConfigureSpecs(table, &record, "Lists"), 0);
    EXPECT_EQ(calls, 0);  // a pointer has no default to parse
    int value = 42;
    ASSERT_EQ(engine.configurePointer("list", &value), 0);
    EXPECT_EQ(record.seen, 42);
    EXPECT_EQ(record.unused, nullptr);  // the procedure stores, not the engine
    // The row has GX_CONFIGURE_NULL_OK, so null reaches the procedure, which records it as -1.
    ASSERT_EQ(engine.configurePointer("list", nullptr), 0);
    EXPECT_EQ(record.seen, -1);
    EXPECT_EQ(engine.configureInfo("list"), nullptr);

    gx_clear_register(0);
    EXPECT_EQ(engine.configureValue("list", "0x10"), -1);
    EXPECT_EQ(engine.configureCommand("configure list 0x10"), -1);
    // The two calls are the ones for &value and for null. Neither of the text attempts above
    // reached the procedure.
    EXPECT_EQ(calls, 2);
    // This test has no fixture to clean up after it, so the errors it provoked are removed here.
    gx_clear_register(0);
}

TEST_F(ConfigureTest, VarargsSetPairsInOrderAndStopAtFirstFailure)
{
    bind();
    int target = 0;
    // Writable arrays, so that a name and a value also arrive as char* and not just as const
    // char*.
    char label[] = "from a char buffer";
    char count[] = "count";
    // One call mixes a text for a number, a raw pointer and a character buffer.
    ASSERT_EQ(engine.configure(count, "3", "relative", &target, "label", label, nullptr), 0)
        << gx_error_text();
    EXPECT_EQ(item.count, 3);
    EXPECT_EQ(item.relative, &target);
    EXPECT_STREQ(item.label, "from a char buffer");
    EXPECT_NE(item.label, label);  // the engine keeps its own copy

    // Stops at "first": count keeps the 4 set before the failure, as earlier pairs are not undone,
    // and the later 5 is not applied.
    EXPECT_EQ(engine.configure("count", "4", "first", "fail", "count", "5", nullptr), -1);
    EXPECT_EQ(item.count, 4);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].value, "fail");
}

TEST_F(ConfigureTest, CustomRowsReadOnlyAndWriteOnly)
{
    Gx_ConfigureSpec extra[] = {
        {"custom", "display_width", "5", 9, 0, &g_readOnly},
        {"custom", "no_custom", nullptr, 0, 0, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
    bind();
    // Adds a second table beside the one from bind(). display_width has the default "5" but no
    // parse procedure, and binding still succeeds. The new rows hold no strings, so TearDown has
    // nothing more to free.
    ASSERT_EQ(engine.setConfigureSpecs(extra, &item, "Extra"), 0);

    EXPECT_EQ(engine.configure("display_width", "3", nullptr), -1);
    EXPECT_EQ(lastError(), "GxConfigure: Option display_width is read-only.\n");
    // A custom row with no procedures at all is refused in the same way as one that only lacks a
    // parse procedure.
    EXPECT_EQ(engine.configure("no_custom", "3", nullptr), -1);
    EXPECT_EQ(lastError(), "GxConfigure: Option no_custom is read-only.\n");

    EXPECT_EQ(take(engine.configureInfo("display_width")), "selector 9");
    EXPECT_EQ(take(engine.configureInfo("first")), "selector 0");
    EXPECT_EQ(engine.configureInfo("command"), nullptr);  // a command has no value
    gx_clear_register(0);
    EXPECT_EQ(engine.configureInfo("nosuch"), nullptr);
    EXPECT_EQ(lastError(), "GxConfigure: Unknown option 'nosuch'.\n");
}

TEST_F(ConfigureTest, SeveralTablesUnderClassNames)
{
    // Shares the option name "count" with TestItem, so that the lookup has to choose between two
    // tables.
    struct Other {
        int count;
        int width;
    } other = {0, 0};
    Gx_ConfigureSpec second[] = {
        {"int", "count", "100", offsetof(Other, count), 0, nullptr},
        {"int", "width", "5", offsetof(Other, width), 0, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
    // Writes to flavour, which the first table leaves alone, so the 9 found there can only come
    // from this table.
    Gx_ConfigureSpec replacement[] = {
        {"int", "height", "9", offsetof(TestItem, flavour), 0, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
    bind();
    ASSERT_EQ(engine.setConfigureSpecs(second, &other, "Other"), 0);

    // A name is looked up in binding order: "count" is the first table's.
    ASSERT_EQ(engine.configure("count", "1", "width", "2", nullptr), 0);
    EXPECT_EQ(item.count, 1);
    // Still the default 100, since "count" went to the first table and only "width" reached this
    // record.
    EXPECT_EQ(other.count, 100);
    EXPECT_EQ(other.width, 2);
    EXPECT_EQ(engine.optionNames().front(), "count");
    EXPECT_EQ(engine.optionNames().back(), "width");

    // Binding the first class name again replaces that table but keeps its place.
    ASSERT_EQ(engine.setConfigureSpecs(replacement, &item, "TestItem"), 0);
    EXPECT_EQ(item.flavour, 9);
    EXPECT_FALSE(engine.hasOption("label"));
    // "height" comes first because the new table took over the old one's position. Had it been
    // appended, the list would be count, width, height.
    const std::vector<std::string> expected = {"height", "count", "width"};
    EXPECT_EQ(engine.optionNames(), expected);
    // With the first table gone, "count" now resolves to the second table and writes to other.
    ASSERT_EQ(engine.configure("count", "3", nullptr), 0);
    EXPECT_EQ(other.count, 3);
    // Frees the strings that the replaced table left in item. TearDown makes the same call again,
    // which does no harm because the fields are null after the first one.
    GxConfigure::freeStrings(table, &item);
}

namespace typed {
// Names of the parsers in the order the engine asked them. SetUp does not clear it, so the test
// that uses it does.
std::vector<std::string> order;
// Returns a code that is neither 0 nor -1, which tells the engine that this parser does not take
// the row and the next one should be asked.
int passing(Gx_ConfigureSpec*, char*, char*)
{
    order.push_back("passing");
    return 3;
}
// Takes the row: stores the length of the text at the row's offset, so "abcd" puts 4 in flavour,
// and returns 0 to end the search.
int storing(Gx_ConfigureSpec* spec, char* value, char* rec)
{
    order.push_back("storing");
    if (!value)
        return gx_register_error(0, "storing: no value\n");
    *reinterpret_cast<int*>(rec + spec->offset) = static_cast<int>(std::strlen(value));
    return 0;
}
// Registered only where it must not be reached. It would return 0 and so take the row, but not
// without leaving its name in order.
int never(Gx_ConfigureSpec*, char*, char*)
{
    order.push_back("never");
    return 0;
}
// Counterpart of storing: reads the int at the same offset and returns a heap text, such as "len
// 4", that the caller frees.
char* printing(Gx_ConfigureSpec* spec, char* rec)
{
    return strdup(("len " + std::to_string(*reinterpret_cast<int*>(rec + spec->offset))).c_str());
}
}  // namespace typed

TEST_F(ConfigureTest, RegisteredTypesAskedInOrderUntilOneTakesTheRow)
{
    Gx_ConfigureSpec rows[] = {
        {"length", "flavour", "abcd", offsetof(TestItem, flavour), 0, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
    Gx_ConfigureSpec unknown[] = {
        {"colour", "tint", "red", offsetof(TestItem, flavour), 0, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
    typed::order.clear();
    // Must come before setConfigureSpecs, which applies the defaults and needs the parsers for
    // that. For "length" the order is passing, storing, never; the one under "other" must not be
    // asked at all.
    engine.addTypeParser("length", typed::passing);
    engine.addTypeParser("other", typed::never);
    engine.addTypeParser("length", typed::storing);
    engine.addTypeParser("length", typed::never);
    engine.addTypePrinter("length", typed::printing);

    ASSERT_EQ(engine.setConfigureSpecs(rows, &item, "Typed"), 0);
    EXPECT_EQ(item.flavour, 4);
    const std::vector<std::string> expected = {"passing", "storing"};
    EXPECT_EQ(typed::order, expected);
    EXPECT_EQ(take(engine.configureInfo("flavour")), "len 4");

    // No parser is registered for "colour", so binding fails as soon as the default "red" is to be
    // applied.
    EXPECT_EQ(engine.setConfigureSpecs(unknown, &item, "Unknown"), -1);
    EXPECT_EQ(lastError(), "GxConfigure: Unknown type 'colour' for option tint.\n");
}

TEST_F(ConfigureTest, CommandLines)
{
    bind();
    struct Case {
        const char* line;
        int result;
        const char* message;  // null: success
    };
    // Blanks between name and value and at the end of the line are dropped, while those inside the
    // value stay. A missing value becomes null for rows with GX_CONFIGURE_NULL_OK (command, title)
    // and an empty text for others, which is why "configure count" fails with "Cannot parse int
    // ''".
    const Case cases[] = {
        {"configure label  hello   big world \n", 0, nullptr},
        {"\tconfigure count 12", 0, nullptr},
        {"configure command", 0, nullptr},
        {"configure command zoom in", 0, nullptr},
        {"configure title", 0, nullptr},
        {"set count 1", -1, "GxConfigure: Unknown command 'set'.\n"},
        {"configure", -1, "GxConfigure: Missing option name in 'configure'.\n"},
        {"   ", -1, "GxConfigure: Empty command.\n"},
        {nullptr, -1, "GxConfigure: Empty command.\n"},
        {"configure nosuch 1", -1, "GxConfigure: Unknown option 'nosuch'.\n"},
        {"configure count", -1, "GxConfigure: Cannot parse int '' for count.\n"},
        {"configure relative 0x1234", -1,
         "GxConfigure: Option relative takes a pointer, not text.\n"},
    };
    for (const Case& c : cases) {
        // The trace needs a real string, and one of the cases has a null line.
        SCOPED_TRACE(c.line ? c.line : "(null)");
        gx_clear_register(0);
        EXPECT_EQ(engine.configureCommand(c.line), c.result);
        EXPECT_EQ(lastError(), c.message ? c.message : "");
    }
    EXPECT_STREQ(item.label, "hello   big world");
    EXPECT_EQ(item.count, 12);
    EXPECT_EQ(item.title, nullptr);
    EXPECT_EQ(item.relative, nullptr);
    // Both calls come from the "command" row: one without a value, one with the rest of the line
    // as a single value.
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].value, "(null)");
    EXPECT_EQ(g_calls[1].value, "zoom in");

    // Text never becomes a pointer through the text setter either.
    EXPECT_EQ(engine.configureValue("relative", "0x1234"), -1);
    EXPECT_EQ(item.relative, nullptr);
}

TEST(ConfigureFreeStrings, FreesAndNullsStringFields)
{
    // An int between the two strings shows that freeStrings picks fields by row type. The strings
    // come from strdup so that they can be freed.
    struct Rec {
        char* a;
        int n;
        char* b;
    } rec = {strdup("x"), 3, strdup("y")};
    Gx_ConfigureSpec rows[] = {
        {"string", "a", nullptr, offsetof(Rec, a), 0, nullptr},
        {"int", "n", nullptr, offsetof(Rec, n), 0, nullptr},
        {"string", "b", nullptr, offsetof(Rec, b), 0, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
    GxConfigure::freeStrings(rows, &rec);
    EXPECT_EQ(rec.a, nullptr);
    EXPECT_EQ(rec.b, nullptr);
    EXPECT_EQ(rec.n, 3);
}

}  // namespace
