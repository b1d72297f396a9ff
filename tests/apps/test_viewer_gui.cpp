// The viewer under a real X server: wheel, key and drag navigation, click
// selection with its details, the event list in step with the map, and the
// button bar at common window sizes. Input goes through xdotool (the X
// server's own pointer) or QTest on the xcb platform.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QPainterPath>
#include <QItemSelectionModel>
#include <QTableView>
#include <QToolTip>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DetailsPanel.h"
#include "EventListPanel.h"
#include "EventTableModel.h"
#include "GxEventView.h"
#include "MapGestures.h"
#include "PtrList.h"
#include "VexLayer.h"
#include "VexTaskbar.h"
#include "VexText.h"
#include "ViewerWindow.h"
#include "vexkit_names.h"
#include "viewer_test_support.h"

using namespace viewer_test;

namespace {

// Reads the view as it is at the moment of the call. The tests take a world point before a gesture
// and hand it to pixelOf() afterwards, so the movement is measured in pixels whichever projection
// is in use.
QPointF worldAt(VexViewport* vp, QPointF p)
{
    double x = 0, y = 0;
    vp->wcoords(p.x(), p.y(), &x, &y, 0);
    return {x, y};
}

// The inverse of worldAt(). The pixel comes back unrounded, which is why callers compare it with a
// tolerance of one pixel instead of for equality.
QPointF pixelOf(VexViewport* vp, QPointF world)
{
    double x = 0, y = 0;
    vp->pcoords(world.x(), world.y(), &x, &y, 0);
    return {x, y};
}

// Width of the view in world units. It shrinks on zooming in, so the span before divided by the
// span after is the zoom factor: 360 down to 180 gives 2, and 180 up to 360 gives 0.5.
double xspan(VexViewport* vp)
{
    return vp->viewport.xright - vp->viewport.xleft;
}

// Formats a point as the two arguments of xdotool's mousemove: (300, 500) becomes "300 500". It
// converts nothing, so a point meant for the pointer must already be in screen coordinates.
std::string at(QPoint p)
{
    return std::to_string(p.x()) + " " + std::to_string(p.y());
}

// An event drawn well inside the plot, clear of the navigator and the
// buttons: its pixel, and its index in *index.
QPoint eventPixel(const MapPane& pane, int* index)
{
    const VexViewport* vp = pane.viewport();
    // Takes the first event that passes every test below, so the same sample and view give the
    // same event.
    for (int i = 0; i < pane.eventCount(); ++i) {
        const GXEVEvent* ev = pane.eventAt(i);
        double x, y;
        // The null tests come first because pcoords() needs the origin's position. An event
        // without a preferred origin, or one for which pcoords() returns non-zero, is passed over.
        if (!ev || !ev->pref_origin ||
            pane.viewport()->pcoords(ev->pref_origin->lon, ev->pref_origin->lat, &x, &y, 0) != 0)
            continue;
        // Rounded to the nearest pixel, since a bare cast would cut 412.6 down to 412.
        const QPoint p(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        // Keeps the middle half in both directions: in a 1024 x 768 view that is x from 256 to 768
        // and y from 192 to 576. It also leaves room for the drag test to move 90 pixels right and
        // 60 down.
        if (p.x() < vp->width() / 4 || p.x() > vp->width() * 3 / 4 || p.y() < vp->height() / 4 ||
            p.y() > vp->height() * 3 / 4)
            continue;
        // Symbols can overlap. The event counts only if the map's own hit test finds it at this
        // pixel; otherwise a click there would select a neighbour and the callers would wait for
        // the wrong index.
        if (pane.eventAtPixel(p) == i) {
            *index = i;
            return p;
        }
    }
    *index = -1;
    // The point returned here has no meaning. Callers must check that the index is not negative
    // before they use the pixel.
    return {};
}

// The whole window on the sample database at the screen's origin, or null.
std::unique_ptr<ViewerWindow> showWindow(QSize size = QSize(1400, 800))
{
    ViewerArguments args = sampleArguments();
    args.width = size.width();
    args.height = size.height();
    auto pane = std::make_unique<MapPane>(args);
    std::string error;
    // The unique_ptr still owns the pane here, so a failed open frees it on the way out.
    if (pane->open(&error) != 0)
        return nullptr;
    // The pane leaves the unique_ptr here, and the tests reach it through window->pane() from now
    // on.
    auto window = std::make_unique<ViewerWindow>(pane.release(), args);
    // Without a frame there is no title bar or border to shift the contents or take space from the
    // requested size, which the button bar test compares exactly.
    window->setWindowFlags(Qt::FramelessWindowHint);
    window->setGeometry(QRect(QPoint(0, 0), size));
    window->show();
    // show() returns before the X server has put the window on screen. Real pointer input sent
    // earlier could miss it, so a window not exposed within five seconds counts as a failure.
    if (!QTest::qWaitForWindowExposed(window.get(), 5000))
        return nullptr;
    return window;
}

}  // namespace

TEST(ViewerGui, WheelZoomsAboutThePointer)
{
    REQUIRE_XDOTOOL();
    // The factor is the old span over the new one, so zooming in gives a value above 1 and zooming
    // out its reciprocal.
    const struct {
        const char* wtran;
        QPoint at;
        int button;  // 4 up (in), 5 down (out)
        double factor;
        const char* key;  // held during the click, or ""
    } cases[] = {
        {"merc", {300, 500}, 4, MapGestures::kWheelZoom, ""},
        {"merc", {800, 250}, 5, 1.0 / MapGestures::kWheelZoom, ""},
        {"edp", {450, 420}, 4, MapGestures::kWheelZoom, ""},
        {"geog", {620, 380}, 4, MapGestures::kWheelZoom, ""},
        {"merc", {500, 300}, 4, MapGestures::kWheelZoomFine, "ctrl"},
        {"merc", {400, 350}, 4, MapGestures::kWheelZoomCoarse, "shift"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wtran) + " at " + at(c.at) + " " + c.key);
        ViewerArguments args = sampleArguments();
        args.options = {{"wtran", c.wtran}};
        // The view is held to the world (no zoom out past it, no latitudes
        // past the poles): those cases start zoomed in, so nothing is held.
        if (c.button == 5 || std::string(c.wtran) == "geog")
            args.options.insert(args.options.end(), {{"xleft", "-90"}, {"xright", "90"}});
        // A new map for each case, so that zooms do not add up and the projection can differ.
        ShownMap m(QSize(1024, 768), args);
        ASSERT_TRUE(m.opened && m.exposed);
        // Must be taken before the click: this is the point that has to stay under the pointer.
        const QPointF world = worldAt(m.vp(), c.at);
        const double before = xspan(m.vp());
        // With --sync, xdotool returns only once the pointer has moved, so the click that follows
        // cannot be sent from the old position.
        ASSERT_EQ(xdotool("mousemove --sync " + at(m.global(c.at))), 0);
        m.settle();
        // Key press, click and release go into one xdotool command, so the modifier is down for
        // the click and up again afterwards: "keydown ctrl click 4 keyup ctrl".
        const std::string key = *c.key ? std::string("keydown ") + c.key + " " : "";
        const std::string up = *c.key ? std::string(" keyup ") + c.key : "";
        ASSERT_EQ(xdotool(key + "click " + std::to_string(c.button) + up), 0);
        // Waits for any change at all, then settles, so that a wrong factor shows up in the
        // comparison below and not as a timeout.
        ASSERT_TRUE(waitFor([&] { return std::fabs(xspan(m.vp()) - before) > 1e-9; }));
        m.settle();
        EXPECT_NEAR(before / xspan(m.vp()), c.factor, 1e-6);
        const QPointF back = pixelOf(m.vp(), world);
        EXPECT_NEAR(back.x(), c.at.x(), 1.0);
        EXPECT_NEAR(back.y(), c.at.y(), 1.0);
    }
}

TEST(ViewerGui, ArrowKeysPanAndPlusMinusZoomAboutTheCentre)
{
    REQUIRE_X();
    ShownMap m;
    ASSERT_TRUE(m.opened && m.exposed);
    QCursor::setPos(1600, 1100);  // off the map: keys act about the centre
    m.settle();
    const VexviewportItem& r = m.vp()->viewport;
    // The centre of the plot area, not of the widget, which differ when the margins do: a width of
    // 1000 with margins of 100 left and 50 right gives 850 / 2 + 100 = 525, not 500.
    const QPoint centre((r.w - r.mleft - r.mright) / 2 + r.mleft, (r.h - r.mtop - r.mbottom) / 2 + r.mtop);
    const int dx = static_cast<int>((r.w - r.mleft - r.mright) * MapGestures::kPanStep);
    const int dy = static_cast<int>((r.h - r.mtop - r.mbottom) * MapGestures::kPanStep);
    // The content moves against the view: Left shows what lies to the west, so a point at the
    // centre ends up dx pixels further right.
    const struct {
        Qt::Key key;
        int dx, dy;  // where the content moves
    } keys[] = {{Qt::Key_Left, dx, 0}, {Qt::Key_Right, -dx, 0}, {Qt::Key_Up, 0, dy}, {Qt::Key_Down, 0, -dy}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        // Taken again for each key, because the key before has already moved the view.
        const QPointF world = worldAt(m.vp(), centre);
        QTest::keyClick(m.picker(), k.key);
        m.settle();
        const QPointF moved = pixelOf(m.vp(), world);
        EXPECT_NEAR(moved.x(), centre.x() + k.dx, 1.0);
        EXPECT_NEAR(moved.y(), centre.y() + k.dy, 1.0);
    }
    // Plus comes first and Minus undoes it, so the second step starts from the enlarged view.
    for (const auto& z : {std::make_pair(Qt::Key_Plus, MapGestures::kStepZoom),
                          std::make_pair(Qt::Key_Minus, 1.0 / MapGestures::kStepZoom)}) {
        const QPointF world = worldAt(m.vp(), centre);
        const double before = xspan(m.vp());
        QTest::keyClick(m.picker(), z.first);
        m.settle();
        EXPECT_NEAR(before / xspan(m.vp()), z.second, 1e-6);
        const QPointF back = pixelOf(m.vp(), world);
        EXPECT_NEAR(back.x(), centre.x(), 1.0);
        EXPECT_NEAR(back.y(), centre.y(), 1.0);
    }
}

TEST(ViewerGui, DragFromASymbolPansAndSelectsNothing)
{
    REQUIRE_XDOTOOL();
    ShownMap m;
    ASSERT_TRUE(m.opened && m.exposed);
    int index = -1;
    const QPoint start = eventPixel(*m.pane, &index);
    ASSERT_GE(index, 0);
    const QPointF world = worldAt(m.vp(), start);
    const QPoint end = start + QPoint(90, 60);
    ASSERT_EQ(xdotool("mousemove --sync " + at(m.global(start))), 0);
    m.settle();
    xdotool("mousedown 1");
    m.settle();
    // The drag goes through an intermediate point, so the check below covers the sum of both
    // moves, (90, 60), and would notice if just the last leg of (60, 40) were applied.
    xdotool("mousemove --sync " + at(m.global(start + QPoint(30, 20))));
    m.settle();
    xdotool("mousemove --sync " + at(m.global(end)));
    m.settle();
    xdotool("mouseup 1");
    m.settle();
    const QPointF moved = pixelOf(m.vp(), world);
    EXPECT_NEAR(moved.x(), end.x(), 1.0);
    EXPECT_NEAR(moved.y(), end.y(), 1.0);
    // The press was on a pixel where the hit test finds an event, so an index of -1 shows that the
    // release was not taken for a click.
    EXPECT_EQ(m.pane->selectedIndex(), -1);
}

TEST(ViewerGui, ClickSelectsAndFillsTheDetailsAndTheList)
{
    REQUIRE_XDOTOOL();
    const std::unique_ptr<ViewerWindow> window = showWindow();
    ASSERT_NE(window, nullptr);
    MapPane* p = window->pane();
    // A condition that is never true turns waitFor() into a plain pause. It comes before
    // eventPixel() so that the window's layout can settle before pixels are computed from it.
    waitFor([&] { return false; }, 200);
    int index = -1;
    const QPoint pixel = eventPixel(*p, &index);
    ASSERT_GE(index, 0);
    // eventPixel() gives pixels within the map, while xdotool works in screen coordinates, hence
    // the mapping through the picker.
    ASSERT_EQ(xdotool("mousemove --sync " + at(p->map()->map.picker->mapToGlobal(pixel))), 0);
    waitFor([&] { return false; }, 100);
    xdotool("click 1");
    ASSERT_TRUE(waitFor([&] { return p->selectedIndex() == index; }));
    const GXEVEvent* ev = p->eventAt(index);
    const QString text = window->details()->text();
    EXPECT_TRUE(text.contains(QStringLiteral("evid/orid: %1/%2").arg(ev->evid).arg(ev->pref_origin->orid)))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Origin time: ")) << text.toStdString();
    window->details()->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
    EXPECT_EQ(window->eventList()->selectedEvent(), index);

    // A second click on the selected origin deselects (after the
    // double-click interval, which would zoom instead).
    waitFor([&] { return false; }, QApplication::doubleClickInterval() + 200);
    // The pointer has not moved since the first click, so this one lands on the same symbol.
    xdotool("click 1");
    EXPECT_TRUE(waitFor([&] { return p->selectedIndex() == -1; }));
    EXPECT_TRUE(window->details()->text().isEmpty());
}

TEST(ViewerGui, EventListAndMapStayInStep)
{
    REQUIRE_X();
    const std::unique_ptr<ViewerWindow> window = showWindow();
    ASSERT_NE(window, nullptr);
    MapPane* p = window->pane();
    EventListPanel* list = window->eventList();
    ASSERT_EQ(list->model()->rowCount(), p->eventCount());

    // List to map.
    list->table()->selectRow(7);
    // An event index, not a table row: row 7 need not hold event 7, so the result is compared with
    // the map's index and not with 7.
    const int chosen = list->selectedEvent();
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(p->selectedIndex(), chosen);
    // Map to list.
    p->selectEvent(42, false);
    EXPECT_EQ(list->selectedEvent(), 42);

    // A refresh selects the newest event, as the timed check does; the
    // event the user chose comes back, on the map and in the list.
    const long evid = p->eventAt(42)->evid;
    VexMapEvents* map = p->map();
    map->refreshEvents();
    map->refreshEventsDetections();
    map->hideEvent();
    map->showEvent(-1, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    // Compared by evid, because an index is just a position in the current event list. The test
    // for a negative index comes first so that eventAt() is not asked for event -1 while nothing
    // is selected.
    ASSERT_TRUE(waitFor([&] { return p->selectedIndex() >= 0 && p->eventAt(p->selectedIndex())->evid == evid; }));
    EXPECT_TRUE(waitFor([&] { return list->selectedEvent() == p->selectedIndex(); }));
    // Deselected, the map follows the refreshes again.
    p->selectEvent(-1, false);
    map->showEvent(-1, VEXMAPEVENTS_BACKGROUND_FAINT, 0);
    waitFor([&] { return false; }, 400);
    // The newest event is the last one in the pane's order, hence the count minus one.
    EXPECT_EQ(p->selectedIndex(), p->eventCount() - 1);
    EXPECT_EQ(list->selectedEvent(), p->eventCount() - 1);

    // Sorting by magnitude, largest first, and filtering by it. The selected
    // row, wherever the sort puts it, is brought into view.
    p->selectEvent(900, false);
    list->table()->sortByColumn(EventTableModel::Magnitude, Qt::DescendingOrder);
    // The empty test must come first, since first() needs at least one row. visualRect() is in the
    // coordinates of the table's viewport, so containment means that the row's first cell is
    // entirely visible.
    ASSERT_TRUE(waitFor([&] {
        const QModelIndexList rows = list->table()->selectionModel()->selectedRows();
        return !rows.isEmpty() &&
               list->table()->viewport()->rect().contains(list->table()->visualRect(rows.first()));
    })) << "the selected row is off screen after the sort";
    // Lower than any real magnitude, so the first event that has one replaces it. Events without a
    // preferred magnitude are skipped.
    double largest = -1e9;
    for (int i = 0; i < p->eventCount(); ++i)
        if (p->eventAt(i)->pref_magnitude)
            largest = std::max(largest, p->eventAt(i)->pref_magnitude->magnitude);
    // Row 0 is asked of the filter, which holds the sorted order, and the value is read through
    // SortRole so that numbers are compared instead of display text.
    const QModelIndex top = list->filter()->index(0, EventTableModel::Magnitude);
    EXPECT_DOUBLE_EQ(top.data(EventTableModel::SortRole).toDouble(), largest);
    // The magnitude filter narrows the map's window too: map and list show
    // the same events.
    const int all = p->eventCount();
    list->minMagnitudeEdit()->setValue(5.0);
    // Without this and the next check, an empty result or a filter that did nothing could slip
    // through: the loops below pass trivially over zero rows.
    ASSERT_GT(list->filter()->rowCount(), 0);
    ASSERT_LT(p->eventCount(), all);
    EXPECT_EQ(list->filter()->rowCount(), p->eventCount());
    EXPECT_EQ(list->model()->rowCount(), p->eventCount());
    for (int r = 0; r < list->filter()->rowCount(); ++r)
        EXPECT_GE(list->filter()->index(r, EventTableModel::Magnitude).data(EventTableModel::SortRole).toDouble(), 5.0);
    for (int i = 0; i < p->eventCount(); ++i)
        EXPECT_GE(p->eventAt(i)->pref_magnitude->magnitude, 5.0);
}

TEST(ViewerGui, ButtonBarFitsAndIsOpaqueAboveTheSymbols)
{
    REQUIRE_X();
    for (const QSize size : {QSize(640, 480), QSize(1024, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const std::unique_ptr<ViewerWindow> window = showWindow(size);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), size);
        VexViewport* vp = window->pane()->viewport();
        const VexmapeventsItem& me = window->pane()->map()->mapevents;
        waitFor([] { return false; }, 200);
        std::vector<QRectF> boxes;
        for (const VexTaskbar* bar : {me.map_taskbar, me.events_taskbar}) {
            ASSERT_NE(bar, nullptr);
            for (const VexText* text : bar->buttonTexts()) {
                // Has to stop the test here, as the next line dereferences the path.
                ASSERT_NE(text->text.path, nullptr);
                boxes.push_back(text->text.path->boundingRect());
                EXPECT_EQ(text->text.opacity, 1.0);
            }
        }
        // Guards the loops below, which would find no overlap if the bars returned too few
        // buttons.
        ASSERT_EQ(boxes.size(), 12u);
        const QRectF view(0, 0, vp->width(), vp->height());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(view.contains(boxes[i])) << "button " << i << " leaves the view";
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                // Neighbours may touch or share a sliver from rounding. An overlap counts once it
                // reaches half a pixel in both directions: boxes sharing a strip 0.3 wide and 20
                // high still pass.
                const QRectF both = boxes[i].intersected(boxes[j]);
                EXPECT_TRUE(both.width() < 0.5 || both.height() < 0.5)
                    << "buttons " << i << " and " << j << " overlap";
            }
        }
        // The buttons' layer is stacked above the event symbols and paths.
        const QObjectList& children = vp->children();
        // The cast gives null if the object found is not a VexLayer, which the next line catches.
        // Later children of a parent are drawn over earlier ones, so a higher index means nearer
        // the top.
        auto* layer = dynamic_cast<VexLayer*>(vexkit_viewport_object(vp, kTaskbarLayer));
        ASSERT_NE(layer, nullptr);
        EXPECT_GT(children.indexOf(layer), children.indexOf(me.layer_events));
        EXPECT_GT(children.indexOf(layer), children.indexOf(me.layer_event));
    }
}

TEST(ViewerGui, HoverHighlightsTheButtonUnderThePointerOnly)
{
    REQUIRE_XDOTOOL();
    ShownMap m(QSize(1024, 768));
    ASSERT_TRUE(m.opened && m.exposed);
    const VexmapeventsItem& me = m.map()->mapevents;
    std::vector<VexText*> buttons;
    for (const VexTaskbar* bar : {me.map_taskbar, me.events_taskbar})
        for (VexText* text : bar->buttonTexts())
            buttons.push_back(text);
    // Turn the political layer off (third button of the map bar), then hover
    // every button in turn.
    VexText* political = me.map_taskbar->buttonTexts().at(2);
    ASSERT_STREQ(political->text.text, "P");
    // The centre of the drawn text's bounding box, which is inside the button however wide its
    // label is.
    const QPoint p = political->text.path->boundingRect().center().toPoint();
    xdotool("mousemove --sync " + at(m.global(p)));
    m.settle();
    xdotool("click 1");
    m.settle();
    EXPECT_EQ(political->text.show_not_symbol, 1);
    for (VexText* hovered : buttons) {
        const QPoint c = hovered->text.path->boundingRect().center().toPoint();
        xdotool("mousemove --sync " + at(m.global(c)));
        m.settle();
        // Checks all the buttons after each move, so a highlight left behind on the previous one
        // fails as well as a missing one.
        for (VexText* text : buttons)
            EXPECT_EQ(text->text.select, text == hovered ? 1 : 0)
                << "hovering " << hovered->text.text << ", " << text->text.text;
    }
    // Switching the layer off is recorded in show_not_symbol, and the label stays the same, unlike
    // the two buttons below.
    EXPECT_STREQ(political->text.text, "P");

    // Wider labels after a click move the buttons to their left along.
    for (const char* label : {"Fd", "SyC"}) {
        VexText* button = nullptr;
        for (VexText* text : buttons)
            if (std::string(text->text.text) == label)
                button = text;
        ASSERT_NE(button, nullptr) << label;
        // The position is read just before the click, because the click on the label before may
        // have shifted this button.
        xdotool("mousemove --sync " + at(m.global(button->text.path->boundingRect().center().toPoint())));
        m.settle();
        xdotool("click 1");
        m.settle();
        EXPECT_STRNE(button->text.text, label);
    }
    // Repeats the overlap check with the widened labels, since the boxes measured before the
    // clicks no longer apply.
    for (size_t i = 0; i < buttons.size(); ++i)
        for (size_t j = i + 1; j < buttons.size(); ++j) {
            const QRectF both =
                buttons[i]->text.path->boundingRect().intersected(buttons[j]->text.path->boundingRect());
            EXPECT_TRUE(both.width() < 0.5 || both.height() < 0.5)
                << buttons[i]->text.text << " overlaps " << buttons[j]->text.text;
        }
}

TEST(ViewerGui, HoverShowsTheDetailsAndDoubleClickZoomsIn)
{
    REQUIRE_XDOTOOL();
    ShownMap m;
    ASSERT_TRUE(m.opened && m.exposed);
    int index = -1;
    const QPoint pixel = eventPixel(*m.pane, &index);
    ASSERT_GE(index, 0);
    // Starts one pixel below, so that the next command is a real movement onto the symbol. Sending
    // the pointer to where it already is would produce no motion.
    xdotool("mousemove --sync " + at(m.global(pixel + QPoint(0, 1))));
    m.settle();
    xdotool("mousemove --sync " + at(m.global(pixel)));
    const GXEVEvent* ev = m.pane->eventAt(index);
    // The closing slash ends the number, so evid 12 does not match a tooltip for evid 123.
    const QString evid = QStringLiteral("evid/orid: %1/").arg(ev->evid);
    ASSERT_TRUE(waitFor([&] { return QToolTip::isVisible() && QToolTip::text().contains(evid); }))
        << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains("Magnitude: ")) << QToolTip::text().toStdString();

    // A double-click in empty sea zooms in by two about the pointer.
    const QPoint sea(m.vp()->width() / 2, m.vp()->height() - 120);
    const QPointF world = worldAt(m.vp(), sea);
    const double before = xspan(m.vp());
    xdotool("mousemove --sync " + at(m.global(sea)));
    m.settle();
    // The two presses are 80 ms apart, close enough to be taken as one double-click instead of two
    // single ones.
    xdotool("click --repeat 2 --delay 80 1");
    ASSERT_TRUE(waitFor([&] { return std::fabs(before / xspan(m.vp()) - MapGestures::kStepZoom) < 1e-6; }));
    const QPointF back = pixelOf(m.vp(), world);
    EXPECT_NEAR(back.x(), sea.x(), 1.0);
    EXPECT_NEAR(back.y(), sea.y(), 1.0);
}

TEST(ViewerGui, AButtonClickLeavesTheViewAlone)
{
    REQUIRE_XDOTOOL();
    ViewerArguments args = sampleArguments();
    args.options = {{"wtran", "edp"}};
    ShownMap m(QSize(1024, 768), args);
    ASSERT_TRUE(m.opened && m.exposed);
    const VexmapeventsItem& me = m.map()->mapevents;
    VexText* political = me.map_taskbar->buttonTexts().at(2);
    const QPoint p = political->text.path->boundingRect().center().toPoint();
    // Saved to be compared exactly, without a tolerance: a click that belongs to the button must
    // not even recompute the view to nearly the same place.
    const double latr = m.vp()->viewport.latr, lonr = m.vp()->viewport.lonr;
    const double xleft = m.vp()->viewport.xleft, ytop = m.vp()->viewport.ytop;
    xdotool("mousemove --sync " + at(m.global(p)));
    m.settle();
    xdotool("click 1");
    m.settle();
    EXPECT_EQ(political->text.show_not_symbol, 1);  // the click reached the button
    EXPECT_EQ(m.vp()->viewport.latr, latr);
    EXPECT_EQ(m.vp()->viewport.lonr, lonr);
    EXPECT_EQ(m.vp()->viewport.xleft, xleft);
    EXPECT_EQ(m.vp()->viewport.ytop, ytop);
}

// A date typed into the From field, as a user types it (not the calendar),
// narrows the list and the map like the calendar does.
TEST(ViewerGui, ATypedFromDateNarrowsListAndMap)
{
    REQUIRE_X();
    const std::unique_ptr<ViewerWindow> window = showWindow();
    ASSERT_NE(window, nullptr);
    MapPane* p = window->pane();
    EventListPanel* list = window->eventList();
    const int all = p->eventCount();
    QDateTimeEdit* from = list->fromEdit();
    // The sample spans 2018-01-31 to 2018-02-07: type February the 5th,
    // month then day (passing 2018-02-31 on the way, which is no date).
    from->setFocus();
    for (const auto& [section, digits] : {std::make_pair(QDateTimeEdit::MonthSection, "02"),
                                          std::make_pair(QDateTimeEdit::DaySection, "05")}) {
        // Moves to the section and selects its text, so that the typed digits replace the old
        // value instead of being added to it.
        from->setCurrentSection(section);
        from->setSelectedSection(section);
        QTest::keyClicks(from, digits);
    }
    // Return completes the entry, as it does for a user, and the wait below is for the map to take
    // up the new start.
    QTest::keyClick(from, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return p->eventCount() < all; })) << from->text().toStdString();
    EXPECT_EQ(from->dateTime().date(), QDate(2018, 2, 5));
    // Origin times are compared as seconds since the epoch, so the field's date and time are
    // converted to the same scale.
    const double start = from->dateTime().toSecsSinceEpoch();
    for (int i = 0; i < p->eventCount(); ++i)
        ASSERT_GE(p->eventAt(i)->pref_origin->time, start);
    EXPECT_TRUE(waitFor([&] { return list->filter()->rowCount() == p->eventCount(); }));
}
