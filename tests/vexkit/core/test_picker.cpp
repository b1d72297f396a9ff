// The picker: synthetic Qt events reach the bound callbacks in binding order
// with the right event codes and event texts, a consuming callback stops
// dispatch, wheel events go on to the parent unless handled, and the
// crosshairs and the shared cursor are drawn as the options say.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPen>
#include <QPixmap>
#include <QWheelEvent>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VexPicker.h"
#include "vexkit_fixture.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

std::vector<std::string> g_log;

// What a bound test callback does: log "tag:code", keep the event text and
// return `result`.
struct Probe {
    const char* tag;
    int result;
    std::string text;
};

int probeCallback(int event, Gx_ClientData clientData, QEvent* qevent)
{
    auto* probe = static_cast<Probe*>(clientData);
    g_log.push_back(std::string(probe->tag) + ":" + std::to_string(event));
    char* text = nullptr;
    Vex_ConvertEvent(event, qevent, const_cast<char*>(probe->tag), &text);
    probe->text = text ? text : "(null)";
    free(text);
    return probe->result;
}

// Logs every event that reaches eventCallback.
class ProbePicker : public VexPicker {
public:
    using VexPicker::VexPicker;
    int eventCallback(QEvent* event) override
    {
        g_log.push_back("eventCallback:" + std::to_string(static_cast<int>(event->type())));
        return 0;
    }
};

std::string eventCallbackEntry(QEvent::Type type)
{
    return "eventCallback:" + std::to_string(static_cast<int>(type));
}

std::unique_ptr<QEvent> mouse(QEvent::Type type, int x, int y, Qt::MouseButton button,
                              Qt::KeyboardModifiers mods)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    return std::make_unique<QMouseEvent>(type, QPointF(x, y), QPointF(x, y), button, held, mods);
}

std::unique_ptr<QEvent> wheel(int x, int y, int delta, Qt::MouseButtons held, Qt::KeyboardModifiers mods)
{
    return std::make_unique<QWheelEvent>(QPointF(x, y), QPointF(x, y), QPoint(), QPoint(0, delta), held,
                                         mods, Qt::NoScrollPhase, false);
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        picker = new ProbePicker(view.vp);
    }

    void bind(Probe* probe, const char* name)
    {
        ASSERT_NO_THROW(picker->bind(name, probeCallback, probe));
    }

    bool send(QEvent* event) { return QCoreApplication::sendEvent(picker, event); }

    ErrorCapture errors;
    TestViewport view{200, 150};
    ProbePicker* picker = nullptr;
};

TEST_F(PickerTest, InitSetsDefaultsAndItsOwnTable)
{
    EXPECT_STREQ(picker->class_name, "VexPicker");
    EXPECT_EQ(picker->picker.crosshairs, 0);
    EXPECT_STREQ(picker->picker.crosshairs_color.color_name, "black");
    EXPECT_STREQ(picker->picker.crosshairs2_color.color_name, "#80ffff00");
    ASSERT_NE(picker->picker.crosshairs_pen, nullptr);
    EXPECT_EQ(picker->picker.crosshairs_pen->color(), QColor("#000000"));
    EXPECT_EQ(picker->picker.viewport, &view.vp->viewport);
    EXPECT_TRUE(picker->hasMouseTracking());
    ASSERT_NE(picker->bindings, nullptr);
    EXPECT_EQ(picker->bindings[VEX_MOUSE_PRESS - 1].n_callbacks, 0);

    // Every picker has a table of its own.
    auto* other = new VexPicker(view.vp);
    EXPECT_NE(other->bindings, picker->bindings);
}

TEST_F(PickerTest, BindRejectsUnknownEventNames)
{
    Probe probe{"p", 0, ""};
    EXPECT_THROW(
        {
            try {
                picker->bind("mouseWheel", probeCallback, &probe);
            } catch (const char* message) {
                EXPECT_STREQ(message, "VexPicker::bind: Vex_bind() error.");
                throw;
            }
        },
        const char*);
    EXPECT_EQ(errors.take(), "Vex_bind: Cannot find event name 'mouseWheel'.\n");
}

// Each handler dispatches its own code to the callbacks bound to its name,
// and the event text is the one the bindings layer renders for that event.
TEST_F(PickerTest, HandlersDispatchTheirCodeWithTheEventText)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QEvent>()> make;
        const char* bound;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"press with shift", [] { return mouse(QEvent::MouseButtonPress, 12, 34, Qt::LeftButton, Qt::ShiftModifier); },
         "mousePressEvent", VEX_MOUSE_PRESS,
         "event &Arr{\ntype mousePressEvent\nbuttons LeftButton\nkeymods ShiftModifier\nx 12\ny 34\n}\n"
         "clientData probe\n"},
        {"release", [] { return mouse(QEvent::MouseButtonRelease, 5, 6, Qt::RightButton, Qt::ControlModifier); },
         "mouseReleaseEvent", VEX_MOUSE_RELEASE,
         "event &Arr{\ntype mouseReleaseEvent\nbuttons RightButton\nkeymods ControlModifier\nx 5\ny 6\n}\n"
         "clientData probe\n"},
        {"move", [] { return mouse(QEvent::MouseMove, 70, 80, Qt::NoButton, Qt::NoModifier); },
         "mouseMoveEvent", VEX_MOUSE_MOVE,
         "event &Arr{\ntype mouseMoveEvent\nbuttons NoButton\nkeymods NoModifier\nx 70\ny 80\n}\n"
         "clientData probe\n"},
        {"wheel", [] { return wheel(40, 50, -120, Qt::MiddleButton, Qt::AltModifier); },
         "wheelEvent", VEX_WHEEL,
         "event &Arr{\ntype wheelEvent\nbuttons MiddleButton\nkeymods AltModifier\ndelta -120\n}\n"
         "clientData probe\n"},
        {"key press", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"); },
         "keyPressEvent", VEX_KEY_PRESS, "event &Arr{\n}\nclientData probe\n"},
        {"key release", [] { return std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a"); },
         "keyReleaseEvent", VEX_KEY_RELEASE, "event &Arr{\n}\nclientData probe\n"},
        {"enter", [] { return std::make_unique<QEvent>(QEvent::Enter); }, "Enter", VEX_ENTER,
         "event &Arr{\n}\nclientData probe\n"},
        {"leave", [] { return std::make_unique<QEvent>(QEvent::Leave); }, "Leave", VEX_LEAVE,
         "event &Arr{\n}\nclientData probe\n"},
    };
    // One probe on every raised event name: only the matching one may run.
    static const char* const names[] = {"mousePressEvent", "mouseReleaseEvent", "mouseMoveEvent",
                                        "wheelEvent",      "keyPressEvent",     "keyReleaseEvent",
                                        "Enter",           "Leave"};
    std::vector<std::unique_ptr<Probe>> probes;
    for (const char* name : names) {
        probes.push_back(std::make_unique<Probe>(Probe{"probe", 0, ""}));
        bind(probes.back().get(), name);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        std::unique_ptr<QEvent> event = c.make();
        const QEvent::Type type = event->type();
        send(event.get());
        ASSERT_EQ(g_log.size(), 2u);
        EXPECT_EQ(g_log[0], "probe:" + std::to_string(c.code));
        EXPECT_EQ(g_log[1], eventCallbackEntry(type));
        const int index = static_cast<int>(&c - cases);
        EXPECT_EQ(probes[static_cast<size_t>(index)]->text, c.text);
    }
    EXPECT_EQ(errors.take(), "");
}

TEST_F(PickerTest, DoubleClicksAreNotDispatched)
{
    Probe probe{"p", 0, ""};
    bind(&probe, "mouseDoubleClickEvent");
    bind(&probe, "mousePressEvent");
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(3, 4), QPointF(3, 4), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    send(&event);
    for (const std::string& entry : g_log)
        EXPECT_EQ(entry.rfind("p:5", 0), std::string::npos) << entry;
}

// Callbacks run in binding order; a result of 2 stops the rest and keeps the
// event from eventCallback, an error is reported and dispatch goes on.
TEST_F(PickerTest, CallbacksRunInOrderAndTwoConsumes)
{
    struct Case {
        int first;
        std::vector<std::string> log;
        std::vector<std::string> complaints;
    };
    const std::string press = eventCallbackEntry(QEvent::MouseButtonPress);
    const Case cases[] = {
        {0, {"first:2", "second:2", press}, {}},
        {1, {"first:2", "second:2", press}, {}},
        {2, {"first:2"}, {}},
        {-1, {"first:2", "second:2", press}, {"Vex_process_event: callback error.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        auto* p = new ProbePicker(view.vp);
        Probe first{"first", c.first, ""};
        Probe second{"second", 0, ""};
        p->bind("mousePressEvent", probeCallback, &first);
        p->bind("mousePressEvent", probeCallback, &second);
        g_log.clear();
        auto event = mouse(QEvent::MouseButtonPress, 1, 1, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(p, event.get());
        EXPECT_EQ(g_log, c.log);
        EXPECT_EQ(errors.complaints(), c.complaints);
        delete p;
    }
}

TEST_F(PickerTest, UnbindRemovesOnlyThatPair)
{
    Probe a{"a", 0, ""}, b{"b", 0, ""}, c{"c", 0, ""};
    bind(&a, "keyPressEvent");
    bind(&b, "keyPressEvent");
    bind(&c, "keyPressEvent");
    picker->unbind("keyPressEvent", probeCallback, &b);
    picker->unbind("keyPressEvent", probeCallback, &g_log);  // never bound
    QKeyEvent event(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
    send(&event);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:10", "c:10", eventCallbackEntry(QEvent::KeyPress)}));
}

// A wheel event stays with the picker only when a callback handled it.
TEST_F(PickerTest, WheelIsIgnoredUnlessHandled)
{
    struct Case {
        const char* name;
        int result;  // of the one bound callback; 99: none bound
        bool accepted;
        bool eventCallback;
    };
    const Case cases[] = {
        {"nothing bound", 99, false, true},
        {"returns 0", 0, true, true},
        {"returns 1", 1, true, true},
        {"returns 2", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = new ProbePicker(view.vp);
        Probe probe{"w", c.result, ""};
        if (c.result != 99)
            p->bind("wheelEvent", probeCallback, &probe);
        g_log.clear();
        auto event = wheel(33, 44, 120, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(p, event.get());
        EXPECT_EQ(event->isAccepted(), c.accepted);
        EXPECT_EQ(!g_log.empty() && g_log.back() == eventCallbackEntry(QEvent::Wheel), c.eventCallback);
        EXPECT_EQ(p->picker.last_mouse_x, 33);
        EXPECT_EQ(p->picker.last_mouse_y, 44);
        delete p;
    }
}

TEST_F(PickerTest, EnterAndLeaveTrackTheWindowAndMovesThePosition)
{
    auto move = mouse(QEvent::MouseMove, 17, 19, Qt::NoButton, Qt::NoModifier);
    send(move.get());
    EXPECT_EQ(picker->picker.last_mouse_x, 17);
    EXPECT_EQ(picker->picker.last_mouse_y, 19);

    QEvent leave(QEvent::Leave);
    send(&leave);
    EXPECT_EQ(picker->picker.left_window, 1);
    picker->unsetCursor();
    QEvent enter(QEvent::Enter);
    send(&enter);
    EXPECT_EQ(picker->picker.left_window, 0);
    // Entering restores the crosshair cursor.
    EXPECT_EQ(picker->cursor().pixmap().size(), QSize(31, 31));
}

// The shared cursor: a black cross edged with white, both half transparent,
// hot spot in the middle.
TEST_F(PickerTest, DefaultCursorIsTheSharedCross)
{
    const QCursor cursor = picker->cursor();
    EXPECT_EQ(cursor.hotSpot(), QPoint(15, 15));
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(31, 31));
    struct Pixel {
        int x, y;
        QRgb argb;
    };
    const Pixel pixels[] = {
        {0, 15, qRgba(0, 0, 0, 128)},        {30, 15, qRgba(0, 0, 0, 128)},
        {15, 0, qRgba(0, 0, 0, 128)},        {15, 30, qRgba(0, 0, 0, 128)},
        {0, 14, qRgba(255, 255, 255, 128)},  {30, 16, qRgba(255, 255, 255, 128)},
        {14, 0, qRgba(255, 255, 255, 128)},  {16, 30, qRgba(255, 255, 255, 128)},
        {14, 14, qRgba(255, 255, 255, 128)}, {16, 16, qRgba(255, 255, 255, 128)},
        {0, 0, qRgba(0, 0, 0, 0)},           {30, 30, qRgba(0, 0, 0, 0)},
        {13, 13, qRgba(0, 0, 0, 0)},         {17, 17, qRgba(0, 0, 0, 0)},
    };
    for (const Pixel& p : pixels) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const QRgb got = image.pixel(p.x, p.y);
        EXPECT_EQ(qAlpha(got), qAlpha(p.argb));
        if (qAlpha(p.argb) != 0) {
            EXPECT_NEAR(qRed(got), qRed(p.argb), 2);
            EXPECT_NEAR(qGreen(got), qGreen(p.argb), 2);
            EXPECT_NEAR(qBlue(got), qBlue(p.argb), 2);
        }
    }
    // One cursor for every picker.
    auto* other = new VexPicker(view.vp);
    EXPECT_EQ(other->cursor().pixmap().cacheKey(), cursor.pixmap().cacheKey());
}

// Crosshairs: rows and columns of the image that hold any paint.
class CrosshairsTest : public PickerTest {
protected:
    void SetUp() override
    {
        PickerTest::SetUp();
        ASSERT_EQ(view.set("margin", "20 30 40 10"), 0);
        ASSERT_EQ(picker->configure("crosshairs", "yes", nullptr), 0);
        view.paint();  // settles the viewport's size
    }

    void moveTo(int x, int y)
    {
        auto event = mouse(QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoModifier);
        send(event.get());
    }

    static bool painted(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) != 0; }

    static int paintedCount(const QImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += painted(image, x, y);
        return n;
    }
};

TEST_F(CrosshairsTest, LinesSpanThePlotAreaThroughTheMouse)
{
    moveTo(100, 70);
    const QImage image = view.paint();
    // The horizontal line from the left margin to the right one, the
    // vertical from the top margin to the bottom one.
    EXPECT_TRUE(painted(image, 21, 70) || painted(image, 21, 69));
    EXPECT_TRUE(painted(image, 168, 70) || painted(image, 168, 69));
    EXPECT_TRUE(painted(image, 100, 11) || painted(image, 99, 11));
    EXPECT_TRUE(painted(image, 100, 108) || painted(image, 99, 108));
    // Nothing beyond the plot area or away from the lines.
    EXPECT_FALSE(painted(image, 10, 70));
    EXPECT_FALSE(painted(image, 185, 70));
    EXPECT_FALSE(painted(image, 100, 3));
    EXPECT_FALSE(painted(image, 100, 130));
    EXPECT_FALSE(painted(image, 60, 40));
    // Black overlaid by half-transparent yellow.
    const QRgb mid = image.pixel(60, painted(image, 60, 70) ? 70 : 69);
    EXPECT_GT(qRed(mid), 40);
    EXPECT_GT(qGreen(mid), 40);
    EXPECT_LT(qBlue(mid), 20);
}

TEST_F(CrosshairsTest, DrawnOnlyWhenOnStrictlyInsideAndNotLeft)
{
    struct Case {
        const char* name;
        std::function<void()> setup;
        bool drawn;
    };
    const Case cases[] = {
        {"inside", [&] { moveTo(100, 70); }, true},
        {"on the left margin line", [&] { moveTo(20, 70); }, false},
        {"on the right margin line", [&] { moveTo(170, 70); }, false},
        {"on the top margin line", [&] { moveTo(100, 10); }, false},
        {"on the bottom margin line", [&] { moveTo(100, 110); }, false},
        {"just inside the corner", [&] { moveTo(21, 109); }, true},
        {"after leaving", [&] { moveTo(100, 70); QEvent e(QEvent::Leave); send(&e); }, false},
        {"after leaving and entering",
         [&] {
             moveTo(100, 70);
             QEvent leave(QEvent::Leave);
             send(&leave);
             QEvent enter(QEvent::Enter);
             send(&enter);
         },
         true},
        {"switched off", [&] { moveTo(100, 70); picker->configure("crosshairs", "no", nullptr); }, false},
        {"no first colour", [&] { moveTo(100, 70); picker->configure("crosshairs_color", "", nullptr); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picker->configure("crosshairs", "yes", "crosshairs_color", "black", nullptr);
        c.setup();
        EXPECT_EQ(paintedCount(view.paint()) > 0, c.drawn);
    }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// Moves, entering and leaving repaint the picker only while crosshairs are on.
TEST_F(CrosshairsTest, CrossingAndMovingRepaintOnlyWithCrosshairs)
{
    QWidget* window = view.vp->window();
    window->show();
    QCoreApplication::processEvents();
    PaintCounter counter;
    picker->installEventFilter(&counter);
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"move", [&] { moveTo(90, 60); }},
        {"leave", [&] { QEvent e(QEvent::Leave); send(&e); }},
        {"enter", [&] { QEvent e(QEvent::Enter); send(&e); }},
    };
    for (const char* crosshairs : {"yes", "no"}) {
        picker->configure("crosshairs", crosshairs, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with crosshairs " + crosshairs);
            QCoreApplication::processEvents();
            counter.paints = 0;
            c.act();
            QCoreApplication::processEvents();
            EXPECT_EQ(counter.paints > 0, std::string(crosshairs) == "yes");
        }
    }
    EXPECT_EQ(picker->picker.last_mouse_x, 90);
    picker->removeEventFilter(&counter);
    window->hide();
}

TEST_F(CrosshairsTest, EmptySecondColourLeavesOnlyTheFirstPass)
{
    ASSERT_EQ(picker->configure("crosshairs2_color", "", nullptr), 0);
    moveTo(100, 70);
    const QImage image = view.paint();
    const int y = painted(image, 60, 70) ? 70 : 69;
    const QRgb pixel = image.pixel(60, y);
    EXPECT_GT(qAlpha(pixel), 0);
    EXPECT_EQ(qRed(pixel), 0);
    EXPECT_EQ(qGreen(pixel), 0);
    EXPECT_EQ(qBlue(pixel), 0);
}

}  // namespace
