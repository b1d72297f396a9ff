/*
 * Turns the layout texts in kTables into schemas, and reads and writes fixed-column rows by them.
 * On first use each format list is paired with its field names to give columns, widths, types and
 * null values, and both css_parse_row and CssRecord::format follow the result, so a layout is
 * changed in kTables alone. Numbers are held as double, whether the column is an integer or not. A
 * CssRecord starts out with nulls or as a copy of a parsed row and is then set by field name; its
 * values are checked against the layout when it is formatted. Separate helpers convert load dates
 * and day numbers to and from epoch seconds.
 */
#include "css30_schema.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "gx_number.h"

namespace {

// The conversions in `format` and the names in `fields` are matched by position, so a field has to
// be added at the same place in both. buildSchema throws when the counts differ, but it cannot
// notice two swapped names.
struct TableText {
    const char* table;
    const char* format;
    const char* fields;
    const char* nulls;  // "field=value ..." for number fields whose null is not -1
};

// Formats and field names of the tables, as the CSS3.0 flat files write them.
const TableText kTables[] = {
    {"event", "%8ld %-15.15s %8ld %-15.15s %8ld %-17.17s",
     "evid evname prefor auth commid lddate", ""},
    {"origin",
     "%9.4f %9.4f %9.4f %17.5f %8ld %8ld %8ld %4ld %4ld %4ld %8ld %8ld %-7.7s %9.4f %1s %7.2f "
     "%8ld %7.2f %8ld %7.2f %8ld %-15.15s %-15.15s %8ld %-17.17s",
     "lat lon depth time orid evid jdate nass ndef ndp grn srn etype depdp dtype mb mbid ms msid "
     "ml mlid algorithm auth commid lddate",
     "lat=-999 lon=-999 depth=-999 time=-9999999999.999 depdp=-999 mb=-999 ms=-999 ml=-999"},
    {"origerr",
     "%8ld %15.4f %15.4f %15.4f %15.4f %15.4f %15.4f %15.4f %15.4f %15.4f %15.4f %9.4f %9.4f "
     "%9.4f %6.2f %9.4f %8.2f %5.3f %8ld %-17.17s",
     "orid sxx syy szz stt sxy sxz syz stx sty stz sdobs smajax sminax strike sdepth stime conf "
     "commid lddate",
     "conf=0"},
    {"arrival",
     "%-6.6s %17.5f %8ld %8ld %8ld %8ld %-8.8s %-8.8s %1s %6.3f %7.2f %7.2f %7.2f %7.2f %7.2f "
     "%7.3f %10.1f %7.2f %7.2f %1s %-2.2s %10.2f %1s %-15.15s %8ld %-17.17s",
     "sta time arid jdate stassid chanid chan iphase stype deltim azimuth delaz slow delslo ema "
     "rect amp per logat clip fm snr qual auth commid lddate",
     "time=-9999999999.999 logat=-999"},
    {"assoc",
     "%8ld %8ld %-6.6s %-8.8s %4.1f %8.3f %7.2f %7.2f %8.3f %1s %7.1f %1s %7.2f %1s %7.1f %6.3f "
     "%-15.15s %8ld %-17.17s",
     "arid orid sta phase belief delta seaz esaz timeres timedef azres azdef slores slodef emares "
     "wgt vmodel commid lddate",
     "seaz=-999 esaz=-999 timeres=-999 azres=-999 slores=-999 emares=-999"},
    {"netmag", "%8ld %-8.8s %8ld %8ld %-6.6s %8ld %7.2f %7.2f %-15.15s %8ld %-17.17s",
     "magid net orid evid magtype nsta magnitude uncertainty auth commid lddate", "magnitude=-999"},
    {"stamag", "%8ld %-6.6s %8ld %8ld %8ld %-8.8s %-6.6s %7.2f %7.2f %-15.15s %8ld %-17.17s",
     "magid sta arid orid evid phase magtype magnitude uncertainty auth commid lddate",
     "magnitude=-999"},
    {"site", "%-6.6s %8ld %8ld %9.4f %9.4f %9.4f %-50.50s %-4.4s %-6.6s %9.4f %9.4f %-17.17s",
     "sta ondate offdate lat lon elev staname statype refsta dnorth deast lddate",
     "lat=-999 lon=-999 elev=-999 dnorth=0 deast=0"},
    {"detection",
     "%8ld %8ld %17.5f %-6.6s %-8.8s %-4.4s %8ld %7.3f %7.2f %7.2f %7.2f %7.2f %10.2f %10.2f "
     "%7.2f %6.3f %7.3f %4ld %8ld %-17.17s",
     "arid jdate time sta chan bmtyp sproid cfreq seaz delaz slow delslo snr stav fstat deltim "
     "bandw fkqual commid lddate",
     "time=-9999999999.999"},
    {"mt",
     "%8ld %8ld %8ld %12.5e %12.5e %12.5e %12.5e %12.5e %12.5e %12.5e %-15.15s %-17.17s",
     "mtid orid evid tmrr tmtt tmpp tmrt tmrp tmtp scm auth lddate",
     "tmrr=-999 tmtt=-999 tmpp=-999 tmrt=-999 tmrp=-999 tmtp=-999"},
    // Focal mechanisms without a tensor (an extension, as mt is): the two
    // nodal planes and the principal axes, in degrees.
    {"fmech",
     "%8ld %8ld %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f "
     "%-15.15s %-17.17s",
     "orid evid str1 dip1 rake1 str2 dip2 rake2 taxazm taxplg paxazm paxplg naxazm naxplg auth "
     "lddate",
     "str1=-999 dip1=-999 rake1=-999 str2=-999 dip2=-999 rake2=-999 taxazm=-999 taxplg=-999 "
     "paxazm=-999 paxplg=-999 naxazm=-999 naxplg=-999"},
    // Comments: the lines of the comment that a row's commid names.
    {"remark", "%8ld %8ld %-80.80s %-17.17s", "commid lineno remark lddate", ""},
};

// Runs of blanks give no empty words, and an empty text gives no words at all, which is how a
// table with empty `nulls` keeps the default nulls.
std::vector<std::string> splitBlanks(const char* text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        // The terminator takes the same path as a blank, so the last word is stored before the
        // loop ends.
        if (*p == ' ' || *p == '\0') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
        } else {
            word += *p;
        }
    }
    return words;
}

// "%-15.15s" becomes a left-justified text field 15 wide, and "%9.4f" a right-justified double 9
// wide. The whole conversion is kept in `format`, because CssRecord::format hands it to snprintf
// for numbers.
CssField parseConversion(const std::string& conv, const std::string& name)
{
    CssField f;
    f.name = name;
    f.format = conv;
    const char* p = conv.c_str() + 1;  // past '%'
    if (*p == '-') {
        f.leftJustify = true;
        ++p;
    }
    // strtol moves p past the digits through its end pointer, leaving it at the precision or at
    // the type letters.
    f.width = static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10));
    // The precision is read just to step over it.
    if (*p == '.')
        std::strtol(p + 1, const_cast<char**>(&p), 10);
    // Any ending other than "ld", "f" or "e" makes a text field, so an integer column has to be
    // written with %ld; "%8d" would be taken as text.
    if (std::strcmp(p, "ld") == 0)
        f.type = CssType::Long;
    else if (std::strcmp(p, "f") == 0 || std::strcmp(p, "e") == 0)
        f.type = CssType::Double;
    else
        f.type = CssType::Text;
    return f;
}

CssSchema buildSchema(const TableText& t)
{
    CssSchema s;
    s.table = t.table;
    const std::vector<std::string> convs = splitBlanks(t.format);
    const std::vector<std::string> names = splitBlanks(t.fields);
    // Layout mistakes throw from the first lookup of any table, since all schemas are built
    // together.
    if (convs.size() != names.size())
        throw std::logic_error(std::string("css30 layout mismatch for table ") + t.table);
    int column = 0;
    for (size_t i = 0; i < convs.size(); ++i) {
        CssField f = parseConversion(convs[i], names[i]);
        f.column = column;
        // Columns count from 0, with one blank between fields: in event, evid takes columns 0 to
        // 7, evname starts at 9 and prefor at 25.
        column += f.width + 1;
        s.fields.push_back(f);
    }
    // Takes off the blank counted after the last field. For event that leaves 71 characters of
    // fields and 5 blanks, 76 in all.
    s.width = column - 1;
    // Runs after the field loop because fieldIndex searches the fields already in the schema.
    for (const std::string& item : splitBlanks(t.nulls)) {
        const size_t eq = item.find('=');
        const int i = s.fieldIndex(item.substr(0, eq));
        if (i < 0)
            throw std::logic_error("css30 null for unknown field " + item);
        s.fields[static_cast<size_t>(i)].nullNumber = std::strtod(item.c_str() + eq + 1, nullptr);
    }
    return s;
}

// `all` and `names` are filled in step, so an index found in one is valid in the other; css_schema
// depends on this.
struct Schemas {
    std::vector<CssSchema> all;
    std::vector<std::string> names;
    Schemas()
    {
        for (const TableText& t : kTables) {
            all.push_back(buildSchema(t));
            names.push_back(t.table);
        }
    }
};

const Schemas& schemas()
{
    // Built on the first call, which also makes it usable from other static initialisers. It is
    // const and does not change afterwards, so the pointers css_schema gives out stay valid, as do
    // those kept in rows and records.
    static const Schemas s;
    return s;
}

bool isBlank(char c)
{
    return c == ' ';
}

std::string_view trim(std::string_view v)
{
    // Strips blanks only; a tab stays in the text.
    while (!v.empty() && isBlank(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && isBlank(v.back()))
        v.remove_suffix(1);
    return v;
}

// Epochs beyond this (about three million years) have no calendar date here.
constexpr double kMaxCalendarEpoch = 1e14;

// A long field has at most 18 digits: anything wider is no CSS long.
bool parseLong(std::string_view v, double* out)
{
    long n = 0;
    // The sign is left out of the count, so "-123456789012345678" with its 18 digits is still
    // taken. Such a number fits a 64-bit long. The integer columns in kTables are at most 8
    // characters wide, which a double holds exactly.
    if (v.size() - (!v.empty() && (v[0] == '-' || v[0] == '+')) > 18 || !gx_read_long(v, &n))
        return false;
    *out = static_cast<double>(n);
    return true;
}

bool parseDouble(std::string_view v, double* out)
{
    return gx_read_double(v, out);
}

std::string printable(std::string_view v)
{
    std::string s;
    // Replaces control characters so that the text can go into a message. Bytes from 0x80 up are
    // kept, so UTF-8 stays readable.
    for (char c : v)
        s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return s;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(long y, unsigned m, unsigned d)
{
    // Counts years from March, which puts a leap day at the end of the year: January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds the 400-year era down for negative years too: year -1 gives era -1, where plain
    // division would give 0.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March, which is 0; 1 April gives 31 and 1 January gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 counted from 1 March of
    // year 0. For that date era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// Wants exactly n digits, with no sign or blank among them. On failure *value is left alone, which
// css_parse_lddate uses to keep its zero defaults.
bool digitsAt(std::string_view t, size_t pos, size_t n, long* value)
{
    if (pos + n > t.size())
        return false;
    long v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        v = v * 10 + (t[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

int CssSchema::fieldIndex(std::string_view name) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return static_cast<int>(i);
    return -1;
}

const CssSchema* css_schema(std::string_view table)
{
    const int i = css_table_index(table);
    // An unknown table gives null here, while the CssRecord constructors throw for one.
    return i < 0 ? nullptr : &schemas().all[static_cast<size_t>(i)];
}

const std::vector<std::string>& css_table_names()
{
    return schemas().names;
}

int css_table_index(std::string_view table)
{
    const std::vector<std::string>& names = schemas().names;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == table)
            return static_cast<int>(i);
    return -1;
}

std::string_view CssRow::value(int i) const
{
    // A text column holds "-" when it has no value; callers get an empty view for both that and a
    // blank column.
    const std::string_view t = text(i);
    return t == "-" ? std::string_view() : t;
}

bool CssRow::isNull(int i) const
{
    const CssField& f = schema_->fields[static_cast<size_t>(i)];
    if (f.type == CssType::Text)
        return text(i).empty() || text(i) == "-";
    // The three origin magnitudes have -999 as their null, but -1 counts as none for them too. The
    // names are checked because -1 is a real value in other fields with that null, such as a depth
    // or netmag's magnitude.
    return number(i) == f.nullNumber || (f.nullNumber == -999.0 && number(i) == -1.0 &&
                                         (f.name == "mb" || f.name == "ms" || f.name == "ml"));
}

int css_parse_row(const CssSchema& schema, std::string_view line, CssRow* row, std::string* why)
{
    // Dropping the carriage return lets files with CRLF line ends through. The length checks below
    // see the stripped line.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.remove_suffix(1);
    // Tabs are refused here as well, since they are below 0x20. The reported column counts from 1.
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7f) {
            if (why) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "binary data (byte 0x%02x at column %zu)", c, i + 1);
                *why = buf;
            }
            return -1;
        }
    }
    if (static_cast<int>(line.size()) > schema.width) {
        if (why)
            *why = "line too long (" + std::to_string(line.size()) + " characters, at most " +
                   std::to_string(schema.width) + ")";
        return -1;
    }
    if (static_cast<int>(line.size()) < schema.minimumWidth()) {
        if (why)
            *why = "short line (" + std::to_string(line.size()) + " characters, " +
                   std::to_string(schema.width) + " expected)";
        return -1;
    }
    const size_t n = schema.fields.size();
    // From here on the row is being overwritten, so after a return of -1 its contents must not be
    // used. It keeps a pointer to the schema, which has to outlive it.
    row->schema_ = &schema;
    row->numbers_.assign(n, 0.0);
    row->texts_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const CssField& f = schema.fields[i];
        const size_t col = static_cast<size_t>(f.column);
        // A value too wide for its column runs into the separating blank. In event, a ninth digit
        // of evid would land at index 8, just before evname, and the line is refused instead of
        // being split wrongly.
        if (i > 0 && line[col - 1] != ' ') {
            if (why)
                *why = "fields out of column: no blank before field " + f.name + " at column " +
                       std::to_string(col);
            return -1;
        }
        // substr stops at the end of the line, so a last field whose trailing blanks were stripped
        // still reads correctly, and a field that starts past the end is empty.
        std::string_view raw = col < line.size() ? line.substr(col, static_cast<size_t>(f.width))
                                                 : std::string_view();
        const std::string_view v = trim(raw);
        row->texts_[i] = v;
        // Text fields leave their entry in numbers_ at 0, so both arrays can be indexed by field
        // number.
        if (f.type == CssType::Text)
            continue;
        double d = 0.0;
        const bool ok = f.type == CssType::Long ? parseLong(v, &d) : parseDouble(v, &d);
        if (!ok) {
            if (why)
                *why = "bad number '" + printable(v) + "' in field " + f.name;
            return -1;
        }
        row->numbers_[i] = d;
    }
    return 0;
}

CssRecord::CssRecord(const CssSchema& schema) : schema_(&schema)
{
    // Starts with all fields null. Both arrays get an entry per field, the unused one a filler, so
    // that one field index serves either.
    for (const CssField& f : schema.fields) {
        numbers_.push_back(f.type == CssType::Text ? 0.0 : f.nullNumber);
        texts_.push_back(f.type == CssType::Text ? "-" : "");
    }
}

static const CssSchema& requireSchema(std::string_view table)
{
    const CssSchema* s = css_schema(table);
    if (!s)
        throw std::invalid_argument("unknown CSS3.0 table " + std::string(table));
    return *s;
}

CssRecord::CssRecord(std::string_view table) : CssRecord(requireSchema(table)) {}

// The row must have been filled by css_parse_row, which sets the schema used here. Texts are
// copied, and an empty one becomes "-", as in a new record.
CssRecord::CssRecord(const CssRow& row) : CssRecord(*row.schema())
{
    for (size_t i = 0; i < schema_->fields.size(); ++i) {
        const int k = static_cast<int>(i);
        if (schema_->fields[i].type == CssType::Text)
            texts_[i] = row.text(k).empty() ? "-" : std::string(row.text(k));
        else
            numbers_[i] = row.number(k);
    }
}

// `number` tells which kind the caller is after. A wrong name or kind throws instead of returning
// an error, so set() and the getters need no result to check.
int CssRecord::requireField(std::string_view field, bool number) const
{
    const int i = schema_->fieldIndex(field);
    if (i < 0)
        throw std::invalid_argument("table " + schema_->table + " has no field " +
                                    std::string(field));
    // Long and Double both count as numbers; a fraction set in an integer field is found later, by
    // format().
    if ((schema_->fields[static_cast<size_t>(i)].type != CssType::Text) != number)
        throw std::invalid_argument("field " + std::string(field) + " of table " + schema_->table +
                                    (number ? " is text" : " is a number"));
    return i;
}

CssRecord& CssRecord::set(std::string_view field, double value)
{
    // Stores the value unchecked. Whether it is finite and fits the column is tested in format().
    numbers_[static_cast<size_t>(requireField(field, true))] = value;
    return *this;
}

CssRecord& CssRecord::set(std::string_view field, std::string_view text)
{
    texts_[static_cast<size_t>(requireField(field, false))] = std::string(text);
    return *this;
}

double CssRecord::number(std::string_view field) const
{
    return numbers_[static_cast<size_t>(requireField(field, true))];
}

const std::string& CssRecord::text(std::string_view field) const
{
    return texts_[static_cast<size_t>(requireField(field, false))];
}

bool CssRecord::format(std::string* line, std::string* why) const
{
    // The line is built here and moved to *line at the end, so a refused record leaves the
    // caller's string as it was.
    std::string out;
    out.reserve(static_cast<size_t>(schema_->width) + 1);
    char buf[64];
    for (size_t i = 0; i < schema_->fields.size(); ++i) {
        const CssField& f = schema_->fields[i];
        if (i > 0)
            out += ' ';
        if (f.type == CssType::Text) {
            std::string_view t = trim(texts_[i]);
            for (char c : t) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    if (why)
                        *why = "control character in field " + f.name;
                    return false;
                }
            }
            // Writes the null text for a blank value, which value() and isNull() recognise when
            // the row is read back.
            if (t.empty())
                t = "-";
            // Cut to the width without splitting a UTF-8 sequence.
            size_t n = std::min(t.size(), static_cast<size_t>(f.width));
            // If the first byte to be dropped is a continuation byte, the cut lies inside a
            // character, so n moves back to where that character starts. With width 6, "ABCDE"
            // plus a two-byte letter is cut to "ABCDE".
            if (n < t.size())
                while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80)
                    --n;
            // Pads by bytes, not by characters, since the parser finds columns by byte offset.
            const std::string pad(static_cast<size_t>(f.width) - n, ' ');
            if (f.leftJustify)
                out.append(t.substr(0, n)).append(pad);
            else
                out.append(pad).append(t.substr(0, n));
            continue;
        }
        const double v = numbers_[i];
        // Has to be tested separately: printf would write "inf" or "nan" padded to the field
        // width, and the width check below would accept it.
        if (!std::isfinite(v)) {
            if (why)
                *why = "value of field " + f.name + " is not a finite number";
            return false;
        }
        int len = 0;
        if (f.type == CssType::Long) {
            // Up to 9.0e15, just under 2^53, a double holds integers exactly, and the cast to a
            // 64-bit long below is in range.
            if (std::fabs(v) > 9.0e15 || v != std::floor(v)) {
                if (why)
                    *why = "value of field " + f.name + " is not an integer";
                return false;
            }
            len = std::snprintf(buf, sizeof buf, f.format.c_str(), static_cast<long>(v));
        } else {
            // %f writes out all digits before the point. Up to 1e30 that is 31 of them, so the
            // text fits buf together with its decimals.
            if (std::fabs(v) > 1e30) {
                if (why)
                    *why = "value of field " + f.name + " does not fit";
                return false;
            }
            len = std::snprintf(buf, sizeof buf, f.format.c_str(), v);
        }
        // A printf width is just a minimum, so a large value comes out longer: 12345.678 as %7.2f
        // gives the 8 characters "12345.68". Writing it would shift the fields after it.
        if (len != f.width) {
            if (why)
                *why = "value " + std::string(buf) + " does not fit field " + f.name + " (" +
                       std::to_string(f.width) + " characters)";
            return false;
        }
        out.append(buf, static_cast<size_t>(len));
    }
    *line = std::move(out);
    return true;
}

bool css_parse_lddate(std::string_view text, double* epoch)
{
    const std::string_view t = trim(text);
    if (t.empty() || t == "-")
        return false;
    long y, mo, d, h = 0, mi = 0, s = 0;
    size_t timeAt = 0;
    // An end or a blank must follow the eight digits; otherwise an epoch such as 1700000000.5
    // would be read as a date. It goes on to the number branch instead.
    if (digitsAt(t, 0, 4, &y) && digitsAt(t, 4, 2, &mo) && digitsAt(t, 6, 2, &d) &&
        (t.size() == 8 || t[8] == ' ')) {
        timeAt = 9;  // "YYYYMMDD HH:MM:SS"
    } else if (digitsAt(t, 0, 4, &y) && t.size() >= 10 && (t[4] == '-' || t[4] == '/') &&
               t[7] == t[4] && digitsAt(t, 5, 2, &mo) && digitsAt(t, 8, 2, &d)) {
        timeAt = 11;  // "YYYY-MM-DD HH:MM:SS", also cut short
    } else {
        // Text in neither date form is taken as epoch seconds.
        double v = 0.0;
        if (!parseDouble(t, &v))
            return false;
        *epoch = v;
        return true;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    // The results are ignored on purpose of the defaults: a part that is missing stays 0, so
    // "2024-01-15 12:30" means 12:30:00. The steps of 3 skip two digits and a separator.
    if (t.size() > timeAt) {
        digitsAt(t, timeAt, 2, &h);
        digitsAt(t, timeAt + 3, 2, &mi);
        digitsAt(t, timeAt + 6, 2, &s);
    }
    *epoch = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(mo),
                                               static_cast<unsigned>(d))) *
                 86400.0 +
             static_cast<double>(h * 3600 + mi * 60 + s);
    return true;
}

namespace {

// Calendar fields of an epoch; false for one that has no date (not finite, or
// so far off that converting it to time_t would overflow).
bool utcFields(double epoch, std::tm* tm)
{
    if (!std::isfinite(epoch) || std::fabs(epoch) > kMaxCalendarEpoch)
        return false;
    // Rounds down, not towards zero, so -0.5 falls in the last second of 1969 and not in 1970.
    const std::time_t t = static_cast<std::time_t>(std::floor(epoch));
    return gmtime_r(&t, tm) != nullptr;
}

}  // namespace

std::string css_lddate_text(double epoch)
{
    std::tm tm{};
    // Gives the null text for an epoch without a date, so the result can go straight into an
    // lddate field.
    if (!utcFields(epoch, &tm))
        return "-";
    char buf[32];
    // A four-digit year makes 17 characters, the width of the lddate columns.
    std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S", &tm);
    return buf;
}

long css_jdate(double epoch)
{
    std::tm tm{};
    if (!utcFields(epoch, &tm))
        return -1;
    // tm_yday counts from 0, hence the 1: 1 March 2024 has tm_yday 60 and gives 2024061. The -1
    // returned above for an epoch without a date is the null of the jdate fields.
    return static_cast<long>(tm.tm_year + 1900) * 1000 + tm.tm_yday + 1;
}
