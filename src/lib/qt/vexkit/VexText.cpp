/*
 * Draws one line of text at an anchor position in a viewport, with an optional filled or outlined
 * box around it. The option table maps option names to fields of the item record, and init()
 * stores copies of the text and position there. draw() resolves the position to pixels, sizes the
 * box from the font metrics, places text and box by the justification and paints them. It also
 * records the anchor and box size, which getBB() returns, so those values date from the last
 * completed draw.
 */
#include "VexText.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "gx_text.h"
#include "vexkit_position.h"

namespace {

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

// The cast cuts towards zero, so the half is added with the sign of the value: 2.5 gives 3 and
// -2.5 gives -3.
int roundHalfAway(double v)
{
    return v >= 0.0 ? static_cast<int>(v + 0.5) : static_cast<int>(v - 0.5);
}

// Share of the width left of the anchor (jx) and of the height below it (jy).
void justificationFractions(const char* just, double* jx, double* jy)
{
    *jx = 0.0;
    *jy = 0.0;
    if (!just || !*just)
        return;
    // A missing or different second letter means centred, so "n" gives jx 0.5 and jy 1.0, while
    // "se" gives 1.0 and 0.0.
    auto horizontal = [](char c) { return c == 'e' ? 1.0 : c == 'w' ? 0.0 : 0.5; };
    switch (just[0]) {
    case 'n': *jx = horizontal(just[1]); *jy = 1.0; break;
    case 's': *jx = horizontal(just[1]); *jy = 0.0; break;
    case 'e': *jx = 1.0; *jy = 0.5; break;
    case 'w': *jx = 0.0; *jy = 0.5; break;
    case 'c': *jx = 0.5; *jy = 0.5; break;
    default: break;
    }
}

}  // namespace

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

VexText::~VexText()
{
    // The record owns its colours, font, copied texts and box path. The relative item is only
    // referred to, so it is not released here.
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
        text.text = gx_strdup(str);
        text.xpos = gx_strdup(xpos);
        text.ypos = gx_strdup(ypos);
        text.header = {0, 0, 5000, 5000};
    });
}

void VexText::getBB(double* fx, double* fy, int* w, int* h)
{
    *fx = text.fxbb;
    *fy = text.fybb;
    *w = text.wbb;
    *h = text.hbb;
}

void VexText::draw(QPainter& painter)
{
    VexviewportItem* vp = text.viewport;
    double x, y;
    if (!vp || vexkit_get_pixels(vp, text.xpos, text.ypos, &x, &y,
                                 static_cast<VexText*>(text.relative)) != 0)
        return;
    if (text.opacity != 1.0 && text.select == 0)
        painter.setOpacity(text.opacity);
    // The old box goes before the test for empty text, so an item without text keeps no path from
    // an earlier draw.
    delete text.path;
    text.path = nullptr;
    if (!text.text || !*text.text || !text.font.font)
        return;

    // Unrotated drawing only, until the shared boxed-text drawing function
    // takes over this part. The box: 10 pixels wider than the text and
    // taller than the font's ascent unless its size is fixed; the text sits
    // centred in it.
    const QFont& font = *text.font.font;
    const QFontMetrics metrics(font);
    const int w = metrics.boundingRect(QString::fromLocal8Bit(text.text)).width();
    // With a text 60 pixels wide and an ascent of 15 the automatic box is 70 by 25.
    const int wb = text.width > 0 ? text.width : w + 10;
    const int hb = text.height > 0 ? text.height : metrics.ascent() + 10;
    const int h = metrics.tightBoundingRect(QString::fromLocal8Bit(text.text)).height();

    double jx, jy;
    justificationFractions(text.justification, &jx, &jy);
    // The position counts from the lower left corner inside the margins with y upwards, while
    // painter coordinates grow downwards, hence the subtraction for y.
    const double cx = vp->header.x1 + vp->mleft + x;
    const double cy = vp->header.y2 - vp->mbottom - y;
    // A third letter 'b', as in "seb", makes the anchor apply to the box instead of the text. The
    // length is tested first so that a short text is not read past its end.
    const bool boxJustified = text.justification && strlen(text.justification) >= 3 &&
                              text.justification[2] == 'b';
    int ix, iy, ixb, iyb;
    // For "seb" at cx 200, cy 300 with w 60, h 12 and a 70 by 25 box, the box starts at (130, 275)
    // and the text baseline at (135, 293).
    if (boxJustified) {
        ixb = roundHalfAway(cx - jx * wb);
        iyb = roundHalfAway(cy - (1.0 - jy) * hb);
        ix = ixb + (wb - w) / 2;
        iy = iyb + (hb + h) / 2;
    } else {
        // With the same numbers "se" puts the text at (140, 300) and the box around it at (135,
        // 282).
        ix = roundHalfAway(cx - jx * w);
        iy = roundHalfAway(cy + jy * h);
        ixb = ix - (wb - w) / 2;
        iyb = iy - (hb + h) / 2;
    }

    const QColor* fill = text.background.color;
    const QColor* line = text.outline.color;
    if (fill || line) {
        text.path = new QPainterPath();
        text.path->addRect(ixb, iyb, wb, hb);
        painter.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
        painter.setPen(line ? QPen(*line, 1) : QPen(Qt::NoPen));
        painter.drawPath(*text.path);
    }
    // The box was drawn with the outline pen, so the text colour has to be set after it.
    if (text.foreground.color)
        painter.setPen(QPen(*text.foreground.color));
    painter.setFont(font);
    painter.drawText(ix, iy, QString::fromLocal8Bit(text.text));

    // This is the anchor as resolved in the viewport, before margins and the y flip, not a corner
    // of the box.
    text.fxbb = x;
    text.fybb = y;
    text.wbb = wb;
    text.hbb = hb;
}
