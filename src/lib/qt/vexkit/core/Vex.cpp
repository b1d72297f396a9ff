// Colour and font values: parsing from text, copying and clearing.
#include "Vex.h"

#include <QColor>
#include <QFont>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "VexColorShare_p.h"
#include "gx_error.h"
#include "gx_text.h"

namespace {

std::vector<std::string> splitAtCommas(const char* text)
{
    std::vector<std::string> fields;
    std::string field;
    for (const char* p = text; *p; ++p) {
        if (*p == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += *p;
        }
    }
    fields.push_back(field);
    return fields;
}

// Reads a leading number; false when the field does not begin with one (a
// "nan" or "inf" is no number either).
bool leadingFloat(const std::string& field, float* value)
{
    const char* begin = field.c_str();
    char* end = nullptr;
    *value = std::strtof(begin, &end);
    return end != begin && std::isfinite(*value);
}

// Builds an HSL colour from "hue,saturation,lightness[,alpha]"; -1 after a
// registered message.
int parseHsl(const char* text, QColor** out)
{
    const std::vector<std::string> fields = splitAtCommas(text);
    if (fields.size() != 3 && fields.size() != 4)
        return gx_register_error(0, "Vex_ParseColor: Cannot create new color object.\n");
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!leadingFloat(fields[i], &v[i]))
            return gx_register_error(0, "Vex_ParseColor: Cannot parse color '%s'\n", text);
    }
    // Parts out of range are Qt's to handle: it warns and leaves the colour
    // invalid, which draws like an unknown colour name.
    QColor* color = new QColor;
    color->setHslF(v[0] / 360.0f, v[1], v[2], v[3]);
    *out = color;
    return 0;
}

// Integer with a base prefix (0 octal, 0x hexadecimal). A field without
// leading digits reads as 0; digits followed by anything else are an error.
bool parseBaseInt(const std::string& field, int* value)
{
    const char* begin = field.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 0);
    if (end == begin) {
        *value = 0;
        return true;
    }
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

bool parseWeight(const std::string& field, int* weight)
{
    static const struct {
        const char* name;
        int weight;
    } names[] = {{"Light", 25}, {"Normal", 50}, {"DemiBold", 63}, {"Bold", 75}, {"Black", 87}};
    for (const auto& n : names) {
        if (strcasecmp(field.c_str(), n.name) == 0) {
            *weight = n.weight;
            return true;
        }
    }
    // QFont weights run 0..99; -1 keeps the default.
    return parseBaseInt(field, weight) && *weight >= -1 && *weight <= 99;
}

}  // namespace

int Vex_ParseColor(char* text, Vex_Color* color)
{
    if (!color)
        return gx_register_error(0, "Vex_ParseColor: No color record.\n");
    // An empty text and a null one both mean "no colour", so that setting ""
    // twice reports a change only once.
    if (text && !*text)
        text = nullptr;
    if (Gx_Strcmp(color->color_name, text) == 0)
        return 0;

    Vex_ClearColor(color);
    if (!text)
        return 1;

    QColor* parsed = nullptr;
    if (std::strchr(text, ',')) {
        if (parseHsl(text, &parsed) != 0)
            return -1;
    } else {
        // Names Qt does not know give an invalid colour, not an error.
        parsed = new QColor(QString::fromLocal8Bit(text));
    }
    char* name = gx_strdup(text);
    if (!name) {
        delete parsed;
        return gx_register_error(1, "Vex_ParseColor: malloc() error.\n");
    }
    color->color_name = name;
    color->color = parsed;
    return 1;
}

void Vex_ClearColor(Vex_Color* color)
{
    if (!color)
        return;
    if (!vex_color_shared_name(color->color_name))
        std::free(color->color_name);
    if (!vex_color_shared_value(color->color))
        delete color->color;
    color->color_name = nullptr;
    color->color = nullptr;
}

void Vex_CopyColor(Vex_Color* from, Vex_Color* to)
{
    if (!from || !to || from == to)
        return;
    if (from->color_name && from->color && to->color_name && to->color &&
        std::strcmp(from->color_name, to->color_name) == 0)
        return;
    Vex_ClearColor(to);
    if (from->color_name)
        to->color_name = gx_strdup(from->color_name);
    if (from->color)
        to->color = new QColor(*from->color);
}

int Vex_ParseFont(char* text, Vex_Font* font)
{
    if (!font)
        return gx_register_error(0, "Vex_ParseFont: No font record.\n");
    std::vector<std::string> fields;
    if (text && gx_split_list(text, &fields) < 0)
        return gx_register_error(0, "Vex_ParseFont: Cannot parse font '%s'\n", text);
    if (fields.size() > 4)
        return gx_register_error(0, "Vex_ParseFont: Too many fields in font '%s'\n", text);

    if (fields.empty()) {
        // Blank text is no font; a change only if there was one.
        const bool changed = font->family || font->font;
        Vex_ClearFont(font);
        return changed ? 1 : 0;
    }

    int size = -1;
    if (fields.size() > 1 && !parseBaseInt(fields[1], &size))
        return gx_register_error(0, "Vex_ParseFont: Unable to parse size from '%s'.\n", text);
    int weight = -1;
    if (fields.size() > 2 && !parseWeight(fields[2], &weight))
        return gx_register_error(0, "Vex_ParseFont: Unable to parse weight from '%s'.\n", text);
    int italic = 0;
    if (fields.size() > 3 && Gx_ParseBoolean(fields[3].c_str(), &italic) != 0)
        return gx_register_error(0, "Vex_ParseFont: Unable to parse italic from '%s'.\n", text);

    const std::string& family = fields[0];
    if (Gx_Strcmp(font->family, family.c_str()) == 0 && font->size == size &&
        font->weight == weight && font->italic == italic && font->font)
        return 0;

    char* copy = gx_strdup(family.c_str());
    if (!copy)
        return gx_register_error(1, "Vex_ParseFont: malloc() error.\n");
    Vex_ClearFont(font);
    font->family = copy;
    font->size = size;
    font->weight = weight;
    font->italic = italic;
    font->font = new QFont(QString::fromLocal8Bit(copy), size, weight, italic != 0);
    return 1;
}

void Vex_ClearFont(Vex_Font* font)
{
    if (!font)
        return;
    std::free(font->family);
    delete font->font;
    font->family = nullptr;
    font->size = 0;
    font->weight = 0;
    font->italic = 0;
    font->font = nullptr;
}
