/*
 * Adds colour and font values to the option engine by registering one parse and one print function
 * for both types. Each function picks its branch from the row's type string and reaches the value
 * at the row's byte offset inside the caller's record. Parsing reports a changed value through the
 * row's flags, printing returns newly allocated text, and freeing walks the same table to release
 * what the record holds.
 */
#include "VexConfigure.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gx_error.h"
#include "gx_text.h"

namespace {

// A row with a null type matches nothing, which keeps the null away from strcmp.
bool isType(const Gx_ConfigureSpec* spec, const char* type)
{
    return spec->type && std::strcmp(spec->type, type) == 0;
}

}  // namespace

VexConfigure::VexConfigure()
{
    addTypeParser("color", VexConfigure_ParseConfigValue);
    addTypeParser("font", VexConfigure_ParseConfigValue);
    addTypePrinter("color", VexConfigure_PrintConfigValue);
    addTypePrinter("font", VexConfigure_PrintConfigValue);
}

void VexConfigure::freeRecord(Gx_ConfigureSpec* table, void* widgRec)
{
    if (!table || !widgRec)
        return;
    GxConfigure::freeStrings(table, widgRec);
    char* record = static_cast<char*>(widgRec);
    // The walk ends at a null type or at an "end" row, so a table must finish with one of them.
    for (Gx_ConfigureSpec* spec = table; spec->type && std::strcmp(spec->type, "end") != 0;
         ++spec) {
        if (isType(spec, "color"))
            Vex_ClearColor(reinterpret_cast<Vex_Color*>(record + spec->offset));
        else if (isType(spec, "font"))
            Vex_ClearFont(reinterpret_cast<Vex_Font*>(record + spec->offset));
    }
}

int VexConfigure_ParseConfigValue(Gx_ConfigureSpec* spec, char* value, char* widgRec)
{
    if (isType(spec, "color")) {
        const int r = Vex_ParseColor(value, reinterpret_cast<Vex_Color*>(widgRec + spec->offset));
        if (r == -1)
            return gx_register_error(0, "VexConfigure_ParseConfigValue: Vex_ParseColor() error for %s.\n",
                                     spec->name);
        // A result of 1 marks the row as changed; other results apart from -1 also succeed but
        // leave the flag as it was.
        if (r == 1)
            spec->specFlags |= GX_CONFIGURE_CHANGED;
        return 0;
    }
    if (isType(spec, "font")) {
        // An empty value on a row that permits null is refused before the font parser sees it.
        // Without that flag, even an empty value goes on to Vex_ParseFont.
        if ((spec->specFlags & GX_CONFIGURE_NULL_OK) && (!value || !*value))
            return gx_register_error(
                0, "VexConfigure_ParseConfigValue: Cannot set GX_CONFIGURE_NULL_OK for font value for %s.\n",
                spec->name);
        const int r = Vex_ParseFont(value, reinterpret_cast<Vex_Font*>(widgRec + spec->offset));
        if (r == -1)
            return gx_register_error(0, "VexConfigure_ParseConfigValue: Vex_ParseFont() error for %s.\n",
                                     spec->name);
        if (r == 1)
            spec->specFlags |= GX_CONFIGURE_CHANGED;
        return 0;
    }
    return 3;
}

char* VexConfigure_PrintConfigValue(Gx_ConfigureSpec* spec, char* widgRec)
{
    if (isType(spec, "color")) {
        const auto* color = reinterpret_cast<const Vex_Color*>(widgRec + spec->offset);
        return gx_strdup(color->color_name ? color->color_name : "");
    }
    if (isType(spec, "font")) {
        const auto* font = reinterpret_cast<const Vex_Font*>(widgRec + spec->offset);
        if (!font->family)
            return gx_strdup("");
        // Family "Courier" with size 12, weight 1 and italic 0 gives "Courier 12 1 0".
        const std::string text = std::string(font->family) + " " + std::to_string(font->size) +
                                 " " + std::to_string(font->weight) + " " +
                                 std::to_string(font->italic);
        // The local string dies on return, so its characters are copied out.
        return gx_strdup(text.c_str());
    }
    return nullptr;
}
