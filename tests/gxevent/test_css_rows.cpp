// Row layouts, parsing and formatting of CSS3.0 flat-file tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "css30_schema.h"

namespace {

// The demo database keeps one file per table, so "origin" gives ".../css/demo.origin".
std::string fixture(const std::string& table)
{
    return std::string(VEXKIT_TEST_DATA_DIR) + "/css/demo." + table;
}

// Returns the line without its newline. A file that cannot be opened gives an empty string rather
// than a failure, so a caller has to notice that itself.
std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

// Pins the row width, the field count and the outer fields of each layout, so that a field added,
// dropped or resized in a schema shows up here.
TEST(CssSchema, LayoutsHaveDocumentedWidthsAndFieldOrder)
{
    const struct {
        const char* table;
        int width;
        int fields;
        const char* first;
        const char* last;
    } cases[] = {
        {"event", 76, 6, "evid", "lddate"},
        {"origin", 237, 25, "lat", "lddate"},
        {"origerr", 257, 20, "orid", "lddate"},
        {"arrival", 223, 26, "sta", "lddate"},
        {"assoc", 152, 19, "arid", "lddate"},
        {"netmag", 110, 11, "magid", "lddate"},
        {"stamag", 117, 12, "magid", "lddate"},
        {"site", 155, 12, "sta", "lddate"},
        {"detection", 182, 20, "arid", "lddate"},
        {"mt", 151, 12, "mtid", "lddate"},
        {"fmech", 147, 16, "orid", "lddate"},
        {"remark", 116, 4, "commid", "lddate"},
    };
    // Taken by reference because the index check below subtracts the start of the array from the
    // address of c; a copy would lie outside the array.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const CssSchema* s = css_schema(c.table);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, c.width);
        EXPECT_EQ(static_cast<int>(s->fields.size()), c.fields);
        EXPECT_EQ(s->fields.front().name, c.first);
        EXPECT_EQ(s->fields.back().name, c.last);
        // The cases stand in the order of the schema's table numbers: "event" must have index 0
        // and "remark" index 11. A new case has to go in at its table's own position.
        EXPECT_EQ(css_table_index(c.table), static_cast<int>(&c - cases));
    }
    // An unknown table gives a null pointer, which callers have to test before using the schema.
    EXPECT_EQ(css_schema("wfdisc"), nullptr);
    // Columns follow from widths plus one blank.
    const CssSchema* o = css_schema("origin");
    // Columns count from 0. Three fields of 9 characters, each followed by a blank, come before
    // time: 3 * (9 + 1) = 30.
    EXPECT_EQ(o->fields[o->fieldIndex("time")].column, 30);
    EXPECT_EQ(o->fields[o->fieldIndex("time")].width, 17);
    // The width of depdp, 9, plus the separating blank.
    EXPECT_EQ(o->fields[o->fieldIndex("dtype")].column,
              o->fields[o->fieldIndex("depdp")].column + 10);
}

// Every field of every fixture table is read by its column, and writing the
// parsed row gives the same line back.
TEST(CssRows, EveryTableParsesByColumnAndRoundTrips)
{
    // The names come from the schemas, not from a list kept here, so a table added there also
    // needs a demo file.
    for (const std::string& table : css_table_names()) {
        SCOPED_TRACE(table);
        const std::string line = firstLine(fixture(table));
        // Also catches a missing fixture file, which reads as an empty line.
        ASSERT_FALSE(line.empty());
        CssRow row;
        std::string why;
        ASSERT_EQ(css_parse_row(*css_schema(table), line, &row, &why), 0) << why;
        std::string again;
        ASSERT_TRUE(CssRecord(row).format(&again, &why)) << why;
        // The comparison is byte for byte, so it covers justification, the number of decimals and
        // the spelling of null values. The formatted row carries no newline.
        EXPECT_EQ(again, line);
    }
}

// The round trip alone would pass if two fields were swapped both in reading and in writing; these
// values, looked up by field name, tie each name to its place.
TEST(CssRows, FieldValuesOfKnownRows)
{
    // A case with text set is compared as text. With text null the number is compared, and the 0
    // in the number column of text cases is only a filler.
    const struct {
        const char* table;
        const char* field;
        double number;
        const char* text;
    } cases[] = {
        {"origin", "lat", 24.1737, nullptr},
        {"origin", "lon", 121.653, nullptr},
        {"origin", "time", 1517932242.4, nullptr},
        {"origin", "orid", 11, nullptr},
        {"origin", "mb", 5.9, nullptr},
        {"origin", "etype", 0, "-"},
        {"origin", "auth", 0, "fixture"},
        {"origin", "lddate", 0, "20180207 00:00:00"},
        {"event", "evname", 0, "hualien"},
        {"event", "prefor", 11, nullptr},
        {"site", "staname", 0, "Albuquerque, New Mexico, USA (IU)"},
        {"site", "elev", 1.85, nullptr},
        {"assoc", "timedef", 0, "d"},
        {"assoc", "timeres", 1.25, nullptr},
        {"mt", "tmrr", 1.0e18, nullptr},
        {"mt", "tmtp", 5.0e17, nullptr},
        {"netmag", "magtype", 0, "mb"},
        {"detection", "bmtyp", 0, "beam"},
        {"origerr", "sminax", 2.25, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const CssSchema& s = *css_schema(c.table);
        const std::string line = firstLine(fixture(c.table));
        CssRow row;
        // The reason is optional: a null pointer is accepted in its place.
        ASSERT_EQ(css_parse_row(s, line, &row, nullptr), 0);
        const int i = s.fieldIndex(c.field);
        // Stops here for a field name the schema does not know, before the index is used on the
        // row.
        ASSERT_GE(i, 0);
        if (c.text)
            EXPECT_EQ(row.text(i), c.text);
        else
            EXPECT_DOUBLE_EQ(row.number(i), c.number);
    }
}

// Only three site fields are set; format() fills the others with their null values, and the parsed
// row must tell those apart from values that were given.
TEST(CssRows, TextFieldsKeepInnerBlanksAndNullsAreRecognised)
{
    CssRecord r("site");
    r.set("sta", "ANMO").set("staname", "Albuquerque, New Mexico").set("lat", 34.9459);
    std::string line, why;
    ASSERT_TRUE(r.format(&line, &why)) << why;
    CssRow row;
    ASSERT_EQ(css_parse_row(*css_schema("site"), line, &row, &why), 0) << why;
    const CssSchema& s = *css_schema("site");
    EXPECT_EQ(row.text(s.fieldIndex("staname")), "Albuquerque, New Mexico");
    // lon was never set, so what is read back is the null value that format() wrote for it, not a
    // blank field.
    EXPECT_TRUE(row.isNull(s.fieldIndex("lon")));
    EXPECT_TRUE(row.isNull(s.fieldIndex("refsta")));
    EXPECT_FALSE(row.isNull(s.fieldIndex("lat")));
    // value() turns a null text into an empty string, so the null marker does not reach its
    // caller.
    EXPECT_EQ(row.value(s.fieldIndex("refsta")), "");
    // number() does not hide nulls: an unset ondate comes back as its null value -1. Code that
    // must tell it from a real number has to ask isNull().
    EXPECT_EQ(row.number(s.fieldIndex("ondate")), -1.0);
}

// A line may miss blanks at its end or have extra ones, as long as no field loses any content.
TEST(CssRows, ShortTrailingWhitespaceAndCarriageReturnAreTolerated)
{
    const CssSchema& s = *css_schema("event");
    const std::string line = firstLine(fixture("event"));
    // A writer that trims trailing blanks, and one that writes CRLF.
    CssRecord r(s);
    // lddate is left unset on purpose. It is the last field, and its null is a short text padded
    // with blanks, which gives the trimming below something to remove.
    r.set("evid", 5).set("prefor", 51).set("auth", "fixture");
    std::string trimmed, why;
    ASSERT_TRUE(r.format(&trimmed, &why)) << why;
    // Without blanks at the end the trimmed case would test nothing. The loop after this stops at
    // the null marker of lddate, so the string cannot run empty.
    ASSERT_EQ(trimmed.back(), ' ');
    while (trimmed.back() == ' ')
        trimmed.pop_back();
    // std::getline takes off only the newline, so this is what a reader sees of a line that ends
    // in CRLF.
    std::string crlf = line + "\r";
    for (const std::string& l : {trimmed, crlf, line + "   "}) {
        SCOPED_TRACE(l);
        CssRow row;
        EXPECT_EQ(css_parse_row(s, l, &row, &why), 0) << why;
    }
    CssRow row;
    // Parsed once more because the rows of the loop are gone; this checks that the trimmed line
    // also gives the right values and that the cut lddate still counts as null.
    ASSERT_EQ(css_parse_row(s, trimmed, &row, nullptr), 0);
    EXPECT_EQ(row.integer(s.fieldIndex("prefor")), 51);
    EXPECT_TRUE(row.isNull(s.fieldIndex("lddate")));
}

// Each bad line is made from a good one by a single change, and the replacements keep its length,
// so the reason can only come from that change and not from a wrong width.
TEST(CssRows, MalformedRowsAreRejectedWithReason)
{
    const CssSchema& s = *css_schema("origin");
    const std::string good = firstLine(fixture("origin"));
    std::string badNumber = good;
    // Nine characters, the full width of lat, so that the fields behind it stay in their columns.
    badNumber.replace(0, 9, "  24.1x37");
    std::string misaligned = good;
    misaligned.replace(8, 2, "77");  // lat runs into the separator
    std::string binary = good;
    // A zero byte inside the line: the parser has to go by the length of the string, not stop at
    // the terminator. Index 50 is reported as column 51, since these messages count from 1.
    binary[50] = '\0';
    std::string tab = good;
    // A tab counts as binary data too, because it would break the fixed columns.
    tab[100] = '\t';
    std::string nanValue = good;
    // strtod would accept both "nan" and the hexadecimal form below, so the parser has to refuse
    // them itself.
    nanValue.replace(10, 9, "      nan");
    std::string hexValue = good;
    hexValue.replace(10, 9, "     0x1p");
    std::string blankNumber = good;
    // A numeric field without a value must hold its null number; blanks are an error, not a null.
    blankNumber.replace(48, 8, "        ");  // orid
    // The reasons are compared in full, so a reworded message has to be changed here as well. The
    // overlong line has 237 + 6 = 243 characters; blanks alone at the end would have been
    // accepted.
    const struct {
        const char* name;
        std::string line;
        const char* reason;
    } cases[] = {
        {"empty", "", "short line (0 characters, 237 expected)"},
        {"cut before last field", good.substr(0, 200), "short line (200 characters, 237 expected)"},
        {"overlong", good + " extra", "line too long (243 characters, at most 237)"},
        {"bad number", badNumber, "bad number '24.1x37' in field lat"},
        {"misaligned", misaligned, "fields out of column: no blank before field lon at column 10"},
        {"binary", binary, "binary data (byte 0x00 at column 51)"},
        {"tab", tab, "binary data (byte 0x09 at column 101)"},
        {"nan", nanValue, "bad number 'nan' in field lon"},
        {"hex float", hexValue, "bad number '0x1p' in field lon"},
        {"blank number", blankNumber, "bad number '' in field orid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CssRow row;
        std::string why;
        EXPECT_EQ(css_parse_row(s, c.line, &row, &why), -1);
        EXPECT_EQ(why, c.reason);
    }
}

// Reading must give the very double that strtod gives for the same characters, not merely a close
// one.
TEST(CssRows, NumbersParseLikeStrtod)
{
    const CssSchema& s = *css_schema("mt");
    // Values with exponents, which tmrr stores as "%12.5e". The second one, "-9.87654e-03", fills
    // all 12 characters.
    const double values[] = {1.23456e+19, -9.87654e-03, 0.0, 4.2e18, -1.0e-30};
    for (double v : values) {
        CssRecord r(s);
        r.set("mtid", 1).set("tmrr", v);
        std::string line, why;
        ASSERT_TRUE(r.format(&line, &why)) << why;
        CssRow row;
        ASSERT_EQ(css_parse_row(s, line, &row, &why), 0) << why;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%12.5e", v);
        // The expected value is parsed from the printed text, not taken from v, because the row
        // only holds what the format kept. EXPECT_EQ allows no rounding difference.
        EXPECT_EQ(row.number(s.fieldIndex("tmrr")), std::strtod(buf, nullptr)) << buf;
    }
    // Plain decimals take the fast path; they must equal strtod's result.
    const CssSchema& o = *css_schema("origin");
    // -177.3954 is no latitude, but its 9 characters fit the field: the layout is checked, not the
    // range. -0.5 covers a sign in front of a zero.
    for (double v : {24.1737, -177.3954, 0.0001, -0.5, 89.9999, 121.653}) {
        CssRecord r(o);
        r.set("lat", v);
        std::string line, why;
        ASSERT_TRUE(r.format(&line, &why));
        CssRow row;
        ASSERT_EQ(css_parse_row(o, line, &row, &why), 0);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%9.4f", v);
        // Field 0 of origin is lat.
        EXPECT_EQ(row.number(0), std::strtod(buf, nullptr)) << buf;
    }
}

// set() takes these values without protest; format() is where they are refused, with a reason that
// names the field.
TEST(CssRecords, WriterRefusesValuesThatBreakTheLayout)
{
    const struct {
        const char* name;
        const char* field;
        double number;
        const char* text;
        const char* reason;
    } cases[] = {
        {"too wide", "lat", 123456.0, nullptr,
         "value 123456.0000 does not fit field lat (9 characters)"},
        {"not integer", "orid", 1.5, nullptr, "value of field orid is not an integer"},
        {"not finite", "depth", NAN, nullptr, "value of field depth is not a finite number"},
        {"line break", "auth", 0, "bad\nauth", "control character in field auth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CssRecord r("origin");
        if (c.text)
            r.set(c.field, c.text);
        else
            r.set(c.field, c.number);
        std::string line, why;
        EXPECT_FALSE(r.format(&line, &why));
        EXPECT_EQ(why, c.reason);
    }
    // A wrong table or field name, or a number given to a text field, throws at the call itself
    // instead of waiting for format().
    EXPECT_THROW(CssRecord("origin").set("nosuch", 1.0), std::invalid_argument);
    EXPECT_THROW(CssRecord("origin").set("auth", 1.0), std::invalid_argument);
    EXPECT_THROW(CssRecord("nosuch"), std::invalid_argument);
}

TEST(CssRecords, LongTextIsCutToItsWidthWithoutSplittingCharacters)
{
    // evname is 15 bytes wide. In the literal below the escape \xa9 ends only because x is no
    // hexadecimal digit; a letter from a to f there would be taken into it.
    CssRecord r("event");
    // 14 ASCII bytes then a two-byte character: byte 15 would split it.
    r.set("evname", "abcdefghijklmn\xc3\xa9xyz").set("auth", "");
    std::string line, why;
    ASSERT_TRUE(r.format(&line, &why)) << why;
    // Widths count bytes, so a shortened text must be padded to keep the later fields in their
    // columns.
    EXPECT_EQ(static_cast<int>(line.size()), css_schema("event")->width);
    // evid takes 8 characters and a blank, so evname starts at 9. Its 15th byte is a blank in
    // place of half a character.
    EXPECT_EQ(line.substr(9, 15), "abcdefghijklmn ");
    CssRow row;
    ASSERT_EQ(css_parse_row(*css_schema("event"), line, &row, &why), 0);
    EXPECT_EQ(row.text(3), "-");  // empty text is written as null
}

// Load dates come in several spellings, and the parser takes an epoch number as well.
TEST(CssDates, LoadDatesAndJulianDates)
{
    const struct {
        const char* text;
        bool ok;
        double epoch;
    } cases[] = {
        {"20180207 00:00:00", true, 1517961600.0},
        {"20180206 15:50:42", true, 1517932242.0},
        {"2018-02-06 15:50:42", true, 1517932242.0},
        {"2018-02-06 15:50:", true, 1517932200.0},  // cut at 17 characters
        {"1517932242.5", true, 1517932242.5},
        {"-", false, 0},
        {"", false, 0},
        {"yesterday", false, 0},
        {"20181306 00:00:00", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double t = 0;
        EXPECT_EQ(css_parse_lddate(c.text, &t), c.ok);
        // What t holds after a failure is not part of the contract tested here.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(t, c.epoch);
        }
    }
    // The fraction is dropped, not rounded: 42.9 seconds are written as 42.
    EXPECT_EQ(css_lddate_text(1517932242.9), "20180206 15:50:42");
    // The year times 1000 plus the day of the year: 6 February is day 31 + 6 = 37.
    EXPECT_EQ(css_jdate(1517932242.0), 2018037);
    // The last second of 2018 still belongs to day 365.
    EXPECT_EQ(css_jdate(1546300799.0), 2018365);
    // Times read from catalogues can be anything: those without a date give
    // the null values instead of an overflowing conversion.
    for (const double epoch : {1e300, -1e300, double(HUGE_VAL), double(NAN)}) {
        SCOPED_TRACE(epoch);
        EXPECT_EQ(css_jdate(epoch), -1);
        EXPECT_EQ(css_lddate_text(epoch), "-");
    }
}
