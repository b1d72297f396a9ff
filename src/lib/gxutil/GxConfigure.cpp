/*
 * Maps option names to fields of plain C records through tables of rows, turning text into typed
 * values and back again. Binding a table applies its defaults, and later sets go through the same
 * route: findSpec() picks the row and its record, then setValue() hands the value to the row's own
 * procedures, to a registered type parser or to the built-in conversions in setPlain(). Reading
 * back in configureInfo() follows the same order of choices. Tables and records are held by
 * pointer and stay the caller's, so they must outlive their binding, and the rows must be writable
 * because change flags are stored in them.
 */
#include "GxConfigure.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gx_error.h"

namespace {

bool isEnd(const Gx_ConfigureSpec* spec)
{
    // A row without a type ends the table too, so a missing "end" row in a
    // hand-written table cannot run the scan off into the record.
    return !spec->type || std::strcmp(spec->type, "end") == 0;
}

// Needs a non-null type, so a row must have passed isEnd() first; rows from findSpec() already
// have.
bool isType(const Gx_ConfigureSpec* spec, const char* type)
{
    return std::strcmp(spec->type, type) == 0;
}

// Custom rows, and pointer rows that bring their own procedures, are set and
// read back through those procedures.
bool hasProcedures(const Gx_ConfigureSpec* spec)
{
    return isType(spec, "custom") || (isType(spec, "ptr") && spec->customPtr);
}

// True for an empty string too, so the number parsers need their separate end == text test to
// refuse text without digits.
bool onlyBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return *p == '\0';
}

int parseInt(const char* text, const char* option, int* out)
{
    // strtol() sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Trailing blanks pass but other leftovers do not: "12 " gives 12, while "12px" and "" fail.
    // The INT_MIN and INT_MAX tests matter where long is wider than int, since 3000000000 then
    // fits a long without ERANGE.
    if (end == text || !onlyBlanks(end) || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return gx_register_error(0, "GxConfigure: Cannot parse int '%s' for %s.\n", text, option);
    *out = static_cast<int>(v);
    return 0;
}

int parseDouble(const char* text, const char* option, double* out)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // No option means anything by "nan" or "inf", and drawing code would
    // carry them into integer pixels.
    if (end == text || !onlyBlanks(end) || errno == ERANGE || !std::isfinite(v))
        return gx_register_error(0, "GxConfigure: Cannot parse double '%s' for %s.\n", text,
                                 option);
    *out = v;
    return 0;
}

char* printf_dup(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* printf_dup(const char* format, ...)
{
    // Large enough for the single numbers and pointers printed here; vsnprintf() cuts longer
    // output, so string values go through strdup() instead.
    char buf[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return strdup(buf);
}

}  // namespace

// Parsers for a type must be added before a table using it is bound, because binding already runs
// the defaults through them. They are asked before the built-in conversions and so can also take
// over a type such as "int".
void GxConfigure::addTypeParser(const char* type, Gx_TypeParserProc parser)
{
    if (type && parser)
        typeParsers_.push_back({type, parser});
}

void GxConfigure::addTypePrinter(const char* type, Gx_TypePrintProc printer)
{
    if (type && printer)
        typePrinters_.push_back({type, printer});
}

// Fields must hold valid values before the call: setPlain() compares with the old content and
// frees an old string, so string fields have to be null or malloc'ed.
int GxConfigure::setConfigureSpecs(Gx_ConfigureSpec* table, void* widgRec, const char* class_name)
{
    if (!table || !widgRec)
        return gx_register_error(0, "GxConfigure: setConfigureSpecs() needs a table and a record.\n");
    // A null class name counts as "", so two bindings without a name replace each other.
    const std::string name = class_name ? class_name : "";
    char* record = static_cast<char*>(widgRec);

    bool replaced = false;
    for (Binding& b : bindings_) {
        if (b.class_name == name) {
            // Replacing in place keeps the binding's position, and with it which row findSpec()
            // finds first when tables share a name.
            b.table = table;
            b.record = record;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        bindings_.push_back({name, table, record});

    // Every default is tried so that one bad row does not leave the rest unset.
    int result = 0;
    for (Gx_ConfigureSpec* spec = table; !isEnd(spec); ++spec) {
        if (applyDefault(spec, record) != 0)
            result = -1;
    }
    return result;
}

int GxConfigure::applyDefault(Gx_ConfigureSpec* spec, char* record)
{
    if (spec->specFlags & GX_CONFIGURE_NO_DEFAULT)
        return 0;
    // A pointer has no text form: its default is always "none".
    if (isType(spec, "ptr"))
        return setPlain(spec, record + spec->offset, nullptr);
    if (!spec->defValue && !(spec->specFlags & GX_CONFIGURE_NULL_OK))
        return 0;
    // Read-only rows have nothing to apply.
    if (isType(spec, "custom") && (!spec->customPtr || !spec->customPtr->parseProc))
        return 0;
    // The cast is there because parse procedures take char*. The default may be a string literal,
    // so a procedure must not write into it.
    return setValue(spec, record, const_cast<char*>(spec->defValue));
}

// A null value is settled first, so procedures and parsers see null just for rows with
// GX_CONFIGURE_NULL_OK.
int GxConfigure::setValue(Gx_ConfigureSpec* spec, char* record, void* value)
{
    if (!value && !(spec->specFlags & GX_CONFIGURE_NULL_OK))
        return gx_register_error(0, "GxConfigure: Option %s does not take a null value.\n",
                                 spec->name);

    if (hasProcedures(spec)) {
        const Gx_CustomOption* custom = spec->customPtr;
        if (!custom || !custom->parseProc)
            return gx_register_error(0, "GxConfigure: Option %s is read-only.\n", spec->name);
        // The procedure gets the start of the record plus the offset, not the field's address, so
        // it can reach other fields as well. Setting GX_CONFIGURE_CHANGED is left to it, since
        // that flag is set in setPlain().
        const int r = custom->parseProc(spec, custom->clientData, static_cast<char*>(value), record,
                                        spec->offset);
        return r < 0 ? -1 : 0;
    }

    for (const TypeParser& p : typeParsers_) {
        if (p.type != spec->type)
            continue;
        const int r = p.parser(spec, static_cast<char*>(value), record);
        // A 3 moves on to the next parser for this type and finally to setPlain(), which reports
        // an error if the type is not built in.
        if (r == 3)
            continue;
        return r < 0 ? -1 : 0;
    }

    return setPlain(spec, record + spec->offset, value);
}

// Null text resets the field: 0, 0.0, false or a null string. A value that fails to parse returns
// before the field is written, so the old one stays.
int GxConfigure::setPlain(Gx_ConfigureSpec* spec, char* field, void* value)
{
    const char* text = static_cast<const char*>(value);
    bool changed = false;

    if (isType(spec, "int")) {
        int v = 0;
        if (text && parseInt(text, spec->name, &v) != 0)
            return -1;
        int* target = reinterpret_cast<int*>(field);
        changed = *target != v;
        *target = v;
    } else if (isType(spec, "double")) {
        double v = 0.0;
        if (text && parseDouble(text, spec->name, &v) != 0)
            return -1;
        double* target = reinterpret_cast<double*>(field);
        // Compares bits, not numbers, so going from 0.0 to -0.0 counts as a change.
        changed = std::memcmp(target, &v, sizeof v) != 0;
        *target = v;
    } else if (isType(spec, "boolean")) {
        int v = 0;
        if (text && Gx_ParseBoolean(text, &v) != 0)
            return gx_register_error(0, "GxConfigure: Cannot parse boolean '%s' for %s.\n", text,
                                     spec->name);
        int* target = reinterpret_cast<int*>(field);
        changed = *target != v;
        *target = v;
    } else if (isType(spec, "string")) {
        char** target = reinterpret_cast<char**>(field);
        if (Gx_Strcmp(*target, text) != 0) {
            // The copy is made before the old string is freed, so a failed allocation keeps the
            // old value and `text` may even point into the old string.
            char* copy = nullptr;
            if (text && !(copy = strdup(text)))
                return gx_register_error(1, "GxConfigure: malloc() error for %s.\n", spec->name);
            std::free(*target);
            *target = copy;
            changed = true;
        }
    } else if (isType(spec, "ptr")) {
        void** target = reinterpret_cast<void**>(field);
        changed = *target != value;
        *target = value;
    } else {
        return gx_register_error(0, "GxConfigure: Unknown type '%s' for option %s.\n", spec->type,
                                 spec->name);
    }
    if (changed)
        spec->specFlags |= GX_CONFIGURE_CHANGED;
    return 0;
}

// The first match in binding order wins and hides later rows of that name. `widgRec` is left
// untouched when nothing matches.
Gx_ConfigureSpec* GxConfigure::findSpec(const char* name, char** widgRec) const
{
    if (!name)
        return nullptr;
    for (const Binding& b : bindings_) {
        for (Gx_ConfigureSpec* spec = b.table; !isEnd(spec); ++spec) {
            if (spec->name && std::strcmp(spec->name, name) == 0) {
                if (widgRec)
                    *widgRec = b.record;
                return spec;
            }
        }
    }
    return nullptr;
}

bool GxConfigure::hasOption(const char* name) const
{
    return findSpec(name) != nullptr;
}

std::vector<std::string> GxConfigure::optionNames() const
{
    std::vector<std::string> names;
    for (const Binding& b : bindings_) {
        for (const Gx_ConfigureSpec* spec = b.table; !isEnd(spec); ++spec) {
            // Skips rows hidden by an earlier one: tables with x, y and then y, z list x, y, z.
            if (spec->name && findSpec(spec->name) == spec)
                names.emplace_back(spec->name);
        }
    }
    return names;
}

// Each value is read as a pointer, so numbers must be passed as text, "12" and not 12. Pairs
// before a failing one stay set; nothing is rolled back.
int GxConfigure::configureList(const char* name, va_list args)
{
    for (; name; name = va_arg(args, const char*)) {
        void* value = va_arg(args, void*);
        char* record = nullptr;
        Gx_ConfigureSpec* spec = findSpec(name, &record);
        if (!spec)
            return gx_register_error(0, "GxConfigure: Unknown option '%s'.\n", name);
        if (setValue(spec, record, value) != 0)
            return -1;
    }
    return 0;
}

int GxConfigure::configure(const char* name, ...)
{
    va_list args;
    va_start(args, name);
    const int r = configureList(name, args);
    va_end(args);
    return r;
}

int GxConfigure::configure(char* name, ...)
{
    va_list args;
    va_start(args, name);
    const int r = configureList(name, args);
    va_end(args);
    return r;
}

int GxConfigure::configureValue(const char* name, const char* value)
{
    char* record = nullptr;
    Gx_ConfigureSpec* spec = findSpec(name, &record);
    if (!spec)
        return gx_register_error(0, "GxConfigure: Unknown option '%s'.\n", name ? name : "(null)");
    // Null still goes through, so a pointer row with GX_CONFIGURE_NULL_OK can be cleared from
    // here.
    if (value && isType(spec, "ptr"))
        return gx_register_error(0, "GxConfigure: Option %s takes a pointer, not text.\n",
                                 spec->name);
    return setValue(spec, record, const_cast<char*>(value));
}

// The row's type is not checked: for an "int" or "string" row, `value` is read as null-terminated
// text.
int GxConfigure::configurePointer(const char* name, void* value)
{
    char* record = nullptr;
    Gx_ConfigureSpec* spec = findSpec(name, &record);
    if (!spec)
        return gx_register_error(0, "GxConfigure: Unknown option '%s'.\n", name ? name : "(null)");
    return setValue(spec, record, value);
}

int GxConfigure::configureCommand(const char* line)
{
    if (!line)
        return gx_register_error(0, "GxConfigure: Empty command.\n");
    const char* blanks = " \t\r\n";
    const std::string text(line);

    const size_t cmd_begin = text.find_first_not_of(blanks);
    if (cmd_begin == std::string::npos)
        return gx_register_error(0, "GxConfigure: Empty command.\n");
    size_t cmd_end = text.find_first_of(blanks, cmd_begin);
    if (cmd_end == std::string::npos)
        cmd_end = text.size();
    const std::string command = text.substr(cmd_begin, cmd_end - cmd_begin);
    if (command != "configure")
        return gx_register_error(0, "GxConfigure: Unknown command '%s'.\n", command.c_str());

    const size_t name_begin = text.find_first_not_of(blanks, cmd_end);
    if (name_begin == std::string::npos)
        return gx_register_error(0, "GxConfigure: Missing option name in '%s'.\n", line);
    size_t name_end = text.find_first_of(blanks, name_begin);
    if (name_end == std::string::npos)
        name_end = text.size();
    const std::string name = text.substr(name_begin, name_end - name_begin);

    char* record = nullptr;
    Gx_ConfigureSpec* spec = findSpec(name.c_str(), &record);
    if (!spec)
        return gx_register_error(0, "GxConfigure: Unknown option '%s'.\n", name.c_str());

    std::string value;
    const size_t value_begin = text.find_first_not_of(blanks, name_end);
    if (value_begin != std::string::npos) {
        const size_t value_end = text.find_last_not_of(blanks);
        // For "configure title My  map\n" the name ends at 15, value_begin is 16 and value_end 22,
        // giving the 7 characters "My  map" with both inner blanks.
        value = text.substr(value_begin, value_end + 1 - value_begin);
    }

    // A command line is text from outside: it may never set a pointer.
    if (isType(spec, "ptr"))
        return gx_register_error(0, "GxConfigure: Option %s takes a pointer, not text.\n",
                                 spec->name);
    if (value.empty() && (spec->specFlags & GX_CONFIGURE_NULL_OK))
        return setValue(spec, record, nullptr);
    // The text lives in a local string, so a procedure or parser must copy what it wants to keep.
    // An empty value clears a string row to "" but fails for an "int" row.
    return setValue(spec, record, value.data());
}

char* GxConfigure::configureInfo(const char* name)
{
    char* record = nullptr;
    Gx_ConfigureSpec* spec = findSpec(name, &record);
    if (!spec) {
        gx_register_error(0, "GxConfigure: Unknown option '%s'.\n", name ? name : "(null)");
        return nullptr;
    }

    if (hasProcedures(spec)) {
        const Gx_CustomOption* custom = spec->customPtr;
        // No error is registered here, unlike for an unknown name, though both return null.
        if (!custom || !custom->printProc)
            return nullptr;
        return custom->printProc(spec, custom->clientData, record, spec->offset);
    }

    for (const TypePrinter& p : typePrinters_) {
        if (p.type != spec->type)
            continue;
        // A printer returning null passes to the next one and then to the built-in forms.
        if (char* text = p.printer(spec, record))
            return text;
    }

    const char* field = record + spec->offset;
    if (isType(spec, "int"))
        return printf_dup("%d", *reinterpret_cast<const int*>(field));
    // 15 digits keep 0.1 as "0.1", but a value such as 1/3 does not read back to exactly the same
    // bits.
    if (isType(spec, "double"))
        return printf_dup("%.15g", *reinterpret_cast<const double*>(field));
    if (isType(spec, "boolean"))
        return strdup(*reinterpret_cast<const int*>(field) ? "1" : "0");
    if (isType(spec, "string")) {
        const char* s = *reinterpret_cast<char* const*>(field);
        // A null string reads back as "", the same as an empty one.
        return strdup(s ? s : "");
    }
    if (isType(spec, "ptr"))
        return printf_dup("%p", *reinterpret_cast<void* const*>(field));
    return nullptr;
}

// Nulling each field makes a second call harmless and lets the record be set again. Memory that
// custom procedures keep in other row types is not touched.
void GxConfigure::freeStrings(Gx_ConfigureSpec* table, void* widgRec)
{
    if (!table || !widgRec)
        return;
    char* record = static_cast<char*>(widgRec);
    for (Gx_ConfigureSpec* spec = table; !isEnd(spec); ++spec) {
        if (isType(spec, "string")) {
            char** field = reinterpret_cast<char**>(record + spec->offset);
            std::free(*field);
            *field = nullptr;
        }
    }
}
