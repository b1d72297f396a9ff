// Option base of every widget: the option engine with "color" and "font" types.
#pragma once

#include "GxConfigure.h"
#include "Vex.h"

class VexConfigure : public GxConfigure {
public:
    VexConfigure();

    // Releases what the engine stored in a record bound with `table`: "string"
    // texts, "color" and "font" values. For widget destructors; the record
    // itself stays the caller's.
    static void freeRecord(Gx_ConfigureSpec* table, void* widgRec);
};

// Type parser for "color" and "font" rows; 3 for other types.
int VexConfigure_ParseConfigValue(Gx_ConfigureSpec* spec, char* value, char* widgRec);
// Read-back of "color" (its text) and "font" ("family size weight italic") rows;
// "" when the row holds no colour or font, null for other types.
char* VexConfigure_PrintConfigValue(Gx_ConfigureSpec* spec, char* widgRec);
