// Bindings tables, dispatch, event text and Qt event type names.
#include <gtest/gtest.h>

#include <QEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Vex.h"
#include "gx_error.h"

namespace {

// Holds one "tag:event" entry per probe call, in call order. It outlives a single dispatch, so a
// test clears it before checking the next one.
std::vector<std::string> g_log;

// What a test callback does: log its tag, then return `result`.
struct Probe {
    const char* tag;
    // Steers the dispatch: 0 lets it go on, a positive value consumes the event and stops it, and
    // -1 is reported as an error but does not stop it.
    int result;
    Vex_Binding* unbindFrom = nullptr;  // unbind itself from this table when called
};

// The client data must point to a Probe that is still alive at dispatch, since the table is given
// only the raw pointer. The probe logs before it unbinds, so the call that removes it is still
// recorded.
int probeCallback(int event, Gx_ClientData clientData, QEvent*)
{
    auto* probe = static_cast<Probe*>(clientData);
    g_log.push_back(std::string(probe->tag) + ":" + std::to_string(event));
    if (probe->unbindFrom)
        Vex_unbind(probe->unbindFrom, "mousePressEvent", probeCallback, probe);
    return probe->result;
}

// Takes ownership of a malloc'ed string and frees it after copying. Null becomes "(null)", because
// building a std::string from a null pointer is undefined.
std::string take(char* text)
{
    std::string s = text ? text : "(null)";
    std::free(text);
    return s;
}

// Gives each test its own bindings table and an empty error register. Complaints are kept quiet
// but still collected, so tests can read them back with gx_take_complaints().
class BindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        gx_clear_register(0);
        gx_set_complaints_quiet(true);
        // Drops complaints left by earlier tests, which would otherwise be counted in this one.
        gx_take_complaints();
        bindings = Vex_new_bindings();
        ASSERT_NE(bindings, nullptr);
    }
    void TearDown() override
    {
        Vex_free_bindings(bindings);
        gx_set_complaints_quiet(false);
        gx_clear_register(0);
    }

    // Binds probeCallback with the probe as client data, so several probes on one event differ
    // only in that pointer.
    void bind(Probe* probe, const char* name = "mousePressEvent")
    {
        ASSERT_EQ(Vex_bind(bindings, name, probeCallback, probe), 0) << gx_error_text();
    }

    Vex_Binding* bindings = nullptr;
};

TEST_F(BindingsTest, NewTableCopiesTheTemplate)
{
    const char* names[] = {"event",         "mousePressEvent",       "mouseReleaseEvent",
                           "mouseMoveEvent", "mouseDoubleClickEvent", "wheelEvent",
                           "Enter",          "Leave",                 "Resize",
                           "keyPressEvent",  "keyReleaseEvent",       "paintStale"};
    for (int code = 1; code <= 12; ++code) {
        SCOPED_TRACE(code);
        // Event codes start at 1 and the table is stored in code order, so the entry for a code
        // sits at code - 1.
        const Vex_Binding& b = bindings[code - 1];
        EXPECT_EQ(b.event, code);
        EXPECT_STREQ(b.event_name, names[code - 1]);
        EXPECT_EQ(b.n_callbacks, 0);
        EXPECT_EQ(b.callbacks, nullptr);
        EXPECT_EQ(Vex_process_event(bindings, code, nullptr), 0);
    }
    // The twelve events are followed by an end marker, which lets code walk the table without
    // knowing its length.
    EXPECT_EQ(bindings[12].event, VEX_BINDINGS_END);
    EXPECT_NE(bindings, Vex_Bindings_Template);
}

TEST_F(BindingsTest, DispatchInBindingOrderUntilConsumed)
{
    Probe first = {"first", 0};
    Probe consumer = {"consumer", 2};
    Probe last = {"last", 0};
    Probe other = {"other", 0};
    bind(&first);
    bind(&consumer);
    bind(&last);
    bind(&other, "wheelEvent");

    // The result is the consumer's own value, 2, and the probe bound after it is not called.
    EXPECT_EQ(Vex_process_event(bindings, VEX_MOUSE_PRESS, nullptr), 2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first:2", "consumer:2"}));

    g_log.clear();
    // The probe returned 0, yet the dispatch returns 1: callbacks ran but none consumed the event.
    // Without callbacks the result is 0.
    EXPECT_EQ(Vex_process_event(bindings, VEX_WHEEL, nullptr), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"other:6"}));
}

TEST_F(BindingsTest, ErrorIsReportedAndDispatchGoesOn)
{
    Probe failing = {"failing", -1};
    Probe next = {"next", 0};
    bind(&failing);
    bind(&next);
    // The -1 does not become the dispatch result; it is visible only as a complaint.
    EXPECT_EQ(Vex_process_event(bindings, VEX_MOUSE_PRESS, nullptr), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"failing:2", "next:2"}));
    EXPECT_EQ(gx_take_complaints(),
              (std::vector<std::string>{"Vex_process_event: callback error.\n"}));
}

TEST_F(BindingsTest, UnbindRemovesEveryEqualPairKeepingOrder)
{
    Probe a = {"a", 0}, b = {"b", 0}, c = {"c", 0};
    bind(&a);
    bind(&b);
    bind(&c);
    bind(&b);  // bound twice: called twice

    EXPECT_EQ(Vex_process_event(bindings, VEX_MOUSE_PRESS, nullptr), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:2", "b:2", "c:2", "b:2"}));

    // Never bound, other client data, other event: nothing changes.
    Probe stranger = {"stranger", 0};
    // Procedure, client data and event name must all match for a removal. Finding nothing, even
    // for an unknown event name, still returns 0.
    EXPECT_EQ(Vex_unbind(bindings, "mousePressEvent", probeCallback, &stranger), 0);
    EXPECT_EQ(Vex_unbind(bindings, "wheelEvent", probeCallback, &a), 0);
    EXPECT_EQ(Vex_unbind(bindings, "noSuchEvent", probeCallback, &a), 0);
    EXPECT_EQ(bindings[VEX_MOUSE_PRESS - 1].n_callbacks, 4);

    // One call removes both entries for b, so the count drops from 4 to 2 while a stays ahead of
    // c.
    EXPECT_EQ(Vex_unbind(bindings, "mousePressEvent", probeCallback, &b), 0);
    EXPECT_EQ(bindings[VEX_MOUSE_PRESS - 1].n_callbacks, 2);
    g_log.clear();
    EXPECT_EQ(Vex_process_event(bindings, VEX_MOUSE_PRESS, nullptr), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:2", "c:2"}));
}

TEST_F(BindingsTest, CallbackMayUnbindItselfDuringDispatch)
{
    // The third field makes this probe remove itself from the table that is being dispatched.
    Probe a = {"a", 0}, once = {"once", 0, bindings}, c = {"c", 0};
    bind(&a);
    bind(&once);
    bind(&c);
    EXPECT_EQ(Vex_process_event(bindings, VEX_MOUSE_PRESS, nullptr), 1);
    // Removing an entry moves the later ones forward, so a dispatch that stepped on by index in
    // the live list would skip c here.
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:2", "once:2", "c:2"}));
    g_log.clear();
    EXPECT_EQ(Vex_process_event(bindings, VEX_MOUSE_PRESS, nullptr), 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:2", "c:2"}));
}

TEST_F(BindingsTest, BadNamesAndCodesFailCleanly)
{
    EXPECT_EQ(Vex_bind(bindings, "mouseWheel", probeCallback, nullptr), -1);
    EXPECT_EQ(gx_error_text(), "Vex_bind: Cannot find event name 'mouseWheel'.\n");

    // Only null procedures bound: nothing runs.
    ASSERT_EQ(Vex_bind(bindings, "Enter", nullptr, nullptr), 0);
    // The result is 0, as for an event with no bindings at all, so a null procedure does not count
    // as a callback that ran.
    EXPECT_EQ(Vex_process_event(bindings, VEX_ENTER, nullptr), 0);

    // Covers codes below the first, just past the twelfth, and the end marker, which is stored in
    // the table but is not an event. Taking the complaints empties the list for the next code.
    for (int code : {0, -3, 13, static_cast<int>(VEX_BINDINGS_END)}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Vex_process_event(bindings, code, nullptr), -1);
        EXPECT_EQ(gx_take_complaints().size(), 1u);
    }
    EXPECT_EQ(Vex_process_event(nullptr, VEX_MOUSE_PRESS, nullptr), -1);
    EXPECT_EQ(gx_take_complaints().size(), 1u);
}

TEST(EventText, MouseAndWheelEvents)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34), Qt::LeftButton, Qt::LeftButton,
                      Qt::ShiftModifier);
    // The button that changed and the buttons still held differ here. The expected text names
    // RightButton, so a mouse event reports the changed one; likewise the move below reads
    // NoButton although the middle button is down.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-5, 7), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 2), Qt::NoButton, Qt::MiddleButton,
                     Qt::ControlModifier | Qt::MetaModifier);
    QWheelEvent wheel(QPointF(3, 4), QPointF(3, 4), QPoint(), QPoint(0, -120),
                      Qt::LeftButton | Qt::RightButton, Qt::ControlModifier | Qt::AltModifier,
                      Qt::NoScrollPhase, false);
    // Both axes turn, and the single delta in the text is the horizontal 240, not the vertical 15.
    QWheelEvent sideways(QPointF(3, 4), QPointF(3, 4), QPoint(), QPoint(240, 15), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    struct Case {
        int type;
        QEvent* event;
        const char* clientData;
        const char* text;
    };
    const Case cases[] = {
        {VEX_MOUSE_PRESS, &press, nullptr,
         "event &Arr{\ntype mousePressEvent\nbuttons LeftButton\nkeymods ShiftModifier\n"
         "x 12\ny 34\n}\n"},
        {VEX_MOUSE_RELEASE, &release, "picker",
         "event &Arr{\ntype mouseReleaseEvent\nbuttons RightButton\nkeymods NoModifier\n"
         "x -5\ny 7\n}\nclientData picker\n"},
        {VEX_MOUSE_MOVE, &move, nullptr,
         "event &Arr{\ntype mouseMoveEvent\nbuttons NoButton\n"
         "keymods ControlModifier MetaModifier\nx 1\ny 2\n}\n"},
        {VEX_WHEEL, &wheel, nullptr,
         "event &Arr{\ntype wheelEvent\nbuttons LeftButton RightButton\n"
         "keymods ControlModifier AltModifier\ndelta -120\n}\n"},
        {VEX_WHEEL, &sideways, nullptr,
         "event &Arr{\ntype wheelEvent\nbuttons NoButton\nkeymods NoModifier\ndelta 240\n}\n"},
        // Codes without a text form, and an event of the wrong kind for its code.
        {VEX_MOUSE_DOUBLE_CLICK, &press, "view one", "event &Arr{\n}\nclientData view one\n"},
        {VEX_ENTER, nullptr, "view one", "event &Arr{\n}\nclientData view one\n"},
        {VEX_MOUSE_PRESS, &wheel, nullptr, "event &Arr{\n}\n"},
        {VEX_WHEEL, nullptr, nullptr, "event &Arr{\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char* text = nullptr;
        // The parameter is a plain char*, hence the cast. A mismatched or null event is no
        // failure: the call returns 0 and the text has an empty event block.
        ASSERT_EQ(Vex_ConvertEvent(c.type, c.event, const_cast<char*>(c.clientData), &text), 0);
        EXPECT_EQ(take(text), c.text);
    }
}

TEST(EventText, ButtonAndModifierNames)
{
    struct Case {
        int bits;
        const char* buttons;
        const char* mods;
    };
    // Buttons and modifiers are read from the same integer, and Qt's values overlap: 0x7ffffff is
    // AllButtons but also contains the Shift and Control bits. The "No" names appear only for 0,
    // so 0x7 yields no modifier text at all.
    const Case cases[] = {
        {0, " NoButton", " NoModifier"},
        {0x7ffffff, " AllButtons", " ShiftModifier ControlModifier"},
        {0x7, " LeftButton MiddleButton RightButton", ""},
        {0x6, " MiddleButton RightButton", ""},
        {0x3e000000, "", " ShiftModifier ControlModifier AltModifier MetaModifier KeypadModifier"},
        {0x24000000, "", " ControlModifier KeypadModifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // The starting letters show that the converters append to the string rather than replace
        // it.
        QString buttons = "b";
        QString mods = "m";
        Vex_ConvertButton(c.bits, &buttons);
        Vex_ConvertKeyMods(c.bits, &mods);
        EXPECT_EQ(buttons.toStdString(), std::string("b") + c.buttons);
        EXPECT_EQ(mods.toStdString(), std::string("m") + c.mods);
    }
}

TEST(EventTypeNames, NamesAndExceptions)
{
    struct Case {
        int type;
        const char* name;
    };
    // A number without a name reads "None", including 1000 and 65535, the two ends of Qt's range
    // for user events.
    const Case cases[] = {
        {2, "MouseButtonPress"}, {10, "Enter"},     {14, "Resize"},
        {31, "Wheel"},           {51, "ShortcutOverride"},
        {121, "ApplicationActivated"}, {122, "ApplicationDeactivate"},
        {219, "TabletTrackingChange"},
        {0, "None"},  {15, "None"},  {20, "None"},  {91, "None"},  {197, "None"},
        {150, "None"}, {300, "None"}, {1000, "None"}, {65535, "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        QEvent event(static_cast<QEvent::Type>(c.type));
        EXPECT_EQ(take(Vex_qevent_type_str(&event)), c.name);
    }
    // A null event also yields "None", in memory that the caller frees like any other name.
    EXPECT_EQ(take(Vex_qevent_type_str(nullptr)), "None");
}

TEST(EventTypeNames, EveryNamedValueHasItsOwnName)
{
    std::set<std::string> names;
    int named = 0;
    // Goes through every value up to QEvent::MaxUser, so a name given to an unexpected number
    // changes the count.
    for (int type = 0; type <= 65535; ++type) {
        QEvent event(static_cast<QEvent::Type>(type));
        const std::string name = take(Vex_qevent_type_str(&event));
        if (name != "None") {
            ++named;
            names.insert(name);
        }
    }
    EXPECT_EQ(named, 143);
    // The set drops duplicates, so equal totals prove that no two types share a name.
    EXPECT_EQ(names.size(), 143u);
}

}  // namespace
