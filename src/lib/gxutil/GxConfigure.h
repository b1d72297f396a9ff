// Option engine: binds tables of option rows to plain records and sets and reads
// record fields by option name.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "gx_names.h"

#define GX_CONFIGURE_NULL_OK 1
#define GX_CONFIGURE_NO_DEFAULT 8
#define GX_CONFIGURE_CHANGED 16

struct Gx_ConfigureSpec;

typedef int (*Gx_OptionParseProc)(Gx_ConfigureSpec* spec, Gx_ClientData clientData, char* value,
                                  char* widgRec, int offset);
typedef char* (*Gx_OptionPrintProc)(Gx_ConfigureSpec* spec, Gx_ClientData clientData, char* widgRec,
                                    int offset);
// Returns 0 when the value was stored, -1 on error, 3 when the type is not its own.
typedef int (*Gx_TypeParserProc)(Gx_ConfigureSpec* spec, char* value, char* widgRec);
// Returns a malloc'ed text of the current value, or null.
typedef char* (*Gx_TypePrintProc)(Gx_ConfigureSpec* spec, char* widgRec);

struct Gx_CustomOption {
    Gx_OptionParseProc parseProc;  // null: read-only
    Gx_OptionPrintProc printProc;  // null: write-only (a command)
    Gx_ClientData clientData;
};

// One option row. Tables are writable arrays ended by a row of type "end".
struct Gx_ConfigureSpec {
    const char* type;
    const char* name;
    const char* defValue;
    int offset;
    int specFlags;
    // Procedures of a "custom" row. A "ptr" row may have them too: its value
    // (the pointer) then goes to parseProc, and with no printProc it cannot
    // be read back (null). Without them a "ptr" row stores the pointer.
    Gx_CustomOption* customPtr;
};

class GxConfigure {
public:
    GxConfigure() = default;
    virtual ~GxConfigure() = default;
    GxConfigure(const GxConfigure&) = delete;
    GxConfigure& operator=(const GxConfigure&) = delete;

    // Type parsers are asked in the order added; a parser returning 3 passes.
    void addTypeParser(const char* type, Gx_TypeParserProc parser);
    // Read-back for a registered type.
    void addTypePrinter(const char* type, Gx_TypePrintProc printer);

    // Binds a table to a record under a class name and applies the defaults in
    // table order, skipping GX_CONFIGURE_NO_DEFAULT rows. Binding a class name
    // again replaces that binding. Returns 0, or -1 if a default failed.
    int setConfigureSpecs(Gx_ConfigureSpec* table, void* widgRec, const char* class_name);

    // Sets options from (name, value) pairs ended by a null name. Values are text,
    // except for "ptr" rows where the value is the pointer itself. Stops at the
    // first failure and returns -1 (unknown name, or a parser failed); else 0.
    // "double" rows take finite numbers only ("nan" and "inf" are refused).
    int configure(const char* name, ...);
    int configure(char* name, ...);

    // Sets one option from text. "ptr" rows are refused: a text is never a
    // pointer to anything.
    int configureValue(const char* name, const char* value);
    int configurePointer(const char* name, void* value);

    // Runs a command line "configure NAME VALUE": VALUE is the rest of the line
    // after NAME, inner blanks kept. "configure NAME" alone gives the option a
    // null value (NULL_OK rows) or an empty text. Returns 0 or -1.
    int configureCommand(const char* line);

    // Current value text of an option (malloc'ed; the caller frees it), or null
    // when the option is unknown or has no print procedure.
    char* configureInfo(const char* name);

    bool hasOption(const char* name) const;
    // The row of an option and the record it is bound to, or null.
    Gx_ConfigureSpec* findSpec(const char* name, char** widgRec = nullptr) const;
    // Names of all bound options, in binding order, each once.
    std::vector<std::string> optionNames() const;

    // Frees the "string" fields of a record bound with `table` and nulls them.
    // The engine owns no record; widgets call this from their destructors.
    static void freeStrings(Gx_ConfigureSpec* table, void* widgRec);

private:
    struct Binding {
        std::string class_name;
        Gx_ConfigureSpec* table;
        char* record;
    };
    struct TypeParser {
        std::string type;
        Gx_TypeParserProc parser;
    };
    struct TypePrinter {
        std::string type;
        Gx_TypePrintProc printer;
    };

    // `value` is text, or the pointer itself for "ptr" rows.
    int setValue(Gx_ConfigureSpec* spec, char* record, void* value);
    int setPlain(Gx_ConfigureSpec* spec, char* field, void* value);
    int applyDefault(Gx_ConfigureSpec* spec, char* record);
    int configureList(const char* name, va_list args);

    std::vector<Binding> bindings_;
    std::vector<TypeParser> typeParsers_;
    std::vector<TypePrinter> typePrinters_;
};
