// Option base of every widget: the option engine with "color" and "font" types.
#pragma once

#include "GxConfigure.h"
#include "Vex.h"

class VexConfigure : public GxConfigure {
public:
    VexConfigure();
};

// Type parser for "color" and "font" rows; 3 for other types.
int VexConfigure_ParseConfigValue(Gx_ConfigureSpec* spec, char* value, char* widgRec);
// Read-back of "color" (its text) and "font" ("family size weight italic") rows.
char* VexConfigure_PrintConfigValue(Gx_ConfigureSpec* spec, char* widgRec);
