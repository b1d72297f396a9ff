// Colours that many records hold alike (every event symbol's outline, the
// fill of a depth): one name and one QColor kept for the whole process and
// shared by the records, instead of two small allocations in each (about
// 64 bytes a colour, most of it allocator overhead). Vex_ClearColor leaves
// shared colours alone; code that changes a colour in place unshares it
// first. Used for the colours codings give to point records only: colours
// copied with Vex_CopyColor stay their owners' own.
#pragma once

#include <QColor>

#include "Vex.h"

// Sets *to (cleared first) to the shared colour of that name and value.
// False, *to untouched, when the store is full.
bool vex_color_share(Vex_Color* to, const char* name, const QColor& value);
// Vex_CopyColor, sharing the copy where the store has room.
void vex_color_copy_shared(Vex_Color* from, Vex_Color* to);
// Whether a name or value is a shared one (null is not), and whether
// either of a colour's is.
bool vex_color_shared_name(const char* name);
bool vex_color_shared_value(const QColor* value);
bool vex_color_is_shared(const Vex_Color& color);
// Gives the colour its own name and value, so that it can be changed in
// place without changing the others that share it.
void vex_color_unshare(Vex_Color* color);
