/*
 * Turns two configuration texts into a row of clickable text buttons on a viewport: one text
 * defines the buttons and their states, the other places them. The definitions must come first,
 * since placing looks up each name in the map they fill. Placing creates a text item per line,
 * finds or creates its layer and the shared picker, and binds one callback per button record. A
 * press moves the button to its next state, redraws it and runs that state's command lines on the
 * taskbar itself. The map's records are freed here by hand, while text items are held through
 * guarded pointers because others may delete them first.
 */
#include "VexTaskbar.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KeyedMap.h"
#include "ParamTree.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "VexPicker.h"
#include "VexText.h"
#include "gx_error.h"
#include "gx_names.h"
#include "gx_text.h"
#include "vexkit_names.h"

namespace {

// Buffer sizes of the text lookups (with the terminating null).
constexpr size_t kLabelSize = 32;
constexpr size_t kLayerNameSize = 256;
constexpr size_t kTextSize = 512;
// Longest fields of a placement line.
constexpr size_t kNameMax = 127;
constexpr size_t kJustificationMax = 7;
constexpr size_t kPositionMax = 127;

// The option code hands over a plain record, so the way back to the C++ object is object_ptr,
// which init() sets. Without it a text could not reach defineButtons().
int taskbar_parse_buttons_definitions(Gx_ConfigureSpec*, Gx_ClientData, char* value, char* widgRec, int)
{
    auto* item = reinterpret_cast<VextaskbarItem*>(widgRec);
    return static_cast<VexTaskbar*>(item->object_ptr)->defineButtons(value);
}

int taskbar_parse_buttons(Gx_ConfigureSpec*, Gx_ClientData, char* value, char* widgRec, int)
{
    auto* item = reinterpret_cast<VextaskbarItem*>(widgRec);
    return static_cast<VexTaskbar*>(item->object_ptr)->placeButtons(value);
}

// The custom rows address their stored text through the offset.
char* taskbar_print_text(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    // The offset leads to the field that holds the string pointer, not to the characters, hence
    // the double pointer. The caller gets a copy, so the record keeps its own string.
    const char* text = *reinterpret_cast<char**>(widgRec + offset);
    return text ? gx_strdup(text) : nullptr;
}

Gx_CustomOption definitionsOption = {taskbar_parse_buttons_definitions, taskbar_print_text, nullptr};
Gx_CustomOption buttonsOption = {taskbar_parse_buttons, taskbar_print_text, nullptr};

// The two custom strings are set by defineButtons() and placeButtons(), and init() and the
// destructor free them before they call freeRecord().
Gx_ConfigureSpec taskbarTable[] = {
    {"color", "taskbar_background", nullptr, offsetof(VextaskbarItem, background),
     GX_CONFIGURE_NULL_OK, nullptr},
    {"custom", "taskbar_buttons_definitions", nullptr,
     offsetof(VextaskbarItem, buttons_definitions_string), GX_CONFIGURE_NULL_OK, &definitionsOption},
    {"custom", "taskbar_buttons", nullptr, offsetof(VextaskbarItem, buttons_string),
     GX_CONFIGURE_NULL_OK, &buttonsOption},
    {"string", "taskbar_picker_name", nullptr, offsetof(VextaskbarItem, picker_name),
     GX_CONFIGURE_NULL_OK, nullptr},
    {"string", "taskbar_debug", "", offsetof(VextaskbarItem, debug), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame taskbarFrame = {
    "VexTaskbar", "taskbar", false, false, VEX_ITEM_NONE,
    "VexTaskbar::VexTaskbar: init() error.", "VexTaskbar::init: setParent() error.",
};

// Null for a record without a state list, which is what readButton() makes of an empty states
// block.
VexTaskbarButtonStateParams* stateAt(const VexTaskbarButtonParams* params, int i)
{
    return params->states ? static_cast<VexTaskbarButtonStateParams*>(params->states->get(i)) : nullptr;
}

// Accepts a half-filled record, because records start zeroed and fields not yet reached are null.
// Each part goes the way it was made: strings and the record itself with free(), the action list
// with delete.
void freeState(VexTaskbarButtonStateParams* state)
{
    if (!state)
        return;
    free(state->label);
    free(state->description);
    if (state->action) {
        for (void* line : *state->action)
            free(line);
        delete state->action;
    }
    Vex_ClearColor(&state->fill_color);
    Vex_ClearColor(&state->background_color);
    free(state);
}

// Releases the record and its states; the text item is the taskbar's.
void freeButton(VexTaskbarButtonParams* params)
{
    if (!params)
        return;
    // The list holds untyped pointers, so the states are freed one by one before the list goes.
    if (params->states) {
        for (void* state : *params->states)
            freeState(static_cast<VexTaskbarButtonStateParams*>(state));
        delete params->states;
    }
    free(params->description);
    free(params->vex_layer_name);
    free(params);
}

using ButtonPtr = std::unique_ptr<VexTaskbarButtonParams, void (*)(VexTaskbarButtonParams*)>;
using StatePtr = std::unique_ptr<VexTaskbarButtonStateParams, void (*)(VexTaskbarButtonStateParams*)>;

// Compares instead of subtracting: for orders such as 2000000000 and -2000000000 the difference
// would not fit an int.
int compareOrder(const void* a, const void* b)
{
    const int oa = static_cast<const VexTaskbarButtonStateParams*>(a)->order;
    const int ob = static_cast<const VexTaskbarButtonStateParams*>(b)->order;
    return oa < ob ? -1 : oa > ob ? 1 : 0;
}

// Reads the state keys of `block` (a state block, or a button block without
// states) into a new record.
int taskbar_parse_button_state(VextaskbarItem* item, const ParamTree& block,
                               VexTaskbarButtonStateParams** result)
{
    // Zeroed memory lets freeState() clean up from any early return below, and it gives order and
    // show_not_symbol their default of 0.
    StatePtr state(static_cast<VexTaskbarButtonStateParams*>(calloc(1, sizeof(VexTaskbarButtonStateParams))),
                   freeState);
    if (!state)
        return gx_register_error(1, "taskbar_parse_button_state: malloc(state) error.\n");

    char label[kLabelSize] = "";
    if (block.getText("label", true, label, sizeof label) != 0)
        return gx_register_error(1, "taskbar_parse_button_state: parse_param(label) error.\n");
    state->label = gx_strdup(label);

    // An action is mandatory and may be one text or a list. A single text becomes a list of one
    // entry, so the button callback has one form to handle.
    switch (block.kind("action")) {
    case PARAM_ABSENT:
        return gx_register_error(0, "taskbar_parse_button_state: action not found.\n");
    case PARAM_TEXT: {
        char line[kTextSize] = "";
        if (block.getText("action", true, line, sizeof line) != 0)
            return gx_register_error(0, "taskbar_parse_button_state: parse_param(action) error.\n");
        state->action = new (std::nothrow) PtrList;
        if (!state->action)
            return gx_register_error(1, "taskbar_parse_button_state: newtbl(action) error.\n");
        state->action->append(gx_strdup(line));
        break;
    }
    default: {
        PtrList* lines = nullptr;
        if (block.getList("action", true, &lines) != 0)
            return gx_register_error(1, "taskbar_parse_button_state: parse_param(action) error.\n");
        // The entries belong to the tree; keep copies.
        state->action = new PtrList;
        for (void* line : *lines)
            state->action->append(gx_strdup(static_cast<const char*>(line)));
        // The list object is ours to delete, though its entries are not.
        delete lines;
        break;
    }
    }

    int visibility = 1;  // read for its check only
    if (block.getInt("visibility", false, &visibility) != 0)
        return gx_register_error(1, "taskbar_parse_button_state: parse_param(visibility) error.\n");
    // Needs a default of its own, since the zeroed record would make a state without this key
    // fully transparent.
    state->opacity = 1.0;
    if (block.getDouble("opacity", false, &state->opacity) != 0)
        return gx_register_error(1, "taskbar_parse_button_state: parse_param(opacity) error.\n");
    if (block.getInt("order", false, &state->order) != 0)
        return gx_register_error(1, "taskbar_parse_button_state: parse_param(order) error.\n");
    if (block.getBoolean("show_not_symbol", false, &state->show_not_symbol) != 0)
        return gx_register_error(1, "taskbar_parse_button_state: parse_param(show_not_symbol) error.\n");

    struct ColorKey {
        const char* key;
        const char* preset;
        Vex_Color* color;
        const char* lookupError;
    };
    const ColorKey colors[] = {
        {"fill_color", "black", &state->fill_color,
         "taskbar_parse_button_state: parse_param(fill_color) error.\n"},
        {"background_color", "white", &state->background_color,
         "taskbar_parse_button_state: parse_param(background_color) error.\n"},
    };
    for (const ColorKey& c : colors) {
        // The preset goes in first. An absent key leaves the text empty, taskbar_get_color() then
        // returns without touching the colour, and the fill stays black or the background white.
        Vex_ParseColor(c.preset, c.color);
        char text[kTextSize] = "";
        if (block.getText(c.key, false, text, sizeof text) != 0)
            return gx_register_error(1, "%s", c.lookupError);
        if (taskbar_get_color(item, text, c.color) != 0)
            return gx_register_error(0, "taskbar_parse_button_state: taskbar_get_color(%s) error.\n", text);
    }

    // Stays null without the key; composeToolTip() then adds no line for this state.
    if (block.getString("description", false, &state->description) != 0)
        return gx_register_error(1, "taskbar_parse_button_state: parse_param(description) error.\n");
    *result = state.release();
    return 0;
}

// The first line of the tool tip is the button's description; each state
// with a description of its own adds a line.
void composeToolTip(VexTaskbarButtonParams* params)
{
    bool any = false;
    // With the description "Filter" and a state "BP" described as "on", the tip reads "Filter" and
    // below it "   BP - on", or "   not BP - on" if show_not_symbol is set. A missing button
    // description leaves the first line empty.
    std::string tip = params->description ? params->description : "";
    for (void* p : *params->states) {
        const auto* state = static_cast<const VexTaskbarButtonStateParams*>(p);
        if (!state->description)
            continue;
        any = true;
        tip += "\n   ";
        if (state->show_not_symbol)
            tip += "not ";
        tip += state->label;
        tip += " - ";
        tip += state->description;
    }
    // Without state descriptions the button keeps its own text, which may be null; the callback
    // then shows no tip.
    if (!any)
        return;
    // The old text can go now, because the tip already holds a copy of it.
    free(params->description);
    params->description = gx_strdup(tip.c_str());
}

// Reads one button definition.
int readButton(VextaskbarItem* item, const ParamTree& definitions, const char* name,
               VexTaskbarButtonParams** result)
{
    const char* fn = "taskbar_parse_buttons_definitions";
    // This block and the states block below belong to the tree and are not freed here.
    const ParamTree* block = nullptr;
    if (definitions.getMap(name, true, &block) != 0)
        return gx_register_error(1, "%s: parse_param(%s) error.\n", fn, name);
    const ParamTree* states = nullptr;
    if (block->getMap("states", false, &states) != 0)
        return gx_register_error(1, "%s: parse_param(%s->states) error.\n", fn, name);

    // Without states the button block is its own single state.
    StatePtr single(nullptr, freeState);
    if (!states) {
        VexTaskbarButtonStateParams* state = nullptr;
        if (taskbar_parse_button_state(item, *block, &state) != 0)
            return gx_register_error(0, "%s: taskbar_parse_button_state(%s) error.\n", fn, name);
        // Held here until the button record exists, so that the error returns in between release
        // it.
        single.reset(state);
    }

    int width = 0, height = 0;
    char layer[kLayerNameSize] = "";
    char* description = nullptr;
    if (block->getInt("width", false, &width) != 0)
        return gx_register_error(1, "%s: parse_param(%s->width) error.\n", fn, name);
    if (block->getInt("height", false, &height) != 0)
        return gx_register_error(1, "%s: parse_param(%s->height) error.\n", fn, name);
    if (block->getText("vex_layer", true, layer, sizeof layer) != 0)
        return gx_register_error(1, "%s: parse_param(%s->vex_layer) error.\n", fn, name);
    if (block->getString("description", false, &description) != 0)
        return gx_register_error(1, "%s: parse_param(%s->description) error.\n", fn, name);

    ButtonPtr params(static_cast<VexTaskbarButtonParams*>(calloc(1, sizeof(VexTaskbarButtonParams))),
                     freeButton);
    if (!params) {
        // The description has no owner until the record takes it, so this one return must free it
        // by hand. The lookups above fail before it is allocated or are the lookup of the
        // description itself.
        free(description);
        return gx_register_error(1, "%s: malloc(params) error.\n", fn);
    }
    params->taskbar = static_cast<VexTaskbar*>(item->object_ptr);
    params->description = description;
    params->width = width;
    params->height = height;
    params->vex_layer_name = gx_strdup(layer);

    // The single state was read from the button's own block, so its description is the button's.
    // This path skips composeToolTip(), which would show the same text twice.
    if (single) {
        // Each state points back to its button; the list takes the state over from the smart
        // pointer, and freeButton() frees it later.
        single->buttonparams = params.get();
        params->states = new PtrList;
        params->states->append(single.release());
        *result = params.release();
        return 0;
    }

    std::unique_ptr<PtrList> names(states->keys());
    // An empty states block is not an error. The record goes out without a state list: it can
    // still be placed, but shows no label and ignores the mouse.
    if (!names || names->empty()) {
        gx_clear_register(0);
        *result = params.release();
        return 0;
    }
    params->states = new PtrList;
    for (void* key : *names) {
        const char* stateName = static_cast<const char*>(key);
        const ParamTree* stateBlock = nullptr;
        // On a failure here params frees the record together with the states appended so far.
        if (states->getMap(stateName, true, &stateBlock) != 0)
            return gx_register_error(1, "%s: parse_param(%s) error.\n", fn, stateName);
        VexTaskbarButtonStateParams* state = nullptr;
        if (taskbar_parse_button_state(item, *stateBlock, &state) != 0)
            return gx_register_error(0, "%s: taskbar_parse_button_state(%s) error.\n", fn, stateName);
        state->buttonparams = params.get();
        params->states->append(state);
    }
    // Sorting fixes both the cycle a press steps through and the meaning of the starting value in
    // a placement line. It comes before the tool tip so that the tip's lines follow the same
    // order.
    params->states->sort(compareOrder);
    composeToolTip(params.get());
    *result = params.release();
    return 0;
}

// Shows the button's current state on its text item.
void showState(VexTaskbarButtonParams* params)
{
    // Does nothing for a button that has no states or is not placed, so callers need not check.
    const VexTaskbarButtonStateParams* state = stateAt(params, params->current);
    if (!state || !params->vex_text)
        return;
    char opacity[64], notSymbol[16];
    // Numbers are passed as text like the other options: an opacity of 0.5 becomes "0.500000".
    snprintf(opacity, sizeof opacity, "%f", state->opacity);
    snprintf(notSymbol, sizeof notSymbol, "%d", state->show_not_symbol);
    const char* background = state->background_color.color_name;
    const char* fill = state->fill_color.color_name;
    params->vex_text->configure("text", state->label, "opacity", opacity, "show_not_symbol", notSymbol,
                                "background", background ? background : "", "fill", fill ? fill : "",
                                nullptr);
}

// "configure NAME VALUE", run always, or after "mod=shift" / "mod=notshift"
// only with Shift held / not held. Anything else is not a command. The
// value goes in as text: a command line never sets a pointer option.
void runCommand(GxConfigure* target, const char* line, bool shift)
{
    std::vector<std::string> fields;
    const int n = gx_split_list(line, &fields);
    size_t first = 0;
    if (n == 4) {
        // "mod=shift configure NAME VALUE" has four fields: with Shift held, first moves to 1 and
        // the rest is read as a three-field command; without Shift the line is dropped.
        const bool wanted = (fields[0] == "mod=shift" && shift) || (fields[0] == "mod=notshift" && !shift);
        if (!wanted)
            return;
        first = 1;
    } else if (n != 3) {
        return;
    }
    if (fields[first] != "configure")
        return;
    target->configureValue(fields[first + 1].c_str(), fields[first + 2].c_str());
}

bool parseStart(const std::string& text, int* start)
{
    // strtol() sets errno on overflow but does not reset it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    // Refuses an empty text (nothing read), "3x" (characters left over) and numbers beyond int,
    // which a 64-bit long can hold. *start is then left as it was.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *start = static_cast<int>(v);
    return true;
}

// The child of `parent` of type T that was registered as `object`. Named
// objects are untyped; only a live child of the expected class is used.
template <class T>
T* childAs(QWidget* parent, void* object)
{
    if (!parent || !object)
        return nullptr;
    // The given pointer may be to a deleted object, so it is compared but not dereferenced. Two
    // comparisons are needed because the address of a T and that of its QWidget base can differ.
    for (QObject* child : parent->children()) {
        T* typed = dynamic_cast<T*>(child);
        if (typed && (static_cast<void*>(typed) == object ||
                      static_cast<void*>(static_cast<QWidget*>(typed)) == object))
            return typed;
    }
    return nullptr;
}

// Layers are shared named objects that others may delete first (a viewport
// deletes its children in creation order): only a live one is touched.
VexLayer* liveLayer(VexViewport* vp, VexLayer* layer)
{
    return childAs<VexLayer>(vp, layer);
}

void markStale(VexTaskbarButtonParams* params)
{
    // The record's layer pointer is not guarded and may outlive the layer, so it goes through
    // liveLayer() first.
    if (VexLayer* layer = liveLayer(params->taskbar->taskbar.vp, params->vex_layer))
        layer->setStale();
}

}  // namespace

int taskbar_get_color(VextaskbarItem* item, char* text, Vex_Color* color)
{
    // Null or empty text means "not given" and leaves the colour alone; callers set their default
    // beforehand.
    if (!text || !*text)
        return 0;
    // This word takes the taskbar's background as it is at this moment. A later change of the
    // background does not reach states that are already parsed.
    if (strcmp(text, "$BACKGROUND") == 0) {
        Vex_CopyColor(&item->background, color);
        return 0;
    }
    if (Vex_ParseColor(text, color) < 0)
        return gx_register_error(0, "taskbar_get_color: Illegal color specification \"%s\"\n", text);
    return 0;
}

int taskbar_button_callback(int event, Gx_ClientData clientData, QEvent* qevent)
{
    auto* params = static_cast<VexTaskbarButtonParams*>(clientData);
    // The check for an empty list also protects the modulo in the press branch from dividing by
    // zero.
    if (!params || !params->states || params->states->empty() || !params->vex_text)
        return 0;
    if (event != VEX_MOUSE_MOVE && event != VEX_MOUSE_PRESS)
        return 0;
    auto* mouse = dynamic_cast<QMouseEvent*>(qevent);
    if (!mouse)
        return 0;
    VexText* text = params->vex_text;
    VextextItem& item = text->text;

    if (event == VEX_MOUSE_MOVE) {
        // An item without a path counts as outside.
        const bool inside = item.path && item.path->contains(mouse->localPos());
        // Only a change between outside and inside does anything; moves within the button neither
        // redraw it nor open the tip again.
        if (inside && !item.select) {
            item.select = 1;
            markStale(params);
            // Qt hides the tip after 5000 ms, or sooner if the cursor leaves the 100 by 100
            // rectangle given here.
            if (params->description)
                QToolTip::showText(mouse->globalPos(), QString::fromLocal8Bit(params->description), text,
                                   QRect(mouse->pos(), QSize(100, 100)), 5000);
            text->update();
        } else if (!inside && item.select) {
            item.select = 0;
            markStale(params);
            text->update();
        }
        return 0;
    }

    // A press does not test the path again: it relies on an earlier move having selected the
    // button.
    if (!item.select)
        return 0;
    // Wraps around: with three states, 2 is followed by (2 + 1) % 3 = 0. A button with one state
    // stays at 0 and runs its action on every press.
    params->current = (params->current + 1) % params->states->size();
    showState(params);
    markStale(params);
    text->update();

    // A command may redefine the buttons and free this record: take what
    // is needed first.
    std::vector<std::string> lines;
    // current has already advanced, so these are the lines of the state now shown, not of the one
    // that was pressed.
    if (const PtrList* action = stateAt(params, params->current)->action)
        for (void* line : *action)
            lines.emplace_back(static_cast<const char*>(line));
    VexTaskbar* target = params->taskbar;
    const bool shift = mouse->modifiers() & Qt::ShiftModifier;
    // params must not be used from here on, which is why the target and the Shift state were read
    // before the loop.
    for (const std::string& line : lines)
        runCommand(target, line.c_str(), shift);
    return 2;
}

VexTaskbar::VexTaskbar(VexViewport* vp) : VexItem(taskbarFrame)
{
    construct([&] { init(vp); });
}

VexTaskbar::~VexTaskbar()
{
    // Goes first, because unbinding and discarding the texts still need the picker and the
    // viewport from the record.
    freeDefinitions();
    free(taskbar.buttons_definitions_string);
    free(taskbar.buttons_string);
    VexConfigure::freeRecord(taskbarTable, &taskbar);
}

void VexTaskbar::init(VexViewport* vp)
{
    // A repeated init starts over.
    freeDefinitions();
    free(taskbar.buttons_definitions_string);
    free(taskbar.buttons_string);
    VexConfigure::freeRecord(taskbarTable, &taskbar);
    // Cleared after freeDefinitions(), which needs the live picker to take the old bindings off.
    picker_ = nullptr;
    // The first callback stores the object pointer that the custom option parsers depend on.
    initItem(vp, taskbar, taskbarTable, [&] { taskbar.object_ptr = this; },
             [&] {
                 // It has no drawing of its own and must not take the
                 // input meant for the picker.
                 setAttribute(Qt::WA_TransparentForMouseEvents);
                 hide();
             });
}

// Entries whose item was deleted elsewhere have become null and are left out.
std::vector<VexText*> VexTaskbar::buttonTexts() const
{
    std::vector<VexText*> out;
    for (const QPointer<VexText>& text : texts_)
        if (text)
            out.push_back(text.data());
    return out;
}

bool VexTaskbar::buttonAt(int x, int y) const
{
    // Hidden items, and items that have no path yet, do not count as hit.
    for (const VexText* text : buttonTexts())
        if (text->isVisible() && text->text.path && text->text.path->contains(QPointF(x, y)))
            return true;
    return false;
}

VexPicker* VexTaskbar::livePicker()
{
    // picker_ is the guard for the plain pointer in the record: once the guard is null, the
    // record's pointer is cleared too. Read the picker through this method, not from the record.
    if (!picker_)
        taskbar.picker = nullptr;
    return taskbar.picker;
}

void VexTaskbar::unplace(VexTaskbarButtonParams* params)
{
    // bound_ lists the records whose callbacks sit on the picker. The picker holds the record's
    // address as client data, so this must run before a record is freed. A record that is not
    // bound just loses its text item.
    const auto at = std::find(bound_.begin(), bound_.end(), params);
    if (at != bound_.end()) {
        bound_.erase(at);
        if (VexPicker* picker = livePicker()) {
            picker->unbind("mousePressEvent", taskbar_button_callback, params);
            picker->unbind("mouseMoveEvent", taskbar_button_callback, params);
        }
    }
    params->vex_text = nullptr;
}

int VexTaskbar::bindButton(VexTaskbarButtonParams* params, const char* name)
{
    VexPicker* picker = livePicker();
    if (!picker) {
        // Having no picker is not an error: the button is still drawn. Whatever bound_ lists
        // belonged to a picker that is gone.
        bound_.clear();
        return 0;
    }
    // A record that is placed again, or listed twice, keeps the pair of bindings it has.
    if (std::find(bound_.begin(), bound_.end(), params) != bound_.end())
        return 0;
    try {
        picker->bind("mousePressEvent", taskbar_button_callback, params);
        picker->bind("mouseMoveEvent", taskbar_button_callback, params);
    } catch (const char* message) {
        // If the second binding fails the first is taken back, so a record is either fully bound
        // and listed in bound_ or neither.
        picker->unbind("mousePressEvent", taskbar_button_callback, params);
        return gx_register_error(0, "taskbar_parse_buttons: %s: %s\n", name, message);
    }
    bound_.push_back(params);
    return 0;
}

void VexTaskbar::freeDefinitions()
{
    if (taskbar.buttons_definitions) {
        for (const auto& entry : *taskbar.buttons_definitions) {
            auto* params = static_cast<VexTaskbarButtonParams*>(entry.second);
            // Unbinding comes before freeing; otherwise the picker could call back with a freed
            // record.
            unplace(params);
            freeButton(params);
        }
        delete taskbar.buttons_definitions;
        taskbar.buttons_definitions = nullptr;
    }
    // Runs even without definitions, so that no text item is left behind.
    discardTexts();
}

void VexTaskbar::discardTexts()
{
    // Texts refer to each other for their positions: they go together, and
    // their layers are redrawn without them.
    for (const QPointer<VexText>& text : texts_) {
        // The item may have been deleted along with other children of the viewport.
        if (!text)
            continue;
        if (VexLayer* layer = liveLayer(taskbar.vp, text->itemLayer()))
            layer->setStale();
        delete text.data();
    }
    texts_.clear();
}

int VexTaskbar::defineButtons(const char* text)
{
    const char* fn = "taskbar_parse_buttons_definitions";
    // Dropped before anything is parsed, so a text that fails leaves the option null. Old buttons
    // go as well, placed ones included, and must be placed again after new definitions.
    free(taskbar.buttons_definitions_string);
    taskbar.buttons_definitions_string = nullptr;
    freeDefinitions();
    if (!text)
        return 0;

    std::unique_ptr<ParamTree> tree(ParamTree::compile(text));
    if (!tree)
        return gx_register_error(0, "%s: pfcompile(%s) error.\n", fn, text);
    const ParamTree* definitions = nullptr;
    if (tree->getMap("buttons_definitions", true, &definitions) != 0)
        return gx_register_error(1, "%s: parse_param(buttons_definitions) error.\n", fn);
    taskbar.buttons_definitions = new (std::nothrow) KeyedMap;
    if (!taskbar.buttons_definitions)
        return gx_register_error(1, "%s: newarr(buttons_definitions) error.\n", fn);

    std::unique_ptr<PtrList> names(definitions->keys());
    // A block without buttons is accepted and leaves an empty map, which still satisfies the check
    // in placeButtons().
    if (!names || names->empty()) {
        gx_clear_register(0);
        return 0;
    }
    for (void* key : *names) {
        const char* name = static_cast<const char*>(key);
        VexTaskbarButtonParams* params = nullptr;
        // Buttons read before the bad one stay in the map, and the next freeDefinitions() releases
        // them.
        if (readButton(&taskbar, *definitions, name, &params) != 0)
            return -1;
        taskbar.buttons_definitions->set(name, params);
    }
    taskbar.buttons_definitions_string = gx_strdup(text);
    return 0;
}

int VexTaskbar::placeButtons(const char* text)
{
    const char* fn = "taskbar_parse_buttons";
    free(taskbar.buttons_string);
    taskbar.buttons_string = nullptr;
    if (!text)
        return 0;
    // A null map means that no definitions were read. An empty one passes, but each name looked up
    // in it is then reported as not found.
    if (!taskbar.buttons_definitions)
        return gx_register_error(
            1, "%s: Must define taskbar buttons with buttons_definitions configuration first\n", fn);

    // Copies are needed because the list entries belong to the tree, which is destroyed at the end
    // of the block below.
    std::vector<std::string> lines;
    {
        std::unique_ptr<ParamTree> tree(ParamTree::compile(text));
        if (!tree)
            return gx_register_error(0, "%s: pfcompile(%s) error.\n", fn, text);
        PtrList* list = nullptr;
        if (tree->getList("buttons", true, &list) != 0)
            return gx_register_error(1, "%s: parse_param(buttons) error.\n", fn);
        for (void* line : *list)
            lines.emplace_back(static_cast<const char*>(line));
        delete list;
    }

    // A new placement replaces the earlier one. Buttons placed again keep
    // their bindings; the others lose theirs once the new placement is made.
    for (const auto& entry : *taskbar.buttons_definitions)
        static_cast<VexTaskbarButtonParams*>(entry.second)->vex_text = nullptr;
    discardTexts();

    // Each button is positioned relative to the one before it; the first gets null.
    VexText* previous = nullptr;
    int result = 0;
    for (const std::string& line : lines) {
        // The first bad line ends the placement. Buttons placed before it stay, and the steps
        // after the loop still run for them.
        if (placeButton(line.c_str(), &previous) != 0) {
            result = -1;
            break;
        }
    }
    for (const auto& entry : *taskbar.buttons_definitions) {
        auto* params = static_cast<VexTaskbarButtonParams*>(entry.second);
        // No text item here means that the button is not part of this placement, so bindings left
        // from an earlier one are removed.
        if (!params->vex_text)
            unplace(params);
    }
    // The text items were stacked over the picker: raise it again so that
    // the input reaches it.
    if (VexPicker* picker = livePicker())
        picker->raise();
    // The text is kept only for a complete placement; after a failure the option stays null.
    if (result == 0)
        taskbar.buttons_string = gx_strdup(text);
    return result;
}

int VexTaskbar::placeButton(const char* line, VexText** previous)
{
    const char* fn = "taskbar_parse_buttons";
    std::vector<std::string> fields;
    // The fields are the button name, the justification, two positions handed to the text item,
    // and an optional starting state.
    const int n = gx_split_list(line, &fields);
    if (n != 4 && n != 5)
        return gx_register_error(0, "%s: Cannot parse '%s' from buttons: Need four or five fields\n", fn,
                                 line);
    const std::string& name = fields[0];
    if (name.size() > kNameMax || fields[1].size() > kJustificationMax ||
        fields[2].size() > kPositionMax || fields[3].size() > kPositionMax)
        return gx_register_error(0, "%s: Cannot parse '%s' from buttons: Field too long\n", fn, line);
    // With four fields the button starts at state 0, also when it is placed again after having
    // been stepped further.
    int start = 0;
    if (n == 5 && !parseStart(fields[4], &start))
        return gx_register_error(0, "%s: Cannot parse '%s' from buttons: Bad starting value '%s'\n", fn,
                                 line, fields[4].c_str());

    auto* params = static_cast<VexTaskbarButtonParams*>(taskbar.buttons_definitions->get(name.c_str()));
    if (!params)
        return gx_register_error(0, "%s: Cannot find taskbar buttons definition for '%s'\n", fn,
                                 name.c_str());
    if (params->states) {
        const long count = params->states->size();
        // Three states accept 0 to 2 and refuse -1 and 3. A button without states skips this check
        // and its starting value has no effect.
        if (start < 0 || start >= count)
            return gx_register_error(
                0, "%s: %s: Starting value of %d outside of range of button states(%ld).\n", fn,
                name.c_str(), start, count);
        params->current = start;
    }
    // Both come before the text item: the layer is used unchecked at the end of this method, and
    // bindButton() needs the picker.
    if (findLayer(params, name.c_str()) != 0 || findPicker(name.c_str()) != 0)
        return -1;

    VexText* text = nullptr;
    try {
        text = new VexText(taskbar.vp, " ", fields[2].c_str(), fields[3].c_str());
    } catch (const char* message) {
        return gx_register_error(0, "%s: %s: new VexText() error: %s.\n", fn, name.c_str(), message);
    }
    // Recorded at once, so that discardTexts() finds the item even if a later step fails.
    texts_.emplace_back(text);
    text->setToolTip(QStringLiteral("Howdy"));
    text->setToolTipDuration(1000);

    // A button listed twice keeps one binding, for its latest text item.
    params->vex_text = text;
    if (bindButton(params, name.c_str()) != 0) {
        // Marks the button as not placed for the clean-up loop in placeButtons().
        params->vex_text = nullptr;
        return -1;
    }

    showState(params);
    // 16 bytes are enough for any 32-bit int: "-2147483648" takes 11 characters and the null.
    char width[16], height[16];
    snprintf(width, sizeof width, "%d", params->width);
    snprintf(height, sizeof height, "%d", params->height);
    // The previous item goes in as a pointer, which the text commands of runCommand() cannot do.
    // The cast gives the variable argument list a plain void pointer.
    text->configure("justification", fields[1].c_str(), "relative", static_cast<void*>(*previous), "width",
                    width, "height", height, nullptr);
    *previous = text;
    // The layer may be clean already: the new button must draw into it.
    text->setLayer(params->vex_layer);
    params->vex_layer->setStale();
    return 0;
}

int VexTaskbar::findLayer(VexTaskbarButtonParams* params, const char* button)
{
    const char* fn = "taskbar_parse_buttons";
    const char* name = params->vex_layer_name;
    // A layer of the same name on another viewport is not this one's.
    void* other = nullptr;
    // Three outcomes: an object on this viewport is used if it is a layer, one found elsewhere is
    // refused, and an unknown name gets a new layer.
    if (QWidget* object = vexkit_viewport_object(taskbar.vp, name, &other); object || other) {
        params->vex_layer = other ? nullptr : dynamic_cast<VexLayer*>(object);
        if (!params->vex_layer)
            return gx_register_error(0, "%s: %s: '%s' is not a layer of this viewport.\n", fn, button, name);
        return 0;
    }
    try {
        params->vex_layer = new VexLayer(taskbar.vp);
    } catch (const char* message) {
        params->vex_layer = nullptr;
        return gx_register_error(0, "%s: %s: new VexLayer(%s) error: %s.\n", fn, button, name, message);
    }
    // Registered under its name so that the next button naming this layer finds it instead of
    // creating another.
    vexkit_set_viewport_object(taskbar.vp, name, "VexLayer", params->vex_layer);
    return 0;
}

int VexTaskbar::findPicker(const char* button)
{
    const char* fn = "taskbar_parse_buttons";
    const char* name = taskbar.picker_name;
    // Without a picker name the buttons are placed but not bound. A picker that is still alive is
    // kept, even if the name option has changed since.
    if (!name || !*name || livePicker())
        return 0;
    VexPicker* picker = nullptr;
    void* other = nullptr;
    if (QWidget* object = vexkit_viewport_object(taskbar.vp, name, &other); object || other) {
        picker = other ? nullptr : dynamic_cast<VexPicker*>(object);
        if (!picker)
            return gx_register_error(0, "%s: %s: '%s' is not a picker of this viewport.\n", fn, button, name);
    } else {
        try {
            picker = new VexPicker(taskbar.vp);
        } catch (const char* message) {
            return gx_register_error(0, "%s: %s: new VexPicker(main) error: %s.\n", fn, button, message);
        }
        vexkit_set_viewport_object(taskbar.vp, name, "VexPicker", picker);
        // Applies to a picker created here; one that was found keeps its own settings.
        picker->configure("crosshairs", "off", "crosshairs_color", "#80004000", nullptr);
    }
    // The plain pointer and its guard are set together, as livePicker() expects.
    taskbar.picker = picker;
    picker_ = picker;
    bound_.clear();  // bindings on an earlier, deleted picker went with it
    return 0;
}
