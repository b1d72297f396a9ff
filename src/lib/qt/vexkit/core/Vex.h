// Colours, fonts, event bindings and event conversion.
#pragma once

#include <QString>

#include "gx_names.h"

class QColor;
class QEvent;
class QFont;

// A colour value with the text it was parsed from. No colour: both null.
struct Vex_Color {
    char* color_name;
    QColor* color;
};

// A font value. No font: family and font null.
struct Vex_Font {
    char* family;
    int size;    // point size, -1 default
    int weight;  // QFont 0..99 scale, -1 default
    int italic;  // 1 italic
    QFont* font;
};

// 0 unchanged, 1 changed, -1 error (the record then holds no colour).
int Vex_ParseColor(char* text, Vex_Color* color);
inline int Vex_ParseColor(const char* text, Vex_Color* color)
{
    return Vex_ParseColor(const_cast<char*>(text), color);
}
void Vex_ClearColor(Vex_Color* color);
void Vex_CopyColor(Vex_Color* from, Vex_Color* to);

// 0 unchanged, 1 changed, -1 error (the record is then unchanged).
int Vex_ParseFont(char* text, Vex_Font* font);
inline int Vex_ParseFont(const char* text, Vex_Font* font)
{
    return Vex_ParseFont(const_cast<char*>(text), font);
}
void Vex_ClearFont(Vex_Font* font);

// Event codes of a bindings table.
enum {
    VEX_EVENT = 1,
    VEX_MOUSE_PRESS = 2,
    VEX_MOUSE_RELEASE = 3,
    VEX_MOUSE_MOVE = 4,
    VEX_MOUSE_DOUBLE_CLICK = 5,
    VEX_WHEEL = 6,
    VEX_ENTER = 7,
    VEX_LEAVE = 8,
    VEX_RESIZE = 9,
    VEX_KEY_PRESS = 10,
    VEX_KEY_RELEASE = 11,
    VEX_PAINT_STALE = 12,
    VEX_BINDINGS_END = 100
};

// Negative: error; 2: consumed; anything else: handled.
typedef int (*Vex_EventCallbackProc)(int event, Gx_ClientData clientData, QEvent* qevent);

struct Vex_Event_Callback {
    Vex_EventCallbackProc callbackProc;
    Gx_ClientData clientData;
};

struct Vex_Binding {
    int event;
    char* event_name;
    int n_callbacks;
    Vex_Event_Callback* callbacks;
};

extern Vex_Binding Vex_Bindings_Template[];

Vex_Binding* Vex_new_bindings();
void Vex_free_bindings(Vex_Binding* bindings);
int Vex_bind(Vex_Binding* bindings, const char* event_name, Vex_EventCallbackProc proc,
             Gx_ClientData clientData);
int Vex_unbind(Vex_Binding* bindings, const char* event_name, Vex_EventCallbackProc proc,
               Gx_ClientData clientData);
int Vex_process_event(Vex_Binding* bindings, int event, QEvent* qevent);

int Vex_ConvertEvent(int type, void* event, char* clientData, char** pfstr);
void Vex_ConvertButton(int button, QString* str);
void Vex_ConvertKeyMods(int keymods, QString* str);
char* Vex_qevent_type_str(QEvent* event);
