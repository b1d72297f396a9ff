// Event bindings tables, event text and Qt event type names.
#include "Vex.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdlib>
#include <cstring>

#include "gx_error.h"
#include "gx_text.h"

// Keeps tables of callbacks by event, dispatches events through them, and turns Qt events into
// text for the hosts. A table starts as a copy of this template, gains and loses callbacks by
// event name, is dispatched by event code, and is released with Vex_free_bindings. Codes double as
// positions: the entry for code n must stand at index n - 1, and the end entry must come last,
// because loops here stop at it and not at a stored length. The text functions at the end share
// just the event names with the tables and return heap strings that pass to the caller.
Vex_Binding Vex_Bindings_Template[] = {
    {VEX_EVENT, const_cast<char*>("event"), 0, nullptr},
    {VEX_MOUSE_PRESS, const_cast<char*>("mousePressEvent"), 0, nullptr},
    {VEX_MOUSE_RELEASE, const_cast<char*>("mouseReleaseEvent"), 0, nullptr},
    {VEX_MOUSE_MOVE, const_cast<char*>("mouseMoveEvent"), 0, nullptr},
    {VEX_MOUSE_DOUBLE_CLICK, const_cast<char*>("mouseDoubleClickEvent"), 0, nullptr},
    {VEX_WHEEL, const_cast<char*>("wheelEvent"), 0, nullptr},
    {VEX_ENTER, const_cast<char*>("Enter"), 0, nullptr},
    {VEX_LEAVE, const_cast<char*>("Leave"), 0, nullptr},
    {VEX_RESIZE, const_cast<char*>("Resize"), 0, nullptr},
    {VEX_KEY_PRESS, const_cast<char*>("keyPressEvent"), 0, nullptr},
    {VEX_KEY_RELEASE, const_cast<char*>("keyReleaseEvent"), 0, nullptr},
    {VEX_PAINT_STALE, const_cast<char*>("paintStale"), 0, nullptr},
    {VEX_BINDINGS_END, nullptr, 0, nullptr},
};

namespace {

// Entries before the end entry.
int bindingCount(const Vex_Binding* bindings)
{
    // The end entry itself is not counted; a table without one would be read past its end.
    int n = 0;
    while (bindings[n].event != VEX_BINDINGS_END)
        ++n;
    return n;
}

// The match is exact, including case: "Enter" is found, "enter" is not. Null arguments give null,
// which Vex_bind reports as an error and Vex_unbind treats as nothing to do.
Vex_Binding* findBinding(Vex_Binding* bindings, const char* event_name)
{
    if (!bindings || !event_name)
        return nullptr;
    for (Vex_Binding* b = bindings; b->event != VEX_BINDINGS_END; ++b) {
        if (b->event_name && std::strcmp(b->event_name, event_name) == 0)
            return b;
    }
    return nullptr;
}

const char* templateName(int event)
{
    const int n = bindingCount(Vex_Bindings_Template);
    // VEX_WHEEL is 6, so index 5 gives "wheelEvent". Codes outside the template, the end code 100
    // among them, give an empty name.
    return event >= 1 && event <= n ? Vex_Bindings_Template[event - 1].event_name : "";
}

// The wheel step as Qt 4 reported it: the larger of the two angle deltas.
int wheelDelta(const QWheelEvent* e)
{
    const QPoint d = e->angleDelta();
    // The sign is kept: (-240, 120) gives -240. When both are equally large the vertical step is
    // taken.
    return qAbs(d.x()) > qAbs(d.y()) ? d.x() : d.y();
}

}  // namespace

Vex_Binding* Vex_new_bindings()
{
    // One more than the count, so that the end entry is copied too and the loops over the new
    // table have their stop.
    const size_t n = static_cast<size_t>(bindingCount(Vex_Bindings_Template)) + 1;
    auto* bindings = static_cast<Vex_Binding*>(std::malloc(n * sizeof(Vex_Binding)));
    if (!bindings) {
        gx_register_error(1, "Vex_new_bindings: malloc() error.\n");
        return nullptr;
    }
    // A flat copy: names are shared with the template and callback pointers are taken as they are.
    // The template's lists must therefore stay null, or several tables would hold and free the
    // same array.
    std::memcpy(bindings, Vex_Bindings_Template, n * sizeof(Vex_Binding));
    return bindings;
}

// Frees the callback arrays and then the table. The clientData pointers are left alone and stay
// with whoever bound them.
void Vex_free_bindings(Vex_Binding* bindings)
{
    if (!bindings)
        return;
    // Event names point at the template's static text.
    for (Vex_Binding* b = bindings; b->event != VEX_BINDINGS_END; ++b)
        std::free(b->callbacks);
    std::free(bindings);
}

// Appends a callback, so callbacks run in the order they were bound. The same pair bound twice is
// stored twice and called twice.
int Vex_bind(Vex_Binding* bindings, const char* event_name, Vex_EventCallbackProc proc,
             Gx_ClientData clientData)
{
    Vex_Binding* b = findBinding(bindings, event_name);
    if (!b)
        return gx_register_error(0, "Vex_bind: Cannot find event name '%s'.\n",
                                 event_name ? event_name : "(null)");
    Vex_Event_Callback* grown = nullptr;
    // A list emptied by Vex_unbind still has its array, so it takes the realloc branch with a
    // count of 0.
    if (!b->callbacks) {
        grown = static_cast<Vex_Event_Callback*>(std::malloc(sizeof(Vex_Event_Callback)));
        if (!grown)
            return gx_register_error(1, "Vex_bind: malloc(callbacks) error.\n");
        b->n_callbacks = 0;
    } else {
        grown = static_cast<Vex_Event_Callback*>(std::realloc(
            b->callbacks, static_cast<size_t>(b->n_callbacks + 1) * sizeof(Vex_Event_Callback)));
        // A failed realloc leaves the old array valid, and b->callbacks has not been touched yet,
        // so the existing callbacks survive the error.
        if (!grown)
            return gx_register_error(1, "Vex_bind: realloc(callbacks) error.\n");
    }
    grown[b->n_callbacks] = Vex_Event_Callback{proc, clientData};
    // realloc may have moved the array, so the pointer is stored again. The count goes up last,
    // once the entry is filled in.
    b->callbacks = grown;
    b->n_callbacks++;
    return 0;
}

// Removes each entry whose function and clientData both match, keeping the order of the rest. An
// unknown name or an absent callback is no error here, unlike in Vex_bind.
int Vex_unbind(Vex_Binding* bindings, const char* event_name, Vex_EventCallbackProc proc,
               Gx_ClientData clientData)
{
    Vex_Binding* b = findBinding(bindings, event_name);
    if (!b || !b->callbacks)
        return 0;
    int i = 0;
    while (i < b->n_callbacks) {
        const Vex_Event_Callback& c = b->callbacks[i];
        if (c.callbackProc == proc && c.clientData == clientData) {
            // The later entries move down one place, so i stays put to examine the one that took
            // this slot. Removing A from A, A, B thus drops both and leaves B. The array keeps its
            // size until the next bind.
            std::memmove(&b->callbacks[i], &b->callbacks[i + 1],
                         static_cast<size_t>(b->n_callbacks - i - 1) * sizeof(Vex_Event_Callback));
            b->n_callbacks--;
        } else {
            ++i;
        }
    }
    return 0;
}

// Returns -1 for a code outside the table, 0 when no callback ran, 1 when at least one ran, and 2
// as soon as one consumes the event, in which case the later ones are not called.
int Vex_process_event(Vex_Binding* bindings, int event, QEvent* qevent)
{
    if (!bindings || event < 1 || event > bindingCount(bindings)) {
        gx_complain(0, "Vex_process_event: No binding for event code %d.\n", event);
        return -1;
    }
    // This refers into the table itself, so a callback may change the list but must not free the
    // table during the dispatch.
    Vex_Binding& b = bindings[event - 1];
    int result = 0;
    // The list is read afresh at every step: a callback may bind or unbind
    // (which moves or shrinks the array) while the event is dispatched. When
    // the entry just called is no longer in its place, the entries after it
    // have moved down and the same index is looked at again. The step budget
    // keeps a callback that unbinds and rebinds itself from looping forever.
    int i = 0;
    // The budget is the count at the start. With A, B bound and A unbinding and rebinding itself,
    // the list becomes B, A: index 0 is looked at again, B runs, and the budget of 2 is used up
    // before A comes round. A callback appended by a plain bind likewise waits for the next event.
    for (int budget = b.n_callbacks; budget > 0 && i < b.n_callbacks; --budget) {
        // Copied by value, because the call below may move or shrink the array and would leave a
        // reference dangling.
        const Vex_Event_Callback c = b.callbacks[i];
        if (c.callbackProc) {
            const int r = c.callbackProc(event, c.clientData, qevent);
            result = 1;
            // An error is reported but does not stop the dispatch, and the result stays 1.
            if (r < 0)
                gx_complain(0, "Vex_process_event: callback error.\n");
            else if (r == 2)
                return 2;
        }
        // i < b.n_callbacks is tested first, since the callback may have removed the last entry
        // and the slot would then be stale.
        if (i < b.n_callbacks && b.callbacks[i].callbackProc == c.callbackProc &&
            b.callbacks[i].clientData == c.clientData)
            ++i;
    }
    return result;
}

void Vex_ConvertButton(int button, QString* str)
{
    if (!str)
        return;
    if (button == 0) {
        str->append(" NoButton");
        return;
    }
    // Tested before the single bits, which would otherwise list three names for this mask.
    if (button == 0x7ffffff) {
        str->append(" AllButtons");
        return;
    }
    // Each name brings its own leading space, to follow the caller's label. A value of 5 gives "
    // LeftButton MiddleButton"; bits other than these three add nothing.
    if (button & 0x1)
        str->append(" LeftButton");
    if (button & 0x4)
        str->append(" MiddleButton");
    if (button & 0x2)
        str->append(" RightButton");
}

void Vex_ConvertKeyMods(int keymods, QString* str)
{
    if (!str)
        return;
    if (keymods == 0) {
        str->append(" NoModifier");
        return;
    }
    static const struct {
        int bit;
        const char* name;
    } mods[] = {{0x2000000, " ShiftModifier"},
                {0x4000000, " ControlModifier"},
                {0x8000000, " AltModifier"},
                {0x10000000, " MetaModifier"},
                {0x20000000, " KeypadModifier"}};
    // Names come out in table order whatever the mix: 0x6000000 gives " ShiftModifier
    // ControlModifier".
    for (const auto& m : mods) {
        if (keymods & m.bit)
            str->append(m.name);
    }
}

// Writes one field a line between braces. A left press at (10, 20) without modifiers gives type
// mousePressEvent, buttons LeftButton, keymods NoModifier, x 10 and y 20. Codes other than the
// three mouse ones and the wheel leave the braces empty and still return 0. On success *pfstr
// holds a heap string the caller must free.
int Vex_ConvertEvent(int type, void* event, char* clientData, char** pfstr)
{
    if (!pfstr)
        return gx_register_error(0, "Vex_ConvertEvent: No place for the text.\n");
    QString text = QStringLiteral("event &Arr{\n");
    // The event arrives untyped; check it really is the kind the code says.
    QEvent* qevent = static_cast<QEvent*>(event);
    if (type == VEX_MOUSE_PRESS || type == VEX_MOUSE_RELEASE || type == VEX_MOUSE_MOVE) {
        // The cast gives null for a null event or one of another class, and the body then stays
        // empty.
        if (auto* e = dynamic_cast<QMouseEvent*>(qevent)) {
            text += QStringLiteral("type %1\n").arg(QLatin1String(templateName(type)));
            text += QStringLiteral("buttons");
            // button() is the one that caused the event, so for a move Qt reports none and the
            // line reads NoButton. The wheel branch uses buttons(), the ones held down.
            Vex_ConvertButton(static_cast<int>(e->button()), &text);
            text += QStringLiteral("\nkeymods");
            Vex_ConvertKeyMods(static_cast<int>(e->modifiers()), &text);
            text += QStringLiteral("\nx %1\ny %2\n").arg(e->x()).arg(e->y());
        }
    } else if (type == VEX_WHEEL) {
        if (auto* e = dynamic_cast<QWheelEvent*>(qevent)) {
            text += QStringLiteral("type %1\n").arg(QLatin1String(templateName(type)));
            text += QStringLiteral("buttons");
            Vex_ConvertButton(static_cast<int>(e->buttons()), &text);
            text += QStringLiteral("\nkeymods");
            Vex_ConvertKeyMods(static_cast<int>(e->modifiers()), &text);
            text += QStringLiteral("\ndelta %1\n").arg(wheelDelta(e));
        }
    }
    text += QStringLiteral("}\n");
    // This line comes after the closing brace, so it is not a field of the event.
    if (clientData)
        text += QStringLiteral("clientData ") + QString::fromLocal8Bit(clientData) +
                QStringLiteral("\n");
    *pfstr = gx_strdup(text.toLocal8Bit().constData());
    if (!*pfstr)
        return gx_register_error(1, "Vex_ConvertEvent: malloc() error.\n");
    return 0;
}

namespace {

// Qt's names for its event types, as hosts read them.
struct EventName {
    QEvent::Type type;
    const char* name;
};

// Builds the entry and its text from one enumerator, so the two cannot drift apart. The comma is
// part of the macro, which is why the list below has none.
#define VEX_NAME(e) {QEvent::e, #e},
const EventName kEventNames[] = {
    VEX_NAME(Timer)
    VEX_NAME(MouseButtonPress)
    VEX_NAME(MouseButtonRelease)
    VEX_NAME(MouseButtonDblClick)
    VEX_NAME(MouseMove)
    VEX_NAME(KeyPress)
    VEX_NAME(KeyRelease)
    VEX_NAME(FocusIn)
    VEX_NAME(FocusOut)
    VEX_NAME(Enter)
    VEX_NAME(Leave)
    VEX_NAME(Paint)
    VEX_NAME(Move)
    VEX_NAME(Resize)
    VEX_NAME(Show)
    VEX_NAME(Hide)
    VEX_NAME(Close)
    VEX_NAME(ParentChange)
    VEX_NAME(ThreadChange)
    VEX_NAME(FocusAboutToChange)
    VEX_NAME(WindowActivate)
    VEX_NAME(WindowDeactivate)
    VEX_NAME(ShowToParent)
    VEX_NAME(HideToParent)
    VEX_NAME(Wheel)
    VEX_NAME(WindowTitleChange)
    VEX_NAME(WindowIconChange)
    VEX_NAME(ApplicationWindowIconChange)
    VEX_NAME(ApplicationFontChange)
    VEX_NAME(ApplicationLayoutDirectionChange)
    VEX_NAME(ApplicationPaletteChange)
    VEX_NAME(PaletteChange)
    VEX_NAME(Clipboard)
    VEX_NAME(MetaCall)
    VEX_NAME(SockAct)
    VEX_NAME(ShortcutOverride)
    VEX_NAME(DeferredDelete)
    VEX_NAME(DragEnter)
    VEX_NAME(DragMove)
    VEX_NAME(DragLeave)
    VEX_NAME(Drop)
    VEX_NAME(ChildAdded)
    VEX_NAME(ChildPolished)
    VEX_NAME(ChildRemoved)
    VEX_NAME(PolishRequest)
    VEX_NAME(Polish)
    VEX_NAME(LayoutRequest)
    VEX_NAME(UpdateRequest)
    VEX_NAME(UpdateLater)
    VEX_NAME(ContextMenu)
    VEX_NAME(InputMethod)
    VEX_NAME(TabletMove)
    VEX_NAME(LocaleChange)
    VEX_NAME(LanguageChange)
    VEX_NAME(LayoutDirectionChange)
    VEX_NAME(TabletPress)
    VEX_NAME(TabletRelease)
    VEX_NAME(OkRequest)
    VEX_NAME(IconDrag)
    VEX_NAME(FontChange)
    VEX_NAME(EnabledChange)
    VEX_NAME(ActivationChange)
    VEX_NAME(StyleChange)
    VEX_NAME(IconTextChange)
    VEX_NAME(ModifiedChange)
    VEX_NAME(WindowBlocked)
    VEX_NAME(WindowUnblocked)
    VEX_NAME(WindowStateChange)
    VEX_NAME(MouseTrackingChange)
    VEX_NAME(ToolTip)
    VEX_NAME(WhatsThis)
    VEX_NAME(StatusTip)
    VEX_NAME(ActionChanged)
    VEX_NAME(ActionAdded)
    VEX_NAME(ActionRemoved)
    VEX_NAME(FileOpen)
    VEX_NAME(Shortcut)
    VEX_NAME(WhatsThisClicked)
    VEX_NAME(ToolBarChange)
    VEX_NAME(QueryWhatsThis)
    VEX_NAME(EnterWhatsThisMode)
    VEX_NAME(LeaveWhatsThisMode)
    VEX_NAME(ZOrderChange)
    VEX_NAME(HoverEnter)
    VEX_NAME(HoverLeave)
    VEX_NAME(HoverMove)
    VEX_NAME(ParentAboutToChange)
    VEX_NAME(WinEventAct)
    VEX_NAME(GraphicsSceneMouseMove)
    VEX_NAME(GraphicsSceneMousePress)
    VEX_NAME(GraphicsSceneMouseRelease)
    VEX_NAME(GraphicsSceneMouseDoubleClick)
    VEX_NAME(GraphicsSceneContextMenu)
    VEX_NAME(GraphicsSceneHoverEnter)
    VEX_NAME(GraphicsSceneHoverMove)
    VEX_NAME(GraphicsSceneHoverLeave)
    VEX_NAME(GraphicsSceneHelp)
    VEX_NAME(GraphicsSceneDragEnter)
    VEX_NAME(GraphicsSceneDragMove)
    VEX_NAME(GraphicsSceneDragLeave)
    VEX_NAME(GraphicsSceneDrop)
    VEX_NAME(GraphicsSceneWheel)
    VEX_NAME(KeyboardLayoutChange)
    VEX_NAME(DynamicPropertyChange)
    VEX_NAME(TabletEnterProximity)
    VEX_NAME(TabletLeaveProximity)
    VEX_NAME(NonClientAreaMouseMove)
    VEX_NAME(NonClientAreaMouseButtonPress)
    VEX_NAME(NonClientAreaMouseButtonRelease)
    VEX_NAME(NonClientAreaMouseButtonDblClick)
    VEX_NAME(MacSizeChange)
    VEX_NAME(ContentsRectChange)
    VEX_NAME(GraphicsSceneResize)
    VEX_NAME(GraphicsSceneMove)
    VEX_NAME(CursorChange)
    VEX_NAME(ToolTipChange)
    VEX_NAME(GrabMouse)
    VEX_NAME(UngrabMouse)
    VEX_NAME(GrabKeyboard)
    VEX_NAME(UngrabKeyboard)
    VEX_NAME(StateMachineSignal)
    VEX_NAME(StateMachineWrapped)
    VEX_NAME(TouchBegin)
    VEX_NAME(TouchUpdate)
    VEX_NAME(TouchEnd)
    VEX_NAME(Gesture)
    VEX_NAME(RequestSoftwareInputPanel)
    VEX_NAME(CloseSoftwareInputPanel)
    VEX_NAME(GestureOverride)
    VEX_NAME(WinIdChange)
    VEX_NAME(ScrollPrepare)
    VEX_NAME(Scroll)
    VEX_NAME(Expose)
    VEX_NAME(InputMethodQuery)
    VEX_NAME(OrientationChange)
    VEX_NAME(TouchCancel)
    VEX_NAME(PlatformPanel)
    VEX_NAME(ApplicationStateChange)
    VEX_NAME(PlatformSurface)
    VEX_NAME(Pointer)
    VEX_NAME(TabletTrackingChange)
    // The two deprecated application events keep the names hosts know them by.
    {QEvent::ApplicationActivate, "ApplicationActivated"},
    {QEvent::ApplicationDeactivate, "ApplicationDeactivate"},
};
#undef VEX_NAME

const char* eventTypeName(int type)
{
    // A linear search on the plain number, so values that are no enumerator can be looked up too;
    // they simply match nothing.
    for (const EventName& n : kEventNames)
        if (n.type == type)
            return n.name;
    // Internal, reserved and platform-only types, and values that are no
    // enumerator at all.
    return "None";
}

}  // namespace

char* Vex_qevent_type_str(QEvent* event)
{
    // A null event is looked up as 0, which the table does not hold, and so reads "None". The
    // result is a fresh copy for the caller to free, even for that fixed text.
    return gx_strdup(eventTypeName(event ? static_cast<int>(event->type()) : 0));
}
