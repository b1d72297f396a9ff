// A row of small multi-state buttons on a viewport. Each button is a text
// item painted into a named layer; a shared picker delivers mouse moves and
// presses to the button callback. Hovering a button draws it fully opaque
// and shows its tool tip; clicking it advances it to its next state and runs
// that state's command lines ("configure NAME VALUE", optionally prefixed by
// "mod=shift" or "mod=notshift") on the taskbar's own option engine, where
// maps bind their option tables so that the commands reach them.
//
// Buttons are defined by the option taskbar_buttons_definitions:
//
//   buttons_definitions &Arr{
//       zoomin &Arr{
//           description  zoom in
//           height       26
//           vex_layer    vector
//           label        +
//           action &Tbl{
//               mod=shift configure zoom 2.0
//               mod=notshift configure zoom 1.1
//           }
//       }
//       political &Arr{
//           ...
//           states &Arr{
//               on &Arr{
//                   label   P
//                   action  configure maplayer_show political
//                   order   0
//               }
//               off &Arr{
//                   label   P
//                   action  configure maplayer_hide political
//                   order   1
//                   show_not_symbol yes
//               }
//           }
//       }
//   }
//
// and placed by taskbar_buttons, one line per button: name, justification,
// x and y position expressions, and optionally the starting state:
//
//   buttons &Tbl{
//       political  neb  1.0v-2  1.0v-2  0
//       zoomin     neb  -1r-1   0r
//   }
#pragma once

#include <QPointer>

#include <vector>

#include "VexItem.h"

class KeyedMap;
class PtrList;
class VexLayer;
class VexPicker;
class VexText;
class VexTaskbar;

struct VextaskbarItem {
    QWidget* parent;                   // null
    Vex_Color background;              // taskbar_background; what "$BACKGROUND" stands for
    char* buttons_definitions_string;  // last accepted definitions text
    KeyedMap* buttons_definitions;     // button name -> VexTaskbarButtonParams*, owned
    char* buttons_string;              // last accepted placement text
    PtrList* buttons;                  // null; not used
    char* debug;                       // taskbar_debug; not read
    void* object_ptr;                  // the taskbar itself: the buttons' command target
    char* picker_name;                 // taskbar_picker_name: name of the picker to use
    VexPicker* picker;                 // the picker found or made
    VexViewport* vp;
    VexviewportItem* viewport;
};

struct VexTaskbarButtonParams {
    VexTaskbar* taskbar;   // command target
    char* description;     // tool-tip text, or null
    int width, height;     // box size of the text item; 0 fits the label
    char* vex_layer_name;  // layer to paint into
    VexLayer* vex_layer;   // found or made when placed
    VexText* vex_text;     // made when placed
    int current;           // index of the current state
    PtrList* states;       // VexTaskbarButtonStateParams* in order, or null
};

struct VexTaskbarButtonStateParams {
    VexTaskbarButtonParams* buttonparams;  // owning button
    char* label;                           // text shown on the button
    char* description;                     // or null
    PtrList* action;                       // command lines (malloc'ed texts), or null
    double opacity;                        // text item opacity
    Vex_Color fill_color;                  // text colour
    Vex_Color background_color;            // box colour
    int show_not_symbol;                   // strike the box through
    int order;                             // sort key of the state
};

class VexTaskbar : public VexItem {
public:
    // Throws "VexTaskbar::VexTaskbar: init() error." when init fails.
    explicit VexTaskbar(VexViewport* vp);
    ~VexTaskbar() override;

    // Throws "VexTaskbar::init: setParent() error." when reparenting fails.
    void init(VexViewport* vp);

    // What the options taskbar_buttons_definitions and taskbar_buttons do:
    // 0, or -1 with the messages registered. A failure keeps what was built
    // before it.
    int defineButtons(const char* text);
    int placeButtons(const char* text);

    // The text items of the placed buttons, in placement order; a host that
    // routes the mouse itself asks whether a pixel is on a button (as drawn
    // last).
    std::vector<VexText*> buttonTexts() const;
    bool buttonAt(int x, int y) const;

    // A taskbar paints nothing itself: its buttons are text items.
    void draw(QPainter&) override {}

    VextaskbarItem taskbar{};

private:
    int placeButton(const char* line, VexText** previous);
    int findLayer(VexTaskbarButtonParams* params, const char* button);
    int findPicker(const char* button);
    // Deletes the button's text item and its bindings.
    void unplace(VexTaskbarButtonParams* params);
    void freeDefinitions();
    void discardTexts();
    VexPicker* livePicker();
    // Binds the button's callback unless it is bound already.
    int bindButton(VexTaskbarButtonParams* params, const char* name);

    QPointer<VexPicker> picker_;           // guards taskbar.picker
    // Buttons whose callback is bound on picker_: placing them again keeps
    // their place in the picker's binding order, ahead of callbacks bound
    // later (a map's navigation), so a click stays the button's.
    std::vector<VexTaskbarButtonParams*> bound_;
    std::vector<QPointer<VexText>> texts_;  // text items made by placements
};

// The callback bound to the picker for each placed button; clientData is the
// button's VexTaskbarButtonParams.
int taskbar_button_callback(int event, Gx_ClientData clientData, QEvent* qevent);

// Empty text leaves the colour unchanged; "$BACKGROUND" copies the taskbar's
// background; anything else is parsed as a colour. 0 or -1.
int taskbar_get_color(VextaskbarItem* item, char* text, Vex_Color* color);
