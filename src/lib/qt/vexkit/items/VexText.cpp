/*
 * Paints one text item, optionally boxed, at a point worked out from two position expressions.
 * Construction goes through init, which copies the strings and hands the option table to the
 * shared item setup. Each paint then resolves the position, draws, and stores the resulting
 * outline and box in the item. A function registered at start-up reports that stored box for other
 * texts' "r" units, so a text must be painted before others can be placed against it. A
 * process-wide cache serves the strike-through symbol images.
 */
#include "VexText.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KeyedMap.h"
#include "gx_error.h"
#include "gx_text.h"
#include "vexkit_position.h"
#include "vexkit_text.h"

namespace {

void measureTextBox(VexText* text, double* fx, double* fy, int* w, int* h)
{
    text->getBB(fx, fy, w, h);
}

// The comma expression runs the registration during static initialization; the bool exists only to
// give that call a place.
[[maybe_unused]] const bool textBoxMeasureRegistered =
    (vexkit_set_text_box_measure(&measureTextBox), true);

// Offsets are into VextextItem, so the table fits no other struct. The position expressions have
// no row, so these options cannot move a text.
Gx_ConfigureSpec textTable[] = {
    {"color", "fill", "black", offsetof(VextextItem, foreground), 0, nullptr},
    {"color", "background", nullptr, offsetof(VextextItem, background), GX_CONFIGURE_NULL_OK, nullptr},
    {"color", "outline", nullptr, offsetof(VextextItem, outline), GX_CONFIGURE_NULL_OK, nullptr},
    {"font", "font", "Helvetica 16", offsetof(VextextItem, font), 0, nullptr},
    {"double", "angle", "0.0", offsetof(VextextItem, angle), 0, nullptr},
    {"string", "justification", "sw", offsetof(VextextItem, justification), 0, nullptr},
    {"ptr", "relative", nullptr, offsetof(VextextItem, relative), GX_CONFIGURE_NULL_OK, nullptr},
    {"int", "width", "0", offsetof(VextextItem, width), GX_CONFIGURE_NULL_OK, nullptr},
    {"int", "height", "0", offsetof(VextextItem, height), GX_CONFIGURE_NULL_OK, nullptr},
    {"boolean", "show_not_symbol", "no", offsetof(VextextItem, show_not_symbol), 0, nullptr},
    {"string", "text", "", offsetof(VextextItem, text), GX_CONFIGURE_NO_DEFAULT, nullptr},
    {"double", "opacity", "1.0", offsetof(VextextItem, opacity), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame textFrame = {
    "VexText", "text", false, false, VEX_ITEM_REGISTER,
    "VexText::VexText: init() error.", "VexText::init: setParent() error.",
};

// Special-symbol pixmaps by "name:size"; made on first use, never emptied.
KeyedMap* VexText_special_symbols = nullptr;

KeyedMap& specialSymbols()
{
    if (!VexText_special_symbols)
        VexText_special_symbols = new KeyedMap();
    return *VexText_special_symbols;
}

// Sizes beyond this are no symbol anyone draws, only a large allocation.
constexpr int kMaxSymbolSize = 4096;

// The caller takes the result and must cache it. Null means an error was registered and nothing
// was allocated.
VexTextSpecialSymbol* makeSpecialSymbol(const char* name, int size)
{
    if (std::strcmp(name, "not_symbol") != 0) {
        gx_register_error(0, "VexText::makeSpecialSymbol: unrecognized name '%s'.\n", name);
        return nullptr;
    }
    if (size < 1 || size > kMaxSymbolSize) {
        gx_register_error(0, "VexText::makeSpecialSymbol: size %d out of range 1 to %d.\n", size,
                          kMaxSymbolSize);
        return nullptr;
    }
    auto* symbol = static_cast<VexTextSpecialSymbol*>(std::malloc(sizeof(VexTextSpecialSymbol)));
    if (!symbol) {
        gx_register_error(0, "VexText::makeSpecialSymbol: malloc(VexTextSpecialSymbol) error.\n");
        return nullptr;
    }
    symbol->name = gx_strdup(name);
    symbol->size = symbol->width = symbol->height = size;
    symbol->pixmap = new QPixmap(size, size);
    // A new QPixmap has undefined contents, so it is cleared to full transparency before the ring
    // is painted.
    symbol->pixmap->fill(QColor("#00000000"));

    QPainter painter(symbol->pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor("#ff0000"));
    pen.setWidthF(1.5);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, so 360 * 16 is the full circle.
    painter.drawArc(QRectF(0, 0, size, size), 0, 360 * 16);
    // Inset at which the diagonal meets the ring: radius times (1 - cos 45°). For size 20, d is
    // about 2.93 and the bar runs from (2.93, 2.93) to (17.07, 17.07).
    const double d = size * (1.0 - 0.7071067811865475) / 2.0;
    painter.drawLine(QPointF(d, d), QPointF(size - d, size - d));
    return symbol;
}

}  // namespace

// The casts select the const overload; without them this constructor would delegate to itself.
VexText::VexText(VexViewport* vp, char* text, char* xpos, char* ypos)
    : VexText(vp, static_cast<const char*>(text), static_cast<const char*>(xpos),
              static_cast<const char*>(ypos))
{
}

VexText::VexText(VexViewport* vp, const char* str, const char* xpos, const char* ypos)
    : VexItem(textFrame)
{
    construct([&] { init(vp, str, xpos, ypos); });
}

// The strings go back through free, the path through delete. The text in relative is not owned and
// is left alone.
VexText::~VexText()
{
    Vex_ClearColor(&text.foreground);
    Vex_ClearColor(&text.outline);
    Vex_ClearColor(&text.background);
    Vex_ClearFont(&text.font);
    free(text.text);
    free(text.justification);
    free(text.xpos);
    free(text.ypos);
    delete text.path;
}

void VexText::init(VexViewport* vp, const char* str, const char* xpos, const char* ypos)
{
    initItem(vp, text, textTable, [&] {
        specialSymbols();
        text.text = gx_strdup(str);
        text.xpos = gx_strdup(xpos);
        text.ypos = gx_strdup(ypos);
        text.header = {0, 0, 5000, 5000};
    });
}

// Before the first paint these are all zero; a paint that returns early leaves the previous box in
// place.
void VexText::getBB(double* fx, double* fy, int* w, int* h)
{
    *fx = text.fxbb;
    *fy = text.fybb;
    *w = text.wbb;
    *h = text.hbb;
}

QPixmap* VexText::specialSymbol(const char* name, int size)
{
    if (!name)
        name = "";
    char key[300];
    // The size is part of the key, as in "not_symbol:24", so each size gets its own image.
    snprintf(key, sizeof key, "%.255s:%d", name, size);
    KeyedMap& symbols = specialSymbols();
    if (auto* symbol = static_cast<VexTextSpecialSymbol*>(symbols.get(key)))
        return symbol->pixmap;
    VexTextSpecialSymbol* symbol = makeSpecialSymbol(name, size);
    if (!symbol) {
        gx_register_error(0, "VexText::specialSymbol: makeSpecialSymbol(%s,%d) error.\n", name, size);
        return nullptr;
    }
    // Only successes are stored, so a failing request is tried, and reported, again on the next
    // call.
    symbols.set(key, symbol);
    return symbol->pixmap;
}

void VexText::draw(QPainter& painter)
{
    VexviewportItem* vp = text.viewport;
    double x, y;
    // The null test comes first so that the position code never gets a missing viewport.
    if (!vp || vexkit_get_pixels(vp, text.xpos, text.ypos, &x, &y,
                                 static_cast<VexText*>(text.relative)) != 0)
        return;
    if (text.opacity != 1.0 && text.select == 0)
        painter.setOpacity(text.opacity);
    // Cleared before the next check so that an early return leaves null, not a dangling pointer.
    delete text.path;
    text.path = nullptr;
    // Without a font or a text colour there is nothing to draw with.
    if (!text.font.font || !text.foreground.color)
        return;
    // Font and text colour are dereferenced here, hence the check above; background and outline go
    // as pointers and may be null.
    vexkit_draw_text2(painter, vp, *text.font.font, *text.foreground.color, text.background.color,
                      text.outline.color, x, y, text.width, text.height, text.justification,
                      text.angle, text.text, text.show_not_symbol, &text.path, &text.fxbb,
                      &text.fybb, &text.wbb, &text.hbb);
}
