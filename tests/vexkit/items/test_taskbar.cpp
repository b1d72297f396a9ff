// The taskbar: button definitions and placements (the event map's default
// texts among them), geometry of the placed buttons, hover selection, click
// cycling and the command lines a click runs on the taskbar's option engine,
// and the messages of malformed texts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KeyedMap.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "VexPicker.h"
#include "VexTaskbar.h"
#include "VexText.h"
#include "gx_names.h"
#include "vexkit_fixture.h"
#include "paramtext_fixture.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

std::string readText(const std::string& name)
{
    return vexkit_test::paramTextFixture(name);
}

// An option table standing in for a map's: every option it knows records
// "name=value" and succeeds.
struct Recorder {
    std::vector<std::string> log;
};

// The parse function behind the recorded options. The engine passes back the record given to
// setConfigureSpecs, here the fixture's Recorder, so the cast holds only for tables bound to one.
// A null value is logged as "(null)" because a std::string cannot be built from a null pointer.
int recordOption(Gx_ConfigureSpec* spec, Gx_ClientData, char* value, char* widgRec, int)
{
    reinterpret_cast<Recorder*>(widgRec)->log.push_back(std::string(spec->name) + "=" +
                                                        (value ? value : "(null)"));
    return 0;
}

Gx_CustomOption recordCustom = {recordOption, nullptr, nullptr};

// The options share one custom record and have no field of their own, so the name in the spec is
// what tells them apart in the log.
#define RECORDED(name) \
    {"custom", name, nullptr, 0, GX_CONFIGURE_NULL_OK | GX_CONFIGURE_NO_DEFAULT, &recordCustom}
// The options that the fixtures' click commands set. The "end" entry closes the table, so new
// options go before it.
Gx_ConfigureSpec recorderTable[] = {
    RECORDED("zoom"),           RECORDED("set_projection"), RECORDED("maplayers_template"),
    RECORDED("maplayer_show"),  RECORDED("maplayer_hide"),  RECORDED("show_nav"),
    RECORDED("update_interval"), RECORDED("auto_center"),   RECORDED("events_coding"),
    {"end", nullptr, nullptr, 0, 0, nullptr},
};
#undef RECORDED

// Logs the presses that reach it after the button callbacks.
int laterPress(int, Gx_ClientData clientData, QEvent*)
{
    // The counter is a local of the test that binds this, so no press may be sent once that test's
    // body has returned. Bound after the buttons, it shows whether a button let the press through.
    ++*static_cast<int*>(clientData);
    return 0;
}

using Strings = std::vector<std::string>;

// Keeps the list's own order, so comparing the result also checks how the states were sorted. A
// button without a state list gives an empty result.
Strings stateLabels(const VexTaskbarButtonParams* params)
{
    Strings labels;
    if (params->states)
        for (void* state : *params->states)
            labels.emplace_back(static_cast<VexTaskbarButtonStateParams*>(state)->label);
    return labels;
}

// The command lines as stored, with a prefix such as mod=shift still in front: the prefix is
// weighed at the click, not when the definitions are read.
Strings actionLines(const VexTaskbarButtonStateParams* state)
{
    Strings lines;
    if (state->action)
        for (void* line : *state->action)
            lines.emplace_back(static_cast<const char*>(line));
    return lines;
}

// The offscreen platform cannot raise the tool-tip window and says so.
void quietToolTips(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Drops that one warning by its text and passes other messages on to stderr, so a new Qt
    // warning still shows.
    if (!message.contains("does not support raise()"))
        fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// A taskbar on a 400 x 300 viewport whose click commands end up in a log. A typical test defines
// buttons, places them, paints so that their boxes exist, then sends mouse events straight to the
// picker and reads the log and the button records.
class TaskbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousHandler = qInstallMessageHandler(quietToolTips);
        // Left, right, bottom and top margins. In the 400 x 300 viewport they leave a plot of x 40
        // to 380 and y 20 to 270, which the expected positions in the tests are worked out from.
        ASSERT_EQ(view.set("margin", "40 20 30 20"), 0);
        view.setBounds(0, 1, 0, 1);
        // Not deleted by the fixture: the viewport deletes it along with its other children.
        taskbar = new VexTaskbar(view.vp);
        // Must be set before buttons are placed, since placing looks up or makes the picker under
        // this name.
        ASSERT_EQ(taskbar->configure("taskbar_picker_name", "taskbar_test_picker", nullptr), 0);
        // Binds the table that the configure commands of a click are run against, with the
        // recorder as its record.
        ASSERT_EQ(taskbar->setConfigureSpecs(recorderTable, &recorder, "VexMap"), 0);
    }

    // Gives 0 on success and -1 on failure, as place() does. The texts of a failure are left in
    // errors.
    int define(const std::string& text)
    {
        return taskbar->configure("taskbar_buttons_definitions", text.c_str(), nullptr);
    }
    int place(const std::string& text) { return taskbar->configure("taskbar_buttons", text.c_str(), nullptr); }

    // Definitions come first because placing is refused without them. A failed ASSERT leaves this
    // helper but not the calling test, which then goes on with whatever was placed.
    void defineAndPlace(const char* definitions, const char* buttons)
    {
        ASSERT_EQ(define(readText(definitions)), 0) << errors.text();
        ASSERT_EQ(place(readText(buttons)), 0) << errors.text();
        paint();
    }

    // Items stacked above their layer show at the layer's next paint.
    QImage paint()
    {
        view.paint();
        return view.paint();
    }

    // The record belongs to the definitions map, so the pointer is stale after the next define().
    // Null if there are no definitions or none of that name.
    VexTaskbarButtonParams* button(const char* name)
    {
        KeyedMap* map = taskbar->taskbar.buttons_definitions;
        return map ? static_cast<VexTaskbarButtonParams*>(map->get(name)) : nullptr;
    }

    // Box of a placed button as drawn at the last paint.
    QRect box(const char* name)
    {
        // The outline exists once the text item has been painted, so a button that is undefined,
        // unplaced or not yet painted gives a null rectangle. After a change of label or size the
        // box is out of date until the next paint().
        VexTaskbarButtonParams* params = button(name);
        if (!params || !params->vex_text || !params->vex_text->text.path)
            return QRect();
        return params->vex_text->text.path->boundingRect().toRect();
    }

    VexPicker* picker() { return taskbar->taskbar.picker; }

    // Counts the text items among the viewport's children, which shows up old buttons that a new
    // placement failed to delete.
    int textItems()
    {
        int n = 0;
        for (QObject* child : view.vp->children())
            n += dynamic_cast<VexText*>(child) != nullptr;
        return n;
    }

    // Sends the event directly to the picker and returns after its callbacks have run. A move
    // carries no button, as in plain hovering; other types carry the left one. One point serves as
    // local, scene and global position.
    void mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(at), button, Qt::MouseButtons(button), mods);
        QCoreApplication::sendEvent(picker(), &event);
    }

    // Hover then press, as a user clicks.
    void click(const char* name, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The centre is taken from the last paint. The move is needed because a press acts on the
        // button selected by hovering, not on whatever lies under the pointer.
        const QPoint centre = box(name).center();
        mouse(QEvent::MouseMove, centre, mods);
        mouse(QEvent::MouseButtonPress, centre, mods);
    }

    // The label the text item shows, not the one in the definitions, so it tells whether a click
    // reached the display.
    const char* label(const char* name)
    {
        VexTaskbarButtonParams* params = button(name);
        return params && params->vex_text ? params->vex_text->text.text : nullptr;
    }

    void TearDown() override { qInstallMessageHandler(previousHandler); }

    // Saved in SetUp and put back in TearDown, so that the filter does not stay installed for
    // other tests.
    QtMessageHandler previousHandler = nullptr;
    // Declared before the viewport, so it is built first and destroyed last and still catches
    // messages from the viewport's own teardown.
    ErrorCapture errors;
    TestViewport view{400, 300};
    VexTaskbar* taskbar = nullptr;
    Recorder recorder;
};

TEST_F(TaskbarTest, InitBindsTheTableAndStaysOutOfTheWay)
{
    EXPECT_STREQ(taskbar->class_name, "VexTaskbar");
    EXPECT_EQ(taskbar->taskbar.object_ptr, taskbar);
    EXPECT_EQ(taskbar->taskbar.viewport, &view.vp->viewport);
    EXPECT_EQ(taskbar->taskbar.buttons_definitions, nullptr);
    EXPECT_EQ(taskbar->taskbar.background.color, nullptr);
    EXPECT_STREQ(taskbar->taskbar.debug, "");
    // An option that was not set reads back as null, not as an empty string.
    EXPECT_EQ(taskbar->configureInfo("taskbar_buttons_definitions"), nullptr);
    EXPECT_EQ(taskbar->configureInfo("taskbar_buttons"), nullptr);
    // It paints nothing and must not take the picker's input.
    EXPECT_TRUE(taskbar->isHidden());
    EXPECT_TRUE(taskbar->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The event map's default definitions: states in `order` order, colours,
// actions and the composed tool tips.
TEST_F(TaskbarTest, DefaultDefinitionsReadAsWritten)
{
    const std::string events = readText("mapevents_events_taskbar_definitions.txt");
    ASSERT_EQ(define(events), 0) << errors.text();
    // The text comes back character for character in memory of its own, which the caller must
    // free.
    char* stored = taskbar->configureInfo("taskbar_buttons_definitions");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored, events);
    free(stored);

    // keys() hands over a list that the caller deletes. The names come out in sorted order,
    // whatever their order in the text.
    std::unique_ptr<PtrList> names(taskbar->taskbar.buttons_definitions->keys());
    Strings keys;
    for (void* key : *names)
        keys.emplace_back(static_cast<const char*>(key));
    EXPECT_EQ(keys, (Strings{"autoc", "color", "fader", "rt", "symbol"}));

    VexTaskbarButtonParams* fader = button("fader");
    EXPECT_EQ(stateLabels(fader), (Strings{"Fd", "FdAy", "FdAm", "FdAw", "FdAd"}));
    EXPECT_EQ(fader->height, 26);
    // A width left at 0 does not make an empty box: once placed, this button comes out more than
    // 10 pixels wide.
    EXPECT_EQ(fader->width, 0);
    EXPECT_STREQ(fader->vex_layer_name, "vector");
    auto* none = static_cast<VexTaskbarButtonStateParams*>(fader->states->get(0));
    // Each state points back to its button, so code that is handed a state can reach the button's
    // fields.
    EXPECT_EQ(none->buttonparams, fader);
    EXPECT_DOUBLE_EQ(none->opacity, 0.5);
    EXPECT_EQ(none->show_not_symbol, 1);
    EXPECT_STREQ(none->background_color.color_name, "#a0ffa0");
    EXPECT_STREQ(none->fill_color.color_name, "black");
    EXPECT_EQ(actionLines(none), (Strings{"configure events_coding fd=1.0"}));
    // The tool tip is put together from the button's own description and an indented "label -
    // description" line for each described state, in state order. A state drawn with the not
    // symbol gets "not" before its label.
    EXPECT_STREQ(button("rt")->description,
                 "real-time processing\n"
                 "   not Rt - no real-time processing\n"
                 "   Rt - enable real-time processing");

    // A second text replaces the whole set and is not merged into it, so rt is gone.
    ASSERT_EQ(define(readText("mapevents_map_taskbar_definitions.txt")), 0) << errors.text();
    EXPECT_EQ(button("rt"), nullptr);
    EXPECT_STREQ(button("projection")->description,
                 "map projection\n   PrE - equal distance projection\n   PrM - Mercator projection");
    // States without descriptions add no lines.
    EXPECT_STREQ(button("political")->description, "toggle political");
    // A stateless button is its own single state.
    VexTaskbarButtonParams* zoomin = button("zoomin");
    // Its label and action stand on the button itself and are read into a state list of one entry,
    // so code that walks the states needs no special case.
    ASSERT_EQ(stateLabels(zoomin), Strings{"+"});
    EXPECT_STREQ(zoomin->description, "zoom in");
    EXPECT_EQ(actionLines(static_cast<VexTaskbarButtonStateParams*>(zoomin->states->get(0))),
              (Strings{"mod=shift configure zoom 2.0", "mod=notshift configure zoom 1.1"}));
    EXPECT_EQ(errors.take(), "");
}

TEST_F(TaskbarTest, StatesSortByOrderAndColoursFollowTheirRules)
{
    // Has to come before define(), because $BACKGROUND is resolved while the definitions are read.
    ASSERT_EQ(taskbar->configure("taskbar_background", "#123456", nullptr), 0);
    ASSERT_EQ(define("buttons_definitions &Arr{\n"
                     " b &Arr{\n"
                     "  vex_layer v\n"
                     "  states &Arr{\n"
                     "   first &Arr{\n"
                     "    label L1\n    action configure zoom 1\n    order 1\n"
                     "    fill_color $BACKGROUND\n    background_color\n"
                     "   }\n"
                     "   second &Arr{\n"
                     "    label L0\n    action configure zoom 0\n    order 0\n"
                     "    background_color $BACKGROUND\n    fill_color 120,1,0.5\n"
                     "   }\n"
                     "   third &Arr{\n"
                     "    label L1b\n    action configure zoom 2\n    order 1\n"
                     "   }\n"
                     "  }\n"
                     " }\n"
                     "}\n"),
              0)
        << errors.text();
    // Ascending order; equal orders keep their key order.
    EXPECT_EQ(stateLabels(button("b")), (Strings{"L0", "L1", "L1b"}));
    // Looks the button up afresh and takes the index after sorting: 0 is "second", 1 is "first"
    // and 2 is "third".
    auto state = [&](int i) { return static_cast<VexTaskbarButtonStateParams*>(button("b")->states->get(i)); };
    struct Case {
        int state;
        const char* fill;
        const char* background;
    };
    // With nothing given the fill is black and the background white, as in the last row. A
    // colour's name keeps the text it was written with, while $BACKGROUND is stored as the colour
    // it stood for.
    const Case cases[] = {
        {0, "120,1,0.5", "#123456"},
        {1, "#123456", "white"},  // an empty value leaves the preset
        {2, "black", "white"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_STREQ(state(c.state)->fill_color.color_name, c.fill);
        EXPECT_STREQ(state(c.state)->background_color.color_name, c.background);
        // None of the three states sets these, so the values are the presets: fully opaque and no
        // not symbol.
        EXPECT_DOUBLE_EQ(state(c.state)->opacity, 1.0);
        EXPECT_EQ(state(c.state)->show_not_symbol, 0);
    }
    // The background is copied when the definitions are read.
    ASSERT_EQ(taskbar->configure("taskbar_background", "red", nullptr), 0);
    EXPECT_STREQ(state(1)->fill_color.color_name, "#123456");
    EXPECT_EQ(*state(1)->fill_color.color, QColor("#123456"));
}

// Right to left from the top right corner of the plot, 26 pixels high, and
// each in its starting state.
TEST_F(TaskbarTest, DefaultEventsTaskbarPlacesItsButtonsRightToLeft)
{
    defineAndPlace("mapevents_events_taskbar_definitions.txt", "mapevents_events_taskbar_buttons.txt");
    // Plot area: x 40..380, y 20..270.
    const char* order[] = {"rt", "symbol", "color", "fader", "autoc"};
    const char* labels[] = {"Rt", "SyC", "ClD", "Fd", "EvC"};
    // The first button ends 2 pixels inside the plot's right side, at 378.
    int right = 380 - 2;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(order[i]);
        const QRect r = box(order[i]);
        ASSERT_FALSE(r.isNull());
        // Uses x + width because QRect::right() is one less than that sum.
        EXPECT_EQ(r.x() + r.width(), right);
        EXPECT_EQ(r.y(), 20 + 30);
        EXPECT_EQ(r.height(), 26);
        EXPECT_GT(r.width(), 10);
        EXPECT_STREQ(label(order[i]), labels[i]);
        // One pixel stays free between neighbours: a box starting at x 350 makes the next one end
        // at 349, so its last pixel column is 348.
        right = r.x() - 1;
    }
    // The last field of a placement line picks the starting state by index, so rt begins in its
    // second state and shows "Rt" instead of the struck-through first one.
    EXPECT_EQ(button("rt")->current, 1);
    EXPECT_EQ(button("color")->current, 1);
    EXPECT_EQ(button("fader")->current, 0);

    // The boxes show in their layer, #a0ffa0 at half opacity.
    const QImage image = paint();
    const QRect rt = box("rt");
    // One pixel in from the corner, which lies in the box's background and clear of the label.
    const QColor inside = image.pixelColor(rt.left() + 1, rt.top() + 1);
    // Half of 255 rounds to 128. The tolerance also covers the colour channels, which lose
    // precision when stored at half alpha and read back.
    EXPECT_NEAR(inside.alpha(), 128, 3);
    EXPECT_NEAR(inside.red(), 0xa0, 3);
    EXPECT_NEAR(inside.green(), 0xff, 3);
    // The two pixels just outside, right and above, must stay fully transparent.
    EXPECT_EQ(image.pixelColor(rt.right() + 2, rt.top() + 5).alpha(), 0);
    EXPECT_EQ(image.pixelColor(rt.left() + 1, rt.top() - 2).alpha(), 0);

    // One layer, one picker, registered by name, the picker over the buttons.
    auto* layer = static_cast<VexLayer*>(Gx_GetObject("vector", nullptr));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(button("autoc")->vex_layer, layer);
    EXPECT_EQ(button("rt")->vex_text->itemLayer(), layer);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(Gx_GetObject("taskbar_test_picker", nullptr), picker());
    // A picker made by the taskbar has its crosshairs off and this colour. One that was there
    // before keeps its own settings.
    EXPECT_EQ(picker()->picker.crosshairs, 0);
    EXPECT_STREQ(picker()->picker.crosshairs_color.color_name, "#80004000");
    // Qt stacks sibling widgets in child order, so the last child lies on top and gets the mouse.
    EXPECT_EQ(view.vp->children().last(), picker());
    // Bindings are indexed by event number less one. Placing adds one move and one press callback
    // per button.
    EXPECT_EQ(picker()->bindings[VEX_MOUSE_MOVE - 1].n_callbacks, 5);
    EXPECT_EQ(picker()->bindings[VEX_MOUSE_PRESS - 1].n_callbacks, 5);
    char* stored = taskbar->configureInfo("taskbar_buttons");
    // Guards against null because a std::string cannot be built from it, so a missing text fails
    // the comparison instead of crashing the test.
    EXPECT_EQ(std::string(stored ? stored : ""), readText("mapevents_events_taskbar_buttons.txt"));
    free(stored);
}

TEST_F(TaskbarTest, DefaultMapTaskbarsStartAtTheTopRight)
{
    struct Case {
        const char* definitions;
        const char* buttons;
        const char* first;
        // Label of the button's starting state, where `first` is the rightmost button of the
        // taskbar.
        const char* firstLabel;
        int count;
    };
    const Case cases[] = {
        {"mapevents_map_taskbar_definitions.txt", "mapevents_map_taskbar_buttons.txt", "basemap", "BaB", 7},
        {"mapevents_map_taskbar_definitions_vector.txt", "mapevents_map_taskbar_buttons_vector.txt",
         "projection", "PrM", 6},
    };
    // Both rounds use the same taskbar, so the second also checks replacement: 6 callbacks are
    // expected, not 7 + 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definitions);
        defineAndPlace(c.definitions, c.buttons);
        const QRect first = box(c.first);
        // 380 - 2 across and 20 + 2 down.
        EXPECT_EQ(first.x() + first.width(), 378);
        EXPECT_EQ(first.y(), 22);
        EXPECT_STREQ(label(c.first), c.firstLabel);
        // Still on the first row, and to the left of zoomin.
        EXPECT_EQ(box("zoomout").y(), 22);
        EXPECT_LT(box("zoomout").x(), box("zoomin").x());
        EXPECT_EQ(picker()->bindings[VEX_MOUSE_PRESS - 1].n_callbacks, c.count);
    }
}

// At a large window size, whether reached by resizing or not, the buttons
// still line up right to left from the plot's top right corner, each inside
// the plot and clear of its neighbour, and show where their boxes say.
TEST_F(TaskbarTest, EventsTaskbarLinesUpAtLargeSizesAfterAResize)
{
    struct Case {
        const char* name;
        std::vector<QSize> sizes;  // painted in turn, the last one checked
    };
    const Case cases[] = {
        {"resized from 640x480", {QSize(640, 480), QSize(1600, 1000)}},
        {"made at 1600x1000", {QSize(1600, 1000)}},
        {"resized back to 640x480", {QSize(1600, 1000), QSize(640, 480)}},
    };
    const char* order[] = {"rt", "symbol", "color", "fader", "autoc"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buttons are placed at the first size of the case, so a case with a single size never
        // lays these buttons out at another one.
        view.resize(c.sizes.front().width(), c.sizes.front().height());
        defineAndPlace("mapevents_events_taskbar_definitions.txt", "mapevents_events_taskbar_buttons.txt");
        QImage image;
        for (const QSize& size : c.sizes) {
            view.resize(size.width(), size.height());
            paint();
            // The last paint supplies both the picture and the outlines behind box(), so the pixel
            // checks below compare like with like.
            image = paint();
        }
        ASSERT_EQ(image.size(), c.sizes.back());
        // Margins 40 left, 20 right, 20 top, 30 bottom.
        const QRect plot(40, 20, image.width() - 60, image.height() - 50);
        int right = plot.x() + plot.width() - 2;
        QRect previous;
        for (const char* name : order) {
            SCOPED_TRACE(name);
            const QRect r = box(name);
            ASSERT_FALSE(r.isNull());
            EXPECT_EQ(r.x() + r.width(), right);
            EXPECT_EQ(r.y(), plot.y() + 30);
            EXPECT_EQ(r.height(), 26);
            EXPECT_TRUE(plot.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            // On the first pass `previous` is null, and a null rectangle intersects nothing.
            EXPECT_FALSE(r.intersects(previous));
            // The box shows in the picture where the read-back says, with the
            // one-pixel gap to its right neighbour left clear.
            // (The strike-through of a "not" state runs from the top left.)
            const QColor inside = image.pixelColor(r.left() + 1, r.bottom() - 1);
            EXPECT_NEAR(inside.green(), 0xff, 3);
            EXPECT_NEAR(inside.alpha(), 128, 3);
            // right() + 1 is the free column. With the right neighbour starting at x 500, this
            // box's last column is 498 and column 499 must be clear.
            EXPECT_EQ(image.pixelColor(r.right() + 1, r.center().y()).alpha(), 0);
            EXPECT_EQ(image.pixelColor(r.center().x(), r.top() - 1).alpha(), 0);
            previous = r;
            right = r.x() - 1;
        }
    }
}

// A click runs exactly the command lines of the state it moves to, with the
// Shift rules, and cycles through the states in order.
TEST_F(TaskbarTest, ClickCyclesAndRunsTheStateCommands)
{
    defineAndPlace("mapevents_map_taskbar_definitions.txt", "mapevents_map_taskbar_buttons.txt");
    // One click and what must hold after it: the commands logged, the label shown and the index of
    // the state moved to.
    struct Case {
        const char* button;
        Qt::KeyboardModifiers mods;
        Strings commands;
        const char* label;
        int current;
    };
    // The rows run in order on one taskbar and the states carry over, so they cannot be reordered
    // freely. nav goes from 0 to 1, 2 and back to 0, and projection from 1 to 0 and back. A button
    // with one state stays at 0 but still runs its commands. Control alone counts as no Shift,
    // Shift with Control as Shift, and lines without a mod= prefix run either way.
    const Case cases[] = {
        {"zoomin", Qt::NoModifier, {"zoom=1.1"}, "+", 0},
        {"zoomin", Qt::ShiftModifier, {"zoom=2.0"}, "+", 0},
        {"zoomout", Qt::ShiftModifier, {"zoom=0.5"}, "-", 0},
        {"zoomout", Qt::ShiftModifier | Qt::ControlModifier, {"zoom=0.5"}, "-", 0},
        {"zoomout", Qt::ControlModifier, {"zoom=0.9090909090909"}, "-", 0},
        {"projection", Qt::NoModifier, {"set_projection=edp"}, "PrE", 0},
        {"projection", Qt::ShiftModifier, {"set_projection=merc"}, "PrM", 1},
        {"rivers", Qt::NoModifier, {"maplayer_hide=rivers", "maplayer_hide=rivers_image"}, "R", 1},
        {"rivers", Qt::NoModifier, {"maplayer_show=rivers", "maplayer_show=rivers_image"}, "R", 0},
        {"nav", Qt::NoModifier, {"show_nav=on"}, "Na", 1},
        {"nav", Qt::NoModifier, {"show_nav=off"}, "Na", 2},
        {"nav", Qt::NoModifier, {"show_nav=auto"}, "NaA", 0},
        {"basemap", Qt::NoModifier, {"maplayers_template=dem"}, "BaD", 1},
    };
    int later = 0;
    // Bound after the buttons, so it is called after them and counts the presses they did not
    // consume.
    picker()->bind("mousePressEvent", laterPress, &later);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.commands.front());
        recorder.log.clear();
        click(c.button, c.mods);
        EXPECT_EQ(recorder.log, c.commands);
        EXPECT_STREQ(label(c.button), c.label);
        EXPECT_EQ(button(c.button)->current, c.current);
        // A new label can change a button's width and so shift the buttons to its left. Painting
        // brings the boxes up to date before the next row aims at them.
        paint();
    }
    // Every press was consumed by its button.
    EXPECT_EQ(later, 0);

    // The new state shows: the off state of political strikes its box through.
    click("political");
    // A click copies the look of the new state to the text item: the not symbol, the opacity and
    // both colours.
    EXPECT_EQ(button("political")->vex_text->text.show_not_symbol, 1);
    EXPECT_DOUBLE_EQ(button("political")->vex_text->text.opacity, 0.5);
    EXPECT_STREQ(button("political")->vex_text->text.background.color_name, "#fff2e5");
    EXPECT_STREQ(button("political")->vex_text->text.foreground.color_name, "red");
    EXPECT_EQ(errors.take(), "");
}

TEST_F(TaskbarTest, PressesOffTheButtonsGoOnToLaterCallbacks)
{
    defineAndPlace("mapevents_map_taskbar_definitions.txt", "mapevents_map_taskbar_buttons.txt");
    int later = 0;
    picker()->bind("mousePressEvent", laterPress, &later);
    // Inside the plot, which spans x 40 to 380 and y 20 to 270, but well below the buttons at its
    // top.
    const QPoint away(100, 200);
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"press in the plot", [&] { mouse(QEvent::MouseButtonPress, away); }},
        {"press on a button without hovering it first", [&] {
             // Clears a selection left by an earlier case. The press that follows is on a button,
             // yet without a move over it nothing is selected and the press goes on.
             mouse(QEvent::MouseMove, away);
             mouse(QEvent::MouseButtonPress, box("zoomin").center());
         }},
        {"hover a button, then press elsewhere", [&] {
             mouse(QEvent::MouseMove, box("zoomin").center());
             mouse(QEvent::MouseMove, away);
             mouse(QEvent::MouseButtonPress, away);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        later = 0;
        recorder.log.clear();
        c.act();
        // Exactly one: the button callbacks each let the press pass, and the last callback ran
        // once.
        EXPECT_EQ(later, 1);
        EXPECT_TRUE(recorder.log.empty());
    }
}

// Hovering selects the button (drawn fully opaque), marks its layer for
// redrawing and shows the tool tip; leaving it deselects it.
TEST_F(TaskbarTest, HoverSelectsAndShowsTheToolTip)
{
    defineAndPlace("mapevents_map_taskbar_definitions.txt", "mapevents_map_taskbar_buttons.txt");
    VexTaskbarButtonParams* projection = button("projection");
    VexLayer* layer = projection->vex_layer;
    // Painting has left the layer up to date, so the stale mark checked below must come from the
    // hover.
    ASSERT_FALSE(layer->isStale());

    mouse(QEvent::MouseMove, box("projection").center());
    EXPECT_EQ(projection->vex_text->text.select, 1);
    EXPECT_EQ(button("zoomin")->vex_text->text.select, 0);
    EXPECT_TRUE(layer->isStale());
    EXPECT_TRUE(QToolTip::isVisible());
    // The tool tip is the description composed when the definitions were read, state lines
    // included.
    EXPECT_EQ(QToolTip::text().toStdString(), projection->description);

    // Also clears the stale mark, so that finding it set again after the pointer leaves says
    // something about the leaving.
    const QImage image = paint();
    const QRect r = box("projection");
    // The selected button is drawn at full alpha in place of its state's 0.5, while zoomin beside
    // it keeps about 128.
    EXPECT_EQ(image.pixelColor(r.left() + 1, r.top() + 1).alpha(), 255);
    EXPECT_NEAR(image.pixelColor(box("zoomin").left() + 1, r.top() + 1).alpha(), 128, 3);

    // A move within the same button must not toggle the selection.
    mouse(QEvent::MouseMove, box("projection").center() + QPoint(1, 1));
    EXPECT_EQ(projection->vex_text->text.select, 1);
    mouse(QEvent::MouseMove, QPoint(100, 200));
    EXPECT_EQ(projection->vex_text->text.select, 0);
    EXPECT_TRUE(layer->isStale());
    // The tool tip belongs to the whole application and would otherwise stay up for the next test.
    QToolTip::hideText();
}

// When objects of the configured names already exist, placing must take them over and not make a
// second layer or picker. They are registered before the definitions are placed, which is when the
// names are looked up.
TEST_F(TaskbarTest, PlacementUsesNamedObjectsOfTheViewport)
{
    auto* shared = new VexPicker(view.vp);
    Gx_SetName("taskbar_test_picker", "VexPicker", shared);
    auto* layer = new VexLayer(view.vp);
    Gx_SetName("vector", "VexLayer", layer);
    defineAndPlace("mapevents_events_taskbar_definitions.txt", "mapevents_events_taskbar_buttons.txt");
    EXPECT_EQ(picker(), shared);
    EXPECT_EQ(shared->picker.crosshairs_color.color_name, std::string("black"));  // left as it was
    EXPECT_EQ(button("rt")->vex_layer, layer);
}

// The picker outlives a deleted taskbar without its callbacks, and a viewport
// whose shared layer and picker were made before the taskbar deletes them
// first without harm.
TEST(TaskbarLifetime, DeletingTheTaskbarOrTheViewportLeavesNothingDangling)
{
    // Outlives the viewport, so messages raised during its destruction are still caught and
    // checked at the end.
    ErrorCapture errors;
    auto view = std::make_unique<TestViewport>(300, 200);
    view->setBounds(0, 1, 0, 1);
    auto* layer = new VexLayer(view->vp);
    Gx_SetName("vector", "VexLayer", layer);
    auto* shared = new VexPicker(view->vp);
    Gx_SetName("taskbar_lifetime_picker", "VexPicker", shared);
    // The first round deletes the taskbar alone. The second attaches a new one to the same layer
    // and picker and leaves it to be destroyed with the viewport.
    for (int round = 0; round < 2; ++round) {
        auto* taskbar = new VexTaskbar(view->vp);
        taskbar->configure("taskbar_picker_name", "taskbar_lifetime_picker", nullptr);
        ASSERT_EQ(taskbar->defineButtons(readText("mapevents_map_taskbar_definitions.txt").c_str()), 0);
        ASSERT_EQ(taskbar->placeButtons(readText("mapevents_map_taskbar_buttons.txt").c_str()), 0);
        view->paint();
        if (round == 1)
            break;  // the viewport deletes the layer, the picker, then the taskbar
        delete taskbar;
        EXPECT_EQ(shared->bindings[VEX_MOUSE_MOVE - 1].n_callbacks, 0);
        // A callback left behind would run here with data of the deleted taskbar. The point is
        // near the top right corner of the 300 x 200 view.
        QMouseEvent move(QEvent::MouseMove, QPointF(290, 10), QPointF(290, 10), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(shared, &move);
    }
    view.reset();
    // Deleting the layer must also drop its name, or a later lookup would return a dangling
    // pointer.
    EXPECT_EQ(Gx_GetObject("vector", nullptr), nullptr);
    EXPECT_EQ(errors.take(), "");
}

// Placing again replaces the earlier buttons; new definitions delete them.
TEST_F(TaskbarTest, ReplacingPlacementsAndDefinitionsReleasesTheOldButtons)
{
    defineAndPlace("mapevents_events_taskbar_definitions.txt", "mapevents_events_taskbar_buttons.txt");
    // A QPointer turns null when its object is deleted, so the deletion can be checked without
    // touching freed memory.
    QPointer<VexText> first = button("rt")->vex_text;
    ASSERT_EQ(place(readText("mapevents_events_taskbar_buttons.txt")), 0);
    EXPECT_TRUE(first.isNull());
    // Five and not ten: the items of the earlier placement are gone, not merely hidden.
    EXPECT_EQ(textItems(), 5);
    EXPECT_EQ(picker()->bindings[VEX_MOUSE_PRESS - 1].n_callbacks, 5);

    // A button listed twice keeps one binding.
    ASSERT_EQ(place("buttons &Tbl{\n rt neb 1.0v-2 1.0v-30\n rt neb -1r-1 0r\n}\n"), 0);
    EXPECT_EQ(picker()->bindings[VEX_MOUSE_MOVE - 1].n_callbacks, 1);
    paint();
    recorder.log.clear();
    click("rt");
    // One press logs one command although rt was listed twice.
    EXPECT_EQ(recorder.log, Strings{"update_interval=10"});

    QPointer<VexText> placed = button("rt")->vex_text;
    // New definitions take the placed items and their callbacks with them, since both refer to
    // button records that are about to be freed. Nothing is placed again until place() is called.
    ASSERT_EQ(define(readText("mapevents_map_taskbar_definitions_vector.txt")), 0);
    EXPECT_TRUE(placed.isNull());
    EXPECT_EQ(textItems(), 0);
    EXPECT_EQ(picker()->bindings[VEX_MOUSE_PRESS - 1].n_callbacks, 0);
    // The picker and the layer live on.
    EXPECT_NE(Gx_GetObject("vector", nullptr), nullptr);
    EXPECT_EQ(Gx_GetObject("taskbar_test_picker", nullptr), picker());

    // A null value drops the definitions; an empty block defines nothing.
    ASSERT_EQ(taskbar->configure("taskbar_buttons_definitions", nullptr, nullptr), 0);
    EXPECT_EQ(taskbar->taskbar.buttons_definitions, nullptr);
    ASSERT_EQ(define("buttons_definitions &Arr{\n}\n"), 0);
    // An empty block leaves a map of size 0, which is distinct from the null pointer of having no
    // definitions. Read back as text, both give null.
    ASSERT_NE(taskbar->taskbar.buttons_definitions, nullptr);
    EXPECT_EQ(taskbar->taskbar.buttons_definitions->size(), 0);
    EXPECT_EQ(taskbar->configureInfo("taskbar_buttons_definitions"), nullptr);
}

// A map binds its navigation after its taskbar's buttons. Placing the
// buttons again (a resize, a new layout) must keep them ahead of it: a click
// on a button is the button's, not the start of a drag.
TEST_F(TaskbarTest, ButtonsPlacedAgainStayAheadOfLaterCallbacks)
{
    defineAndPlace("mapevents_map_taskbar_definitions.txt", "mapevents_map_taskbar_buttons.txt");
    int later = 0;
    picker()->bind("mousePressEvent", laterPress, &later);
    const std::string buttons = readText("mapevents_map_taskbar_buttons.txt");
    // Shrinking to one button and then growing again makes the other buttons bind anew while the
    // later callback is already in the list, which is when appending them would put them behind
    // it.
    const std::string zoomOnly = "buttons &Tbl{\n zoomin neb 1.0v-2 1.0v-30\n}\n";
    for (const std::string& placement : {buttons, zoomOnly, buttons}) {
        ASSERT_EQ(place(placement), 0);
        paint();
        later = 0;
        recorder.log.clear();
        click("zoomin");
        EXPECT_EQ(recorder.log, Strings{"zoom=1.1"});
        // The count stays 0 only if zoomin's callback comes first and consumes the press.
        EXPECT_EQ(later, 0);
    }
    // Buttons left out of a placement lose their bindings; the later
    // callback keeps its own.
    ASSERT_EQ(place(zoomOnly), 0);
    // The callback of zoomin and the later one. The client data identifies the one at index 1, so
    // the button's is at index 0.
    EXPECT_EQ(picker()->bindings[VEX_MOUSE_PRESS - 1].n_callbacks, 2);
    EXPECT_EQ(picker()->bindings[VEX_MOUSE_PRESS - 1].callbacks[1].clientData, &later);
    EXPECT_EQ(errors.take(), "");
}

TEST_F(TaskbarTest, MalformedDefinitionsFailAndKeepEarlierButtons)
{
    // A correct button that sorts before "b" and so has been read by the time "b" fails.
    const std::string good = " a &Arr{\n  vex_layer v\n  label A\n  action configure zoom 1\n }\n";
    struct Case {
        const char* name;
        const char* block;  // body of button "b", after "a" in key order
        const char* messages;
        bool stateless = false;  // a state failure of a stateless button adds the button's line
    };
    const char* const state = "taskbar_parse_buttons_definitions: taskbar_parse_button_state(b) error.\n";
    // Each block goes wrong in one place, so the expected text names the check that stopped the
    // reading. Messages run from the inside out: the colour parser first, then the state, then the
    // button. The label that is too long has 34 characters.
    const Case cases[] = {
        {"not a map", " b text\n", "taskbar_parse_buttons_definitions: parse_param(b) error.\n"},
        {"states not a map", " b &Arr{\n  vex_layer v\n  states x\n }\n",
         "taskbar_parse_buttons_definitions: parse_param(b->states) error.\n"},
        {"no label", " b &Arr{\n  vex_layer v\n  action configure zoom 1\n }\n",
         "taskbar_parse_button_state: parse_param(label) error.\n", true},
        {"label too long", " b &Arr{\n  vex_layer v\n  label 0123456789012345678901234567890123\n"
                           "  action configure zoom 1\n }\n",
         "taskbar_parse_button_state: parse_param(label) error.\n", true},
        {"no action", " b &Arr{\n  vex_layer v\n  label B\n }\n",
         "taskbar_parse_button_state: action not found.\n", true},
        {"action a map", " b &Arr{\n  vex_layer v\n  label B\n  action &Arr{\n  }\n }\n",
         "taskbar_parse_button_state: parse_param(action) error.\n", true},
        {"bad visibility", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  visibility high\n }\n",
         "taskbar_parse_button_state: parse_param(visibility) error.\n", true},
        {"bad opacity", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  opacity half\n }\n",
         "taskbar_parse_button_state: parse_param(opacity) error.\n", true},
        {"bad order", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  order 1.5\n }\n",
         "taskbar_parse_button_state: parse_param(order) error.\n", true},
        {"bad show_not_symbol", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  show_not_symbol maybe\n }\n",
         "taskbar_parse_button_state: parse_param(show_not_symbol) error.\n", true},
        {"bad fill colour", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  fill_color 120,1\n }\n",
         "Vex_ParseColor: Cannot create new color object.\n"
         "taskbar_get_color: Illegal color specification \"120,1\"\n"
         "taskbar_parse_button_state: taskbar_get_color(120,1) error.\n", true},
        {"fill colour a list", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  fill_color &Tbl{\n  }\n }\n",
         "taskbar_parse_button_state: parse_param(fill_color) error.\n", true},
        {"bad background colour", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  background_color x,1,1\n }\n",
         "Vex_ParseColor: Cannot parse color 'x,1,1'\n"
         "taskbar_get_color: Illegal color specification \"x,1,1\"\n"
         "taskbar_parse_button_state: taskbar_get_color(x,1,1) error.\n", true},
        {"description a map", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  description &Arr{\n  }\n }\n",
         "taskbar_parse_button_state: parse_param(description) error.\n", true},
        {"bad width", " b &Arr{\n  vex_layer v\n  label B\n  action x\n  width wide\n }\n",
         "taskbar_parse_buttons_definitions: parse_param(b->width) error.\n"},
        {"bad height", " b &Arr{\n  vex_layer v\n  states &Arr{\n  }\n  height 2x\n }\n",
         "taskbar_parse_buttons_definitions: parse_param(b->height) error.\n"},
        {"no layer", " b &Arr{\n  label B\n  action x\n }\n",
         "taskbar_parse_buttons_definitions: parse_param(b->vex_layer) error.\n"},
        {"state not a map", " b &Arr{\n  vex_layer v\n  states &Arr{\n   s1 text\n  }\n }\n",
         "taskbar_parse_buttons_definitions: parse_param(s1) error.\n"},
        {"state without label", " b &Arr{\n  vex_layer v\n  states &Arr{\n   s1 &Arr{\n    action x\n   }\n  }\n }\n",
         "taskbar_parse_button_state: parse_param(label) error.\n"
         "taskbar_parse_buttons_definitions: taskbar_parse_button_state(s1) error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "buttons_definitions &Arr{\n" + good + c.block + "}\n";
        EXPECT_EQ(define(text), -1);
        // take() also empties the capture, so a case compares its own messages only.
        EXPECT_EQ(errors.take(), std::string(c.messages) + (c.stateless ? state : ""));
        // A failure is not rolled back: the buttons read before it stay usable and the failing one
        // is not added. The text as a whole is not stored, so the option reads back as null.
        ASSERT_NE(button("a"), nullptr);
        EXPECT_EQ(button("b"), nullptr);
        EXPECT_EQ(taskbar->configureInfo("taskbar_buttons_definitions"), nullptr);
    }

    // Text that does not compile, and a text without the block.
    EXPECT_EQ(define("buttons_definitions &Arr{\n a &Arr{\n"), -1);
    EXPECT_NE(errors.take().find("taskbar_parse_buttons_definitions: pfcompile(buttons_definitions &Arr{\n"
                                 " a &Arr{\n) error.\n"),
              std::string::npos);
    EXPECT_EQ(define("buttons &Tbl{\n}\n"), -1);
    EXPECT_EQ(errors.take(), "taskbar_parse_buttons_definitions: parse_param(buttons_definitions) error.\n");
    // Here no button could be read at all, and the map left by the loop above is gone too: the old
    // definitions are not kept when a new text fails.
    EXPECT_EQ(taskbar->taskbar.buttons_definitions, nullptr);
}

TEST_F(TaskbarTest, MalformedPlacementsFailAndKeepEarlierButtons)
{
    EXPECT_EQ(place("buttons &Tbl{\n rt neb 1.0v-2 1.0v-30\n}\n"), -1);
    EXPECT_EQ(errors.take(),
              "taskbar_parse_buttons: Must define taskbar buttons with buttons_definitions "
              "configuration first\n");
    ASSERT_EQ(define(readText("mapevents_events_taskbar_definitions.txt")), 0);
    // Registers the viewport itself, which is no layer, for the check at the end of this test. The
    // name is removed there so that it does not outlast the viewport.
    Gx_SetName("taskbar_test_not_a_layer", "VexText", view.vp);

    struct Case {
        const char* name;
        const char* line;  // after a good first line placing rt
        const char* message;
    };
    // The state counts in the messages are the definitions' own: symbol has 2 states, so 0 and 1
    // are valid starts and 2 is not. Messages quote the line as written, tabs included.
    const Case cases[] = {
        {"three fields", "symbol\tneb\t-1r-1",
         "taskbar_parse_buttons: Cannot parse 'symbol\tneb\t-1r-1' from buttons: Need four or five fields\n"},
        {"six fields", "symbol neb -1r-1 0r 0 1",
         "taskbar_parse_buttons: Cannot parse 'symbol neb -1r-1 0r 0 1' from buttons: Need four or five "
         "fields\n"},
        {"unknown button", "zoomin neb -1r-1 0r",
         "taskbar_parse_buttons: Cannot find taskbar buttons definition for 'zoomin'\n"},
        {"start past the states", "symbol neb -1r-1 0r 2",
         "taskbar_parse_buttons: symbol: Starting value of 2 outside of range of button states(2).\n"},
        {"negative start", "fader neb -1r-1 0r -1",
         "taskbar_parse_buttons: fader: Starting value of -1 outside of range of button states(5).\n"},
        {"start not a number", "symbol neb -1r-1 0r one",
         "taskbar_parse_buttons: Cannot parse 'symbol neb -1r-1 0r one' from buttons: Bad starting value "
         "'one'\n"},
        {"justification too long", "symbol neb12345 -1r-1 0r",
         "taskbar_parse_buttons: Cannot parse 'symbol neb12345 -1r-1 0r' from buttons: Field too long\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("buttons &Tbl{\n rt neb 1.0v-2 1.0v-30\n ") + c.line + "\n}\n";
        EXPECT_EQ(place(text), -1);
        EXPECT_EQ(errors.take(), c.message);
        // rt comes first and stays placed when the second line fails. The failing button gets no
        // text item, and the placement text is not stored.
        EXPECT_NE(button("rt")->vex_text, nullptr);
        EXPECT_EQ(button("symbol")->vex_text, nullptr);
        EXPECT_EQ(taskbar->configureInfo("taskbar_buttons"), nullptr);
    }

    EXPECT_EQ(place("buttons &Tbl{\n"), -1);
    EXPECT_NE(errors.take().find("taskbar_parse_buttons: pfcompile(buttons &Tbl{\n) error.\n"), std::string::npos);
    // Compiles, but lacks the `buttons` table that a placement is read from.
    EXPECT_EQ(place("buttons_definitions &Arr{\n}\n"), -1);
    EXPECT_EQ(errors.take(), "taskbar_parse_buttons: parse_param(buttons) error.\n");

    // A name that belongs to something else is not taken for a layer.
    ASSERT_EQ(define("buttons_definitions &Arr{\n b &Arr{\n  vex_layer taskbar_test_not_a_layer\n"
                     "  label B\n  action x\n }\n}\n"),
              0);
    // Definitions keep just the layer's name, so define() above accepts it. The name is looked up
    // when the button is placed, and the kind of object found is checked then.
    EXPECT_EQ(place("buttons &Tbl{\n b neb 1.0v-2 1.0v-2\n}\n"), -1);
    EXPECT_EQ(errors.take(),
              "taskbar_parse_buttons: b: 'taskbar_test_not_a_layer' is not a layer of this viewport.\n");
    Gx_RemoveObject(view.vp);
}

}  // namespace
