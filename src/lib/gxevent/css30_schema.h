// CSS3.0 flat-file table layouts, row parsing and row formatting.
//
// Every table row is one line of fixed-width fields separated by one blank.
// A row is parsed by column position, never by splitting at blanks, because
// text fields may hold blanks. The layouts are built once from the printf
// formats of the tables, so reader and writer cannot disagree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class CssType { Long, Double, Text };

struct CssField {
    std::string name;
    CssType type = CssType::Text;
    std::string format;  // printf conversion, e.g. "%9.4f", "%-15.15s"
    int width = 0;       // columns taken by the value
    int column = 0;      // first column of the value in the line (0-based)
    bool leftJustify = false;  // text: "%-N.Ns"; "%1s" is right-justified
    double nullNumber = -1.0;  // null of a number field
};

struct CssSchema {
    std::string table;
    std::vector<CssField> fields;
    int width = 0;  // full line width without the newline

    // Index of a field, or -1.
    int fieldIndex(std::string_view name) const;
    // Shortest line that still reaches into the last field.
    int minimumWidth() const { return fields.empty() ? 0 : fields.back().column + 1; }
};

// Layout of a table, or null for a table this library does not know.
const CssSchema* css_schema(std::string_view table);
// Names of all known tables, in a fixed order (that order gives table indices).
const std::vector<std::string>& css_table_names();
// Index of a table in css_table_names(), or -1.
int css_table_index(std::string_view table);

// A parsed row. Text values point into the parsed line and are valid while that
// line is; they are trimmed of blanks. Number fields hold their value in
// number(i); longs are exact in a double up to 2^53.
class CssRow {
public:
    const CssSchema* schema() const { return schema_; }
    double number(int i) const { return numbers_[static_cast<size_t>(i)]; }
    long integer(int i) const { return static_cast<long>(numbers_[static_cast<size_t>(i)]); }
    std::string_view text(int i) const { return texts_[static_cast<size_t>(i)]; }
    // Text of a text field with "-" (null) given as an empty view.
    std::string_view value(int i) const;
    bool isNull(int i) const;

private:
    friend int css_parse_row(const CssSchema& schema, std::string_view line, CssRow* row,
                             std::string* why);
    friend void css_prepare_row(const CssSchema& schema, CssRow* row, double** numbers,
                                std::string_view** texts);  // gxev_source.h
    const CssSchema* schema_ = nullptr;
    std::vector<double> numbers_;
    std::vector<std::string_view> texts_;
};

// Parses one line (without its newline; a trailing carriage return and short
// trailing whitespace are tolerated). Returns 0, or -1 with the reason in *why
// ("short line ...", "line too long ...", "binary data ...", "bad number ...").
int css_parse_row(const CssSchema& schema, std::string_view line, CssRow* row, std::string* why);

// A row of values to write. Starts with every field null.
class CssRecord {
public:
    explicit CssRecord(const CssSchema& schema);
    // Throws std::invalid_argument for an unknown table.
    explicit CssRecord(std::string_view table);
    CssRecord(const CssRow& row);                // copy of a parsed row

    const CssSchema& schema() const { return *schema_; }
    // Setting an unknown field or a value of the wrong kind throws
    // std::invalid_argument: that is a programming error, not bad input.
    CssRecord& set(std::string_view field, double value);
    CssRecord& set(std::string_view field, std::string_view text);
    double number(std::string_view field) const;
    const std::string& text(std::string_view field) const;

    // The line without newline. Returns false with a reason when a number does
    // not fit its field or a text holds a line break or other control character.
    bool format(std::string* line, std::string* why) const;

private:
    int requireField(std::string_view field, bool number) const;
    const CssSchema* schema_;
    std::vector<double> numbers_;
    std::vector<std::string> texts_;
};

// Epoch seconds of a load date written by css_lddate_text() ("YYYYMMDD HH:MM:SS"),
// of ISO-like forms ("YYYY-MM-DD HH:MM:SS", possibly cut at 17 characters) and
// of plain epoch numbers. Returns false for null ("-") or unreadable text.
bool css_parse_lddate(std::string_view text, double* epoch);
// Load date text for an epoch: "YYYYMMDD HH:MM:SS" (17 characters, UTC);
// "-" (null) for an epoch without a date (not finite, or beyond +-1e14 s).
std::string css_lddate_text(double epoch);
// Julian date year*1000 + day of year of an epoch (UTC); -1 (null) for an
// epoch without a date.
long css_jdate(double epoch);
